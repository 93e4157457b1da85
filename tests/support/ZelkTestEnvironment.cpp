#include "ZelkTestEnvironment.h"

#include "ZelkShellCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

ZelkTestEnvironment::ZelkTestEnvironment()
    : m_oldCwd(QDir::currentPath())
{
    Q_ASSERT(m_dir.isValid());
    for (const char *sub : {"registry", "runtime", "data", "work", "config", "cache", "home"})
        QDir().mkpath(path(QString::fromLatin1(sub)));
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);

    setEnv("ZELK_REGISTRY_DIR", QFile::encodeName(registryDir()));
    setEnv("ZELK_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    setEnv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    setEnv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    setEnv("XDG_DATA_HOME", QFile::encodeName(dataDir()));
    setEnv("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
    // A home of its own: the runtime folder without a session lies below
    // it, and nothing of the user's own is read or written.
    setEnv("HOME", QFile::encodeName(path("home")));
    setEnv("ZELK_CONFIG_DIR", QFile::encodeName(workDir()));
    setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(path("shell-capture.log")));
    ZelkShellCapture::install();
    // The documents folder (the plug-in's data directory lives there) comes
    // from the XDG user folders, not from the real home.
    QDir().mkpath(path("home/Documents"));
    writeFile("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(path("home/Documents")) + "\"\n");
    // Peer listeners: loopback and a free port, unless a test says otherwise.
    setEnv("ZELK_PEER_ADDRESS", "127.0.0.1");
    setEnv("ZELK_PEER_PORT", "0");
    // LAN presence on a port of its own, on loopback: no other test hears it.
    setEnv("ZELK_LAN_PORT", "0");
    setEnv("ZELK_LAN_BROADCAST", "127.255.255.255");
    // The system proxy falls back to these: a test sets them when it means to.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        setEnv(name, QByteArray());
    QDir::setCurrent(workDir());
}

ZelkTestEnvironment::~ZelkTestEnvironment()
{
    QDir::setCurrent(m_oldCwd);
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (m_hadValue.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString ZelkTestEnvironment::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString ZelkTestEnvironment::writeFile(const QString &relative, const QByteArray &data) const
{
    const QString p = QFileInfo(relative).isAbsolute() ? relative : path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(data);
    return QFileInfo(p).absoluteFilePath();
}

QString ZelkTestEnvironment::useSourceResources()
{
    const QString resources = sourceDir() + QStringLiteral("/resources");
    QDir().mkpath(path(QStringLiteral("Core")));
    QFile::link(resources + QStringLiteral("/Bin"), path(QStringLiteral("Core/Bin")));
    QFile::link(resources + QStringLiteral("/Channels"), path(QStringLiteral("Channels")));
    const QString appDir = path(QStringLiteral("Core/Bin"));
    setEnv("ZELK_APP_DIR", QFile::encodeName(appDir));
    return appDir;
}

QString ZelkTestEnvironment::withoutSessionRuntime(QString *privateDir, int homeLength)
{
    setEnv("ZELK_RUNTIME_DIR", QByteArray());
    setEnv("XDG_RUNTIME_DIR", QByteArray());
    QDir().mkpath(path("tmp"));
    setEnv("TMPDIR", QFile::encodeName(path("tmp")));
    const QString home = homeLength > 0 ? longFolder("home", homeLength) : path("home");
    setEnv("HOME", QFile::encodeName(home));
    setEnv("XDG_STATE_HOME", QFile::encodeName(path("state")));
    if (privateDir)
        *privateDir = home + "/.local/state/zelk/runtime";
    return path(QStringLiteral("tmp/zelk-%1").arg(::getuid()));
}

QString ZelkTestEnvironment::longFolder(const QString &relative, int length) const
{
    QString folder = path(relative);
    while (folder.size() < length) {
        const int part = qMin(100, length - folder.size() - 1);
        if (part < 1)
            folder += QLatin1Char('x'); // one short: the last part grows
        else
            folder += QLatin1Char('/') + QString(part, QLatin1Char('x'));
    }
    QDir().mkpath(folder);
    return folder;
}

void ZelkTestEnvironment::setEnv(const char *name, const QByteArray &value)
{
    const QByteArray key(name);
    if (!m_saved.contains(key)) {
        m_hadValue.insert(key, qEnvironmentVariableIsSet(name));
        m_saved.insert(key, qgetenv(name));
    }
    qputenv(name, value);
}

QString ZelkTestEnvironment::helperProgram()
{
    return qEnvironmentVariable("ZELK_TEST_HELPER");
}

QString ZelkTestEnvironment::buildDir()
{
    return qEnvironmentVariable("ZELK_BUILD_DIR");
}

QString ZelkTestEnvironment::sourceDir()
{
    return qEnvironmentVariable("ZELK_SOURCE_DIR");
}
