#include "App/Shared/ZelkFirstPage.h"

#include "ZelkTestWait.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <memory>

// Work held back until the first page has shown: nothing waits unless the
// gate is armed, armed work runs once the watched page has painted or the
// bound has passed, once only, and not after its context went.
class TestFirstPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void runsAtOnceWhenNothingWaits();
    void waitsForThePagesPaint();
    void boundReleasesAPageThatNeverShows();
    void goneContextRunsNothing();
};

void TestFirstPage::init()
{
    // Every case starts with nothing waiting.
    ZelkFirstPage::instance()->markShown();
}

void TestFirstPage::runsAtOnceWhenNothingWaits()
{
    QObject context;
    int runs = 0;
    ZelkFirstPage::whenShown(&context, [&] { ++runs; });
    QCOMPARE(runs, 1);
}

void TestFirstPage::waitsForThePagesPaint()
{
    ZelkFirstPage *gate = ZelkFirstPage::instance();
    gate->arm(60000);
    QObject context;
    int runs = 0;
    ZelkFirstPage::whenShown(&context, [&] { ++runs; });
    ZelkFirstPage::whenShown(&context, [&] { ++runs; });
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);

    QLabel page(QStringLiteral("page"));
    gate->watch(&page);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0); // not painted while hidden
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(runs, 2, ZelkTestHangMs);
    QVERIFY(gate->isShown());
    // Later paints and a second mark change nothing.
    page.update();
    gate->markShown();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2);
}

void TestFirstPage::boundReleasesAPageThatNeverShows()
{
    ZelkFirstPage *gate = ZelkFirstPage::instance();
    gate->arm(50);
    QLabel hidden(QStringLiteral("never shown"));
    gate->watch(&hidden);
    QObject context;
    int runs = 0;
    ZelkFirstPage::whenShown(&context, [&] { ++runs; });
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, ZelkTestHangMs);
}

void TestFirstPage::goneContextRunsNothing()
{
    ZelkFirstPage *gate = ZelkFirstPage::instance();
    gate->arm(60000);
    int runs = 0;
    {
        QObject context;
        ZelkFirstPage::whenShown(&context, [&] { ++runs; });
    }
    gate->markShown();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestFirstPage)
#include "tst_firstpage.moc"
