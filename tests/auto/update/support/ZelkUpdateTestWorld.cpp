/*
 * Builds an installed tree of one release, a signed package of the next one and a web service that
 * offers it, so that the updater can run against files and answers the test controls. setUp must
 * come first: it sets the prefix, the data folder and the payload size that the other methods use.
 * It starts the service after the package and world.json exist, and writes config.ini last because
 * the service's address comes from the running service. What the programs did is read back from
 * log files in the environment's folder, the web log line by line through requests.
 */
#include "ZelkUpdateTestWorld.h"

#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

namespace {

// A file that cannot be opened reads as empty. requests therefore returns an empty list while
// there is no web log yet, and writeFakeMain treats an unset variable like an unreadable program.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

ZelkUpdateTestWorld::ZelkUpdateTestWorld(ZelkTestEnvironment &env)
    : m_env(env)
{
}

QString ZelkUpdateTestWorld::readText(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

QString ZelkUpdateTestWorld::servedPackage() const
{
    return m_data + QStringLiteral("/files/update/5.2.0.1.exe");
}

QString ZelkUpdateTestWorld::webLog() const
{
    return m_env.path(QStringLiteral("web.log"));
}

QString ZelkUpdateTestWorld::installerLog() const
{
    return m_env.path(QStringLiteral("installer.log"));
}

QString ZelkUpdateTestWorld::loaderLog() const
{
    return m_env.path(QStringLiteral("loader.log"));
}

QString ZelkUpdateTestWorld::recordLog() const
{
    return m_env.path(QStringLiteral("record.log"));
}

bool ZelkUpdateTestWorld::writeFakeMain(const QString &path, const QString &version)
{
    const QByteArray program = readBytes(qEnvironmentVariable("ZELK_FAKE_MAIN"));
    if (program.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Removing the old file first gives the copy a new inode. A program still running from this
    // path keeps its old one, and Linux would refuse to open a running executable for writing.
    QFile::remove(path);
    QFile f(path);
    // The version block goes behind the program's own bytes. The system loads the program by its
    // headers, so the extra bytes at the end do not keep it from running.
    if (!f.open(QIODevice::WriteOnly) || f.write(program + ZelkUpdateTestPackages::versionBlock(version)) <= 0)
        return false;
    f.close();
    // A newly created file has no execute permission, so it is added to whatever permissions the
    // file got.
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Remakes the payload tree and has the external tool pack it. Returns false, with the served
// package as it was, when the fake program cannot be written or the tool fails.
bool ZelkUpdateTestWorld::makePackage(const QString &installerFault)
{
    const QString payload = m_env.path(QStringLiteral("payload"));
    if (!writeFakeMain(payload + QStringLiteral("/Core/Bin/Zelk"), QStringLiteral("5.2.0.1")))
        return false;
    QByteArray data;
    data.reserve(m_payloadBytes);
    // Not compressible, so the download takes the size it announces.
    quint32 x = 2463534242u;
    for (int i = 0; i < m_payloadBytes; ++i) {
        // A xorshift generator with a fixed start value, so each run packs the same bytes. The
        // start value must not be 0, since shifts and XOR would then give 0 for ever.
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        data.append(char(x));
    }
    m_env.writeFile(QStringLiteral("payload/Core/Bin/data.bin"), data);
    // A third file, so that the installer's faults at its third rename bite.
    m_env.writeFile(QStringLiteral("payload/Core/Bin/readme.txt"), "5.2.0.1\n");

    QDir().mkpath(QFileInfo(servedPackage()).absolutePath());
    // The tool writes beside the served package, and the result takes its name only after the tool
    // has succeeded. The service thus has no half-written package under the served name.
    const QString out = servedPackage() + QStringLiteral(".new");
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--key"), qEnvironmentVariable("ZELK_UPDATE_SIGNING_KEY"), QStringLiteral("--version"),
                     QStringLiteral("5.2.0.1"), QStringLiteral("--out"), out, QStringLiteral("--tree"), payload};
    if (!installerFault.isEmpty())
        args << QStringLiteral("--fault") << installerFault;
    tool.start(qEnvironmentVariable("ZELK_MAKE_SETUP"), args);
    // waitForFinished also returns false when the tool did not start or needs more than 60 s. The
    // exit code means something only after a normal exit, so that is tested before it.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning("zelk_make_setup: %s", tool.readAll().constData());
        return false;
    }
    // QFile::rename does not replace an existing file, so the old package has to go first.
    QFile::remove(servedPackage());
    return QFile::rename(out, servedPackage());
}

bool ZelkUpdateTestWorld::setUp(const QString &prefix, const QString &installerFault, int payloadBytes,
                                const QStringList &webArgs)
{
    m_prefix = prefix;
    m_payloadBytes = payloadBytes;
    m_data = m_env.path(QStringLiteral("webworld"));
    // Creates prefix/Core on the way, which the copy of the loader below needs.
    QDir().mkpath(common());
    if (!writeFakeMain(bin() + QStringLiteral("/Zelk"), QStringLiteral("5.2.0.0")))
        return false;
    const QString loader = m_prefix + QStringLiteral("/Core/ZelkLoader");
    // A loader that is already there, from an install or an earlier call, is kept. The library
    // below is treated alike, but linked instead of copied.
    if (!QFileInfo::exists(loader) && !QFile::copy(qEnvironmentVariable("ZELK_LOADER"), loader))
        return false;
    const QString library = common() + QStringLiteral("/libTvDownloadForUpdate.so");
    if (!QFileInfo::exists(library) && !QFile::link(qEnvironmentVariable("ZELK_TVD_LIBRARY"), library))
        return false;

    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_prefix);
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, m_prefix + QStringLiteral("/Core"));
    m_env.setEnv("ZELK_APP_DIR", QFile::encodeName(common()));
    m_env.setEnv("ZELK_INSTALLER_LOG", QFile::encodeName(installerLog()));
    m_env.setEnv("ZELK_LOADER_LOG", QFile::encodeName(loaderLog()));
    m_env.setEnv("ZELK_UPDATE_RECORD", QFile::encodeName(recordLog()));

