/*
 * Runs ZelkDownloadManager against a local nginx and checks where it finds its library, on which
 * thread it reports, and how start, stop and removeTask treat running, finished and refused tasks.
 * Downloads report through the callback note(), which files each report under its url in g_seen;
 * the test thread sleeps in waitEnded() until the last report for a url is a final one. g_lock
 * guards that map and g_wake signals each change to it. Because urls are the keys, tests add query
 * strings to get separate tasks for the same served file.
 */
#include "Platform/PlatformRegistry.h"
#include "TvdTestServers.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "ZelkTestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <map>

namespace {

// 12,583,689 bytes. At the 2 MB per second that the slow location allows one connection, this
// takes about six seconds, long enough to catch a task while it runs.
constexpr qint64 FileSize = 12 * 1024 * 1024 + 777;

struct Seen
{
    QList<int> statuses;
    QList<int> percents;
    // Starts true and is cleared by the first report that arrives on the main thread; later
    // reports cannot set it again.
    bool onServiceThread = true;
    // start() of the same task from inside the final report.
    int startInsideFinal = -1;
};

QMutex g_lock;
QWaitCondition g_wake;
std::map<QString, Seen> g_seen;
QThread *g_mainThread = nullptr;
QString g_chainUrl;
QString g_chainTarget;

// DS_FINISHED alone does not end a task: with a percent below 100, more reports are still awaited.
bool ending(int status, int percent)
{
    return status == DS_INTERRUPTED || status == DS_MD5_MISMATCH || (status == DS_FINISHED && percent == 100);
}

// The callback handed to the manager. The start from inside the final report happens before g_lock
// is taken, so the lock is not held during a call into the manager. A value of -1 means this was
// no final report and leaves startInsideFinal as it was.
void note(const DOWNLOAD_SOFTWARE_INFO &info)
{
    const QString url = QString::fromStdWString(info.url);
    int inside = -1;
    if (info.status == DS_FINISHED && info.percent == 100)
        inside = ZelkDownloadManager::start(QString::fromStdWString(info.filePath), url, &note, 0, QString(), false) ? 1 : 0;
    QMutexLocker guard(&g_lock);
    Seen &s = g_seen[url];
    s.statuses.append(info.status);
    s.percents.append(info.percent);
    s.onServiceThread = s.onServiceThread && QThread::currentThread() != g_mainThread;
    if (inside >= 0)
        s.startInsideFinal = inside;
    g_wake.wakeAll();
}

// Starts a second download from inside the first report of the first.
void chain(const DOWNLOAD_SOFTWARE_INFO &info)
{
    // Static, so one report in the whole run starts the second download; that download reports to
    // note() directly and does not come back here.
    static bool started = false;
    if (!started) {
        started = true;
        ZelkDownloadManager::start(g_chainTarget, g_chainUrl, &note, 0, QString(), false);
    }
    note(info);
}

// The deadline covers the whole wait and not each wake-up, so reports for other urls cannot extend
// it. A url without reports gets an empty entry and keeps waiting.
bool waitEnded(const QString &url, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker guard(&g_lock);
    for (;;) {
        const Seen &s = g_seen[url];
        if (!s.statuses.isEmpty() && ending(s.statuses.last(), s.percents.last()))
            return true;
        if (!g_wake.wait(&g_lock, deadline))
            return false;
    }
}

// Returns a copy made under the lock, so callers can examine it while reports go on arriving.
// g_lock is not recursive: a caller must not hold it.
Seen seen(const QString &url)
{
    QMutexLocker guard(&g_lock);
    return g_seen[url];
}

// An unreadable file gives empty bytes, which then fail the comparison with the expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first and counts a short write as failure.
bool makeFile(const QString &path, const QByteArray &data = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void libraryPath_data();
    void libraryPath();
    void tasksReportOnTheServiceThread();
    void callbackMayStartAnotherTask();
    void sameTaskTwiceRunsOnce();
    void refusedStartLeavesNoEntry();
    void boundReachesTheLibrary_data();
    void boundReachesTheLibrary();
    void plainCalls();

private:
    // Members are destroyed in reverse order, so the server object goes before the folder it
    // serves.
    QTemporaryDir m_docs;
    QTemporaryDir m_out;
    TvdTest::NginxServer m_nginx;
    QByteArray m_data;
};

void TestDownloadManager::initTestCase()
{
    g_mainThread = QThread::currentThread();
    QVERIFY(QFile::exists(ZelkDownloadManager::libraryPath()));
    // The second argument is the index of the last byte, not a length: the tests expect the served
    // file to have FileSize bytes.
    m_data = TvdTest::resourceBytes(0, FileSize - 1);
    QVERIFY(makeFile(m_docs.path() + "/a.bin", m_data));
    QVERIFY(makeFile(m_docs.path() + "/b.bin", m_data));
    QVERIFY(makeFile(m_docs.path() + "/c.bin", m_data));
    QVERIFY(makeFile(m_docs.path() + "/hello.txt", "hello"));
    // The slow location serves the same files as the root, with each connection throttled.
    QVERIFY(m_nginx.start(m_docs.path(), QStringLiteral("    location /slow/ { alias %1/; limit_rate 2m; }\n").arg(m_docs.path())));
}

void TestDownloadManager::libraryPath_data()
{
    // Folders below a temporary root R; "lib" marks where the library is.
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QStringList>("libraries");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("registryPath");
    QTest::addColumn<QString>("expected");
    const QString lib = QStringLiteral("libTvDownload.so");
    QTest::newRow("beside the program") << "R/Core/Bin" << QStringList{"R/Core/Bin/" + lib} << "" << "" << "R/Core/Bin/" + lib;
    // No library exists in this row, yet a path is expected: the answer names the place where the
    // library belongs, not a file that was found.
    QTest::newRow("Bin inside Core takes Service") << "R/Core/Bin" << QStringList() << "" << "" << "R/Core/Bin/../Service/" + lib;
    // With no version stored, the library is still found in the version folder that exists, here
    // Core/1.
    QTest::newRow("below apps, empty version") << "R/Inst/Apps/tool" << QStringList{"R/Inst/Core/1/Service/" + lib} << "" << ""
                                               << "R/Inst/Core/1/Service/" + lib;
    QTest::newRow("below channels, versioned") << "R/Inst/channels/x" << QStringList{"R/Inst/Core/7/Service/" + lib} << "7" << ""
                                               << "R/Inst/Core/7/Service/" + lib;
    // Version 7 is stored but Core/7 was not created, so the path falls back to Core/Service
    // without a version.
    QTest::newRow("version folder missing") << "R/Inst/Apps/tool" << QStringList() << "7" << "" << "R/Inst/Core/Service/" + lib;
    QTest::newRow("elsewhere: registry path") << "R/elsewhere" << QStringList() << "" << "R/Inst" << "R/Inst/Core/Service/" + lib;
    QTest::newRow("elsewhere without a path") << "R/elsewhere" << QStringList() << "" << "" << "";
    // Differs from the registry row above in that R/gone is not created, while R/Inst exists in
    // each row.
    QTest::newRow("registry path missing") << "R/elsewhere" << QStringList() << "" << "R/gone" << "";
}

void TestDownloadManager::libraryPath()
{
    QFETCH(QString, appDir);
    QFETCH(QStringList, libraries);
    QFETCH(QString, version);
    QFETCH(QString, registryPath);
    QFETCH(QString, expected);
    QTemporaryDir root;
    // Works on a copy of the string and puts the temporary root in place of the leading R.
    auto place = [&](QString p) { return p.replace(QLatin1String("R/"), root.path() + "/"); };
    QVERIFY(QDir().mkpath(place(appDir)));
    QVERIFY(QDir().mkpath(place("R/Inst")));
    for (const QString &l : libraries)
        QVERIFY(makeFile(place(l)));
    // Both values are written for each row, empty ones too, so nothing is left over from the row
    // before.
    PlatformRegistry::setString(ZelkRegPaths::Root, "Version", version);
    PlatformRegistry::setString(ZelkRegPaths::Root, "Path", registryPath.isEmpty() ? QString() : place(registryPath));
    QCOMPARE(ZelkDownloadManager::libraryPath(place(appDir)), expected.isEmpty() ? QString() : place(expected));
}

void TestDownloadManager::tasksReportOnTheServiceThread()
{
    // Two throttled files and a quick one are all started before the first wait, so their reports
    // can interleave.
    const QStringList urls{m_nginx.url("/slow/a.bin"), m_nginx.url("/slow/b.bin"), m_nginx.url("/c.bin")};
    for (int i = 0; i < urls.size(); ++i)
        QVERIFY(ZelkDownloadManager::start(m_out.path() + QStringLiteral("/t%1.bin").arg(i), urls[i], &note, 2, QString(), true));
    for (int i = 0; i < urls.size(); ++i) {
        QVERIFY(waitEnded(urls[i]));
        const Seen s = seen(urls[i]);
        QCOMPARE(s.statuses.last(), int(DS_FINISHED));
        QVERIFY(s.onServiceThread);
        // Inside its final report the task is still known: a start of it
        // is taken as "running already".
        QCOMPARE(s.startInsideFinal, 1);
        // Afterwards it is gone.
        QVERIFY(!ZelkDownloadManager::stop(urls[i]));
        QFile f(m_out.path() + QStringLiteral("/t%1.bin").arg(i));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == m_data);
    }
}

