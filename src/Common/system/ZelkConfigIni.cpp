/*
 * Serves reads and writes of one INI file through a single lazily created QSettings object. The
 * folder and that object live in one shared state, and each access to them takes its mutex.
 * Changing the folder or failing a write drops the object, and the next value() or setValue()
 * opens the file again.
 */
#include "Common/system/ZelkConfigIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSettings>

#include <memory>

namespace {

struct State
{
    QMutex lock;
    QString baseDir;
    std::unique_ptr<QSettings> settings;
};

State &state()
{
    static State s;
    return s;
}

QString resolveBaseDir()
{
    const QString env = qEnvironmentVariable("ZELK_CONFIG_DIR");
    // A relative folder is made absolute against the working folder at this moment.
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    // applicationDirPath() needs the application object; before one exists the working folder is
    // used, and the callers keep that result.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

// Caller holds the lock.
QSettings &settingsLocked(State &s)
{
    if (s.baseDir.isEmpty())
        s.baseDir = resolveBaseDir();
    if (!s.settings)
        s.settings = std::make_unique<QSettings>(QDir(s.baseDir).filePath(ZelkConfigIni::fileName()),
                                                 QSettings::IniFormat);
    return *s.settings;
}

} // namespace

void ZelkConfigIni::setBaseDir(const QString &dir)
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    // Without this reset, reads would go on using the file in the previous folder.
    s.settings.reset();
    s.baseDir = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString ZelkConfigIni::baseDir()
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    if (s.baseDir.isEmpty())
        s.baseDir = resolveBaseDir();
    return s.baseDir;
}

QString ZelkConfigIni::filePath()
{
    // baseDir() takes the lock itself, so this must not be called with it held.
    return QDir(baseDir()).filePath(fileName());
}

QVariant ZelkConfigIni::value(const QString &key, const QVariant &defaultValue, bool sync)
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    QSettings &settings = settingsLocked(s);
    if (sync)
        settings.sync();
    return settings.value(key, defaultValue);
}

bool ZelkConfigIni::setValue(const QString &key, const QVariant &value)
{
    State &s = state();
    QMutexLocker locker(&s.lock);
    QSettings &settings = settingsLocked(s);
    settings.setValue(key, value);
    // Forces the write now, so that status() below reflects its outcome.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    // QSettings keeps an unsaved change and would hand it out as stored.
    s.settings.reset();
    return false;
}
