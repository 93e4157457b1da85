#pragma once

#include <QString>
#include <QVariant>

// The program-wide "config.ini" (INI format). Its folder is resolved once,
// at the first use, so a program started from another working folder reads
// the same file: the folder given to setBaseDir(), else $ZELK_CONFIG_DIR,
// else the program's own folder. One settings object per process; calls
// from several threads are serialised.
class ZelkConfigIni
{
public:
    static QString fileName() { return QStringLiteral("config.ini"); }

    // Fixes the folder of the file (start-up code and tests). An empty
    // folder returns to the default resolution.
    static void setBaseDir(const QString &dir);
    static QString baseDir();
    static QString filePath();

    // Re-reads the file first when sync is true.
    static QVariant value(const QString &key, const QVariant &defaultValue, bool sync);
    // Writes the file at once. False when the file could not be written;
    // the change is then forgotten, so later reads give the stored value.
    static bool setValue(const QString &key, const QVariant &value);

private:
    ZelkConfigIni() = delete;
};