void TestDownloadManager::callbackMayStartAnotherTask()
{
    // Both urls serve c.bin; the query strings keep their reports apart in g_seen.
    const QString first = m_nginx.url("/c.bin?chain-first");
    // The globals are set before the start, since chain() reads them on another thread as soon as
    // the first report comes.
    g_chainUrl = m_nginx.url("/c.bin?chain-second");
    g_chainTarget = m_out.path() + "/chain-second.bin";
    QVERIFY(ZelkDownloadManager::start(m_out.path() + "/chain-first.bin", first, &chain, 0, QString(), false));
    QVERIFY(waitEnded(first));
    QVERIFY(waitEnded(g_chainUrl));
    QCOMPARE(seen(g_chainUrl).statuses.last(), int(DS_FINISHED));
}

void TestDownloadManager::sameTaskTwiceRunsOnce()
{
    const QString url = m_nginx.url("/slow/a.bin?twice");
    const QString savePath = m_out.path() + "/twice.bin";
    // One slow connection: still running when it is stopped.
    QVERIFY(ZelkDownloadManager::start(savePath, url, &note, 0, QString(), false));
    QVERIFY(ZelkDownloadManager::start(savePath, url, &note, 0, QString(), false));
    // Another spelling of the url is another download; its target is busy.
    QVERIFY(!ZelkDownloadManager::start(savePath, m_nginx.url("/slow/A.bin?twice"), &note, 0, QString(), false));
    {
        // Two reports prove that the task is running. The block ends before stop() and seen(),
        // because seen() takes g_lock itself and would deadlock.
        QDeadlineTimer deadline(ZelkTestHangMs);
        QMutexLocker guard(&g_lock);
        while (g_seen[url].statuses.size() < 2)
            QVERIFY(g_wake.wait(&g_lock, deadline));
    }
    // The first stop succeeds and the second finds nothing, which shows that the two equal starts
    // made one task.
    QVERIFY(ZelkDownloadManager::stop(url));
    const int reports = seen(url).statuses.size();
    QVERIFY(!ZelkDownloadManager::stop(url));
    // Paused: no further report, partial files kept.
    QVERIFY(QFile::exists(savePath + ".tmp"));
    // A complete other download passes in between, giving a late report of the stopped task time
    // to arrive before the count is compared.
    QVERIFY(ZelkDownloadManager::downloadTinyFile(m_nginx.url("/hello.txt"), m_out.path() + "/pause-barrier.txt"));
    QCOMPARE(seen(url).statuses.size(), reports);
    QVERIFY(!seen(url).statuses.contains(DS_FINISHED));
}

