/*
 * Tests the options dialog as a whole: the category list tied to the scroll position, the bottom
 * buttons that restore, apply or cancel across the pages, closing while the cloud disk folder is
 * being moved, and the title background. Before each test init() sets up a new environment and
 * empties the collected records, so stored values do not pass from one test to the next. The
 * question asked on closing blocks the call that triggers it, which is why its answer is arranged
 * before the click or key press.
 */
#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "App/Settings/Options/VekOptionsBottomWidget.h"
#include "App/Settings/Options/VekOptionsClickLabel.h"
#include "App/Settings/Options/VekOptionsSettingBodyWidget.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "App/Settings/Options/VekOptionsSettingTitleFrame.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkModalAnswerer.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

QStringList g_records;
QtMessageHandler g_previous = nullptr;

// Collects messages that begin with a quoted 设置/ and strips the quotes QDebug puts around a
// QString. Other messages are only passed on, and the records are passed on too.
void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("\"设置/")))
        g_records << QString(message).remove(QLatin1Char('"'));
    if (g_previous)
        g_previous(type, context, message);
}

// Searches all descendants for the exact label and returns null without a match. Passing the
// bottom widget instead of the dialog keeps buttons of the pages out of the search.
QPushButton *button(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QCheckBox *checkBox(QWidget *in, const QString &text)
{
    for (QCheckBox *b : in->findChildren<QCheckBox *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Returns the index of the selected category, -1 for none and -2 for more than one. Neither
// negative value equals an index, so one comparison covers both the right choice and its being the
// only one.
int selectedCategory(VekOptionsSettingDialog *dialog)
{
    int selected = -1;
    const auto &categories = dialog->body()->categories();
    for (int i = 0; i < categories.size(); ++i) {
        if (categories.at(i).first->isSelected()) {
            if (selected >= 0)
                return -2; // more than one
            selected = i;
        }
    }
    return selected;
}

// Every file of the registry store with its bytes.
QMap<QString, QByteArray> registryFiles(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files and subfolders are included, so that a write anywhere in the store shows up.
    // The path is the key, which makes an added or removed file count as a difference as well as
    // changed bytes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files.insert(it.filePath(), f.readAll());
    }
    return files;
}

} // namespace

class TestOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void framePagesInTableOrder();
    void showCategoryScrollsToThePage_data();
    void showCategoryScrollsToThePage();
    void scrollingToTheEndSelectsTheLastCategory();
    void restoreThenCancelWritesNothing();
    void applyRunsThePagesInOrder();
    void closingDuringAMove_data();
    void closingDuringAMove();
    void escapeDuringAMoveAsks();
    void titleUsesTheSkinWithForwardSlashes();

private:
    std::unique_ptr<VekOptionsSettingDialog> dialogWithAMove();
    std::unique_ptr<ZelkTestEnvironment> m_env;
};

void TestOptionsDialog::initTestCase()
{
    g_previous = qInstallMessageHandler(captureRecords);
}

void TestOptionsDialog::init()
{
    // The new environment is built before the assignment destroys the one of the previous test.
    m_env = std::make_unique<ZelkTestEnvironment>();
    g_records.clear();
}

void TestOptionsDialog::framePagesInTableOrder()
{
    VekOptionsSettingDialog dialog;
    QCOMPARE(dialog.size(), QSize(646, 484));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    const auto &categories = dialog.body()->categories();
    QStringList texts;
    for (const auto &c : categories)
        texts << c.first->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("常规设置"), QStringLiteral("培训设置"), QStringLiteral("代理设置"),
                                 QStringLiteral("软件多版本设置"), QStringLiteral("提示设置"),
                                 QStringLiteral("云U盘设置")}));
    // The recorded heights are the laid-out heights of the pages.
    const QList<QWidget *> pages = {(QWidget *)dialog.body()->commonPage(), (QWidget *)dialog.body()->trainPage(),
                                    (QWidget *)dialog.body()->proxyPage(), (QWidget *)dialog.body()->multiVersionPage(),
                                    (QWidget *)dialog.body()->tipPage(), (QWidget *)dialog.body()->cloudDiskPage()};
    for (int i = 0; i < pages.size(); ++i) {
        // Checked first because two heights of zero would also be equal and would pass the next
        // line without any layout.
        QVERIFY2(categories.at(i).second > 0, qPrintable(texts.at(i)));
        QCOMPARE(categories.at(i).second, pages.at(i)->height());
    }
    QCOMPARE(selectedCategory(&dialog), 0);
}

