/*
 * Drives a ChooseRecipientForm over small organisations made for each test and checks its tree,
 * picked table, search and OK/Cancel, then the send window that opens it. makeChooser puts the
 * organisation into the ZelkFileTransferOptionIntf singleton, builds the form on it and, unless
 * told otherwise, invokes the presence slot that makes people checkable. Slots and buttons are
 * reached by name, so renaming one breaks a test at run time and not at compile time. The form,
 * the load and the environment are fixture members which the helpers share and cleanup releases in
 * a fixed order.
 */
#include "ZelkTestEnvironment.h"

#include "../support/ZelkWindowTestFixture.h"

#include "FileTrans/Windows/ChooseRecipientForm.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSeHintEntryLabel.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchEdit.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchHintWidget.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Windows/ZelkWaitLabel.h"
#include "FileTrans/Windows/Search/ZelkemployeeSeachWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>


// The recipient chooser over records built here: tree order and presence,
// check propagation, the picked table, clicks and the search pick.
class tst_RecipientChooser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void waitsForTheOrganisation();
    void ordersByPresenceAndPropagatesChecks();
    void addAndDeleteRows();
    void tableNarrowsPastNineRows();
    void clickTogglesAndDoubleClickChecks();
    void searchPick_data();
    void searchPick();
    void localUserOnlyInTheSearch();
    void okHidesBeforeReporting();
    void secondDeliveryRebuildsAndKeepsPicks();
    void sendWindowTakesTheSelection();

private:
    // The third field of a ZelkTestPerson is the presence: 0 same network, 1 elsewhere, 2 offline,
    // as searchPick_data names them. m_chooser keeps ownership of the returned form.
    ChooseRecipientForm *makeChooser(const QList<ZelkTestPerson> &people, bool report = true);
    // Null while the model is empty, so call it only once an organisation has been built into the
    // tree.
    QStandardItem *root() const { return m_chooser->model()->item(0, 0); }
    QStandardItem *person(const QString &name) const;
    QStringList treeNames() const;
    QStringList tableNames() const;
    // A failed QVERIFY returns from this helper only; the calling test carries on.
    void report() { QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), "slotEmployeeStatusGet")); }
    // Calls the slot directly with the item's index, without a mouse event. The item must not be
    // null, which person() returns for an unknown name.
    void click(const char *slot, QStandardItem *item)
    {
        QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), slot, Q_ARG(QModelIndex, item->index())));
    }
    void press(const char *button) { m_chooser->findChild<QPushButton *>(button)->click(); }

    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<ChooseRecipientForm> m_chooser;
    // Tests compare raw record pointers taken from this load, so it has to outlive those
    // comparisons.
    QSharedPointer<ZelkOrganizationLoad> m_load;
};

void tst_RecipientChooser::initTestCase()
{
    // A failure here skips every test. The sign-in also matters to localUserOnlyInTheSearch, where
    // the person with id ME is missing from the tree.
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
}

void tst_RecipientChooser::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
}

void tst_RecipientChooser::cleanup()
{
    // The form goes first because its tree items carry record addresses from the load. Clearing
    // the singleton then lets the next test start without an organisation, which
    // waitsForTheOrganisation needs.
    m_chooser.reset();
    ZelkFileTransferOptionIntf::instance()->setOrganization(QSharedPointer<ZelkOrganizationLoad>());
    m_load.reset();
    m_env.reset();
}

ChooseRecipientForm *tst_RecipientChooser::makeChooser(const QList<ZelkTestPerson> &people, bool doReport)
{
    m_load = zelkOrganisation(people);
    // Must come before the form is constructed: a form built while the singleton is empty shows
    // the busy indicator and no tree.
    ZelkFileTransferOptionIntf::instance()->setOrganization(m_load);
    m_chooser.reset(new ChooseRecipientForm(nullptr, nullptr, nullptr));
    m_chooser->show();
    if (doReport)
        report();
    return m_chooser.get();
}

