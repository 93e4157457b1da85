#include "Controls/ZelkFileDialog.h"
#include "Controls/ZelkHoverState.h"
#include "Controls/ZelkLook.h"
#include "Platform/PlatformKnownFolders.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestWait.h"
#include "ZelkWindowFit.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsAreChinese();
    void dialogsStartInDocumentsThenTheLastFolder_data();
    void dialogsStartInDocumentsThenTheLastFolder();
    void detailColumnsHoldTheirTexts();
    void inputsHaveRoomToDraw();
    void fitCheckSeesTheWindowAsItWillBeDrawn();
    void fitCheckSeesTextInItsGroundsColour_data();
    void fitCheckSeesTextInItsGroundsColour();
    void tileLetsGoOfItsHoverWhenThePointerLeft();

private:
    // Runs the dialog that call opens: look sees it, then it is accepted
    // with the file or folder named (or cancelled with none).
    QString runDialog(const std::function<QString()> &call, const std::function<void(QFileDialog *)> &look,
                      const QString &choose);
};

void TestLook::initTestCase()
{
    ZelkLook::applyToApplication();
}

void TestLook::qtTextsAreChinese()
{
    // Whatever the system's language, Qt's own dialogs speak the program's.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
}

QString TestLook::runDialog(const std::function<QString()> &call, const std::function<void(QFileDialog *)> &look,
                            const QString &choose)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seen = true;
        look(dialog);
        if (choose.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field (the listing loads in the background),
        // then taken as the user's click on "打开" / "选择" would.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(choose);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start();
    QTimer hang;
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    hang.start(ZelkTestHangMs);
    const QString chosen = call();
    if (!seen)
        qWarning("no file dialog was shown");
    return chosen;
}

void TestLook::dialogsStartInDocumentsThenTheLastFolder_data()
{
    QTest::addColumn<bool>("folders");
    QTest::newRow("files") << false;
    QTest::newRow("folders") << true;
}

