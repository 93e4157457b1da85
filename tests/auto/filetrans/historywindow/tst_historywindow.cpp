/*
 * Drives the transfer history window against a store the tests fill themselves, and checks what
 * its colleague tree, transfer table, description and file grid show. addColleague() gives the id
 * that addTransfer() records under; the window picks up what was stored only when loadHistory()
 * runs, so stores come before loads. Selection carries the data on: a colleague fills the
 * transfers, and a transfer fills its description and files. What the user would be told or have
 * opened is read from log files in the test's environment.
 */
#include "ZelkTestEnvironment.h"

#include "../support/ZelkWindowTestFixture.h"

#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "FileTrans/Windows/ZelkTransHistoryForm.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QTextDocument>
#include <QtTest>

#include <memory>

// Lets a QList of these entries travel through QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(ZelkTransFileInfo)

namespace {

// Without a path the entry points to a place under /nowhere/ made from its name, so entries with
// different names also have different paths.
ZelkTransFileInfo entry(const QString &name, const QString &type, const QString &path = QString())
{
    ZelkTransFileInfo file;
    file.fileName = name;
    file.filePath = path.isEmpty() ? QStringLiteral("/nowhere/") + name : path;
    file.fileType = type;
    return file;
}

// One transfer with the entries, at the time given in minutes.
void addTransfer(int empId, int minute, const QList<ZelkTransFileInfo> &files, const QString &description = QString())
{
    ZelkTransHistoryDBManager history;
    // The minute is the only part that varies: 4 gives 2026-03-01 09:04:00. It must stay within 0
    // to 59, or QTime is invalid.
    const QDateTime time(QDate(2026, 3, 1), QTime(9, minute, 0));
    const int transId = history.InsertTransHistory(empId, time, QStringLiteral("发送"), description);
    // Keyed by path, so two entries with the same path would become one, and the files are handed
    // over in path order, not in list order.
    QMap<QString, ZelkTransFileInfo> map;
    for (const ZelkTransFileInfo &file : files)
        map.insert(file.filePath, file);
    history.InsertTransFiles(transId, map);
}

// Gives the empId that addTransfer() needs. The phone may be empty, which the tree shows as a name
// without brackets.
int addColleague(const QString &id, const QString &name, const QString &phone)
{
    ST_EmployeeInfo colleague;
    colleague.employeeId = id;
    colleague.realName = name;
    colleague.mobilePhone = phone;
    return ZelkTransHistoryDBManager().InsertEmployeeInfo(&colleague, true);
}

} // namespace

// The history window over a history store seeded here.
class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void contentText_data();
    void contentText();
    void listsColleaguesWithAndWithoutPhone();
    void transfersNewestFirstAndReselectionReadsNothing();
    void gridColumns_data();
    void gridColumns();
    void doubleClickOpensOrReports();
    void emptyHistoryShowsOnlyTheTop();
    void moduleReloadsAtEveryShowing();

private:
    QStringList shown() const;

    // Declared before the window, so that the window is destroyed first, as in cleanup().
    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<ZelkTransHistoryForm> m_window;
};

// Runs once before the tests; if signing in fails here, Qt Test runs none of them.
void tst_HistoryWindow::initTestCase()
{
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
    ZelkUiRuleAnswers::install();
}

// The environment comes first because the log paths lie inside it, and the tables have to exist
// before a window reads them. The window is created but not loaded: each test stores its rows and
// then calls loadHistory().
void tst_HistoryWindow::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
    m_env->setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(m_env->path("shell.log")));
    m_env->setEnv("ZELK_UI_LOG", QFile::encodeName(m_env->path("ui.log")));
    m_env->setEnv("ZELK_UI_ANSWERS", QFile::encodeName(m_env->writeFile("rules.json", "{}")));
    ZelkTransHistoryDBManager().CreateDB();
    m_window.reset(new ZelkTransHistoryForm);
}

void tst_HistoryWindow::cleanup()
{
    // The window goes while the environment and its store still stand.
    m_window.reset();
    m_env.reset();
}

// The texts shown to the user so far, read from a log with one JSON object per line. The log is
// read from its start each time, so the list grows during a test; a log that does not exist yet
// counts as nothing shown.
QStringList tst_HistoryWindow::shown() const
{
    QStringList out;
    QFile log(m_env->path("ui.log"));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            // Splitting after the final line break leaves an empty last piece, which is no
            // message.
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object().value("text").toString();
        }
    }
    return out;
}

