#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "Controls/TvClickLabel.h"
#include "Controls/ZelkClickLabel.h"
#include "ZelkTestEnvironment.h"

namespace {

// One mouse event at a label position; global positions are the local ones
// shifted by a fixed offset so that drags can be told apart.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent e(type, pos, pos, pos + QPoint(500, 300), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void press(QWidget *w, Qt::MouseButton b, QPoint p) { mouse(w, QEvent::MouseButtonPress, b, p, b); }
void release(QWidget *w, Qt::MouseButton b, QPoint p) { mouse(w, QEvent::MouseButtonRelease, b, p, Qt::NoButton); }
void dblClick(QWidget *w, Qt::MouseButton b, QPoint p) { mouse(w, QEvent::MouseButtonDblClick, b, p, b); }

void plain(QWidget *w, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

struct LabelSpies
{
    explicit LabelSpies(ZelkClickLabel *l)
        : clicked(l, QOverload<>::of(&ZelkClickLabel::clicked))
        , clickedName(l, QOverload<const QString &>::of(&ZelkClickLabel::clicked))
        , doubleClicked(l, &ZelkClickLabel::doubleclicked)
        , rightClicked(l, &ZelkClickLabel::rightClicked)
    {
    }
    QSignalSpy clicked;
    QSignalSpy clickedName;
    QSignalSpy doubleClicked;
    QSignalSpy rightClicked;
};

} // namespace

class TestClickLabels : public QObject
{
    Q_OBJECT
private slots:
    void singleClickIsReportedAfterTheDelay();
    void sequences_data();
    void sequences();
    void hoverAfterPause();
    void leavingEarlyReportsNoHover();
    void drops_data();
    void drops();
    void tvClickLabelHover_data();
    void tvClickLabelHover();
    void tvClickLabelClicks();
};

void TestClickLabels::singleClickIsReportedAfterTheDelay()
{
    ZelkClickLabel label;
    label.setObjectName(QStringLiteral("tile"));
    label.resize(80, 40);
    LabelSpies spies(&label);
    press(&label, Qt::LeftButton, {10, 10});
    release(&label, Qt::LeftButton, {10, 10});
    // Nothing yet: the click waits for a possible second one.
    QCOMPARE(spies.clicked.count(), 0);
    QVERIFY(label.clickTimer()->isActive());
    QVERIFY(label.clickTimer()->isSingleShot());
    QCOMPARE(label.clickTimer()->interval(), 200);
    // The real timer delivers it.
    QVERIFY(spies.clicked.wait(ZelkTestHangMs));
    QCOMPARE(spies.clicked.count(), 1);
    QCOMPARE(spies.clickedName.count(), 1);
    QCOMPARE(spies.clickedName.at(0).at(0).toString(), QStringLiteral("tile"));
}

void TestClickLabels::sequences_data()
{
    // Steps: p = left press, r = left release, d = left double click,
    // m = release after a drag beyond the start-drag distance,
    // o = left release outside the label, P/R = right press/release.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("clickPending");
    QTest::addColumn<int>("doubleClicks");
    QTest::addColumn<int>("rightClicks");
    QTest::newRow("single click") << "pr" << true << 0 << 0;
    QTest::newRow("double click") << "prpdr" << false << 1 << 0;
    QTest::newRow("double then single") << "prpdrpr" << true << 1 << 0;
    QTest::newRow("drag") << "pm" << false << 0 << 0;
    QTest::newRow("release outside") << "po" << false << 0 << 0;
    QTest::newRow("right click") << "PR" << false << 0 << 1;
}

void TestClickLabels::sequences()
{
    QFETCH(QString, steps);
    QFETCH(bool, clickPending);
    QFETCH(int, doubleClicks);
    QFETCH(int, rightClicks);
    ZelkClickLabel label;
    label.resize(80, 40);
    LabelSpies spies(&label);
    const QPoint at(20, 20);
    const QPoint far = at + QPoint(QApplication::startDragDistance() + 5, 0);
    for (QChar step : steps) {
        switch (step.toLatin1()) {
        case 'p': press(&label, Qt::LeftButton, at); break;
        case 'r': release(&label, Qt::LeftButton, at); break;
        case 'd': dblClick(&label, Qt::LeftButton, at); break;
        case 'm': release(&label, Qt::LeftButton, far); break;
        case 'o': release(&label, Qt::LeftButton, {200, 200}); break;
        case 'P': press(&label, Qt::RightButton, at); break;
        case 'R': release(&label, Qt::RightButton, at); break;
        }
    }
    QCOMPARE(label.clickTimer()->isActive(), clickPending);
    // Firing what is pending stands for the 200 ms passing.
    if (label.clickTimer()->isActive()) {
        label.clickTimer()->stop();
        label.SlotTimerOut();
    }
    QCOMPARE(spies.clicked.count(), clickPending ? 1 : 0);
    QCOMPARE(spies.doubleClicked.count(), doubleClicks);
    QCOMPARE(spies.rightClicked.count(), rightClicks);
}

void TestClickLabels::hoverAfterPause()
{
    ZelkClickLabel label;
    label.setObjectName(QStringLiteral("tile"));
    QSignalSpy entered(&label, &ZelkClickLabel::enter);
    QSignalSpy hovering(&label, QOverload<const QString &>::of(&ZelkClickLabel::hovering));
    plain(&label, QEvent::Enter);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(hovering.count(), 0);
    QVERIFY(hovering.wait(ZelkTestHangMs));
    QCOMPARE(hovering.at(0).at(0).toString(), QStringLiteral("tile"));
    // Only once per visit.
    QTest::qWait(600);
    QCOMPARE(hovering.count(), 1);
}

void TestClickLabels::leavingEarlyReportsNoHover()
{
    ZelkClickLabel label;
    QSignalSpy hovering(&label, QOverload<>::of(&ZelkClickLabel::hovering));
    QSignalSpy left(&label, &ZelkClickLabel::leave);
    plain(&label, QEvent::Enter);
    plain(&label, QEvent::Leave);
    QCOMPARE(left.count(), 1);
    // The hover timer is gone, so waiting longer than it cannot bring one.
    QTest::qWait(600);
    QCOMPARE(hovering.count(), 0);

    // A click also ends the wait for hovering.
    plain(&label, QEvent::Enter);
    press(&label, Qt::LeftButton, {1, 1});
    release(&label, Qt::LeftButton, {1, 1});
    QTest::qWait(600);
    QCOMPARE(hovering.count(), 0);
}

void TestClickLabels::drops_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("dropSignals");
    QTest::newRow("files") << QStringList{"file:///tmp/a.txt", "file:///tmp/b 文件.doc"} << QString() << true << 1;
    QTest::newRow("text only") << QStringList() << "hello" << true << 0;
    QTest::newRow("nothing usable") << QStringList() << QString() << false << 0;
}

