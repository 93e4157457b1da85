#include "ZelkTestEnvironment.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QImage>
#include <QPoint>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <signal.h>

// The whole interactive update of the installed updater on an X display of
// its own (Xvfb, xcb): a picture of the screen at each stage, kept under
// <build>/screenshots/update-<stage>.png; at each the window carries its
// title and is not in the screen's corner, and every window fits its texts.
class TestUpdateE2eScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void picturesOfEveryStage();

private:
    bool startDisplay();
    QString displayState();
    bool shoot(const QString &stage, QString *why);
    bool titledAndPlaced(const QString &stage, QString *why);
    // The display, and the fit check of the build tree inside the updater.
    QProcessEnvironment onDisplay() const;
    QStringList fitLog(const QString &kind) const;
    QString run(const QString &program, const QStringList &arguments);

    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
    QProcess m_display;
    QString m_displayName;
    QString m_shots;
};

void TestUpdateE2eScreens::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        QFAIL("Xvfb and ImageMagick's import are needed (scripts/install-deps.sh)");
    QVERIFY(startDisplay());
    m_shots = qEnvironmentVariable("ZELK_BUILD_DIR") + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(m_shots));
    QVERIFY(m_e2e.setUp());
    QVERIFY(m_e2e.reset());
}

void TestUpdateE2eScreens::cleanupTestCase()
{
    m_e2e.killUpdater();
    if (m_display.state() != QProcess::NotRunning) {
        m_display.terminate();
        if (!m_display.waitForFinished(5000))
            m_display.kill();
        m_display.waitForFinished(5000);
    }
}

QProcessEnvironment TestUpdateE2eScreens::onDisplay() const
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DISPLAY"), m_displayName);
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Every window the updater shows is checked as the unit tests check
    // theirs (ZelkWindowFit.h), by a plug-in only this run loads.
    extra.insert(QStringLiteral("QT_PLUGIN_PATH"), qEnvironmentVariable("ZELK_BUILD_DIR") + QStringLiteral("/tests/support/windowfit"));
    extra.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("zelkwindowfit"));
    extra.insert(QStringLiteral("ZELK_WINDOW_FIT_LOG"), m_shots + QStringLiteral("/update-fit.log"));
    return extra;
}

// The fit check's lines of the given kind ("checked", "misfit").
QStringList TestUpdateE2eScreens::fitLog(const QString &kind) const
{
    QFile file(m_shots + QStringLiteral("/update-fit.log"));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(kind + QLatin1Char(' ')))
                lines << line;
        }
    }
    return lines;
}

// How the X server is, for a failure: a server gone under load must say how
// it ended (its signal or its own fatal error).
QString TestUpdateE2eScreens::displayState()
{
    const QString said = QString::fromLocal8Bit(m_display.readAllStandardError()).right(2000);
    if (m_display.state() != QProcess::NotRunning)
        return QStringLiteral("X server %1 running; it said: %2").arg(m_displayName, said);
    return QStringLiteral("X server %1 ended, %2 %3; it said: %4")
        .arg(m_displayName,
             m_display.exitStatus() == QProcess::CrashExit ? QStringLiteral("by signal") : QStringLiteral("with code"))
        .arg(m_display.exitCode())
        .arg(said);
}

