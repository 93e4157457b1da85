#include "Platform/PlatformRegistry.h"

#include "Platform/core/PlatformRegistryStore.h"


namespace PlatformRegistry {

static std::string u8(const QString &s)
{
    return s.toStdString();
}

static QStringList toList(const std::vector<std::string> &v)
{
    QStringList out;
    for (const auto &s : v)
        out << QString::fromStdString(s);
    return out;
}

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
    return PlatformRegistryStore::writeString(u8(keyPath), u8(name), u8(value));
}

bool setDWord(const QString &keyPath, const QString &name, quint32 value)
{
    return PlatformRegistryStore::writeDWord(u8(keyPath), u8(name), value);
}

bool removeValue(const QString &keyPath, const QString &name)
{
    return PlatformRegistryStore::deleteValue(u8(keyPath), u8(name));
}

bool removeKey(const QString &keyPath)
{
    return PlatformRegistryStore::deleteKey(u8(keyPath));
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

} // namespace PlatformRegistry