void TestLook::dialogsStartInDocumentsThenTheLastFolder()
{
    QFETCH(bool, folders);
    ZelkTestEnvironment world;
    const QString documents = PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
    QVERIFY(QDir().mkpath(documents));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString picked = elsewhere.path() + QStringLiteral("/报价");
    QVERIFY(QDir().mkpath(picked));
    QFile file(picked + QStringLiteral("/清单.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QString kind = QStringLiteral("send");
    const auto open = [&] {
        return folders ? ZelkFileDialog::existingDirectory(nullptr, QStringLiteral("选择目录"), kind)
                       : ZelkFileDialog::openFileNames(nullptr, QStringLiteral("选择文件"), kind).value(0);
    };
    QString shownFolder;
    bool native = true;
    const auto look = [&](QFileDialog *dialog) {
        shownFolder = dialog->directory().absolutePath();
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    };

    // First time: the documents folder, in Qt's own dialog.
    QCOMPARE(runDialog(open, look, QString()), QString());
    QCOMPARE(shownFolder, QDir(documents).absolutePath());
    QVERIFY(!native);
    // A cancelled dialog remembers nothing.
    QCOMPARE(ZelkFileDialog::startFolder(kind), QDir(documents).absolutePath());

    // A pick elsewhere: the next dialog of the kind opens there.
    const QString choose = folders ? picked : picked + QStringLiteral("/清单.xlsx");
    QCOMPARE(runDialog(open, [&](QFileDialog *dialog) { dialog->setDirectory(folders ? elsewhere.path() : picked); },
                       choose),
             choose);
    const QString expected = folders ? elsewhere.path() : picked;
    QCOMPARE(runDialog(open, look, QString()), QString());
    QCOMPARE(shownFolder, QDir(expected).absolutePath());
    // Another kind keeps its own place.
    QCOMPARE(ZelkFileDialog::startFolder(QStringLiteral("receive")), QDir(documents).absolutePath());

    // A remembered folder that is gone falls back to the documents.
    QVERIFY(QDir(expected).removeRecursively());
    QCOMPARE(ZelkFileDialog::startFolder(kind), QDir(documents).absolutePath());
}

// The detail view as the user reads it: every column whole, sizes and
// times in Chinese also where the system's locale is C (as in the tests'
// and the demo's runs).
void TestLook::detailColumnsHoldTheirTexts()
{
    ZelkTestEnvironment world;
    const QString documents = PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
    QVERIFY(QDir().mkpath(documents));
    QFile file(documents + QStringLiteral("/清单.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("quarter 1234\n"), qint64(13));
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 16), QTime(10, 5)), QFileDevice::FileModificationTime));
    file.close();
    QStringList cramped;
    QStringList details;
    runDialog([] { return ZelkFileDialog::openFileName(nullptr, QStringLiteral("打开"), QStringLiteral("attachment")); },
              [&](QFileDialog *dialog) {
                  auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
                  QVERIFY(view);
                  dialog->setViewMode(QFileDialog::Detail);
                  // The listing loads in the background.
                  int row = -1;
                  QVERIFY(QTest::qWaitFor(
                      [&] {
                          for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                              if (view->model()->index(r, 0, view->rootIndex()).data() == QStringLiteral("清单.txt"))
                                  row = r;
                          }
                          return row >= 0;
                      },
                      ZelkTestHangMs));
                  for (int column = 1; column < 4; ++column)
                      details << view->model()->index(row, column, view->rootIndex()).data().toString();
                  QHeaderView *header = view->header();
                  const int last = header->logicalIndex(header->count() - 1);
                  if (header->sectionViewportPosition(last) + header->sectionSize(last) > view->viewport()->width())
                      cramped << QStringLiteral("the last column ends at %1, the view at %2")
                                     .arg(header->sectionViewportPosition(last) + header->sectionSize(last))
                                     .arg(view->viewport()->width());
                  const QFontMetrics metrics(view->font());
                  const QFontMetrics headerMetrics(header->font());
                  for (int section = 1; section < header->count(); ++section) {
                      const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
                      if (header->sectionSize(section) < headerMetrics.horizontalAdvance(caption) + 32)
                          cramped << caption;
                  }
                  if (header->sectionSize(1) < metrics.horizontalAdvance(QStringLiteral("1023.88 KiB")) + 16)
                      cramped << QStringLiteral("size values");
              },
              QString());
    QVERIFY2(cramped.isEmpty(), qPrintable(cramped.join(QStringLiteral(", "))));
    QCOMPARE(details, (QStringList{QStringLiteral("13 字节"), QStringLiteral("txt 文件"),
                                   QStringLiteral("2026/12/16 上午10:05")}));
}

// The application sheet's padding and frame stay off what was made
// frameless (a search field inside its own box), and spin boxes keep
// arrows they can draw.
void TestLook::inputsHaveRoomToDraw()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *search = new QLineEdit(&window);
    search->setFrame(false);
    search->setFixedSize(291, 18);
    search->setPlaceholderText(QStringLiteral("搜索同事"));
    search->setText(QStringLiteral("张伟"));
    auto *plain = new QLineEdit(QStringLiteral("proxy.example.com"), &window);
    auto *days = new QSpinBox(&window);
    days->setMinimum(1);
    days->setValue(12);
    auto *disabledDays = new QSpinBox(&window);
    disabledDays->setEnabled(false);
    layout->addWidget(search);
    layout->addWidget(plain);
    layout->addWidget(days);
    layout->addWidget(disabledDays);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ZelkTestHangMs));
    const QStringList problems = zelkWindowFitProblems(&window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // The check sees what the sheet once drew: a padded frame around the
    // search text, a spin box framed by a sheet without arrows.
    const QString look = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QLineEdit, QSpinBox { border: 1px solid #d5d9e0; border-radius: 3px;"
                                       " padding: 3px 6px; }"));
    const QString seen = zelkWindowFitProblems(&window).join(QLatin1Char('\n'));
    qApp->setStyleSheet(look);
    QVERIFY2(seen.contains(QStringLiteral("QLineEdit \"张伟\": a line of text")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("QSpinBox: its up button shows no arrow")), qPrintable(seen));
}

