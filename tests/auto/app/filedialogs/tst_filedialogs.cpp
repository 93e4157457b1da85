#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "App/Settings/SystemSettings/ZelkSystemSettingForm.h"
#include "Controls/ZelkFileDialog.h"
#include "Controls/ZelkLook.h"
#include "ZelkFileDialogCheck.h"
#include "ZelkTestEnvironment.h"

#include <QImage>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisibleTo(parent->window()))
            return button;
    }
    return nullptr;
}

// A window of the program with the button that opens its file dialog.
struct Caller
{
    std::unique_ptr<QWidget> window;
    std::function<void()> click;
};

enum Which { Feedback, CloudDisk, ReceiveFolder };

Caller caller(int which)
{
    Caller c;
    switch (which) {
    case Feedback: {
        auto *dialog = new VekFeedBackFrame;
        c.window.reset(dialog);
        c.click = [dialog] {
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("pictureBox")), Qt::LeftButton);
        };
        break;
    }
    case CloudDisk: {
        auto *page = new VekCloudDiskSettingWidget;
        c.window.reset(page);
        c.click = [page] { QTest::mouseClick(buttonWithText(page, QStringLiteral("更改")), Qt::LeftButton); };
        break;
    }
    case ReceiveFolder: {
        auto *form = new ZelkSystemSettingForm;
        c.window.reset(form);
        c.click = [form] {
            form->navPanel()->findChild<QPushButton *>(QStringLiteral("btnFileTransfer"))->click();
            QTest::mouseClick(buttonWithText(form->page(QStringLiteral("btnFileTransfer")), QStringLiteral("更改目录")),
                              Qt::LeftButton);
        };
        break;
    }
    }
    c.window->show();
    return c;
}

} // namespace

// Every file dialog of the program is Qt's own in Chinese, opens where the
// user works (the documents folder, the folder picked the last time, or
// the folder the setting holds) and not in the program's working folder.
class TestFileDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensWhereTheUserWorks_data();
    void opensWhereTheUserWorks();

private:
    ZelkTestEnvironment m_env;
    QString m_documents;
};

void TestFileDialogs::initTestCase()
{
    m_env.useSourceResources();
    // What the program's start does for its windows and dialogs.
    ZelkLook::applyToApplication();
    m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(m_documents));
    QVERIFY(QDir::cleanPath(m_documents) != QDir::cleanPath(QDir::currentPath()));
}

void TestFileDialogs::opensWhereTheUserWorks_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("title");
    // The first dialog's folder: empty for the documents folder.
    QTest::addColumn<QString>("first");
    // Whether the next dialog opens where the user picked.
    QTest::addColumn<bool>("remembers");
    QTest::newRow("feedback picture") << int(Feedback) << "打开" << QString() << true;
    // Where the cloud disk's cache is now (no cache yet: the home folder).
    QTest::newRow("cloud-disk folder") << int(CloudDisk) << "选择目录" << QDir::homePath() << false;
    QTest::newRow("received files' folder") << int(ReceiveFolder) << "选择目录" << QString() << true;
}

void TestFileDialogs::opensWhereTheUserWorks()
{
    QFETCH(int, which);
    QFETCH(QString, title);
    QFETCH(QString, first);
    QFETCH(bool, remembers);
    Caller c = caller(which);
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    const ZelkShownFileDialog shown = ZelkFileDialogCheck::openAndClose(c.click);
    const QString problem = ZelkFileDialogCheck::problem(shown, title, first.isEmpty() ? m_documents : first);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (!remembers)
        return;

    // The user picks in another folder: the next dialog opens there.
    const QString picked = m_env.path(QStringLiteral("picked-%1").arg(which));
    QVERIFY(QDir().mkpath(picked));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(picked + QStringLiteral("/picture.png")));
    const bool folders = which == ReceiveFolder;
    const ZelkShownFileDialog picking =
        ZelkFileDialogCheck::openAndClose(c.click, picked, folders ? QString() : QStringLiteral("picture.png"));
    QVERIFY(picking.shown);
    const ZelkShownFileDialog again = ZelkFileDialogCheck::openAndClose(c.click);
    const QString problemAgain = ZelkFileDialogCheck::problem(again, title, picked);
    QVERIFY2(problemAgain.isEmpty(), qPrintable(problemAgain));
}

ZELK_TEST_GUI_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
