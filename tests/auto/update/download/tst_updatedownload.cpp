/*
 * Drives the update downloader against a local nginx, a scripted faulty server and a second
 * downloading process, and checks the signals, the files left on disk and the requests the server
 * saw. Most download tests publish a signed package with serve(), describe it with offer() and let
 * runDownload() reduce the signals to one outcome. The tests share one installation folder, one
 * access log and the downloader singleton, so init() resets them before each test function and
 * data row. Tests of resuming first call pauseMidway(), which leaves partial files behind and an
 * emptied log, so that what is logged later can be put down to the second run.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "TvdTestServers.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateDownloadManager.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace ZelkUpdateTestPackages;

// Qt Test runs the private slots in the order they are declared, calls initTestCase() once, and
// calls init() before each test function and again for each of its data rows. The helpers stand
// outside the slots section so that they are not taken for tests.
class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void libraryPath_data();
    void libraryPath();
    void packagePath_data();
    void packagePath();
    void validPackagePresentIsUsed();
    void downloadThreadRelays();
    void wrongFilePresentIsFetchedAgain();
    void tmpWithoutCfgIsDeleted();
    void bothPartialFilesResume();
    void singleModeStartsOver();
    void md5MismatchLeavesNothing();
    void endlessBodyIsStoppedAtTheAnnouncedSize_data();
    void endlessBodyIsStoppedAtTheAnnouncedSize();
    void reportsBecomeSignals_data();
    void reportsBecomeSignals();
    void verification_data();
    void verification();
    void refusedTaskIsNotRecorded();
    void heldStartKeepsItsPartialFile_data();
    void heldStartKeepsItsPartialFile();

private:
    // Nothing covers a run without a usable result: no final signal before the timeout, more than
    // one of them, or a finished signal that carries another path than the expected one.
    enum Outcome { Finished, Failed, Nothing };
    // Serves a signed package under name; returns its bytes.
    QByteArray serve(const QString &name, const QString &version, bool otherKey = false);
    ZelkNewVersionInfo offer(const QString &version, const QString &name, const QByteArray &bytes) const;
    Outcome runDownload(const ZelkNewVersionInfo &info, bool single = false, int timeoutMs = ZelkTestHangMs);
    void pauseMidway(const ZelkNewVersionInfo &info);
    QStringList requests() const;
    void clearRequests() const;
    // Waits until the server holds no connection but the one that asks.
    bool waitServerIdle() const;
    // Overload of the test slot of the same name. The fixed ".exe" fits because offer() names its
    // file "setup.exe", whose extension the downloader puts after the version.
    QString packagePath(const QString &version) const { return m_common + QLatin1Char('/') + version + QStringLiteral(".exe"); }
    void setThrottled(bool on);
    static QByteArray readAll(const QString &path);

    // Members are destroyed in reverse order, so m_nginx goes while m_env, under whose paths its
    // web folder and log lie, still exists.
    ZelkTestEnvironment m_env;
    TvdTest::NginxServer m_nginx;
    QString m_prefix;
    QString m_common;
    QString m_www;
    QString m_accessLog;
    QString m_throttleFlag;
    QByteArray m_payload;
};

QByteArray TestUpdateDownload::readAll(const QString &path)
{
    // A file that cannot be opened reads as empty, so callers that must tell a missing file from
    // an empty one check its existence separately.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestUpdateDownload::initTestCase()
{
    if (!haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    m_prefix = m_env.path(QStringLiteral("prefix"));
    m_common = m_prefix + QStringLiteral("/Core/Common");
    QDir().mkpath(m_common);
    // The library is linked into Core/Common under the name that libraryPath() looks for first, so
    // the downloader finds it through the InstallPath value set below.
    QVERIFY(QFile::link(qEnvironmentVariable("ZELK_TVD_LIBRARY"), m_common + QStringLiteral("/libTvDownloadForUpdate.so")));
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Path"), m_prefix);
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, m_prefix + QStringLiteral("/Core"));
    m_env.setEnv("ZELK_APP_DIR", QFile::encodeName(m_common));
    // verification() reads this log to learn whether a package ran and with which arguments.
    m_env.setEnv("ZELK_INSTALLER_LOG", QFile::encodeName(m_env.path(QStringLiteral("installer.log"))));
    TvdTest::useShortTimeouts();

    m_www = m_env.path(QStringLiteral("www"));
    // nginx tests for the throttle file on each request, so creating or removing it changes the
    // speed of later requests without a reload. The limit of 64k a second holds for each request
    // by itself, not for the server as a whole.
    QDir().mkpath(m_www);
    m_accessLog = m_env.path(QStringLiteral("access.log"));
    m_throttleFlag = m_env.path(QStringLiteral("throttle"));
    // "/idle" counts the server's connections (nginx logs a request before
    // it closes its connection) and is itself not logged.
    const QString extra = QStringLiteral("    access_log %1 upd;\n    location / { if (-f %2) { set $limit_rate 64k; } }\n"
                                         "    location = /idle { stub_status; access_log off; }\n")
                              .arg(m_accessLog, m_throttleFlag);
    // rangeStart() and the pattern in bothPartialFilesResume() parse this layout, so a change here
    // must be made there too. A request without a Range header is logged as "range=-", and
    // $body_bytes_sent leaves out the response headers.
    const QString httpExtra = QStringLiteral("  log_format upd '$request_method $uri range=$http_range status=$status sent=$body_bytes_sent';");
    QVERIFY2(m_nginx.start(m_www, extra, httpExtra), qPrintable(m_nginx.errorLog()));

    // Fills 2 MiB with a fixed pattern that is the same in every run. The unsigned product wraps
    // at 32 bits and the cast keeps the low byte: i = 1 gives 2654435761 >> 13 = 324027, whose low
    // byte is 187. Data that varies with its position shows up a segment written at the wrong
    // offset.
    for (int i = 0; i < 2 * 1024 * 1024; ++i)
        m_payload.append(char((i * 2654435761u) >> 13));
}

void TestUpdateDownload::init()
{
    // The pattern also matches ".tmp" and ".tmp.cfg", as both follow the package name:
    // "5.2.0.1.exe.tmp.cfg" goes too. Folders are left alone.
    for (const QString &name : QDir(m_common).entryList({"5.*"}, QDir::Files))
        QFile::remove(m_common + QLatin1Char('/') + name);
    QFile::remove(m_env.path(QStringLiteral("installer.log")));
    setThrottled(false);
    // The downloader is a singleton, so a mode set by the test before would carry over into this
    // one.
    ZelkUpdateDownloader::instance()->setSingleMode(false);
    clearRequests();
}

void TestUpdateDownload::setThrottled(bool on)
{
    if (on)
        m_env.writeFile(QStringLiteral("throttle"), "1");
    else
        QFile::remove(m_throttleFlag);
}

QStringList TestUpdateDownload::requests() const
{
    return QString::fromUtf8(readAll(m_accessLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TestUpdateDownload::waitServerIdle() const
{
    // Asks the status page again until nginx counts a single connection, which is the asking one.
    // Returns false once the time is up, and a failed connection just leads to another try.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ZelkTestHangMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_nginx.port());
        if (socket.waitForConnected(ZelkTestHangMs)) {
            // With HTTP/1.0 and no keep-alive nginx closes the connection after its reply. That
            // ends the read loop below, and the reply is then complete.
            socket.write("GET /idle HTTP/1.0\r\n\r\n");
            while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(ZelkTestHangMs)) {
            }
            // The space after the 1 matters: without it, 10 or 12 connections would match as well.
            if (socket.readAll().contains("Active connections: 1 "))
                return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void TestUpdateDownload::clearRequests() const
{
    // Truncating works while nginx runs because it opens its logs for appending: the next line
    // lands at the new end of the file, with no restart and no gap.
    QFile f(m_accessLog);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

QByteArray TestUpdateDownload::serve(const QString &name, const QString &version, bool otherKey)
{
    const QString path = m_www + QLatin1Char('/') + name;
    // An empty result means the package could not be written. Otherwise the bytes are read back
    // from the served file, so the size and MD5 that offer() derives from them are those of what
    // nginx sends.
    if (!writePackage(path, version, m_payload, qEnvironmentVariable("ZELK_SETUP_STUB"), otherKey))
        return QByteArray();
    return readAll(path);
}

ZelkNewVersionInfo TestUpdateDownload::offer(const QString &version, const QString &name, const QByteArray &bytes) const
{
    ZelkNewVersionInfo info;
    info.hasNewVersion = true;
    info.fileVersion = version;
    info.fileName = QStringLiteral("setup.exe");
    // Size and digest come from the bytes passed in, so the offer matches the served file unless a
    // test changes one of the two afterwards.
    info.fileSize = QString::number(bytes.size());
    info.fileMD5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    info.downloadUrl = m_nginx.url(QLatin1Char('/') + name);
    info.updateType = 2;
    return info;
}

TestUpdateDownload::Outcome TestUpdateDownload::runDownload(const ZelkNewVersionInfo &info, bool single, int timeoutMs)
{
    ZelkUpdateDownloader *d = ZelkUpdateDownloader::instance();
    d->setVersionInfo(info);
    d->setSingleMode(single);
    // Both spies must exist before download() is called, or a result that is reported at once
    // would be missed.
    QSignalSpy finished(d, &ZelkUpdateDownloader::downloadFinished);
    QSignalSpy failed(d, &ZelkUpdateDownloader::downloadFailed);
    d->download();
    QElapsedTimer t;
    t.start();
    while (finished.isEmpty() && failed.isEmpty() && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    QTest::qWait(50); // nothing else may follow
    // Counts both signals together: a timeout gives 0, and a finished signal followed by a failed
    // one within the extra 50 ms gives 2. Both become Nothing, which matches neither outcome a
    // test expects.
    if (finished.count() + failed.count() != 1)
        return Nothing;
    if (!finished.isEmpty() && finished.at(0).at(0).toString() != packagePath(info.fileVersion))
        return Nothing;
    return finished.isEmpty() ? Failed : Finished;
}

void TestUpdateDownload::libraryPath_data()
{
    QTest::addColumn<QString>("installPath"); // relative to a fresh folder
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // "" none
    // Rows that create several files pin the order of the search, and the others show which
    // folders are considered at all. The expected path is relative to the same fresh folder as the
    // files.
    const QString forUpdate = QStringLiteral("libTvDownloadForUpdate.so");
    const QString service = QStringLiteral("libTvDownload.so");
    QTest::newRow("Common first") << "x/Core" << QStringList{"x/Core/Common/" + forUpdate, "x/Core/Update/" + forUpdate}
                                  << "x/Core/Common/" + forUpdate;
    QTest::newRow("Update below Core") << "x/Core" << QStringList{"x/Core/Update/" + forUpdate, "x/Core/Service/" + service}
                                       << "x/Core/Update/" + forUpdate;
    QTest::newRow("Service below Core") << "x/Core" << QStringList{"x/Core/Service/" + service} << "x/Core/Service/" + service;
    QTest::newRow("Core in any case") << "x/core" << QStringList{"x/core/Service/" + service} << "x/core/Service/" + service;
    // Both files exist but lie outside a Common folder. As the install path does not end in
    // "Core", neither may be found.
    QTest::newRow("no Core folder: Common only") << "x/Product"
                                                 << QStringList{"x/Product/Update/" + forUpdate, "x/Product/Service/" + service}
                                                 << "";
    QTest::newRow("nothing there") << "x/Core" << QStringList() << "";
    QTest::newRow("no InstallPath") << "" << QStringList{"x/Core/Common/" + forUpdate} << "";
}

void TestUpdateDownload::libraryPath()
{
    QFETCH(QString, installPath);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &f : files) {
        QDir().mkpath(QFileInfo(dir.filePath(f)).absolutePath());
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The tests that download depend on this value from initTestCase(), so it is put back right
    // after the call. No check stands between the change and the restore, because a failing one
    // would return and leave the wrong path for the tests that follow.
    const QString saved = PlatformRegistry::value(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath).toString();
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath,
                                installPath.isEmpty() ? QString() : dir.filePath(installPath));
    const QString found = ZelkUpdateDownloadManager::libraryPath();
    PlatformRegistry::setString(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath, saved);
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(dir.filePath(expected)).canonicalFilePath());
    QVERIFY(!found.contains(QLatin1String("//")));
}

void TestUpdateDownload::packagePath_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::newRow("last part is the extension") << "full.setup.exe" << "5.2.0.1.exe";
    QTest::newRow("no dot: the whole name") << "setup" << "5.2.0.1.setup";
}

void TestUpdateDownload::packagePath()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    ZelkNewVersionInfo info;
    info.fileVersion = QStringLiteral("5.2.0.1");
    info.fileName = fileName;
    QCOMPARE(ZelkUpdateDownloader::packagePathFor(info), m_common + QLatin1Char('/') + name);
}

void TestUpdateDownload::validPackagePresentIsUsed()
{
    const QByteArray bytes = serve(QStringLiteral("a.exe"), QStringLiteral("5.2.0.1"));
    QVERIFY(QFile::copy(m_www + QStringLiteral("/a.exe"), packagePath(QStringLiteral("5.2.0.1"))));
    QCOMPARE(runDownload(offer(QStringLiteral("5.2.0.1"), QStringLiteral("a.exe"), bytes)), Finished);
    // An empty log shows that the file on disk was accepted without a single request, not even a
    // size query.
    QCOMPARE(requests(), QStringList());
}

void TestUpdateDownload::downloadThreadRelays()
{
    const QByteArray bytes = serve(QStringLiteral("t.exe"), QStringLiteral("5.2.0.1"));
    VekUpdateDownloadThread *thread = VekUpdateDownloadThread::instance();
    QSignalSpy over(thread, &VekUpdateDownloadThread::downLoadOver);
    QSignalSpy progress(thread, &VekUpdateDownloadThread::loadProcess);
    VekUpdateDownloadThread::setVersionInfo(offer(QStringLiteral("5.2.0.1"), QStringLiteral("t.exe"), bytes));
    thread->startDownload();
    // wait() runs the event loop, so signals that are queued from the worker thread can arrive
    // here.
    QVERIFY(over.wait(60000));
    QCOMPARE(over.at(0).at(0).toString(), packagePath(QStringLiteral("5.2.0.1")));
    QVERIFY(!progress.isEmpty());
    // The instance is shared, so the thread must have ended before the test returns and init()
    // clears the folder for the next one.
    QVERIFY(thread->wait(ZelkTestHangMs));
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
}

void TestUpdateDownload::wrongFilePresentIsFetchedAgain()
{
    const QByteArray bytes = serve(QStringLiteral("b.exe"), QStringLiteral("5.2.0.1"));
    // The filler is exactly as long as the real package, so a comparison of sizes alone would
    // accept it. Only a look at the content leads to a new download.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/5.2.0.1.exe"), QByteArray(bytes.size(), 'w'));
    QCOMPARE(runDownload(offer(QStringLiteral("5.2.0.1"), QStringLiteral("b.exe"), bytes)), Finished);
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
    QVERIFY(!requests().isEmpty());
}

void TestUpdateDownload::tmpWithoutCfgIsDeleted()
{
    const QByteArray bytes = serve(QStringLiteral("c.exe"), QStringLiteral("5.2.0.1"));
    // Without the ".cfg" nothing records which parts are valid. The 'g' filler would show up in
    // the comparison below if the downloader had gone on from this file.
    m_env.writeFile(QStringLiteral("prefix/Core/Common/5.2.0.1.exe.tmp"), QByteArray(bytes.size() / 2, 'g'));
    QCOMPARE(runDownload(offer(QStringLiteral("5.2.0.1"), QStringLiteral("c.exe"), bytes)), Finished);
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
    QVERIFY(!QFileInfo::exists(packagePath(QStringLiteral("5.2.0.1")) + QStringLiteral(".tmp")));
}

// Starts a throttled download, lets every segment fetch something, and
// pauses it: both partial files stay.
void TestUpdateDownload::pauseMidway(const ZelkNewVersionInfo &info)
{
    // The throttle has to be on before download(), since nginx looks for the flag file when a
    // request arrives. At full speed the local transfer could finish before the pause.
    setThrottled(true);
    ZelkUpdateDownloader *d = ZelkUpdateDownloader::instance();
    d->setVersionInfo(info);
    d->setSingleMode(false);
    QSignalSpy progress(d, &ZelkUpdateDownloader::loadProcess);
    d->download();
    const QString cfg = packagePath(info.fileVersion) + QStringLiteral(".tmp.cfg");
    // The second argument of loadProcess is the percentage and the first is the speed, as
    // reportsBecomeSignals() checks. Waiting for more than 0 percent means that data has arrived
    // and there is something to resume.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cfg) && !progress.isEmpty() && progress.last().at(1).toInt() > 0, ZelkTestHangMs);
    QTest::qWait(700);
    d->pause();
    QVERIFY(d->packagePath().isEmpty());
    QVERIFY(QFileInfo::exists(cfg));
    QVERIFY(QFileInfo::exists(packagePath(info.fileVersion) + QStringLiteral(".tmp")));
    // From here on new requests run at full speed, so the run that resumes does not crawl.
    setThrottled(false);
    // The server logs a request of the paused run, cut short, only when it
    // has seen its connection end, which under load may come later.
    QVERIFY(waitServerIdle());
    clearRequests();
}

static qint64 rangeStart(const QString &line)
{
    // Returns the first byte of a logged range, -1 for a request without one and -2 for the probe.
    // "range=bytes=1048576-2097151" gives 1048576, "range=-" gives -1 and "range=bytes=0-1" gives
    // -2, so a caller that wants only transfers drops negative values.
    static const QRegularExpression re(QStringLiteral("range=bytes=(\\d+)-(\\d*)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return -1;
    // The one-byte probe of range support is no transfer.
    if (m.captured(1) == QLatin1String("0") && m.captured(2) == QLatin1String("1"))
        return -2;
    return m.captured(1).toLongLong();
}

void TestUpdateDownload::bothPartialFilesResume()
{
    const QByteArray bytes = serve(QStringLiteral("d.exe"), QStringLiteral("5.2.0.1"));
    const ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("d.exe"), bytes);
    pauseMidway(info);
    QCOMPARE(runDownload(info), Finished);
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
    // Requests without a range are the library's size query; every ranged
    // transfer goes on from where the paused one stopped. The server logs a
    // request when its connection ends: a request of the paused run, cut
    // short, may be logged after the log was cleared. Only transfers that
    // brought their whole range count (a restart from 0 would).
    static const QRegularExpression whole(QStringLiteral("range=bytes=(\\d+)-(\\d+) status=206 sent=(\\d+)"));
    const QStringList lines = requests();
    QList<qint64> starts;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = whole.match(line);
        if (!line.startsWith(QLatin1String("GET ")) || rangeStart(line) < 0 || !m.hasMatch())
            continue;
        // Both ends of a range are inclusive, hence the + 1: "bytes=100-299" with sent=200 is
        // complete, since 299 - 100 + 1 = 200, while the same range with sent=150 was cut short
        // and is left out.
        if (m.captured(3).toLongLong() == m.captured(2).toLongLong() - m.captured(1).toLongLong() + 1)
            starts << rangeStart(line);
    }
    // Without this check an empty list would let the loop below pass having proved nothing.
    QVERIFY2(!starts.isEmpty(), qPrintable(lines.join('\n')));
    for (qint64 s : starts)
        QVERIFY2(s > 0, qPrintable(lines.join('\n')));
}

void TestUpdateDownload::singleModeStartsOver()
{
    const QByteArray bytes = serve(QStringLiteral("e.exe"), QStringLiteral("5.2.0.1"));
    const ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("e.exe"), bytes);
    // Leaves the partial files of a segmented run, which the single-mode run must not continue
    // from.
    pauseMidway(info);
    QCOMPARE(runDownload(info, true), Finished);
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
    // No ranged request at all (not even the probe of range support): the
    // data comes over one connection from byte 0, the whole file.
    const QStringList lines = requests();
    QVERIFY2(!lines.isEmpty(), "no requests");
    for (const QString &line : lines)
        QVERIFY2(line.contains(QLatin1String("range=- ")), qPrintable(lines.join('\n')));
    // Only the last request has to carry the file. The ones before it may be the size query, which
    // brings no body of that length.
    QVERIFY2(lines.last().endsWith(QStringLiteral("status=200 sent=%1").arg(bytes.size())), qPrintable(lines.join('\n')));
}

void TestUpdateDownload::md5MismatchLeavesNothing()
{
    const QByteArray bytes = serve(QStringLiteral("f.exe"), QStringLiteral("5.2.0.1"));
    ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("f.exe"), bytes);
    // The served package itself is intact. Only the offered digest is wrong, so the failure comes
    // from the comparison after a complete transfer.
    info.fileMD5 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    QCOMPARE(runDownload(info), Failed);
    const QString path = packagePath(QStringLiteral("5.2.0.1"));
    // The failure signal is not taken as proof that the clean-up is over, so the test polls for
    // the partial file to go before it checks the rest.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path + QStringLiteral(".tmp")), ZelkTestHangMs);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp.cfg")));
}

// A server that sends a body without a length that does not end, as fast
// as it is taken: the download stops as soon as its bytes pass the size the
// reply announced (in both modes), takes no more than that and the
// connection's buffers, and nothing of it stays.
void TestUpdateDownload::endlessBodyIsStoppedAtTheAnnouncedSize_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("segments allowed") << false;
    QTest::newRow("single mode") << true;
}

void TestUpdateDownload::endlessBodyIsStoppedAtTheAnnouncedSize()
{
    QFETCH(bool, single);
    // Announced are 1572864 bytes and the slack is 4194304, so one connection may send at most
    // 5767168. The server is ready to send 268435456, so a download that failed to stop would far
    // exceed the limit.
    const qint64 announced = 1536 * 1024;
    // What a loopback connection holds beyond what the client read.
    const qint64 socketSlack = 4ll * 1024 * 1024;
    TvdTest::FaultServer server;
    // The reply has no Content-Length and says "Connection: close", so only the end of the
    // connection would mark the end of the body. The client cannot take the length from the
    // headers and has to count.
    QVERIFY(server.start(QJsonObject{
        {QStringLiteral("/endless.exe"),
         QJsonArray{QJsonArray{QStringLiteral("send"), QStringLiteral("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")},
                    QJsonArray{QStringLiteral("flood"), 256.0 * 1024 * 1024}}}}));
    // With empty bytes offer() fills in a size of 0, the digest of nothing and an nginx address.
    // All three are replaced below.
    ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("endless.exe"), QByteArray());
    info.fileSize = QString::number(announced);
    info.fileMD5.clear();
    info.downloadUrl = server.url(QStringLiteral("/endless.exe"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runDownload(info, single), Failed);
    QVERIFY2(clock.elapsed() < ZelkTestHangMs, qPrintable(QString::number(clock.elapsed())));
    const QString path = packagePath(QStringLiteral("5.2.0.1"));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp.cfg")));
    QVERIFY(!QFileInfo::exists(path));
    // The size query and the transfer each took no more than the size.
    QTRY_VERIFY_WITH_TIMEOUT(server.floodSent(QStringLiteral("/endless.exe")).size() >= 2, ZelkTestHangMs);
    for (qint64 sent : server.floodSent(QStringLiteral("/endless.exe")))
        QVERIFY2(sent <= announced + socketSlack, qPrintable(QString::number(sent)));
}

// Each row feeds one status report to the callback. The number in the row's name is the value of
// the status, and progressSignals tells how many loadProcess signals it must cause.
void TestUpdateDownload::reportsBecomeSignals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("progressSignals");
    QTest::addColumn<bool>("failed");
    QTest::newRow("0: nothing") << int(DS_NONE) << 0 << 0 << false;
    QTest::newRow("7: progress only") << int(DS_DOWNLOADING) << 40 << 1 << false;
    QTest::newRow("9: progress only") << int(DS_MD5_CHECKING) << 100 << 1 << false;
    QTest::newRow("11: progress only") << int(DS_MD5_MATCH) << 100 << 1 << false;
    QTest::newRow("6: failed") << int(DS_INTERRUPTED) << 40 << 1 << true;
    // 99 is the highest percentage that still makes a finished status a failure, which pins the
    // boundary just below 100.
    QTest::newRow("8 below 100: failed") << int(DS_FINISHED) << 99 << 1 << true;
}

void TestUpdateDownload::reportsBecomeSignals()
{
    QFETCH(int, status);
    QFETCH(int, percent);
    QFETCH(int, progressSignals);
    QFETCH(bool, failed);
    ZelkUpdateDownloader *d = ZelkUpdateDownloader::instance();
    QSignalSpy progress(d, &ZelkUpdateDownloader::loadProcess);
    QSignalSpy fail(d, &ZelkUpdateDownloader::downloadFailed);
    QSignalSpy done(d, &ZelkUpdateDownloader::downloadFinished);
    DOWNLOAD_SOFTWARE_INFO info;
    info.url = L"http://127.0.0.1:1/x";
    info.status = status;
    info.percent = percent;
    info.speed = 12;
    // Called directly, with no download running, so the signals depend on nothing but the report.
    // They are counted right afterwards without an event loop, so they must be emitted within the
    // call.
    ZelkUpdateDownloader::downloadCallBack(info);
    QCOMPARE(progress.count(), progressSignals);
    if (progressSignals)
        QCOMPARE(progress.at(0), (QList<QVariant>{12, percent}));
    QCOMPARE(fail.count(), failed ? 1 : 0);
    // No row may report success, not even "MD5 match" at 100 percent: that status alone does not
    // finish a download.
    QCOMPARE(done.count(), 0);
}

// Every row: nothing runs, and neither the package nor its partial files
// stay. The first row shows that a sound package would run.
void TestUpdateDownload::verification_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("runs");
    QTest::newRow("sound package runs") << "sound" << true;
    QTest::newRow("wrong MD5") << "md5" << false;
    QTest::newRow("wrong size") << "size" << false;
    QTest::newRow("no trailer") << "notrailer" << false;
    QTest::newRow("another key") << "otherkey" << false;
    QTest::newRow("signed version differs from the name") << "version" << false;
    QTest::newRow("one byte flipped") << "flip" << false;
    QTest::newRow("truncated") << "truncated" << false;
    QTest::newRow("planted file, nothing served") << "planted" << false;
}

void TestUpdateDownload::verification()
{
    QFETCH(QString, kind);
    QFETCH(bool, runs);
    const QString name = QStringLiteral("v-%1.exe").arg(kind);
    const QString served = m_www + QLatin1Char('/') + name;
    QByteArray bytes = serve(name, kind == "version" ? QStringLiteral("5.2.0.2") : QStringLiteral("5.2.0.1"),
                             kind == "otherkey");
    QVERIFY(!bytes.isEmpty());
    // Replaces the served file and keeps bytes in step with it, because the offer below is
    // computed from bytes.
    auto rewrite = [&](const QByteArray &data) {
        QFile f(served);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        bytes = data;
    };
    if (kind == "notrailer")
        rewrite(bytes.left(bytes.size() - 200));
    else if (kind == "flip")
        rewrite(QByteArray(bytes).replace(bytes.size() / 2, 1, QByteArray(1, char(bytes.at(bytes.size() / 2) ^ 4))));
    else if (kind == "truncated")
        rewrite(bytes.left(bytes.size() - 1));
    // Built after the file was altered, so for "notrailer", "flip" and "truncated" the offered
    // size and MD5 match the damaged file. Those two comparisons pass, and the package has to be
    // refused by its signature check.
    ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), name, bytes);
    if (kind == "md5")
        info.fileMD5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    else if (kind == "size")
        info.fileSize = QString::number(bytes.size() + 1);
    else if (kind == "planted") {
        // The planted file is one byte short of the offer, and with the served file gone nothing
        // can take its place. The run must fail and still remove the planted file.
        m_env.writeFile(QStringLiteral("prefix/Core/Common/5.2.0.1.exe"), bytes.left(bytes.size() - 1));
        QFile::remove(served);
    }

    // What the window and the driver do with a downloaded package.
    QObject owner;
    // The owner object is the context of the connection, which therefore ends with this function.
    // Otherwise the handlers of earlier rows would pile up on the singleton and start a later
    // package again. The offer is captured by value, so the handler keeps its own copy.
    connect(ZelkUpdateDownloader::instance(), &ZelkUpdateDownloader::downloadFinished, &owner,
            [&owner, info](const QString &path) {
                // Checks the package against the offer once more and yields the path of the copy
                // to run. An empty path means it was refused, and then nothing is started.
                const QString copy = ZelkUpdatePackageCheck::prepareToRun(path, &info);
                if (copy.isEmpty())
                    return;
                auto *runner = new ZelkShellExecute(&owner, false);
                runner->start(copy, QStringLiteral("/VERYSILENT -progress -update"));
            });
    const Outcome outcome = runDownload(info);
    QCOMPARE(outcome, runs ? Finished : Failed);
    const QString path = packagePath(QStringLiteral("5.2.0.1"));
    const QString log = m_env.path(QStringLiteral("installer.log"));
    if (runs) {
        // The installer runs as a process of its own, so its log line turns up some time after the
        // download has finished.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(log), QByteArray("/VERYSILENT -progress -update\n"), ZelkTestHangMs);
        // What ran is a copy in a folder only its owner may enter.
        const QStringList runs = QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral(".run-*")}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(runs.size(), 1);
        const QString copy = QFileInfo(path).absolutePath() + QLatin1Char('/') + runs.first() + QLatin1Char('/') + QFileInfo(path).fileName();
        QCOMPARE(readAll(copy), readAll(path));
        // The mask keeps the four permission digits of Qt: owner, user, group and other. The
        // expected value is 0x7700, so any right for group or others fails the test. The user
        // digit describes the current user, who is the owner here and so has the same rights.
        QCOMPARE(QFileInfo(copy).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                             | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // section() with 0 and -2 drops the last part of the path, so this checks the folder that
        // holds the copy.
        QCOMPARE(QFileInfo(copy.section(QLatin1Char('/'), 0, -2)).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path + QStringLiteral(".tmp")), ZelkTestHangMs);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp.cfg")));
    // Gives a package that was started by mistake time to write its line. init() deleted the log
    // before this row, so a file found here could only come from this run.
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(log));
}

// Another process downloads to the same target: its single-part ".tmp"
// (without ".tmp.cfg") is not deleted under it, the library refuses this
// start, the refusal is not kept, and a later start downloads for real.
void TestUpdateDownload::refusedTaskIsNotRecorded()
{
    const QByteArray bytes = serve(QStringLiteral("g.exe"), QStringLiteral("5.2.0.1"));
    const ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("g.exe"), bytes);
    // One throttled connection: the other process would hold the target
    // for over a minute.
    setThrottled(true);
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(qEnvironmentVariable("TVD_FETCH"),
                {m_common + QStringLiteral("/libTvDownloadForUpdate.so"), info.downloadUrl,
                 packagePath(QStringLiteral("5.2.0.1"))});
    QVERIFY(other.waitForStarted(ZelkTestHangMs));
    const QString tmp = packagePath(QStringLiteral("5.2.0.1")) + QStringLiteral(".tmp");
    // The wait also ends when the other process exits, so an early death is reported at once by
    // the next check instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tmp) || other.state() != QProcess::Running, ZelkTestHangMs);
    QCOMPARE(other.state(), QProcess::Running);
    QCOMPARE(runDownload(info), Failed);
    // The second attempt must be refused by the library anew, while the other process still holds
    // the target.
    QCOMPARE(runDownload(info), Failed);
    // Its partial file was left alone: the other download goes on and
    // reports again.
    QVERIFY(QFileInfo::exists(tmp));
    QByteArray output = other.readAll();
    // readAll() empties the pipe, so the output is gathered in one variable and counted as a
    // whole. 7 is DS_DOWNLOADING, and a count above this baseline proves progress made after the
    // two refused starts.
    const int reportsBefore = output.count("report 7 ");
    QTRY_VERIFY_WITH_TIMEOUT((output += other.readAll()).count("report 7 ") > reportsBefore
                                 || other.state() != QProcess::Running,
                             ZelkTestHangMs);
    QVERIFY2(other.state() == QProcess::Running, output.constData());
    // Its hold on the target goes with the process.
    other.kill();
    // The process has to be gone before the next start, or that one could still meet its hold on
    // the target.
    QVERIFY(other.waitForFinished(ZelkTestHangMs));
    setThrottled(false);
    QCOMPARE(runDownload(info), Finished);
    QCOMPARE(readAll(packagePath(QStringLiteral("5.2.0.1"))), bytes);
}

void TestUpdateDownload::heldStartKeepsItsPartialFile_data()
{
    QTest::addColumn<bool>("single"); // the start here removes both partial files
    // With a runtime folder of its own, the other process shares no state kept there with this
    // one, so the refusal must not depend on that folder.
    QTest::addColumn<bool>("otherRuntime"); // the other process has a runtime folder of its own
    QTest::newRow("multi-part start") << false << false;
    QTest::newRow("single-mode start") << true << false;
    QTest::newRow("single-mode start, other runtime folder") << true << true;
}

// Another process is held right after it made and sized its partial file,
// before its url is marked: a start here removes nothing of it and is
// refused, whatever runtime folder the other has, and the other download
// completes with its own bytes.
void TestUpdateDownload::heldStartKeepsItsPartialFile()
{
    QFETCH(bool, single);
    QFETCH(bool, otherRuntime);
    const QByteArray bytes = serve(QStringLiteral("h.exe"), QStringLiteral("5.2.0.1"));
    const ZelkNewVersionInfo info = offer(QStringLiteral("5.2.0.1"), QStringLiteral("h.exe"), bytes);
    const QString path = packagePath(QStringLiteral("5.2.0.1"));
    const QString tmp = path + QStringLiteral(".tmp");
    // Removes the flag file on every way out of the function, including a failed check that
    // returns early. A second removal after the explicit one below does no harm, as it finds no
    // file.
    struct Hold
    {
        QString flag;
        ~Hold() { QFile::remove(flag); }
    } hold{m_env.writeFile(QStringLiteral("hold"), "1")};
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELK_TVD_HOLD_AFTER_PARTIAL"), hold.flag);
    QTemporaryDir elsewhere;
    if (otherRuntime)
        env.insert(QStringLiteral("ZELK_RUNTIME_DIR"), elsewhere.path());
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(qEnvironmentVariable("TVD_FETCH"),
                {m_common + QStringLiteral("/libTvDownloadForUpdate.so"), info.downloadUrl, path});
    QVERIFY(other.waitForStarted(ZelkTestHangMs));
    // Its partial file has the full length: the other start is at the hold.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() == bytes.size() || other.state() != QProcess::Running,
                             ZelkTestHangMs);
    QVERIFY2(other.state() == QProcess::Running, other.readAll().constData());
    // Shows that the url is not marked yet, so the refusal that follows cannot rest on that mark.
    QVERIFY(!ZelkUpdateDownloadManager::isDownloading(info.downloadUrl));

    QCOMPARE(runDownload(info, single), Failed);
    QVERIFY(QFileInfo::exists(tmp));
    QCOMPARE(QFileInfo(tmp).size(), qint64(bytes.size()));
    // Lets the other process go on. This must come after the checks above, which need the partial
    // file in its held state.
    QFile::remove(hold.flag);
    QVERIFY(other.waitForFinished(ZelkTestHangMs));
    const QByteArray output = other.readAll();
    QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0, output.constData());
    // 8 is DS_FINISHED, so the other process must have ended with a completed download and not
    // merely with exit code 0.
    QVERIFY2(output.contains("final 8"), output.constData());
    QCOMPARE(readAll(path), bytes);
    QVERIFY(!QFileInfo::exists(tmp));
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// here, after the class definition.
ZELK_TEST_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