// Folders come before files, and a part without names is left out, except that an empty transfer
// still shows the file label. Only the exact type "DIR" makes a folder: "dir" in small letters is
// listed as a file.
void tst_HistoryWindow::contentText_data()
{
    QTest::addColumn<QList<ZelkTransFileInfo>>("files");
    QTest::addColumn<QString>("text");
    QTest::newRow("folder and files") << QList<ZelkTransFileInfo>{entry("a", "DIR"), entry("x", "FILE"),
                                                                  entry("y", "FILE")}
                                      << QStringLiteral("文件夹：a; 文件：x,y");
    QTest::newRow("folders only") << QList<ZelkTransFileInfo>{entry("a", "DIR"), entry("b", "DIR")}
                                  << QStringLiteral("文件夹：a,b");
    QTest::newRow("nothing") << QList<ZelkTransFileInfo>() << QStringLiteral("文件：");
    QTest::newRow("other types count as files") << QList<ZelkTransFileInfo>{entry("x", "dir")}
                                                << QStringLiteral("文件：x");
}

void tst_HistoryWindow::contentText()
{
    QFETCH(QList<ZelkTransFileInfo>, files);
    QFETCH(QString, text);
    QCOMPARE(ZelkTransHistoryForm::transferContentText(files), text);
}

void tst_HistoryWindow::listsColleaguesWithAndWithoutPhone()
{
    const int anna = addColleague("A", "Anna", "13800000001");
    const int bert = addColleague("B", "Bert", QString());
    addColleague("C", "Carl", "1"); // no history: not listed
    addTransfer(anna, 1, {entry("x", "FILE")});
    addTransfer(bert, 2, {entry("y", "FILE")});
    m_window->loadHistory();
    QTreeWidgetItem *top = m_window->treeWidget()->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("用户"));
    QCOMPARE(top->childCount(), 2);
    QStringList names{top->child(0)->text(0), top->child(1)->text(0)};
    // Sorted before comparing, because the order of colleagues in the tree is not part of what is
    // checked.
    names.sort();
    QCOMPARE(names, (QStringList{"Anna(13800000001)", "Bert"}));
    // Loading selects the first colleague by itself, so the transfers are filled without a click.
    QCOMPARE(m_window->treeWidget()->selectedItems(), QList<QTreeWidgetItem *>{top->child(0)});

    // Selecting the top moves the selection to the first colleague.
    top->child(1)->setSelected(true);
    top->child(1)->setSelected(false);
    // The top row stands for no colleague, so it may not keep the selection.
    m_window->treeWidget()->setCurrentItem(top);
    QCOMPARE(m_window->treeWidget()->selectedItems(), QList<QTreeWidgetItem *>{top->child(0)});
}

void tst_HistoryWindow::transfersNewestFirstAndReselectionReadsNothing()
{
    const int anna = addColleague("A", "Anna", QString());
    for (int minute = 1; minute <= 4; ++minute)
        addTransfer(anna, minute, {entry(QStringLiteral("f%1").arg(minute), "FILE")},
                    QStringLiteral("note %1").arg(minute));
    m_window->loadHistory();
    QTableWidget *table = m_window->tableWidget();
    QCOMPARE(table->rowCount(), 4);
    // Row 0 is the transfer of minute 4, the last one stored, and loading has already selected it,
    // since its note is in the text field.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2026-03-01 09:04:00"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("发送"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("文件：f4"));
    QCOMPARE(m_window->textEdit()->toPlainText(), QStringLiteral("note 4"));
    const int four = table->columnWidth(2);
    // The content column takes what the table has left after a fixed 202 pixels.
    QCOMPARE(four, table->width() - 202);
    // Rows run from minute 4 down to 1, so row 2 is minute 2 and must bring up "note 2" and f2.
    table->selectRow(2);
    QCOMPARE(m_window->textEdit()->toPlainText(), QStringLiteral("note 2"));
    QCOMPARE(m_window->tableWidgetFiles()->item(0, 0)->text(), QStringLiteral("f2"));

    // Deselecting and selecting the same colleague again must leave this count as it is: the
    // transfers already shown are not read a second time.
    const int queries = m_window->transferQueries();
    QTreeWidgetItem *colleague = m_window->treeWidget()->topLevelItem(0)->child(0);
    colleague->setSelected(false);
    colleague->setSelected(true);
    QCOMPARE(m_window->transferQueries(), queries);

    // A fifth transfer narrows the content column for the scroll bar.
    addTransfer(anna, 5, {entry("f5", "FILE")});
    m_window->loadHistory();
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnWidth(2), four - 10);
}

// The grid has as many columns as files, but at least one and at most three, and the rows are
// rounded up: 4 files need 2 rows of three, 7 files need 3. No files leave one column and no rows.
void tst_HistoryWindow::gridColumns_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("0") << 0 << 1 << 0;
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("2") << 2 << 2 << 1;
    QTest::newRow("4") << 4 << 3 << 2;
    QTest::newRow("7") << 7 << 3 << 3;
}