void TestOptionsDialog::showCategoryScrollsToThePage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("selected");
    QTest::newRow("multi-version") << 3 << 3;
    QTest::newRow("training") << 1 << 1;
    // An index outside the list, 9 or -1, leaves the first category selected and the scroll
    // position at 0.
    QTest::newRow("out of range") << 9 << 0;
    QTest::newRow("negative") << -1 << 0;
}

void TestOptionsDialog::showCategoryScrollsToThePage()
{
    QFETCH(int, page);
    QFETCH(int, selected);
    VekOptionsSettingDialog dialog;
    dialog.show();
    // Scroll range and page heights depend on the layout, so the window has to be up before a
    // position is requested.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.showCategory(page);
    const auto &categories = dialog.body()->categories();
    // The target is the sum of the pages above, each with a gap of 20. Page 1 lies at h0 + 20,
    // page 3 at h0 + h1 + h2 + 60.
    int expected = 0;
    for (int i = 0; i < selected; ++i)
        expected += categories.at(i).second + 20;
    QCOMPARE(dialog.body()->scrollArea()->verticalScrollBar()->value(), expected);
    QCOMPARE(selectedCategory(&dialog), selected);
}

void TestOptionsDialog::scrollingToTheEndSelectsTheLastCategory()
{
    VekOptionsSettingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QScrollBar *bar = dialog.body()->scrollArea()->verticalScrollBar();
    // Without room to scroll, setValue() would change nothing and the selection would never be
    // asked to follow.
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QCOMPARE(selectedCategory(&dialog), 5);
    bar->setValue(0);
    QCOMPARE(selectedCategory(&dialog), 0);

    // A click on the category already in place leaves the value; the next
    // scroll only clears the suppression.
    dialog.showCategory(0);
    bar->setValue(bar->maximum());
    // The bar was already at 0, so showCategory(0) caused no value change that could use up the
    // suppression. The jump to the end uses it up instead, and the selection stays at 0.
    QCOMPARE(selectedCategory(&dialog), 0);
    // setValue() signals only a real change, so the bar has to leave the maximum to be heard
    // again. One pixel above the end still selects the last category.
    bar->setValue(bar->maximum() - 1);
    QCOMPARE(selectedCategory(&dialog), 5);
}

void TestOptionsDialog::restoreThenCancelWritesNothing()
{
    // Both values are the opposite of what the restore sets, so the two check boxes below really
    // have to change.
    PlatformRegistry::setBool(ZelkRegPaths::Options, QStringLiteral("CloudDiskAutoDownload"), true);
    PlatformRegistry::setBool(ZelkRegPaths::Options, QStringLiteral("UploadPrivilegeTip"), false);
    // Taken before the dialog is built, so a write while it opens or fills its pages would be
    // noticed as well.
    const auto before = registryFiles(m_env->registryDir());
    VekOptionsSettingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(20); // the training page fills itself
    button(dialog.bottom(), QStringLiteral("恢复所有默认值"))->click();
    QVERIFY(!checkBox(&dialog, QStringLiteral("当发现有文件未下载时自动下载"))->isChecked());
    QVERIFY(checkBox(&dialog, QStringLiteral("登陆后若有本地新特权则提醒我同步"))->isChecked());
    QTest::qWait(20); // the training page's restore, queued
    button(dialog.bottom(), QStringLiteral("取消"))->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Compares the whole store, not just the two values above. The wait before the cancel matters
    // here: a queued restore that wrote something would otherwise come too late to be seen.
    QCOMPARE(registryFiles(m_env->registryDir()), before);
    QVERIFY(g_records.isEmpty());
}