void TestClickLabels::drops()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, dropSignals);
    ZelkClickLabel label;
    label.resize(50, 50);
    QSignalSpy entered(&label, &ZelkClickLabel::sigDragEnterEvent);
    QSignalSpy dropped(&label, &ZelkClickLabel::sigDropEvent);
    QMimeData data;
    QList<QUrl> list;
    for (const QString &u : urls)
        list << QUrl(u);
    if (!list.isEmpty())
        data.setUrls(list);
    if (!text.isEmpty())
        data.setText(text);
    if (list.isEmpty() && text.isEmpty())
        data.setData(QStringLiteral("application/x-private"), "x");

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&label, &enter);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(enter.isAccepted(), accepted);

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &drop);
    QCOMPARE(dropped.count(), dropSignals);
    if (dropSignals)
        QCOMPARE(dropped.at(0).at(0).value<QList<QUrl>>(), list);
}

void TestClickLabels::tvClickLabelHover_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hoverBackground");
    QTest::addColumn<QString>("hoverStyle");
    QTest::addColumn<QString>("leaveStyle");
    QTest::newRow("colour only") << "链接" << false << "TvClickLabel {color: #ff0000}"
                                 << "TvClickLabel {color: #0000ff;}";
    QTest::newRow("with backgrounds") << "链接" << true << "TvClickLabel {color: #ff0000;background-color: #eeeeee}"
                                      << "TvClickLabel {color: #0000ff;background-color: #ffffff}";
    // An empty label keeps its style but still underlines and reports.
    QTest::newRow("empty text") << "" << true << "TvClickLabel {color: #0000ff;}" << "TvClickLabel {color: #0000ff;}";
}

void TestClickLabels::tvClickLabelHover()
{
    QFETCH(QString, text);
    QFETCH(bool, hoverBackground);
    QFETCH(QString, hoverStyle);
    QFETCH(QString, leaveStyle);
    TvClickLabel label;
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    label.setText(text);
    label.setTextColor(QColor(Qt::blue));
    QCOMPARE(label.styleSheet(), QStringLiteral("TvClickLabel {color: #0000ff;}"));
    label.setHoverColor(QColor(Qt::red));
    label.setUnderlineOnHover(true);
    if (hoverBackground) {
        label.setHoverBackground(QColor(0xee, 0xee, 0xee));
        label.setNormalBackground(QColor(Qt::white));
    }
    QSignalSpy entered(&label, &TvClickLabel::enterLabel);
    QSignalSpy left(&label, &TvClickLabel::leaveLabel);

    plain(&label, QEvent::Enter);
    QCOMPARE(label.styleSheet(), hoverStyle);
    QVERIFY(label.font().underline());
    QVERIFY(label.isHovering());
    plain(&label, QEvent::Leave);
    QCOMPARE(label.styleSheet(), leaveStyle);
    QVERIFY(!label.font().underline());
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 1);

    // With hover effects off, nothing changes and nothing is reported.
    label.setHoverEffectsOff(true);
    plain(&label, QEvent::Enter);
    QCOMPARE(label.styleSheet(), leaveStyle);
    QVERIFY(!label.font().underline());
    QCOMPARE(entered.count(), 1);
}

void TestClickLabels::tvClickLabelClicks()
{
    TvClickLabel label;
    label.resize(60, 20);
    label.setText(QStringLiteral("打开"));
    QCOMPARE(label.property("Text4Brem").toString(), QStringLiteral("打开"));
    QSignalSpy clicked(&label, &TvClickLabel::clicked);
    QSignalSpy right(&label, &TvClickLabel::rightclicked);
    QSignalSpy dbl(&label, &TvClickLabel::doubleclicked);
    QSignalSpy menu(&label, &TvClickLabel::sigUserSelToolsMenu);
    press(&label, Qt::LeftButton, {5, 5});
    release(&label, Qt::LeftButton, {5, 5});
    press(&label, Qt::RightButton, {5, 5});
    release(&label, Qt::RightButton, {5, 5});
    release(&label, Qt::LeftButton, {100, 5}); // outside: no click
    dblClick(&label, Qt::LeftButton, {5, 5});
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(right.count(), 1);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(dbl.count(), 1);
}

ZELK_TEST_GUI_MAIN(TestClickLabels)
#include "tst_clicklabels.moc"
