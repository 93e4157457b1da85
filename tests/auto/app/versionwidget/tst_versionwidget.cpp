#include "App/Update/ZelkForUpdateThread.h"
#include "App/About/ZelkVersionTitle.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "App/About/ZelkVersionWidget.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomButton.h"
#include "Platform/PlatformVersionBlock.h"
#include "ZelkMessageCapture.h"
#include "ZelkModalAnswerer.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestInstallation.h"
#include "ZelkTestWebServices.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QtTest>

using ZelkTestInstallation::install;

class TestVersionWidget : public QObject
{
    Q_OBJECT

private slots:
    void versionOfTheInstalledProgram_data();
    void versionOfTheInstalledProgram();
    void okAndCloseAccept_data();
    void okAndCloseAccept();
    void newVersionShowsTheMarkAndLink();
    void checkAnsweringNewerShowsTheLink();
    void missingUpdaterIsReported();
    void onlyTheBandDrags();
};

void TestVersionWidget::versionOfTheInstalledProgram_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("installed") << "5.2.0.17";
    QTest::newRow("no program") << "";
}

void TestVersionWidget::versionOfTheInstalledProgram()
{
    QFETCH(QString, version);
    ZelkTestEnvironment env;
    const QString bin = install(env, version);
    ZelkVersionWidget box;
    QCOMPARE(box.size(), QSize(400, 300));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box.titleBand()->size(), QSize(400, 100));
    if (version.isEmpty()) {
        QCOMPARE(box.versionLabel()->text(), QStringLiteral("1.0.0.0"));
        QCOMPARE(box.releaseTimeLabel()->text(), QStringLiteral("1.0.0.0"));
        QVERIFY(!box.newVersionLabel());
        return;
    }
    QCOMPARE(box.versionLabel()->text(), version);
    // The release time is the program file's own modification time, to the second.
    QCOMPARE(box.releaseTimeLabel()->text(),
             QFileInfo(bin + QStringLiteral("/Zelk")).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QVERIFY(box.newVersionLabel());
    QVERIFY(box.newVersionLabel()->isHidden());
    QVERIFY(box.updateLink()->isHidden());
}

void TestVersionWidget::okAndCloseAccept_data()
{
    QTest::addColumn<bool>("viaBand");
    QTest::newRow("OK") << false;
    QTest::newRow("band's close button") << true;
}

void TestVersionWidget::okAndCloseAccept()
{
    QFETCH(bool, viaBand);
    ZelkTestEnvironment env;
    install(env, QStringLiteral("1.0.0.0"));
    ZelkVersionWidget box;
    // A click that misses leaves the box open: end it another way.
    QTimer::singleShot(10000, &box, [&box] { box.done(-5); });
    // exec() blocks in its own event loop, so the click has to be queued beforehand; the zero
    // timer fires as soon as that loop turns.
    QTimer::singleShot(0, &box, [&box, viaBand] {
        if (viaBand)
            QTest::mouseClick(box.titleBand()->closeButton(), Qt::LeftButton);
        else
            box.okButton()->click();
    });
    // 1 is QDialog::Accepted; the fallback timer would give -5 and fail the comparison instead of
    // hanging the run.
    QCOMPARE(box.exec(), 1);
}

void TestVersionWidget::newVersionShowsTheMarkAndLink()
{
    ZelkTestEnvironment env;
    install(env, QStringLiteral("1.0.0.0"));
    ZelkVersionWidget box;
    box.show();
    box.slotHasNewUpdateVersion();
    const QPoint mark = box.newVersionLabel()->pos();
    QVERIFY(box.newVersionLabel()->isVisible());
    QCOMPARE(box.newVersionLabel()->size(), QSize(22, 14));
    // QRect::right() is the last pixel inside, so + 1 is the first one after it. A version label
    // at x 100 and 50 wide ends at 149: the mark starts at 150 and the link at 150 + 22 + 5 = 177.
    QCOMPARE(mark.x(), box.versionLabel()->geometry().right() + 1);
    QCOMPARE(box.newVersionLabel()->movie()->state(), QMovie::Running);
    QVERIFY(box.updateLink()->isVisible());
    QCOMPARE(box.updateLink()->text(), QStringLiteral("去更新"));
    QCOMPARE(box.updateLink()->x(), mark.x() + 22 + 5);
    // A second answer puts the mark at the same spot.
    box.slotHasNewUpdateVersion();
    QCOMPARE(box.newVersionLabel()->pos(), mark);
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR"))
        box.grab().save(qEnvironmentVariable("ZELK_SHOT_DIR") + QStringLiteral("/about-box-new-version.png"));
}

