/*
 * Installs the build into a temporary prefix, runs a probe program from the installed Core/Bin
 * against a local message server, and follows the plug-in from load through sign-in and release to
 * a second sign-in. The test writes commands to the probe's standard input and reads one reply
 * line for each of get, start and release. Server events can lag behind those replies, so they are
 * awaited separately by polling the server's trace. A second, data-driven test searches the
 * plug-in's raw bytes for names that must not be there.
 */
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = ZelkTestHangMs;

// Counts over the whole trace, so totals add up across sign-ins: the second one is awaited as 2,
// not 1.
int countEvents(const ZelkTestMessageServer &server, const QString &event)
{
    int n = 0;
    for (const QJsonObject &line : server.trace())
        n += line.value("event").toString() == event;
    return n;
}

// Only lines with dir "in" count, so a frame of the same name traced with another direction does
// not raise the total.
int countFrames(const ZelkTestMessageServer &server, const QString &name)
{
    int n = 0;
    for (const QJsonObject &line : server.trace())
        n += line.value("dir").toString() == "in" && line.value("name").toString() == name;
    return n;
}

} // namespace

class tst_FileTransPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadsFromTheInstallTree();
    void noTestSwitchInside_data();
    void noTestSwitchInside();

private:
    bool readLine(QProcess &p, QByteArray *line);
};

// Waits in slices of 100 ms, so a probe that exits early ends the wait before WaitMs is used up. A
// complete line already buffered is still returned after the exit, because canReadLine is asked
// first. On false, *line keeps its old value.
bool tst_FileTransPlugin::readLine(QProcess &p, QByteArray *line)
{
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine()) {
        if (t.elapsed() > WaitMs || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
    }
    *line = p.readLine().trimmed();
    return true;
}

void tst_FileTransPlugin::loadsFromTheInstallTree()
{
    ZelkTestEnvironment env;
    QTemporaryDir prefix;
    QProcess install;
    install.start(qEnvironmentVariable("CMAKE_COMMAND"),
                  {"--install", ZelkTestEnvironment::buildDir(), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    const QString bin = prefix.filePath("Core/Bin");
    QVERIFY(QFileInfo::exists(bin + "/libZelkFileTrans.so"));
    QVERIFY(QFileInfo::exists(prefix.filePath("Core/Service/libVekLogin.so")));
    const QString probe = bin + "/zelk_ft_loadprobe";
    // The probe looks for the plug-in in its own folder, so it has to sit beside the installed
    // one.
    QVERIFY(QFile::copy(qEnvironmentVariable("ZELK_FT_LOADPROBE"), probe));

    ZelkTestMessageServer server;
    QVERIFY2(server.start(), server.standardError().constData());
    const QString account = env.writeFile(
        "account.json",
        QJsonDocument(QJsonObject{{"account", "p"},
                                  {"employeeId", "P1"},
                                  {"companies", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Firm"}}}},
                                  {"messageServerHost", "127.0.0.1"},
                                  {"messageServerPort", QString::number(server.port())}})
            .toJson());
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("ZELK_LOGIN_ACCOUNT", account);
    pe.insert("ZELK_FT_KEEPALIVE_MS", "200");
    pe.insert("ZELK_APP_DIR", bin);
    QProcess p;
    p.setProcessEnvironment(pe);
    // Standard output carries only the replies that readLine parses; errors go straight to the
    // test's own output.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(probe, QStringList());
    QByteArray line;
    QVERIFY(readLine(p, &line));
    // The full path shows that the installed copy was loaded, not one from the build tree.
    QVERIFY2(line.startsWith("loaded " + bin.toUtf8() + "/libZelkFileTrans.so"), line.constData());

    // Two commands in one write: the probe splits them at the newlines and answers in order.
    p.write("get\nstart\n");
    QVERIFY(readLine(p, &line));
    QCOMPARE(line, QByteArray("same"));
    QVERIFY(readLine(p, &line));
    QCOMPARE(line, QByteArray("started"));
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(server, "verified") == 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(server, "signed in") == 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(countFrames(server, "TYPE_KEEPALIVE_REQUEST") >= 1, WaitMs);

    p.write("release\n");
    QVERIFY(readLine(p, &line));
    QCOMPARE(line, QByteArray("released"));
    QTRY_VERIFY_WITH_TIMEOUT(countFrames(server, "TYPE_LOGOUT_REQUEST") == 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(server, "signed out") == 1, WaitMs);

    // A new object after release: it connects and signs in anew.
    p.write("get\n");
    QVERIFY(readLine(p, &line));
    QCOMPARE(line, QByteArray("same"));
    // No start was sent this time: get alone has to bring the second sign-in.
    QTRY_VERIFY_WITH_TIMEOUT(countEvents(server, "signed in") == 2, WaitMs);
    p.write("quit\n");
    QVERIFY(p.waitForFinished(WaitMs));
    QCOMPARE(p.exitCode(), 0);
}

void tst_FileTransPlugin::noTestSwitchInside_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("answers from a rules file") << QByteArray("ZELK_UI_ANSWERS");
    QTest::newRow("questions listed in a file") << QByteArray("ZELK_UI_LOG");
    // A build marked with "1" may contain this name, so the row is left out there.
    if (qEnvironmentVariable("ZELK_FT_LOAD_TEST_BUILD") != "1")
        QTest::newRow("server load test") << QByteArray("TestTCPSwitch");
}

void tst_FileTransPlugin::noTestSwitchInside()
{
    // What a user's copy could be switched by: none of it is in there.
    QFETCH(QByteArray, name);
    QFile plugin(qEnvironmentVariable("ZELK_FT_PLUGIN"));
    QVERIFY2(plugin.open(QIODevice::ReadOnly), qPrintable(plugin.fileName()));
    const QByteArray bytes = plugin.readAll();
    const QString text = QString::fromLatin1(name);
    // As a C string, or as a QStringLiteral keeps it.
    QVERIFY(!bytes.contains(name));
    // UTF-16 takes two bytes a character: the 11 characters of ZELK_UI_LOG are searched as 22
    // bytes.
    QVERIFY(!bytes.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)));
}

ZELK_TEST_MAIN(tst_FileTransPlugin)
#include "tst_filetransplugin.moc"
