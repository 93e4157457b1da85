/*
 * Checks the colleague search from three sides: the static text marking, the hit list, and the
 * search box with its edit and clear button. The list tests build a list from candidates, call
 * showMatches, then drive the slots for direction keys and Return and read back entries, current
 * index, scroll value and signals. The box tests need an active window before focus counts, so
 * they go through activate first. Every test makes its own widgets on the stack, so no state
 * passes from one to the next apart from the system clipboard.
 */
#include "ZelkTestEnvironment.h"

#include "FileTrans/Windows/Search/ZelkEmployeeSeHintEntryLabel.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchEdit.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchHintWidget.h"
#include "FileTrans/Windows/Search/ZelkemployeeSeachWidget.h"

#include "Controls/TvClickLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Ids and names count from 0, so people(3) gives E0 to E2 and the second row is E1. Each name
// holds "Person", so the search "person" hits them all and "nobody" hits none.
QList<ZelkEmployeeSearchCandidate> people(int count)
{
    QList<ZelkEmployeeSearchCandidate> out;
    for (int i = 0; i < count; ++i)
        out << ZelkEmployeeSearchCandidate{QStringLiteral("E%1").arg(i), QStringLiteral("Person %1").arg(i),
                                           QStringLiteral(":/Resources/Resources/zaixian.png")};
    return out;
}

// Focus moves only inside the active window.
bool activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // Activation comes from the window system and arrives later, so this runs the event loop for
    // up to 5 seconds. A timeout returns false, which callers must check before they rely on
    // focus.
    return QTest::qWaitForWindowActive(window, 5000);
}

} // namespace

// The colleague search: matching and marking, the hit list's size and
// keyboard, and the edit's hint.
class tst_EmployeeSearch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
    // each row it added.
    void marksTheMatch_data();
    void marksTheMatch();
    void listsHitsInCandidateOrder();
    void listHeight_data();
    void listHeight();
    void keysWrapAndScroll();
    void returnPicksTheCurrentHitOnly();
    void hintLeavesOnPasteAndBlocksSelectAll();
    void returnOnTheHintEmitsNothing();
    void clearButtonFollowsTheText();
};

void tst_EmployeeSearch::marksTheMatch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marked");
    const QString open = QStringLiteral("<font color=red><B>");
    const QString close = QStringLiteral("</B></font>");
    QTest::newRow("initials of two characters") << QStringLiteral("张三") << QStringLiteral("zs")
                                                << open + QStringLiteral("张三") + close;
    // The initials are w, j, c, s. "jc" starts at index 1 and is two long, so the second and third
    // characters are marked and the outer two stay plain.
    QTest::newRow("second initial") << QStringLiteral("文件传输") << QStringLiteral("jc")
                                    << QStringLiteral("文") + open + QStringLiteral("件传") + close + QStringLiteral("输");
    // The match ignores case, and the marked part shows the search text rather than the name's own
    // letters: "LI" in ALICE becomes "li".
    QTest::newRow("latin capitals, shown as typed") << QStringLiteral("ALICE") << QStringLiteral("li")
                                                    << QStringLiteral("A") + open + QStringLiteral("li") + close
                                                           + QStringLiteral("CE");
    QTest::newRow("name before initials") << QStringLiteral("王a") << QStringLiteral("a")
                                          << QStringLiteral("王") + open + QStringLiteral("a") + close;
    // The name's pieces are escaped but the marking tags are not, so the match has to be found in
    // the raw name. Escaping the finished string would turn the red marking into visible text.
    QTest::newRow("markup in a name stays text") << QStringLiteral("<b>x</b>") << QStringLiteral("x")
                                                 << QStringLiteral("&lt;b&gt;") + open + QStringLiteral("x") + close
                                                        + QStringLiteral("&lt;/b&gt;");
}

void tst_EmployeeSearch::marksTheMatch()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, marked);
    QCOMPARE(ZelkEmployeeSeHintEntryLabel::markedName(name, text), marked);
}