// A text that grew since the last layout pass gets its room before the
// window is drawn again: the check looks at the window laid out, not at the
// moment between the new text and the pass.
void TestLook::fitCheckSeesTheWindowAsItWillBeDrawn()
{
    QWidget window;
    window.resize(511, 60);
    auto *row = new QHBoxLayout(&window);
    auto *progress = new QLabel(QStringLiteral("正在迁移缓存文件，请稍候..."), &window);
    row->addWidget(progress);
    row->addStretch();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ZelkTestHangMs));
    progress->setText(QStringLiteral("正在迁移缓存文件，请稍候...(1/150)"));
    const QStringList problems = zelkWindowFitProblems(&window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLook::fitCheckSeesTextInItsGroundsColour_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("labelSheet");
    // The line the check gives, empty for none.
    QTest::addColumn<QString>("seen");
    // A sheet without a selector reaches the default button, whose white
    // caption the look draws on its accent.
    QTest::newRow("white ground for all") << "background-color:white" << QString()
                                          << "QPushButton#open \"打开\": its text does not stand out from its ground "
                                             "#ffffff";
    QTest::newRow("white ground for the dialog") << "QDialog { background-color:white }" << QString() << QString();
    QTest::newRow("label in its ground's colour") << QString() << "color: #f0f0f0; background: #f0f0f0"
                                                  << "QLabel#note \"注意 : 选择图片大小不能超过2M！\": its text does "
                                                     "not stand out";
    QTest::newRow("grey label on white") << "QDialog { background-color:white }" << "color: #757575" << QString();
}

// Text drawn in the colour it lies on is as lost as text without room:
// the check names it, with the colour of its ground.
void TestLook::fitCheckSeesTextInItsGroundsColour()
{
    QFETCH(QString, sheet);
    QFETCH(QString, labelSheet);
    QFETCH(QString, seen);
    QDialog dialog;
    dialog.setStyleSheet(sheet);
    auto *layout = new QVBoxLayout(&dialog);
    auto *note = new QLabel(QStringLiteral("注意 : 选择图片大小不能超过2M！"), &dialog);
    note->setObjectName(QStringLiteral("note"));
    note->setStyleSheet(labelSheet);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *open = buttons->addButton(QStringLiteral("打开"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("open"));
    open->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(note);
    layout->addWidget(buttons);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ZelkTestHangMs));
    const QString problems = zelkWindowFitProblems(&dialog).join(QLatin1Char('\n'));
    if (seen.isEmpty())
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    else
        QVERIFY2(problems.startsWith(seen) && !problems.contains(QLatin1Char('\n')), qPrintable(problems));
}

void TestLook::tileLetsGoOfItsHoverWhenThePointerLeft()
{
    QWidget tile;
    tile.setObjectName(QStringLiteral("tile"));
    auto *caption = new QLabel(QStringLiteral("主菜单"), &tile);
    tile.resize(80, 25);
    tile.move(200, 200);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile, ZelkTestHangMs));
    // The menu opened under the pointer and took it; the pointer ends
    // elsewhere, and no leave event ever reached the tile.
    tile.setAttribute(Qt::WA_UnderMouse, true);
    caption->setAttribute(Qt::WA_UnderMouse, true);
    QCursor::setPos(tile.mapToGlobal(QPoint(40, 200)));
    ZelkHoverState::settle(&tile);
    QVERIFY(!tile.underMouse());
    QVERIFY(!caption->underMouse());
    // Still over it: the hover look stays.
    QCursor::setPos(tile.mapToGlobal(QPoint(10, 10)));
    ZelkHoverState::settle(&tile);
    QVERIFY(tile.underMouse());
    QVERIFY(caption->underMouse());
}

ZELK_TEST_GUI_MAIN(TestLook)
#include "tst_look.moc"