QStandardItem *tst_RecipientChooser::person(const QString &name) const
{
    // People sit below the root row, so the match has to be recursive. With duplicate names the
    // first hit wins; the tests keep names unique.
    const QList<QStandardItem *> found = m_chooser->model()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QStringList tst_RecipientChooser::treeNames() const
{
    QStringList out;
    for (int row = 0; row < root()->rowCount(); ++row)
        out << root()->child(row, 0)->text();
    return out;
}

QStringList tst_RecipientChooser::tableNames() const
{
    QStringList out;
    // Reads the form's list of picked records, not the table cells; tests that care about the
    // widget check rowCount themselves.
    for (const ST_EmployeeInfo *record : m_chooser->selectedEmployees())
        out << record->realName;
    return out;
}

void tst_RecipientChooser::waitsForTheOrganisation()
{
    // Nothing cached and no source yet: the busy indicator covers the tree.
    ChooseRecipientForm chooser(nullptr, nullptr, nullptr);
    QVERIFY(chooser.waitLabel());
    QCOMPARE(chooser.model()->rowCount(), 0);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("在线文件传输-选择接收人"));
    QCOMPARE(chooser.findChild<QPushButton *>("btn_AddPerson")->text(), QStringLiteral("＋ 添加"));
    QCOMPARE(chooser.findChild<QPushButton *>("btn_DeletePerson")->text(), QStringLiteral("－ 删除"));
    // Before any status report nobody can be checked, the root included.
    makeChooser({{"A", "Anna", 0}, {"B", "Bert", 1}}, false);
    // With an organisation already in the singleton the constructor fills the tree at once. Anna
    // has status 0 and is still disabled, because statuses take effect only with the report.
    QVERIFY(!m_chooser->waitLabel());
    QVERIFY(!root()->isCheckable());
    QVERIFY(!person("Anna")->isEnabled());
    QCOMPARE(root()->text(), QStringLiteral("所有人员"));
    QCOMPARE(root()->data(ChooseRecipientForm::TypeRole).toString(), QStringLiteral("ORG"));
}

void tst_RecipientChooser::ordersByPresenceAndPropagatesChecks()
{
    // People are given in reverse, offline first, so the expected order 0, 1, 2 cannot come from
    // the input order.
    makeChooser({{"C", "Carl", 2}, {"B", "Bert", 1}, {"A", "Anna", 0}});
    QCOMPARE(treeNames(), (QStringList{"Anna", "Bert", "Carl"}));
    QStandardItem *carl = person("Carl");
    QVERIFY(!carl->isEnabled());
    QVERIFY(person("Anna")->isEnabled() && person("Bert")->isEnabled());
    // QIcon has no equality operator, so the rendered pixels are compared.
    QCOMPARE(carl->icon().pixmap(20).toImage(), QIcon(":/Resources/Resources/lixian.png").pixmap(20).toImage());
    // The role holds the record's address as a number. Anna was given third, hence index 2:
    // sorting affects the tree, while the department keeps its delivery order.
    QCOMPARE(person("Anna")->data(ChooseRecipientForm::RecordRole).value<quintptr>(),
             quintptr(zelkDepartment(m_load).at(2)));
    QVERIFY(root()->isCheckable());

    // Checking the root reaches enabled people only. Carl stays unchecked, yet the root itself
    // remains fully checked.
    root()->setCheckState(Qt::Checked);
    QCOMPARE(person("Anna")->checkState(), Qt::Checked);
    QCOMPARE(person("Bert")->checkState(), Qt::Checked);
    QCOMPARE(carl->checkState(), Qt::Unchecked);
    QCOMPARE(root()->checkState(), Qt::Checked);
    person("Anna")->setCheckState(Qt::Unchecked);
    QCOMPARE(root()->checkState(), Qt::PartiallyChecked);
    // A change on a child recomputes the root from all children: checked, checked, unchecked gives
    // partial, so ticking people one by one cannot bring the root back to fully checked here.
    person("Anna")->setCheckState(Qt::Checked);
    QCOMPARE(root()->checkState(), Qt::PartiallyChecked); // Carl differs
    root()->setCheckState(Qt::Unchecked);
    QCOMPARE(person("Anna")->checkState(), Qt::Unchecked);
    QCOMPARE(person("Bert")->checkState(), Qt::Unchecked);
}

