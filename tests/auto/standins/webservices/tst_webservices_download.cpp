// The real download library against the web-services stand-in: a large
// package in eight segments through resets, a file that changes between
// pause and resume, and a server that stops serving ranges.

#include "TvdTaskLibrary.h"
#include "WebTestWorld.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr qint64 PackageSize = 200LL * 1024 * 1024;
}

class TestWebServicesDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void resetsMidwayResumeToTheSameBytes();
    void changedFileBeforeResumeStartsOver();
    void withoutRangesOnePart();

private:
    QList<QJsonObject> logEntries(const QString &pathPrefix) const;
    QByteArray fileMd5(const QString &path) const;

    TvdTaskLibrary m_lib;
    QTemporaryDir m_dir;
    QString m_world;
    QString m_log;
    QString m_url;
    QByteArray m_md5;
    ZelkTestWebServices m_server;
};

void TestWebServicesDownload::initTestCase()
{
    QVERIFY2(m_lib.load(qgetenv("TVD_LIBRARY")), "library or export missing");
    m_world = m_dir.path() + "/world";
    const QString account = WebTestWorld::write(m_world);
    QVERIFY(WebTestWorld::writePatternFile(m_world + "/files/packages/big.bin", PackageSize));
    m_md5 = WebTestWorld::md5Hex(m_world + "/files/packages/big.bin", false);
    m_log = m_dir.path() + "/requests.log";
    QVERIFY(m_server.start({"--data", m_world, "--account", account, "--log", m_log}));
    m_url = m_server.url("/files/packages/big.bin");
}

void TestWebServicesDownload::cleanup()
{
    m_lib.deleteAllTask();
    m_server.control({{"cmd", "clear"}});
}

QList<QJsonObject> TestWebServicesDownload::logEntries(const QString &pathPrefix) const
{
    QList<QJsonObject> out;
    // A line is written once the answer's last bytes left the server, which
    // may be a moment after the client has them: read until it settles.
    const QByteArray text = WebTestWorld::settledFile(m_log);
    for (const QByteArray &line : text.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("target").toString().startsWith(pathPrefix))
            out.append(o);
    }
    return out;
}

QByteArray TestWebServicesDownload::fileMd5(const QString &path) const
{
    return WebTestWorld::md5Hex(path, false);
}

void TestWebServicesDownload::resetsMidwayResumeToTheSameBytes()
{
    // Every one of the first eight answers is cut by a reset after 4 MiB:
    // each segment resumes from where its bytes stopped.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/files/packages/big.bin"}, {"reset", 4 * 1024 * 1024},
                               {"count", 8}})
                 .value("ok")
                 .toBool(),
             true);
    const int before = logEntries("/files/packages/").size();
    const QString target = m_dir.path() + "/out/reset.bin";
    QDir().mkpath(m_dir.path() + "/out");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(m_url, target, true, 8, QString::fromLatin1(m_md5));
    QCOMPARE(info.status, int(DS_CREATED));
    const QList<int> statuses = TvdTaskLibrary::waitForEnd(info.taskId, 90000);
    QVERIFY2(!statuses.isEmpty() && statuses.last() == DS_FINISHED, qPrintable(QString::number(statuses.value(statuses.size() - 1))));
    QCOMPARE(fileMd5(target), m_md5);
    const QList<QJsonObject> entries = logEntries("/files/packages/").mid(before);
    int faulted = 0;
    int resets = 0;
    int ranged = 0;
    for (const QJsonObject &e : entries) {
        faulted += e.contains("fault");
        resets += e.value("outcome").toString() == "reset";
        ranged += e.value("status").toInt() == 206;
    }
    // The size probe may take one of the eight faulty answers and leave
    // before the reset; the segments take the others.
    QCOMPARE(faulted, 8);
    QVERIFY2(resets >= 6, qPrintable(QString::number(resets)));
    // The segments, then a resumed range for every reset one.
    QVERIFY2(ranged >= 8 + resets, qPrintable(QString::number(ranged)));
}

void TestWebServicesDownload::changedFileBeforeResumeStartsOver()
{
    // Slow enough to pause part-way.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/files/packages/big.bin"}, {"rate", 2 * 1024 * 1024}})
                 .value("ok")
                 .toBool(),
             true);
    const QString target = m_dir.path() + "/out/changed.bin";
    QDir().mkpath(m_dir.path() + "/out");
    DOWNLOAD_SOFTWARE_INFO info = m_lib.start(m_url, target, true, 8);
    QCOMPARE(info.status, int(DS_CREATED));
    QVERIFY(TvdTaskLibrary::waitForPercent(info.taskId, 5, 60000));
    QVERIFY(m_lib.pauseTask(info.taskId));
    QVERIFY(QFile::exists(target + ".tmp.cfg"));

    // The file changes (bytes, ETag, date); the resume's ranges carry the
    // old validator and get the whole new file instead.
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/files/packages/big.bin"}, {"mutate", true}})
                 .value("ok")
                 .toBool(),
             true);
    const QByteArray mutatedMd5 = WebTestWorld::md5Hex(m_world + "/files/packages/big.bin", true);
    QVERIFY(mutatedMd5 != m_md5);
    const int before = logEntries("/files/packages/").size();
    info = m_lib.start(m_url, target, true, 8, QString::fromLatin1(mutatedMd5));
    QCOMPARE(info.status, int(DS_CREATED));
    const QList<int> statuses = TvdTaskLibrary::waitForEnd(info.taskId, 90000);
    QVERIFY(!statuses.isEmpty() && statuses.last() == DS_FINISHED);
    QCOMPARE(fileMd5(target), mutatedMd5);
    // What was asked after the change names the changed file's validator
    // or restarts: no range of the old version was served.
    const QList<QJsonObject> entries = logEntries("/files/packages/").mid(before);
    QVERIFY(!entries.isEmpty());
    for (const QJsonObject &e : entries) {
        const QString ifRange = e.value("headers").toObject().value("if-range").toString();
        if (!ifRange.isEmpty() && !ifRange.endsWith("-m\""))
            QVERIFY2(e.value("status").toInt() != 206, qPrintable(ifRange));
    }
}

void TestWebServicesDownload::withoutRangesOnePart()
{
    QCOMPARE(m_server.control({{"cmd", "fault"}, {"path", "/files/packages/big.bin"}, {"norange", true}})
                 .value("ok")
                 .toBool(),
             true);
    const int before = logEntries("/files/packages/").size();
    const QString target = m_dir.path() + "/out/norange.bin";
    QDir().mkpath(m_dir.path() + "/out");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(m_url, target, true, 8, QString::fromLatin1(m_md5));
    QCOMPARE(info.status, int(DS_CREATED));
    const QList<int> statuses = TvdTaskLibrary::waitForEnd(info.taskId, 90000);
    QVERIFY(!statuses.isEmpty() && statuses.last() == DS_FINISHED);
    QCOMPARE(fileMd5(target), m_md5);
    int whole = 0;
    for (const QJsonObject &e : logEntries("/files/packages/").mid(before)) {
        QVERIFY(e.value("status").toInt() != 206);
        whole += e.value("bytes").toDouble() == double(PackageSize);
    }
    QCOMPARE(whole, 1);
}

ZELK_TEST_MAIN(TestWebServicesDownload)
#include "tst_webservices_download.moc"
