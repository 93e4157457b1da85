/*
 * Builds the update dialog afresh for each case and checks its fixed look, the margins of its body
 * text, the result code of each way out and the picture behind its title. Apart from the layout
 * test, each test takes its cases from the table its _data slot fills. The modal run is driven by
 * timers set before exec(), because exec() returns only when the dialog is done.
 */
#include "Base/ZelkConstants.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/PlatformRegistry.h"
#include "Update/ZelkUpdateInfoDialog.h"
#include "ZelkTestEnvironment.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

// Two line breaks make three paragraphs, the count the "three lines" row expects.
const QString Body = QStringLiteral("检测到您安装的Vek版本太旧，\r\n再不升级将会影响以后正常使用，\r\n建议您立即升级！");

// The dialog has no parent, so the caller owns it; the tests hold it in a QScopedPointer.
ZelkUpdateInfoDialog *newDialog()
{
    return new ZelkUpdateInfoDialog(QStringLiteral("Vek"), QStringLiteral("您的Vek版本太旧需要立即升级！"), Body);
}

QPushButton *updateButton(ZelkUpdateInfoDialog *dialog)
{
    // The button is recognised by its size alone, so a change of that size makes this return null,
    // which layout() reports as a failure.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->size() == QSize(257, 35))
            return button;
    }
    return nullptr;
}

} // namespace

class TestUpdateInfoDialog : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void paragraphMargins_data();
    void paragraphMargins();
    void exitPaths_data();
    void exitPaths();
    void titleBackground_data();
    void titleBackground();
};

void TestUpdateInfoDialog::layout()
{
    QScopedPointer<ZelkUpdateInfoDialog> dialog(newDialog());
    QCOMPARE(dialog->size(), QSize(445, 250));
    QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog->titleBar()->titleLabel()->text(), QStringLiteral("TorvanZelk更新"));
    QTextEdit *body = dialog->bodyTextEdit();
    QVERIFY(body->isReadOnly());
    QVERIFY(!body->isEnabled());
    QCOMPARE(body->size(), QSize(257, 97));
    QVERIFY(updateButton(dialog.data()));
    // The pictures are compiled in: the button and the information picture
    // are real images, not empty squares.
    QVERIFY(!QImage(QStringLiteral(":/Resource/Resource/Info.png")).isNull());
    QVERIFY(!QImage(QStringLiteral(":/Resource/Resource/btnUpdate.png")).isNull());

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    // grab() renders the widget itself, so nothing lying over the window on the screen gets into
    // the picture.
    const QImage shot = dialog->grab().toImage();
    // For a look at the dialog as a user sees it (CI keeps the picture).
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR"))
        shot.save(qEnvironmentVariable("ZELK_SHOT_DIR") + QStringLiteral("/update-info-dialog.png"));
    // For the 445 by 250 dialog these are the pixels (0, 125) and (444, 249), on the left edge and
    // in the bottom right corner. They match widget coordinates only at a device pixel ratio of 1.
    QCOMPARE(shot.pixelColor(0, dialog->height() / 2), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(dialog->width() - 1, dialog->height() - 1), QColor(Qt::black));
}

void TestUpdateInfoDialog::paragraphMargins_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blocks");
    QTest::newRow("three lines") << Body << 3;
    QTest::newRow("one line") << QStringLiteral("建议您立即升级！") << 1;
    // setText() guesses the format: the tags make this HTML, and its two p elements become two
    // blocks.
    QTest::newRow("rich text") << QStringLiteral("<p>一</p><p>二</p>") << 2;
}

void TestUpdateInfoDialog::paragraphMargins()
{
    QFETCH(QString, text);
    QFETCH(int, blocks);
    QScopedPointer<ZelkUpdateInfoDialog> dialog(newDialog());
    QTextEdit *body = dialog->bodyTextEdit();
    // Setting the text fires textChanged, through which the dialog formats the paragraphs; the
    // test doesn't call the slot for this first pass.
    body->setText(text);
    QCOMPARE(body->document()->blockCount(), blocks);
    for (QTextBlock block = body->document()->begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.blockFormat().topMargin(), 1.0);
        QCOMPARE(block.blockFormat().bottomMargin(), 7.0);
    }
    // A second pass over formatted paragraphs changes nothing, which is what
    // ends the recursion through textChanged.
    QSignalSpy changed(body, &QTextEdit::textChanged);
    // The revision grows with edits to the document, format changes included, so it would also
    // show a change that came without a signal. Both it and the spy are taken after the first
    // pass, so they see only the second.
    const int revision = body->document()->revision();
    dialog->slotUpdateInfo();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(body->document()->revision(), revision);
}

void TestUpdateInfoDialog::exitPaths_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::newRow("update button") << true << int(QDialog::Accepted);
    QTest::newRow("title close") << false << int(QDialog::Rejected);
}

void TestUpdateInfoDialog::exitPaths()
{
    QFETCH(bool, accept);
    QFETCH(int, result);
    QScopedPointer<ZelkUpdateInfoDialog> dialog(newDialog());
    ZelkUpdateInfoDialog *d = dialog.data();
    bool clicked = false;
    // The zero timer fires once exec() runs its event loop, when the dialog can be clicked.
    QTimer::singleShot(0, d, [d, accept, &clicked] {
        QPushButton *button = accept ? updateButton(d) : d->titleBar()->closeButton();
        if (button) {
            button->click();
            clicked = true;
        } else {
            // 99 means the button was not found and 98 below that time ran out. Neither equals
            // Accepted (1) or Rejected (0), so the comparison fails and its message tells which it
            // was.
            d->done(99);
        }
    });
    // A stuck dialog ends the test instead of hanging it.
    QTimer::singleShot(10000, d, [d] { d->done(98); });
    QCOMPARE(d->exec(), result);
    QVERIFY(clicked);
}

void TestUpdateInfoDialog::titleBackground_data()
{
    QTest::addColumn<bool>("skinFileExists");
    QTest::newRow("skin picture") << true;
    QTest::newRow("skin key names a missing file") << false;
}

void TestUpdateInfoDialog::titleBackground()
{
    QFETCH(bool, skinFileExists);
    // Declared before the dialog, the environment is destroyed after it.
    ZelkTestEnvironment env;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 90));
    // Both rows write the same skin values; only the presence of the file differs, so the fallback
    // is due to the missing file alone.
    if (skinFileExists)
        QVERIFY(picture.save(env.path("green.png")));
    // The skin values are written before the dialog is built, so they are there when it picks its
    // background.
    PlatformRegistry::setString(ZelkRegKeys::Skin, ZelkSkinValues::Path, env.path(""));
    PlatformRegistry::setString(ZelkRegKeys::Skin, ZelkSkinValues::Name, QStringLiteral("green.png"));
    QScopedPointer<ZelkUpdateInfoDialog> dialog(newDialog());
    const QString expected = skinFileExists ? env.path("") + QStringLiteral("/green.png")
                                            : QStringLiteral(":/Resource/Resource/skinbg.jpg");
    // Both paths are normalised because joining folder and name can double a slash: "a//green.png"
    // and "a/green.png" must count as equal.
    QCOMPARE(QDir::cleanPath(dialog->titleBar()->backgroundPath()), QDir::cleanPath(expected));
}

ZELK_TEST_GUI_MAIN(TestUpdateInfoDialog)
#include "tst_updateinfodialog.moc"