void tst_RecipientChooser::addAndDeleteRows()
{
    makeChooser({{"1", "P1", 0}, {"2", "P2", 0}, {"3", "P3", 0}, {"4", "P4", 0}, {"5", "P5", 0}, {"6", "P6", 0}});
    press("btn_AddPerson");
    QCOMPARE(m_chooser->tableWidget()->rowCount(), 0);
    root()->setCheckState(Qt::Checked);
    // Adding twice must not duplicate anyone: six rows, not twelve.
    press("btn_AddPerson");
    press("btn_AddPerson");
    QCOMPARE(tableNames(), (QStringList{"P1", "P2", "P3", "P4", "P5", "P6"}));

    QTableWidget *table = m_chooser->tableWidget();
    // In the other selection modes the second selectRow would replace the first. Rows count from
    // zero, so 1 and 4 are P2 and P5.
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    table->selectRow(1);
    table->selectRow(4);
    press("btn_DeletePerson");
    QCOMPARE(tableNames(), (QStringList{"P1", "P3", "P4", "P6"}));
    // Deleting a row also unchecks the person in the tree; otherwise the next Add would list them
    // again.
    for (const char *name : {"P2", "P5"})
        QCOMPARE(person(name)->checkState(), Qt::Unchecked);
    for (const char *name : {"P1", "P3", "P4", "P6"})
        QCOMPARE(person(name)->checkState(), Qt::Checked);
    QCOMPARE(root()->checkState(), Qt::PartiallyChecked);

    // Unchecking everybody and adding empties the table.
    root()->setCheckState(Qt::Unchecked);
    // Add makes the table follow the current checks, so it removes people as well as appending
    // them.
    press("btn_AddPerson");
    QCOMPARE(table->rowCount(), 0);
    root()->setCheckState(Qt::Checked);
    press("btn_AddPerson");
    press("btn_DeleteAll");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(root()->checkState(), Qt::Unchecked);
}

void tst_RecipientChooser::tableNarrowsPastNineRows()
{
    QList<ZelkTestPerson> people;
    static const char *ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (const char *id : ids)
        people << ZelkTestPerson{id, id, 0};
    makeChooser(people);
    QTableWidget *table = m_chooser->tableWidget();
    root()->setCheckState(Qt::Checked);
    person("10")->setCheckState(Qt::Unchecked);
    press("btn_AddPerson");
    QCOMPARE(table->rowCount(), 9);
    // The width at nine rows is the reference. The tenth row takes 10 pixels off column 2, and
    // dropping back to nine restores them, whichever row is deleted.
    const int nine = table->columnWidth(2);
    person("10")->setCheckState(Qt::Checked);
    press("btn_AddPerson");
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->columnWidth(2), nine - 10);
    table->selectRow(0);
    press("btn_DeletePerson");
    QCOMPARE(table->columnWidth(2), nine);
}

void tst_RecipientChooser::clickTogglesAndDoubleClickChecks()
{
    makeChooser({{"A", "Anna", 0}, {"B", "Bert", 0}, {"C", "Carl", 2}});
    QStandardItem *anna = person("Anna");
    click("slot_clicked", anna);
    QCOMPARE(anna->checkState(), Qt::Checked);
    click("slot_clicked", anna);
    QCOMPARE(anna->checkState(), Qt::Unchecked);
    // A click on an offline person or on the root changes no check.
    click("slot_clicked", person("Carl"));
    QCOMPARE(person("Carl")->checkState(), Qt::Unchecked);
    click("slot_clicked", root());
    QCOMPARE(root()->checkState(), Qt::Unchecked);

    // Checked through the root: the first click leaves Bert checked (his
    // mark is still empty), the second unchecks him.
    root()->setCheckState(Qt::Checked);
    QStandardItem *bert = person("Bert");
    click("slot_clicked", bert);
    QCOMPARE(bert->checkState(), Qt::Checked);
    click("slot_clicked", bert);
    QCOMPARE(bert->checkState(), Qt::Unchecked);

    // A double click leaves a checked colleague checked and lists him.
    click("slot_doubleclicked", anna);
    // Anna is checked and Bert unchecked at this point, so the two double clicks show that it sets
    // the check and never toggles it. Each also lists the person without a press on Add.
    QCOMPARE(anna->checkState(), Qt::Checked);
    QCOMPARE(tableNames(), QStringList{"Anna"});
    click("slot_doubleclicked", bert);
    QCOMPARE(bert->checkState(), Qt::Checked);
    QCOMPARE(tableNames(), (QStringList{"Anna", "Bert"}));
}

