/*
 * Gives Qt-typed access to the registry store and keeps autostart entries in step with the values
 * under the Run key. Reads and writes go to PlatformRegistryStore, with QString converted to UTF-8
 * and back. Writes touch the autostart entry only after the store has accepted the change. The
 * entry goes by the stored spelling of a value's name, so removals look that up before they
 * delete.
 */
#include "Platform/PlatformRegistry.h"

#include "Platform/PlatformAutoStart.h"
#include "Platform/core/PlatformRegistryStore.h"

namespace PlatformRegistry {

static std::string u8(const QString &s)
{
    return s.toStdString();
}

// The spelling a value was first written with (names compare without
// case), which its autostart entry carries.
static QString storedSpelling(const QString &keyPath, const QString &name);

static QStringList toList(const std::vector<std::string> &v)
{
    QStringList out;
    for (const auto &s : v)
        out << QString::fromStdString(s);
    return out;
}

// The stored type decides the result: a number comes back as uint, anything else as a string,
// whatever type the default has.
QVariant value(const QString &keyPath, const QString &name, const QVariant &defaultValue)
{
    PlatformRegistryStore::Value v;
    if (!PlatformRegistryStore::read(u8(keyPath), u8(name), &v))
        return defaultValue;
    if (v.type == PlatformRegistryStore::Type::DWord)
        return QVariant(uint(v.dword));
    return QVariant(QString::fromStdString(v.text));
}

bool contains(const QString &keyPath, const QString &name)
{
    return PlatformRegistryStore::read(u8(keyPath), u8(name), nullptr);
}

// Booleans and integers are stored as 32-bit numbers, so true becomes 1 and -1 becomes 4294967295.
// Other types, doubles included, are stored as their text.
bool setValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    switch (int(value.type())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return setDWord(keyPath, name, quint32(value.toLongLong()));
    default:
        return setString(keyPath, name, value.toString());
    }
}

bool setString(const QString &keyPath, const QString &name, const QString &value)
{
    if (!PlatformRegistryStore::writeString(u8(keyPath), u8(name), u8(value)))
        return false;
    // The spelling is looked up after the write, when the value is sure to be listed: writing
    // "zelk" over a stored "Zelk" updates the entry of "Zelk".
    if (PlatformAutoStart::isRunKey(keyPath))
        PlatformAutoStart::mirrorValue(storedSpelling(keyPath, name), value);
    return true;
}

bool setDWord(const QString &keyPath, const QString &name, quint32 value)
{
    if (!PlatformRegistryStore::writeDWord(u8(keyPath), u8(name), value))
        return false;
    // A number names no program to start.
    if (PlatformAutoStart::isRunKey(keyPath))
        PlatformAutoStart::removeEntry(storedSpelling(keyPath, name));
    return true;
}

// Reads both forms: the number that setValue stores for a bool and the text that setBool writes.
// Blank text gives the default; text other than "0" or "false" in any letter case is true, so "no"
// is true as well.
bool boolValue(const QString &keyPath, const QString &name, bool defaultValue)
{
    PlatformRegistryStore::Value v;
    if (!PlatformRegistryStore::read(u8(keyPath), u8(name), &v))
        return defaultValue;
    if (v.type == PlatformRegistryStore::Type::DWord)
        return v.dword != 0;
    const QString text = QString::fromStdString(v.text).trimmed();
    if (text.isEmpty())
        return defaultValue;
    return text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 && text != QLatin1String("0");
}

bool setBool(const QString &keyPath, const QString &name, bool value)
{
    return setString(keyPath, name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool removeValue(const QString &keyPath, const QString &name)
{
    const bool runKey = PlatformAutoStart::isRunKey(keyPath);
    // Must come before the deletion, since afterwards the stored spelling can no longer be found.
    const QString spelling = runKey ? storedSpelling(keyPath, name) : name;
    const bool removed = PlatformRegistryStore::deleteValue(u8(keyPath), u8(name));
    // Without the value an entry left from earlier is stale too.
    if (runKey)
        PlatformAutoStart::removeEntry(spelling);
    return removed;
}

bool removeKey(const QString &keyPath)
{
    const bool takesRun = PlatformAutoStart::containsRunKey(keyPath);
    // The names are collected while the key still exists. If the deletion fails, the entries stay
    // as they are.
    const QStringList runValues = takesRun ? valueNames(PlatformAutoStart::runKeyPath()) : QStringList();
    if (!PlatformRegistryStore::deleteKey(u8(keyPath)))
        return false;
    for (const QString &name : runValues)
        PlatformAutoStart::removeEntry(name);
    return true;
}

bool createKey(const QString &keyPath)
{
    return PlatformRegistryStore::createKey(u8(keyPath));
}

bool keyExists(const QString &keyPath)
{
    return PlatformRegistryStore::keyExists(u8(keyPath));
}

QStringList valueNames(const QString &keyPath)
{
    return toList(PlatformRegistryStore::valueNames(u8(keyPath)));
}

QStringList subKeys(const QString &keyPath)
{
    return toList(PlatformRegistryStore::subKeys(u8(keyPath)));
}

// Falls back to the name as given when no stored value matches it.
static QString storedSpelling(const QString &keyPath, const QString &name)
{
    for (const QString &stored : valueNames(keyPath)) {
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    }
    return name;
}

} // namespace PlatformRegistry