void tst_HistoryWindow::gridColumns()
{
    QFETCH(int, files);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const int anna = addColleague("A", "Anna", QString());
    QList<ZelkTransFileInfo> list;
    for (int i = 0; i < files; ++i)
        list << entry(QStringLiteral("f%1.txt").arg(i), "FILE");
    addTransfer(anna, 1, list);
    m_window->loadHistory();
    QTableWidget *grid = m_window->tableWidgetFiles();
    QCOMPARE(grid->columnCount(), columns);
    QCOMPARE(grid->rowCount(), rows);
    const int width = grid->width();
    // The columns share the width, less a small margin that grows at the third row. For a width of
    // 600 that is 598 for one column, 299 for each of two, and 199 for each of three, or 194 once
    // there are three rows.
    const int expected = columns == 1 ? width - 2 : columns == 2 ? width / 2 - 1 : width / 3 - (rows < 3 ? 1 : 6);
    QCOMPARE(grid->columnWidth(0), expected);
    if (files == 4) {
        // The grid fills row by row: the fourth file, index 3, starts the second row.
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("f3.txt"));
        QVERIFY(!grid->item(1, 0)->icon().isNull());
        // The name as plain text, whatever markup it looks like.
        QCOMPARE(grid->item(1, 0)->toolTip(), Qt::convertFromPlainText(QStringLiteral("f3.txt")));
    }
}

// One entry points to a folder that was never created, the other to a file that exists. The first
// must end in a message and the second in a request to show the file.
void tst_HistoryWindow::doubleClickOpensOrReports()
{
    const QString existing = m_env->writeFile("sent/report.txt", "data");
    const int anna = addColleague("A", "Anna", QString());
    addTransfer(anna, 1, {entry("a", "DIR", m_env->path("gone")), entry("report.txt", "FILE", existing)});
    m_window->loadHistory();
    QTableWidget *grid = m_window->tableWidgetFiles();
    // Folders first, then files, each by name.
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("a"));
    // Calls the slot by name through the meta-object; a renamed slot or changed argument makes
    // this return false instead of failing to compile.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_tableWidgetFiles_itemDoubleClicked",
                                      Q_ARG(QTableWidgetItem *, grid->item(0, 0))));
    QCOMPARE(shown(), QStringList{"文件夹[a]已经被删除了！"});
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_tableWidgetFiles_itemDoubleClicked",
                                      Q_ARG(QTableWidgetItem *, grid->item(0, 1))));
    QFile capture(m_env->path("shell.log"));
    QVERIFY(capture.open(QIODevice::ReadOnly));
    // The whole log is compared, so this also shows that double-clicking the missing folder opened
    // nothing.
    QCOMPARE(QString::fromUtf8(capture.readAll()), QStringLiteral("select\t") + existing + "\n");
    // Still only the message about the folder: opening the file that exists reports nothing.
    QCOMPARE(shown().size(), 1);
}

void tst_HistoryWindow::emptyHistoryShowsOnlyTheTop()
{
    m_window->loadHistory();
    QCOMPARE(m_window->treeWidget()->topLevelItemCount(), 1);
    QCOMPARE(m_window->treeWidget()->topLevelItem(0)->childCount(), 0);
    QCOMPARE(m_window->tableWidget()->rowCount(), 0);
    // Selecting the top normally moves on to the first colleague; with none there the selection
    // must be harmless and the table stay empty.
    m_window->treeWidget()->setCurrentItem(m_window->treeWidget()->topLevelItem(0));
    QCOMPARE(m_window->tableWidget()->rowCount(), 0);
    // Shown first, as a window that was never visible would pass the check after the click anyway.
    m_window->show();
    m_window->findChild<QPushButton *>("pushButton")->click();
    QVERIFY(!m_window->isVisible());
}

void tst_HistoryWindow::moduleReloadsAtEveryShowing()
{
    ZelkFileTransfer module;
    module.showTransHistory();
    ZelkTransHistoryForm *window = module.historyWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("文件传输记录"));
    QCOMPARE(window->treeWidget()->topLevelItem(0)->childCount(), 0);
    // Stored while the first, empty view is still open, so the window can learn of it only by
    // reading the store again.
    addTransfer(addColleague("A", "Anna", QString()), 1, {entry("x", "FILE")});
    window->hide();
    module.showTransHistory();
    // The module keeps its one window and loads it afresh, so the child count goes from 0 to 1 in
    // the same object.
    QCOMPARE(module.historyWindow(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->treeWidget()->topLevelItem(0)->childCount(), 1);
}

ZELK_TEST_GUI_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
