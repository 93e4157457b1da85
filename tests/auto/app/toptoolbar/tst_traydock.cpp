// The bar's tray icon docks in whatever system tray runs on the display:
// one there before the bar, one that starts after it (a panel that comes up
// late), and each new one after a tray ends (a panel that restarts). The bar
// is the real one, in toolbar_driver, on an X server of the test's own; the
// tray is zelk_test_tray, which prints every dock request it gets.

#include "ZelkTestEnvironment.h"
#include "ZelkTestXServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// A program of the test's own on the test's display whose output lines are
// waited for.
class Program
{
public:
    Program(const QString &path, const QByteArray &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus: the icon is an X one (XEmbed), as on a desktop
        // whose tray is a panel's.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(path, QStringList());
    }
    ~Program() { end(); }

    // Waits for the next line that starts with prefix, past the ones taken
    // before; the line, or empty when the program ended or never printed it.
    QByteArray next(const QByteArray &prefix)
    {
        const QDeadlineTimer deadline(ZelkTestHangMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_seen << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }
    QByteArrayList seen() const { return m_seen; }
    // Ends the program as a session ends a panel (SIGTERM).
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(ZelkTestHangMs)) {
            m_process.kill();
            m_process.waitForFinished(ZelkTestHangMs);
        }
    }

private:
    QProcess m_process;
    QByteArrayList m_seen;
};


} // namespace

class TestTrayDock : public QObject
{
    Q_OBJECT

private slots:
    void docksInEveryTray_data();
    void docksInEveryTray();
};

void TestTrayDock::docksInEveryTray_data()
{
    QTest::addColumn<bool>("trayFirst");
    QTest::addColumn<int>("restarts");
    QTest::newRow("tray first") << true << 0;
    QTest::newRow("tray first, then a new one") << true << 1;
    QTest::newRow("tray after the bar") << false << 0;
    QTest::newRow("tray after the bar, then two new ones") << false << 2;
}

void TestTrayDock::docksInEveryTray()
{
    QFETCH(bool, trayFirst);
    QFETCH(int, restarts);
    ZelkTestEnvironment env;
    env.useSourceResources();
    ZelkTestXServer server;
    const QByteArray display = server.start();
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    const QString trayProgram = qEnvironmentVariable("ZELK_TEST_TRAY");
    const QString driverProgram = qEnvironmentVariable("ZELK_TOOLBAR_DRIVER");

    std::unique_ptr<Program> tray;
    auto startTray = [&] {
        tray = std::make_unique<Program>(trayProgram, display);
        return !tray->next("tray").isEmpty();
    };
    if (trayFirst)
        QVERIFY2(startTray(), "the tray did not start");
    Program driver(driverProgram, display);
    QVERIFY2(!driver.next("shown").isEmpty(), "the bar did not show");
    if (!trayFirst)
        QVERIFY2(startTray(), "the tray did not start");

    for (int round = 0; round <= restarts; ++round) {
        if (round > 0) {
            tray->end();
            QVERIFY2(startTray(), "the new tray did not start");
        }
        const QByteArray dock = tray->next("dock");
        QVERIFY2(!dock.isEmpty(), qPrintable(QStringLiteral("tray %1 got no dock request; it printed: %2")
                                                 .arg(round + 1)
                                                 .arg(QString::fromLatin1(tray->seen().join(' ')))));
    }
}

QTEST_GUILESS_MAIN(TestTrayDock)
#include "tst_traydock.moc"