void tst_RecipientChooser::searchPick_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("checked");
    // An offline person can be found and highlighted, but is neither checked nor listed.
    QTest::newRow("offline") << 2 << false;
    QTest::newRow("same network") << 0 << true;
    QTest::newRow("elsewhere") << 1 << true;
}

void tst_RecipientChooser::searchPick()
{
    QFETCH(int, status);
    QFETCH(bool, checked);
    makeChooser({{"A", "Anna", 0}, {"Z", "张三", status}});
    // The letters zs are the pinyin initials of 张三 (zhang san); Anna does not match, which leaves
    // one hit.
    QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), "slotTextEdit", Q_ARG(QString, QStringLiteral("zs"))));
    ZelkEmployeeSearchHintWidget *hits = m_chooser->hintWidget();
    QVERIFY(hits && hits->isVisible());
    QCOMPARE(hits->entries().size(), 1);
    QCOMPARE(hits->entries().first()->employeeId(), QStringLiteral("Z"));
    hits->slotReturnPressed();

    QVERIFY(!hits->isVisible());
    QStandardItem *zhang = person("张三");
    QCOMPARE(m_chooser->highlighted(), QList<QStandardItem *>{zhang});
    QCOMPARE(zhang->background().color(), QColor(111, 183, 121));
    QCOMPARE(zhang->checkState(), checked ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(tableNames(), checked ? QStringList{"张三"} : QStringList());
    // After a pick the edit goes back to its prompt, held as ordinary text.
    QCOMPARE(m_chooser->searchWidget()->edit()->text(), QStringLiteral("搜索人员"));

    // A click in the tree takes the green away.
    click("slot_clicked", person("Anna"));
    QVERIFY(m_chooser->highlighted().isEmpty());
    QCOMPARE(zhang->background().color(), QColor(Qt::white));
}

void tst_RecipientChooser::localUserOnlyInTheSearch()
{
    makeChooser({{"A", "Anna", 0}, {"ME", "Mona", 0}});
    QCOMPARE(treeNames(), QStringList{"Anna"});
    QCOMPARE(m_chooser->allEmployees().size(), 2);
    // Lower case finds Mona, so the search ignores case. She has no tree item, and picking her
    // must leave highlight, table and checks untouched.
    QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), "slotTextEdit", Q_ARG(QString, QStringLiteral("mona"))));
    QCOMPARE(m_chooser->hintWidget()->entries().size(), 1);
    m_chooser->hintWidget()->slotReturnPressed();
    QVERIFY(m_chooser->highlighted().isEmpty());
    QCOMPARE(m_chooser->tableWidget()->rowCount(), 0);
    QCOMPARE(person("Anna")->checkState(), Qt::Unchecked);
}

void tst_RecipientChooser::okHidesBeforeReporting()
{
    makeChooser({{"A", "Anna", 0}, {"B", "Bert", 1}});
    root()->setCheckState(Qt::Checked);
    press("btn_AddPerson");
    // Starts as true so that the test also fails if the signal never arrives.
    bool visibleAtSignal = true;
    QList<ST_EmployeeInfo *> atSignal;
    // The lambda refers to locals of this test while the connection lasts until cleanup destroys
    // the form, so the signal must not fire after the test returns.
    connect(m_chooser.get(), &ChooseRecipientForm::sigSelectEmployeesComplete, this, [&] {
        visibleAtSignal = m_chooser->isVisible();
        atSignal = m_chooser->selectedEmployees();
    });
    press("pushButtonOK");
    QVERIFY(!visibleAtSignal);
    // The selection holds the load's own records, compared by address, not copies.
    QCOMPARE(atSignal, (QList<ST_EmployeeInfo *>{zelkDepartment(m_load).at(0),
                                                 zelkDepartment(m_load).at(1)}));
    m_chooser->show();
    // Created after OK so that it counts only what Cancel emits.
    QSignalSpy done(m_chooser.get(), &ChooseRecipientForm::sigSelectEmployeesComplete);
    press("pushButtonCancel");
    QVERIFY(!m_chooser->isVisible());
    QCOMPARE(done.count(), 0);
}