void TestOptionsDialog::applyRunsThePagesInOrder()
{
    VekOptionsSettingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Gives the training page time to fill itself, as its value is part of what is applied below.
    QTest::qWait(20);
    checkBox(&dialog, QStringLiteral("添加文件时自动覆盖同名文件"))->setChecked(true);
    checkBox(&dialog, QStringLiteral("登陆后若有本地新特权则提醒我同步"))->setChecked(false);
    button(dialog.bottom(), QStringLiteral("应用"))->click();
    QVERIFY(dialog.isVisible());
    // Two boxes were changed but three records are expected, since the training page writes its
    // time as well: half an hour is stored as the text "0.5". The records follow the category
    // order: training, tips, cloud disk.
    QCOMPARE(g_records, (QStringList{QStringLiteral("设置/培训时间通知时机 启动半个小时后"),
                                     QStringLiteral("设置/有新特权提醒同步 关闭"),
                                     QStringLiteral("设置/云U盘自动覆盖同名文件 开启")}));
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, QStringLiteral("TrainTipTime")).toString(),
             QStringLiteral("0.5"));

    // Confirm applies the same way, then closes.
    g_records.clear();
    button(dialog.bottom(), QStringLiteral("确定"))->click();
    // Nothing was changed since the first apply, yet three records are expected again; these
    // settings are recorded at each apply, not only after a change.
    QCOMPARE(g_records.size(), 3);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

// Returns a shown dialog whose cloud disk page is in the middle of a move; the caller owns it. The
// old folder and the pause are stored before the dialog is built. With 400 files and 5 ms for
// each, the move takes about two seconds, long enough for the clicks that follow.
std::unique_ptr<VekOptionsSettingDialog> TestOptionsDialog::dialogWithAMove()
{
    const QString old = m_env->path(QStringLiteral("cache/Torvan云U盘"));
    for (int i = 0; i < 400; ++i)
        m_env->writeFile(QStringLiteral("cache/Torvan云U盘/f%1").arg(i), "x");
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("CloudDiskCache"), old);
    // A pause per entry, so the move lasts while the dialog is closed.
    ZelkConfigIni::setBaseDir(m_env->workDir());
    // QVERIFY contains a plain return, which does not compile in a function that returns a
    // pointer. The lambda gives it a void function to return from.
    [&] { QVERIFY(ZelkConfigIni::setValue(QStringLiteral("CloudDisk/MovePauseMs"), 5)); }();
    const QString target = m_env->path(QStringLiteral("target"));
    QDir().mkpath(target);
    auto dialog = std::make_unique<VekOptionsSettingDialog>();
    VekCloudDiskSettingWidget *page = dialog->body()->cloudDiskPage();
    // Replaces the folder dialog, which would wait for a user. The target is captured by value
    // because the page keeps the chooser after this function has returned.
    page->setFolderChooser([target](QWidget *, const QString &) { return target; });
    dialog->show();
    page->slotOnBtnChangePathClicked();
    return dialog;
}

void TestOptionsDialog::closingDuringAMove_data()
{
    QTest::addColumn<QString>("via");    // button that closes the dialog
    QTest::addColumn<QString>("answer"); // what the question box gets
    QTest::addColumn<bool>("closes");
    QTest::newRow("confirm, force") << "确定" << "强制关闭" << true;
    QTest::newRow("confirm, wait") << "确定" << "等等再说" << false;
    // Closing the question without choosing counts as a no, just like 等等再说: the dialog stays open.
    QTest::newRow("cancel, box closed") << "取消" << "close" << false;
    QTest::newRow("cancel, force") << "取消" << "强制关闭" << true;
}

