/*
 * Drives a ZelkSkinDialog directly and through window messages that come from a helper process.
 * The probe subclass opens the protected title and content widgets to the tests and counts the
 * calls of the skin hook. For a message test, send() starts the helper with the handle of the
 * dialog's message window and keeps this thread's event loop turning, so that the dialog can
 * answer. The helper prints the answer, and the test compares that line together with the state of
 * the dialog. The environment variable ZELK_SKIN_SENDER has to name the helper program beforehand.
 */
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "CommonFunc/ZelkCustomButton.h"
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"
#include "CommonFunc/ZelkSkinDialog.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A subclass in this binary, as another deliverable would derive one.
class SkinDialogProbe : public ZelkSkinDialog
{
public:
    SkinDialogProbe()
        : ZelkSkinDialog(QStringLiteral("皮肤对话框"), QString(), QString(), 1, 420, 300)
    {
    }
    // Compared as an exact number after each message, so a missing call and a doubled one both
    // fail.
    int skinHooks = 0;
    ZelkCustomDlgTitleWidget *title() const { return m_pTitleWidget; }
    QWidget *content() const { return m_pContentWidget; }

protected:
    void doOnMsgChangeSkin() override { ++skinHooks; }
};

} // namespace

class TestSkinDialog : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void messagesFromAnotherProcess_data();
    void messagesFromAnotherProcess();
    void skinHookOncePerMessage();
    void closeKeepsTheObject();

private:
    // Runs the sender as a separate process while this thread keeps serving
    // the dialog's window; returns its output line.
    QString send(PlatformWindowHandle window, const QString &kind, const QString &argument);
};

QString TestSkinDialog::send(PlatformWindowHandle window, const QString &kind, const QString &argument)
{
    QProcess sender;
    // The sender reads its target as hexadecimal first, so the handle is written in base 16
    // without a prefix: 255 goes over as "ff".
    sender.start(qEnvironmentVariable("ZELK_SKIN_SENDER"), {QString::number(window, 16), kind, argument});
    if (!sender.waitForStarted(ZelkTestHangMs))
        return QStringLiteral("not started");
    QDeadlineTimer deadline(ZelkTestHangMs);
    // waitForFinished() would block this thread, the dialog could not process the message, and the
    // sender would run into its own 5000 ms limit. Short qWait() turns keep events flowing
    // instead.
    while (sender.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // After an expired deadline this is whatever was printed so far, usually nothing, so the
    // comparison in the caller fails.
    return QString::fromUtf8(sender.readAllStandardOutput()).trimmed();
}

void TestSkinDialog::construction()
{
    SkinDialogProbe dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("skinDialog"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.size(), QSize(420, 300));
    QCOMPARE(dialog.title()->height(), 26);
    QCOMPARE(dialog.content()->styleSheet(), QStringLiteral("background-color:#FFFFFF"));
    dialog.setContentBgColor(QStringLiteral("#eeeeee"));
    QCOMPARE(dialog.content()->styleSheet(), QStringLiteral("background-color:#eeeeee"));
    dialog.setTitleHeight(32);
    QCOMPARE(dialog.title()->height(), 32);
    // The rule selects by object name, so the border belongs to the dialog and is not inherited by
    // its children. It depends on the name checked at the top.
    QCOMPARE(dialog.styleSheet(), QStringLiteral("#skinDialog{border: 1px solid #cccccc; border-radius:0px}"));

    QCOMPARE(ZelkSkinDialog::s_borderLineColor, QColor(QStringLiteral("#1f2375")));
    ZelkSkinDialog::setBoderLineColor(Qt::red);
    QCOMPARE(ZelkSkinDialog::s_borderLineColor, QColor(Qt::red));
    // The colour is static and shared by every dialog in the process, so the starting value is put
    // back for the tests that follow.
    ZelkSkinDialog::setBoderLineColor(QColor(QStringLiteral("#1f2375")));
    QVERIFY(dialog.messageWindow() && dialog.messageWindow()->isValid());
}

void TestSkinDialog::messagesFromAnotherProcess_data()
{
    // %1 is a folder holding the skin images; the title takes existing files only.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("skin");
    QTest::newRow("skin path") << "copydata" << "SkinChanged:%1/蓝色/皮肤背景.png" << "%1/蓝色/皮肤背景.png";
    QTest::newRow("colon in the path") << "copydata" << "SkinChanged:%1/a:b.png" << "%1/a:b.png";
    QTest::newRow("keyword without colon") << "copydata" << "SkinChanged" << "";
    QTest::newRow("missing file") << "copydata" << "SkinChanged:%1/none.png" << "";
    QTest::newRow("no keyword") << "copydata" << "Other:%1/a.png" << "";
    QTest::newRow("empty payload") << "rawcopydata" << "" << "";
    // Here \\0 is two characters, a backslash and a zero. The test function turns them into one
    // real zero byte, and what follows it must not become part of the path.
    QTest::newRow("text ends at zero byte") << "rawcopydata" << "SkinChanged:%1/a.png\\0/b.png" << "%1/a.png";
}

void TestSkinDialog::messagesFromAnotherProcess()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(QString, skin);
    QTemporaryDir dir;
    for (const QString name : {QStringLiteral("蓝色/皮肤背景.png"), QStringLiteral("a:b.png"), QStringLiteral("a.png")}) {
        // QImage::save() does not create folders, so the subfolder of the first name has to exist
        // before the image is written.
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QImage image(200, 26, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(dir.filePath(name), "PNG"));
    }
    argument.replace(QLatin1String("%1"), dir.path());
    skin.replace(QLatin1String("%1"), dir.path());
    // A command-line argument cannot hold a zero byte, so the raw payload travels as hex digits.
    // The folder must be filled in before this step, because %1 is no longer recognisable
    // afterwards.
    if (kind == QLatin1String("rawcopydata"))
        argument = QString::fromLatin1(argument.toUtf8().replace(QByteArray("\\0"), QByteArray(1, '\0')).toHex());
    SkinDialogProbe dialog;
    dialog.show();
    // Handled in every case, whether it changed anything or not.
    QCOMPARE(send(dialog.messageWindow()->handle(), kind, argument), QStringLiteral("answer 1"));
    QCOMPARE(dialog.title()->skinFile(), skin);
    QCOMPARE(dialog.title()->styleSheet().contains(QLatin1String("border-image")), !skin.isEmpty());
    // A skin path sent as copy data changes the title without running the hook, which answers to
    // message 3025.
    QCOMPARE(dialog.skinHooks, 0);
}