void tst_EmployeeSearch::listsHitsInCandidateOrder()
{
    const QList<ZelkEmployeeSearchCandidate> candidates{
        {QStringLiteral("1"), QStringLiteral("张三"), QString()},
        {QStringLiteral("2"), QStringLiteral("李四"), QString()},
        {QStringLiteral("3"), QStringLiteral("张三丰"), QString()},
        {QStringLiteral("4"), QStringLiteral("Zhang"), QString()}};
    ZelkEmployeeSearchHintWidget list(candidates);
    // One letter is enough to search, and it is compared with the initials as well as with the
    // name itself, without regard to case.
    list.showMatches(QStringLiteral("z"), 320);
    QStringList ids;
    for (const ZelkEmployeeSeHintEntryLabel *entry : list.entries())
        ids << entry->employeeId();
    // "z" is in the initials of 张三 and 张三丰 and in the name Zhang, once each.
    QCOMPARE(ids, (QStringList{"1", "3", "4"}));
    // The first hit is current as soon as the matches are shown, before any key is pressed; the
    // grey background marks it.
    QVERIFY(list.entries().first()->styleSheet().contains("#EFEFEF"));
    // An entry that was never current may have no style sheet yet, so both states count as not
    // highlighted.
    QVERIFY(list.entries().at(1)->styleSheet().isEmpty() || list.entries().at(1)->styleSheet().contains("white"));
}

void tst_EmployeeSearch::listHeight_data()
{
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("height");
    // A row is 26 pixels high: 6 * 26 + 5 = 161.
    QTest::newRow("6") << 6 << 161;
    // From seven hits on the height stays at 7 * 26 = 182, and further rows are reached by
    // scrolling.
    QTest::newRow("7") << 7 << 182;
    QTest::newRow("20") << 20 << 182;
    // The negative height is only a mark that sends listHeight into its branch for the label; no
    // widget is compared with it.
    QTest::newRow("none") << 0 << -1;
}

void tst_EmployeeSearch::listHeight()
{
    QFETCH(int, hits);
    QFETCH(int, height);
    ZelkEmployeeSearchHintWidget list(people(hits));
    list.showMatches(hits ? QStringLiteral("person") : QStringLiteral("nobody"), 320);
    QCOMPARE(list.entries().size(), hits);
    if (height < 0) {
        QVERIFY(list.noHitLabel());
        // A widget counts as visible only when its parents are shown too, so this also proves that
        // showMatches shows the list when nothing was found.
        QVERIFY(list.noHitLabel()->isVisible());
        QCOMPARE(list.noHitLabel()->text(), QStringLiteral("没找到，换个名字试试"));
        QCOMPARE(list.height(), list.noHitLabel()->height() + 10);
        // A later search with hits hides the label again.
        ZelkEmployeeSearchHintWidget again(people(2));
        again.showMatches("nobody", 320);
        again.showMatches("person", 320);
        QVERIFY(!again.noHitLabel()->isVisible());
        return;
    }
    QCOMPARE(list.height(), height);
    // Rows are stacked without gaps, so with 7 hits the last one starts at 6 * 26 = 156.
    QCOMPARE(list.entries().last()->y(), (hits - 1) * 26);
}

void tst_EmployeeSearch::keysWrapAndScroll()
{
    ZelkEmployeeSearchHintWidget list(people(20));
    list.showMatches("person", 320);
    QScrollBar *bar = list.scrollArea()->verticalScrollBar();
    // Row 0 is current after the search, so Up wraps to row 19, and Down from there wraps back to
    // row 0.
    list.slotDirectKeyPressed(Qt::Key_Up);
    QCOMPARE(list.currentIndex(), 19);
    list.slotDirectKeyPressed(Qt::Key_Down);
    QCOMPARE(list.currentIndex(), 0);
    list.slotDirectKeyPressed(Qt::Key_End);
    QCOMPARE(list.currentIndex(), 19);
    // The scroll value aims to put the current row at the top, which would be 494 here, but the
    // bar stops at its maximum.
    QCOMPARE(bar->value(), qMin(19 * 26, bar->maximum()));
    QVERIFY(bar->maximum() > 0);
    list.slotDirectKeyPressed(Qt::Key_Home);
    QCOMPARE(list.currentIndex(), 0);
    QCOMPARE(bar->value(), 0);
    // Each page-down moves one row, not a screenful: two of them lead from row 0 to row 2, whose
    // top is at 2 * 26 = 52.
    list.slotDirectKeyPressed(Qt::Key_PageDown);
    list.slotDirectKeyPressed(Qt::Key_PageDown);
    QCOMPARE(list.currentIndex(), 2);
    QCOMPARE(bar->value(), 52);
    QVERIFY(list.entries().at(2)->styleSheet().contains("#EFEFEF"));
    // Row 0 was current before, so its highlight must have been reset to white and not merely left
    // behind.
    QVERIFY(list.entries().at(0)->styleSheet().contains("white"));
}