void TestOptionsDialog::closingDuringAMove()
{
    QFETCH(QString, via);
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    auto dialog = dialogWithAMove();
    VekCloudDiskSettingWidget *page = dialog->body()->cloudDiskPage();
    // The question depends on a running move, so a move that had already ended would make the rest
    // of the test meaningless.
    QVERIFY(!page->isMoveFinished());
    QString question;
    // Has to be registered before the click, which does not return until the box is answered. The
    // text of all labels is joined, so the check does not depend on which label holds the message.
    ZelkModal::whenShown([&question, answer](QWidget *box) {
        for (QLabel *l : box->findChildren<QLabel *>())
            question += l->text();
        ZelkModal::clickIn(box, answer);
    });
    button(dialog->bottom(), via)->click();
    QVERIFY(question.contains(QStringLiteral("正在为您更改云U盘缓存目录，此时关闭会导致更改失败，建议稍等片刻。")));
    QCOMPARE(dialog->isVisible(), !closes);
    if (closes) {
        // The result follows the button that was clicked, not the answer: a forced close through
        // 确定 is still Accepted.
        QCOMPARE(dialog->result(), int(via == QStringLiteral("确定") ? QDialog::Accepted : QDialog::Rejected));
        // By the time the click returns, the move has been stopped and undone: the target folder
        // is gone and all 400 files are back in the old one.
        QVERIFY(page->isMoveFinished());
        QVERIFY(!QFileInfo::exists(m_env->path(QStringLiteral("target/Torvan云U盘"))));
        QCOMPARE(QDir(m_env->path(QStringLiteral("cache/Torvan云U盘"))).entryList(QDir::Files).size(), 400);
    } else {
        QVERIFY(!page->isMoveFinished());
        // The move is still running after a no, so it is cancelled before the dialog is destroyed.
        page->slotOnBtnCancelChangeClicked();
    }
}

void TestOptionsDialog::escapeDuringAMoveAsks()
{
    // Escape and the window's own close ask once each, so the count goes from 1 to 2. The inner
    // block ends the first answerer before the second one is created, which keeps their counts
    // apart.
    auto dialog = dialogWithAMove();
    {
        ZelkModalAnswerer answerer(QStringLiteral("等等再说"));
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QCOMPARE(answerer.shown().size(), 1);
        QVERIFY(dialog->isVisible());
        dialog->close(); // the window's own close asks as well
        QCOMPARE(answerer.shown().size(), 2);
        QVERIFY(dialog->isVisible());
    }
    // The move has ended when this returns, with no wait needed before the next Escape.
    dialog->body()->cloudDiskPage()->slotOnBtnCancelChangeClicked();
    // Without a move, Escape closes at once.
    ZelkModalAnswerer none(QStringLiteral("等等再说"));
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(none.shown().isEmpty());
    QVERIFY(!dialog->isVisible());
}

void TestOptionsDialog::titleUsesTheSkinWithForwardSlashes()
{
    VekSkinInfo *skin = VekSkins::instance()->currentSkin();
    // The skin object is shared through the instance, so its path is put back at the end for
    // whatever uses it afterwards.
    const QString saved = skin->strSkinFile;
    // In a style sheet a backslash starts an escape, so the path must arrive with forward slashes:
    // D:\皮肤\蓝色 becomes D:/皮肤/蓝色. The second path has none and has to come through unchanged.
    skin->strSkinFile = QStringLiteral("D:\\皮肤\\蓝色\\皮肤背景.png");
    VekOptionsSettingDialog dialog;
    dialog.show();
    QCOMPARE(dialog.titleFrame()->styleSheet(),
             QStringLiteral("background:url(D:/皮肤/蓝色/皮肤背景.png)no-repeat center top notransparent;"));
    dialog.hide();
    skin->strSkinFile = QStringLiteral("/skins/red/bg.png");
    dialog.show(); // read again at every show
    QCOMPARE(dialog.titleFrame()->styleSheet(),
             QStringLiteral("background:url(/skins/red/bg.png)no-repeat center top notransparent;"));
    skin->strSkinFile = saved;
}

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
ZELK_TEST_GUI_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