    // The installer's progress is read every 50 ms, not every second.
    if (!setPeriod(QStringLiteral("Update/InstallPollMs"), 50))
        return false;
    if (!makePackage(installerFault) || !setUpdateEntry(QJsonObject()))
        return false;
    if (!m_web.start(QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--log"), webLog()} + webArgs))
        return false;

    QSettings ini(bin() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    ini.setValue(ZelkSiteSettings::CloudWebsiteUpdateKey, m_web.url(QString()));
    // Writes the file now, so that status reports a failed write and an updater started next finds
    // the address.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool ZelkUpdateTestWorld::setUpdateEntry(const QJsonObject &overrides)
{
    QJsonObject entry{{QStringLiteral("fileVersion"), QStringLiteral("5.2.0.1")},
                      {QStringLiteral("fileDescription"), QStringLiteral("1. 更快的文件传输\n2. 新的皮肤\n3. 修正若干问题")},
                      {QStringLiteral("updateType"), 0},
                      {QStringLiteral("id"), QStringLiteral("501")},
                      {QStringLiteral("file"), QStringLiteral("update/5.2.0.1.exe")}};
    // insert replaces a member of the same name: {"updateType": 1} changes that member and leaves
    // the other four at their defaults.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        entry.insert(it.key(), it.value());
    const QJsonObject world{{QStringLiteral("updates"), QJsonObject{{QStringLiteral("0"), entry}}}};
    const QString path = m_data + QStringLiteral("/world.json");
    // Must be read before the file is opened, because truncating it changes its time. It is
    // invalid when there is no file yet, and then no time has to be adjusted.
    const QDateTime before = QFileInfo(path).lastModified();
    QDir().mkpath(m_data);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(world).toJson()) <= 0)
        return false;
    // Buffered data written after the comparison below could change the file's time once more, so
    // it goes out first.
    f.flush();
    // The service notices a change by the file's time.
    if (before.isValid() && QFileInfo(path).lastModified() == before
        && !f.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime))
        return false;
    f.close();
    return true;
}

QList<ZelkUpdateTestWorld::Request> ZelkUpdateTestWorld::requests(const QString &targetPrefix) const
{
    QList<Request> out;
    const QList<QByteArray> lines = readBytes(webLog()).split('\n');
    for (const QByteArray &line : lines) {
        // An empty or incomplete line, such as the piece behind the last newline, parses to an
        // empty object. Its target is then empty and the line is skipped.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString target = o.value(QStringLiteral("target")).toString();
        if (target.isEmpty() || !target.startsWith(targetPrefix))
            continue;
        // A header the client did not send gives an empty string; tests recognise a request for
        // the whole file by its empty range.
        const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
        // The log writes header names in lower case.
        out.append({o.value(QStringLiteral("method")).toString(), target, headers.value(QStringLiteral("range")).toString(),
                    headers.value(QStringLiteral("user-agent")).toString(), o.value(QStringLiteral("outcome")).toString(),
                    qint64(o.value(QStringLiteral("bytes")).toDouble())});
    }
    return out;
}

qint64 ZelkUpdateTestWorld::closeUpdaterWindow()
{
    const QList<PlatformWindowHandle> windows = PlatformMessageSender::findWindowsByProp(QStringLiteral("VekUpdate_Main_Frame"));
    if (windows.size() != 1)
        return -1;
    PlatformWindowMessage message;
    message.message = 3027;
    qint64 answer = -1;
    return PlatformMessageSender::sendMessageTimeout(windows.first(), message, 5000, &answer) ? answer : -1;
}

bool ZelkUpdateTestWorld::setPeriod(const QString &key, int ms)
{
    QSettings ini(ZelkConfigIni::filePath(), QSettings::IniFormat);
    if (ms > 0)
        ini.setValue(key, ms);
    else
        ini.remove(key);
    ini.sync();
    return ini.status() == QSettings::NoError;
}