void tst_RecipientChooser::secondDeliveryRebuildsAndKeepsPicks()
{
    makeChooser({{"A", "Anna", 0}, {"B", "Bert", 0}});
    click("slot_doubleclicked", person("Bert"));
    QCOMPARE(tableNames(), QStringList{"Bert"});
    QPointer<ZelkEmployeeSearchHintWidget> firstHits;
    QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), "slotTextEdit", Q_ARG(QString, QStringLiteral("a"))));
    firstHits = m_chooser->hintWidget();

    // A reload brings a new load; the old one may go at once.
    QSharedPointer<ZelkOrganizationLoad> reloaded = zelkOrganisation({{"B", "Bert", 0}, {"C", "Carl", 0}});
    // The slot below receives just the raw root, yet the form must end up holding the shared load,
    // so the singleton has to have it first.
    ZelkFileTransferOptionIntf::instance()->setOrganization(reloaded);
    m_load = reloaded;
    QVERIFY(QMetaObject::invokeMethod(m_chooser.get(), "slotServerOrganization",
                                      Q_ARG(ST_OrganizationNode *, reloaded->root())));
    QCOMPARE(m_chooser->organization(), reloaded);
    QCOMPARE(m_chooser->model()->rowCount(), 1);
    // The rebuilt items need a fresh report.
    report();
    QCOMPARE(treeNames(), (QStringList{"Bert", "Carl"}));
    // Bert's pick moves to his record in the new load; the old pointer would not match.
    QCOMPARE(m_chooser->selectedEmployees(), QList<ST_EmployeeInfo *>{zelkDepartment(reloaded).at(0)});
    QVERIFY(firstHits.isNull());
    // The tree's handlers are connected once: one click, one toggle.
    click("slot_clicked", person("Carl"));
    QCOMPARE(person("Carl")->checkState(), Qt::Checked);
}

void tst_RecipientChooser::sendWindowTakesTheSelection()
{
    // The window creates its own chooser, so m_chooser stays null and the helpers that use it
    // cannot be called here.
    m_load = zelkOrganisation({{"A", "Anna", 0}, {"B", "Bert", 1}});
    ZelkFileTransferOptionIntf::instance()->setOrganization(m_load);
    ZelkChooseFileForm window(nullptr, nullptr, nullptr);
    window.show();
    // Window and chooser both have a button of this name: here it opens the chooser, on the
    // chooser it fills the table.
    window.findChild<QPushButton *>("btn_AddPerson")->click();
    ChooseRecipientForm *first = window.recipientChooser();
    QVERIFY(first && first->isVisible());
    QPointer<ChooseRecipientForm> firstGuard(first);
    // Pressed again: a fresh chooser replaces the first.
    window.findChild<QPushButton *>("btn_AddPerson")->click();
    // The first chooser is already destroyed when the click returns, not at some later event loop
    // pass.
    QVERIFY(firstGuard.isNull());
    ChooseRecipientForm *chooser = window.recipientChooser();
    QVERIFY(QMetaObject::invokeMethod(chooser, "slotEmployeeStatusGet"));
    chooser->model()->item(0, 0)->setCheckState(Qt::Checked);
    chooser->findChild<QPushButton *>("btn_AddPerson")->click();
    chooser->findChild<QPushButton *>("pushButtonOK")->click();
    QCOMPARE(window.recipients(), zelkDepartment(m_load));
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Anna,Bert"));
}

// The class is declared in a .cpp file, so its moc output has to be included after it.
ZELK_TEST_GUI_MAIN(tst_RecipientChooser)
#include "tst_recipientchooser.moc"