void TestDownloadManager::refusedStartLeavesNoEntry()
{
    const QString url = m_nginx.url("/a.bin?refused");
    QVERIFY(!ZelkDownloadManager::start("/no/such/folder/x.bin", url, &note, 0, QString(), false));
    // Both calls look the url up, so two refusals show that the failed start left nothing
    // registered.
    QVERIFY(!ZelkDownloadManager::stop(url));
    QVERIFY(!ZelkDownloadManager::removeTask(url));
    QVERIFY(!ZelkDownloadManager::start(m_out.path() + "/x.bin", "not a url", &note, 0, QString(), false));
}

// The two rows lie on either side of the limit: 12,583,688 refuses the file and 12,583,689 lets it
// through, so the bound is inclusive.
void TestDownloadManager::boundReachesTheLibrary_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one byte short") << FileSize - 1 << false;
    QTest::newRow("exactly the size") << FileSize << true;
}

void TestDownloadManager::boundReachesTheLibrary()
{
    // The channel and update packages are started with a bound; a file
    // announced past it never starts.
    QFETCH(qint64, bound);
    QFETCH(bool, accepted);
    // The bound is part of the url and of the target name, so the rows share neither reports nor
    // files.
    const QString url = m_nginx.url(QStringLiteral("/c.bin?bound-%1").arg(bound));
    const QString savePath = m_out.path() + QStringLiteral("/bound-%1.bin").arg(bound);
    QCOMPARE(ZelkDownloadManager::start(savePath, url, &note, 0, QString(), true, bound), accepted);
    if (accepted) {
        QVERIFY(waitEnded(url));
        QCOMPARE(seen(url).statuses.last(), int(DS_FINISHED));
        QVERIFY(readAll(savePath) == m_data);
    } else {
        // The refusal comes from start() itself, before a partial file is created.
        QVERIFY(!QFile::exists(savePath + ".tmp"));
        QVERIFY(!ZelkDownloadManager::stop(url));
    }
}

void TestDownloadManager::plainCalls()
{
    QCOMPARE(ZelkDownloadManager::httpGet(m_nginx.url("/hello.txt")), QStringLiteral("hello"));
    // A missing page gives an empty string, not the text of the server's error page.
    QCOMPARE(ZelkDownloadManager::httpGet(m_nginx.url("/missing.txt")), QString());
    QVERIFY(ZelkDownloadManager::downloadTinyFile(m_nginx.url("/hello.txt"), m_out.path() + "/hello.txt"));
    QVERIFY(!ZelkDownloadManager::downloadTinyFile(m_nginx.url("/missing.txt"), m_out.path() + "/missing.txt"));
    QVERIFY(!QFile::exists(m_out.path() + "/missing.txt"));
}

ZELK_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