void tst_EmployeeSearch::returnPicksTheCurrentHitOnly()
{
    ZelkEmployeeSearchHintWidget list(people(3));
    QSignalSpy picks(&list, &ZelkEmployeeSearchHintWidget::sigSelEmployee);
    list.showMatches("nobody", 320);
    // With no hits there is no row to move to, and neither this key nor Return may pick anything.
    list.slotDirectKeyPressed(Qt::Key_Down);
    list.slotReturnPressed();
    QCOMPARE(picks.count(), 0);
    list.showMatches("person", 320);
    list.slotDirectKeyPressed(Qt::Key_Down);
    list.slotReturnPressed();
    QCOMPARE(picks.count(), 1);
    // Down moved from E0 to E1. takeFirst also empties the spy, so the count after the click below
    // starts from zero.
    QCOMPARE(picks.takeFirst().at(0).toString(), QStringLiteral("E1"));
    // A click on an entry's name picks it at once.
    QTest::mouseClick(list.entries().at(2)->textLabel(), Qt::LeftButton);
    QCOMPARE(picks.count(), 1);
    QCOMPARE(picks.takeFirst().at(0).toString(), QStringLiteral("E2"));
}

void tst_EmployeeSearch::hintLeavesOnPasteAndBlocksSelectAll()
{
    ZelkemployeeSeachWidget box;
    ZelkEmployeeSearchEdit *edit = box.edit();
    // The hint is the edit's real text, so text() returns it just as it returns typed input.
    QCOMPARE(edit->text(), QStringLiteral("搜索人员"));
    // The caller owns the menu that createContextMenu returns. Its actions are enabled for the
    // state at that moment, which is why a new menu is made after the paste.
    std::unique_ptr<QMenu> menu(edit->createContextMenu());
    QAction *selectAll = menu->actions().last();
    QCOMPARE(selectAll->text(), QStringLiteral("全选"));
    QVERIFY(!selectAll->isEnabled());

    // Focused, the hint goes; left empty, it comes back and the edit is
    // read-only; pasting still replaces the hint.
    QVERIFY(activate(&box));
    edit->setFocus();
    QVERIFY(edit->text().isEmpty());
    edit->clearFocus();
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->text(), QStringLiteral("搜索人员"));
    QApplication::clipboard()->setText(QStringLiteral("张"));
    edit->slotPaste();
    QCOMPARE(edit->text(), QStringLiteral("张"));
    menu.reset(edit->createContextMenu());
    QVERIFY(menu->actions().last()->isEnabled());
}

void tst_EmployeeSearch::returnOnTheHintEmitsNothing()
{
    ZelkemployeeSeachWidget box;
    QVERIFY(activate(&box));
    QSignalSpy returns(&box, &ZelkemployeeSeachWidget::sigReturnPressed);
    QSignalSpy keys(&box, &ZelkemployeeSeachWidget::sigDirectKeyPressed);
    // The edit still shows the hint, so its text is not empty, yet Return must not count as a
    // search.
    QTest::keyClick(box.edit(), Qt::Key_Return);
    QCOMPARE(returns.count(), 0);
    box.edit()->setText(QStringLiteral("zs"));
    QTest::keyClick(box.edit(), Qt::Key_Return);
    QCOMPARE(returns.count(), 1);
    QTest::keyClick(box.edit(), Qt::Key_End);
    // One signal in total: the two Return presses before did not come through as direction keys.
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.first().at(0).toInt(), int(Qt::Key_End));
}

void tst_EmployeeSearch::clearButtonFollowsTheText()
{
    ZelkemployeeSeachWidget box;
    QVERIFY(activate(&box));
    QSignalSpy edits(&box, &ZelkemployeeSeachWidget::sigTextEdited);
    box.edit()->setFocus();
    QTest::keyClicks(box.edit(), "zs");
    // One signal for each typed character.
    QCOMPARE(edits.count(), 2);
    QVERIFY(box.clearButton()->isVisible());
    QTest::mouseClick(box.clearButton(), Qt::LeftButton);
    QVERIFY(!box.clearButton()->isVisible());
    QCOMPARE(box.edit()->text(), QStringLiteral("搜索人员"));
    // Clearing also gives up the focus; with the focus kept, the hint could not come back.
    QVERIFY(!box.edit()->hasFocus());
}

ZELK_TEST_GUI_MAIN(tst_EmployeeSearch)
#include "tst_employeesearch.moc"
