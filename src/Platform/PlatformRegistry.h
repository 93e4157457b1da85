#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Qt face of the registry store (see core/PlatformRegistryStore.h). Strings travel
// as UTF-8; integers are stored as DWORDs and read back as uint.
namespace PlatformRegistry {

QVariant value(const QString &keyPath, const QString &name, const QVariant &defaultValue = QVariant());
bool contains(const QString &keyPath, const QString &name);
bool setValue(const QString &keyPath, const QString &name, const QVariant &value);
bool setString(const QString &keyPath, const QString &name, const QString &value);
bool setDWord(const QString &keyPath, const QString &name, quint32 value);
bool removeValue(const QString &keyPath, const QString &name);
bool removeKey(const QString &keyPath);
bool createKey(const QString &keyPath);
bool keyExists(const QString &keyPath);
QStringList valueNames(const QString &keyPath);
QStringList subKeys(const QString &keyPath);

} // namespace PlatformRegistry