void TestVersionWidget::checkAnsweringNewerShowsTheLink()
{
    ZelkTestEnvironment env;
    install(env, QStringLiteral("1.0.0.0"));
    const QJsonObject entry{{QStringLiteral("fileVersion"), QStringLiteral("9.0.0.0")},
                            {QStringLiteral("fileDescription"), QStringLiteral("更快")},
                            {QStringLiteral("updateType"), 1},
                            {QStringLiteral("id"), QStringLiteral("7")},
                            {QStringLiteral("file"), QStringLiteral("update/setup.bin")}};
    ZelkTestWebServices web;
    QVERIFY(web.start({QStringLiteral("--data"), ZelkTestInstallation::offerUpdate(env, entry)}));
    QVERIFY(setConfigIniValue(QStringLiteral("cloudWebsite"), web.url(QString())));

    ZelkVersionWidget box;
    box.show();
    // Two calls before the answer: two connections, one mark.
    box.startUpdateCheck();
    box.startUpdateCheck();
    QTRY_VERIFY_WITH_TIMEOUT(box.updateLink()->isVisible(), ZelkTestHangMs);
    // The link can show while the thread is still finishing; the thread has to end before the
    // service and the environment go out of scope.
    QVERIFY(ZelkForUpdateThread::instance()->wait(ZelkTestHangMs));
    // Turns the event loop for a little longer, so that a second delivery of the answer can land
    // before the movies are counted.
    QTest::qWait(50);
    QVERIFY(box.newVersionLabel()->isVisible());
    QCOMPARE(box.findChildren<QMovie *>().size(), 1);
}

void TestVersionWidget::missingUpdaterIsReported()
{
    ZelkTestEnvironment env;
    install(env, QStringLiteral("1.0.0.0"));
    ZelkVersionWidget box;
    box.show();
    box.slotHasNewUpdateVersion();
    ZelkMessageCapture capture;
    ZelkModalAnswerer answerer;
    // Both helpers are in place before the signal is emitted by hand, since the prompt opens and
    // is answered inside this call.
    box.updateLink()->clicked();
    // The launcher's own reason, as the prompt shows it.
    QVERIFY(answerer.shown().join(QLatin1Char('\n'))
                .contains(ZelkUpdaterLauncher::message(ZelkUpdaterLauncher::FilesMissing)));
    // The box stays open; the start is recorded.
    QVERIFY(box.isVisible());
    QVERIFY(!capture.texts(QStringLiteral("\"启动更新\"")).isEmpty());
}

void TestVersionWidget::onlyTheBandDrags()
{
    ZelkTestEnvironment env;
    install(env, QStringLiteral("1.0.0.0"));
    ZelkVersionWidget box;
    box.move(100, 100);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QPoint start = box.pos();
    // A press on the body does not drag.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    // Built by hand so that the move carries the left button as held, as a real drag does. The
    // press at y 200 lies below the 100 pixel high band; if the body dragged, the box would leave
    // its place by 30 pixels each way.
    QMouseEvent bodyMove(QEvent::MouseMove, QPoint(230, 230), box.mapToGlobal(QPoint(230, 230)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &bodyMove);
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(230, 230));
    QCOMPARE(box.pos(), start);
}

ZELK_TEST_GUI_MAIN(TestVersionWidget)
#include "tst_versionwidget.moc"