void TestSkinDialog::skinHookOncePerMessage()
{
    SkinDialogProbe dialog;
    const PlatformWindowHandle window = dialog.messageWindow()->handle();
    QCOMPARE(send(window, QStringLiteral("message"), QStringLiteral("3025")), QStringLiteral("answer 1"));
    QCOMPARE(dialog.skinHooks, 1);
    QCOMPARE(send(window, QStringLiteral("message"), QStringLiteral("3025")), QStringLiteral("answer 1"));
    QCOMPARE(dialog.skinHooks, 2);
    // Anything else is not handled.
    QCOMPARE(send(window, QStringLiteral("message"), QStringLiteral("3026")), QStringLiteral("answer 0"));
    QCOMPARE(dialog.skinHooks, 2);
}

void TestSkinDialog::closeKeepsTheObject()
{
    SkinDialogProbe dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // This attribute tells whether the native window exists. It is set here and cleared after the
    // click, which shows that closing destroys the native window while the dialog object stays
    // alive.
    QVERIFY(dialog.testAttribute(Qt::WA_WState_Created));
    auto *close = dialog.title()->findChild<ZelkCustomButton *>();
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!dialog.testAttribute(Qt::WA_WState_Created));
    QVERIFY(!dialog.isVisible());
    // Still there: shown again, and still reachable from other processes.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTemporaryDir dir;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(dir.filePath(QStringLiteral("c.png")), "PNG"));
    QCOMPARE(send(dialog.messageWindow()->handle(), QStringLiteral("copydata"),
                  QStringLiteral("SkinChanged:") + dir.filePath(QStringLiteral("c.png"))),
             QStringLiteral("answer 1"));
    QCOMPARE(dialog.title()->skinFile(), dir.filePath(QStringLiteral("c.png")));
}

ZELK_TEST_GUI_MAIN(TestSkinDialog)
#include "tst_skindialog.moc"