bool TestUpdateE2eScreens::startDisplay()
{
    // A black root, so a missing window shows as a blank picture. Never
    // reset: a server resets whenever its last client leaves and drops every
    // client still connecting then (a program starting as a picture ends).
    m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-br"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_display.waitForStarted(10000))
        return false;
    if (!QTest::qWaitFor([&] { return m_display.canReadLine() || m_display.state() == QProcess::NotRunning; }, 20000))
        return false;
    const QByteArray number = m_display.readLine().trimmed();
    if (number.isEmpty())
        return false;
    m_displayName = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

// A picture of the whole screen; a screen of one or two colours is blank.
bool TestUpdateE2eScreens::shoot(const QString &stage, QString *why)
{
    const QString path = m_shots + QStringLiteral("/update-%1.png").arg(stage);
    QFile::remove(path);
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-display"), m_displayName, QStringLiteral("-window"),
                                            QStringLiteral("root"), path});
    if (!import.waitForFinished(20000) || import.exitCode() != 0) {
        *why = stage + QStringLiteral(": import failed ") + QString::fromLocal8Bit(import.readAllStandardError());
        return false;
    }
    const QImage image(path);
    if (image.isNull()) {
        *why = stage + QStringLiteral(": no picture");
        return false;
    }
    QSet<QRgb> colours;
    int lit = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel);
            if (qGray(pixel) > 0)
                ++lit;
        }
    }
    // The window covers 475 x 327 of the 800 x 600 screen.
    const int sampled = ((image.width() + 1) / 2) * ((image.height() + 1) / 2);
    if (colours.size() < 16 || lit < sampled / 5) {
        *why = stage + QStringLiteral(": blank (%1 colours, %2 of %3 lit)").arg(colours.size()).arg(lit).arg(sampled);
        return false;
    }
    return true;
}

