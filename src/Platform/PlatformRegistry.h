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
// Booleans as the settings layer keeps them in the registry: the texts
// "true" and "false". Read back: "false" (any case) or "0" is false, other
// text or a non-zero number true; a missing or empty value the default.
bool boolValue(const QString &keyPath, const QString &name, bool defaultValue);
bool setBool(const QString &keyPath, const QString &name, bool value);
bool removeValue(const QString &keyPath, const QString &name);
bool removeKey(const QString &keyPath);
bool createKey(const QString &keyPath);
bool keyExists(const QString &keyPath);
QStringList valueNames(const QString &keyPath);
QStringList subKeys(const QString &keyPath);

} // namespace PlatformRegistry