QString TestUpdateE2eScreens::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, QStringList{QStringLiteral("-display"), m_displayName} + arguments);
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The updater's window carries its title for task switchers and opens
// where the program placed it, not in the screen's corner, where windows
// land that nobody placed (no window manager runs).
bool TestUpdateE2eScreens::titledAndPlaced(const QString &stage, QString *why)
{
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
    static const QRegularExpression name(QStringLiteral("Window id: 0x[0-9a-f]+ \"(.*)\"$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
    static const QRegularExpression y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
    QStringList shown;
    QList<QPoint> places;
    auto it = child.globalMatch(run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
    while (it.hasNext()) {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), it.next().captured(1)});
        if (!info.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        const QString title = name.match(info).captured(1);
        shown << title;
        if (title == QStringLiteral("TorvanZelk更新"))
            places << QPoint(x.match(info).captured(1).toInt(), y.match(info).captured(1).toInt());
    }
    if (places.size() != 1) {
        *why = stage + QStringLiteral(": not one window titled TorvanZelk更新 among: ") + shown.join(QStringLiteral(", "));
        return false;
    }
    if (places.first() == QPoint(0, 0)) {
        *why = stage + QStringLiteral(": the window opened in the screen's corner");
        return false;
    }
    return true;
}

void TestUpdateE2eScreens::picturesOfEveryStage()
{
    // The new version as the user meets it: without the start word the
    // window waits on that screen, and the picture is taken once its slide
    // has ended. The rest runs with the start word, one stage after the
    // other.
    QFile::remove(m_shots + QStringLiteral("/update-fit.log"));
    QVERIFY2(QFile::exists(qEnvironmentVariable("ZELK_BUILD_DIR")
                           + QStringLiteral("/tests/support/windowfit/generic/libzelk_window_fit.so")),
             "no fit-check plug-in in the build tree (the target zelk_window_fit)");
    {
        QVERIFY(m_e2e.startUpdater({QStringLiteral("-ShowWizard")}, onDisplay()));
        QVERIFY2(QTest::qWaitFor([&] { return m_e2e.updaterLog().contains(QStringLiteral("slide ended: new-version")); },
                                 60000),
                 qPrintable(m_e2e.updaterLog().right(3000)));
        QString why;
        QVERIFY2(shoot(QStringLiteral("new-version"), &why), qPrintable(why));
        QVERIFY2(titledAndPlaced(QStringLiteral("new-version"), &why), qPrintable(why));
        m_e2e.killUpdater();
        QVERIFY(m_e2e.reset());
    }

    // Slow enough to be seen: a transfer of some seconds and an installer
    // that pauses between its steps.
    QVERIFY(m_e2e.world().makePackage(QStringLiteral("slow")));
    QCOMPARE(m_e2e.world()
                 .web()
                 .control({{QStringLiteral("cmd"), QStringLiteral("fault")}, {QStringLiteral("path"), QStringLiteral("/files/")},
                           {QStringLiteral("rate"), 150000}})
                 .value(QStringLiteral("ok"))
                 .toBool(),
             true);
    QVERIFY(m_e2e.startFakeMain());
    QVERIFY(m_e2e.startUpdater({QStringLiteral("-ShowWizardStart")}, onDisplay()));

    const QStringList stages{QStringLiteral("checking"), QStringLiteral("downloading"), QStringLiteral("installing"),
                             QStringLiteral("finished")};
    QStringList problems;
    int next = 0;
    // Each stage is taken as soon as the updater's log names it.
    const bool ended = QTest::qWaitFor(
        [&] {
            const QString log = m_e2e.updaterLog();
            while (next < stages.size() && log.contains(QStringLiteral("screen ") + stages.at(next))) {
                const QString stage = stages.at(next);
                // The finished screen closes by itself at once: the updater
                // is held while its picture is taken. The others get a
                // moment to show some progress while they transfer and
                // install.
                const qint64 pid = m_e2e.updaterProcess().processId();
                const bool hold = stage == QLatin1String("finished") && pid > 0;
                static const QHash<QString, int> settle{{QStringLiteral("checking"), 800},
                                                        {QStringLiteral("downloading"), 2000},
                                                        {QStringLiteral("installing"), 1500}};
                if (hold)
                    ::kill(pid_t(pid), SIGSTOP);
                else
                    QTest::qWait(settle.value(stage, 100));
                // On a busy machine the window may not have drawn yet: the
                // picture is taken again until it has, while the updater runs.
                QString why;
                QElapsedTimer waited;
                waited.start();
                // The log names the finished screen before it is drawn: the
                // held updater runs in short steps until the screen changes
                // from what it showed when held (the screen before, or the
                // finished one already, whose animation then moves on).
                QImage before;
                for (;;) {
                    why.clear();
                    const bool shown = shoot(stage, &why) && titledAndPlaced(stage, &why);
                    if (shown && !hold)
                        break;
                    if (shown) {
                        const QImage now(m_shots + QStringLiteral("/update-%1.png").arg(stage));
                        if (!before.isNull() && now != before)
                            break;
                        before = now;
                    }
                    if (waited.elapsed() > ZelkTestHangMs || m_e2e.updaterProcess().state() == QProcess::NotRunning) {
                        problems << (why.isEmpty() ? stage + QStringLiteral(": the screen never changed") : why);
                        break;
                    }
                    if (hold) {
                        ::kill(pid_t(pid), SIGCONT);
                        QTest::qWait(20);
                        ::kill(pid_t(pid), SIGSTOP);
                    } else {
                        QTest::qWait(200);
                    }
                }
                if (hold)
                    ::kill(pid_t(pid), SIGCONT);
                ++next;
            }
            return next == stages.size() || m_e2e.updaterProcess().state() == QProcess::NotRunning;
        },
        180000);
    QVERIFY2(ended, qPrintable(m_e2e.updaterLog().right(3000)));
    QVERIFY2(next == stages.size(), qPrintable(QStringLiteral("stages reached: %1\n").arg(next) + m_e2e.updaterLog().right(3000)));
    if (!problems.isEmpty())
        problems << displayState();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const ZelkUpdateEndToEnd::Run run = m_e2e.waitForUpdater(60000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
    // Every stage's window had room for its texts.
    QVERIFY2(!fitLog(QStringLiteral("checked")).isEmpty(), "the fit check looked at no window");
    const QStringList misfits = fitLog(QStringLiteral("misfit"));
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
}

ZELK_TEST_MAIN(TestUpdateE2eScreens)
#include "tst_update_e2e_screens.moc"
