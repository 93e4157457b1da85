#include "App/Settings/Feedback/QmTextEdit.h"
#include "App/Settings/Feedback/TvComitSuggtionThread.h"
#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/WebService/ZelkFeedbackSettings.h"
#include "Base/ZelkConstants.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "ZelkModalAnswerer.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

// Status text after a successful upload. Tests compare with it to tell success from an upload
// still running, since both use the busy view.
const QString Thanks = QStringLiteral("谢谢您的反馈!");
// Searched for within the text of the message box that refuses a picture that is too large.
const QString SizeBox = QStringLiteral("抱歉,选择的图片不能超过2M,请重新选择！");

// A PNG padded with zeros to exactly size bytes: it still decodes.
QByteArray pngOfSize(qint64 size)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The size asked for must not be below that of the encoded image: a negative count adds no
    // padding and the result would be longer than wanted. The smallest size used here is 800.
    bytes.append(QByteArray(int(size - bytes.size()), '\0'));
    return bytes;
}

// Truncates first, so a file such as chosen.png can be written anew for each row. A short write
// gives false.
bool put(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Gives null for an unknown name, and callers use the result directly, so the names passed here
// must match the object names set in the dialog.
template <class T> T *child(VekFeedBackFrame &dialog, const char *name)
{
    return dialog.findChild<T *>(QString::fromLatin1(name));
}

// Uses isHidden, which reports a widget's own flag, and not isVisible, which is false as long as
// the dialog is not on screen. Several tests check the form on a dialog that was never shown or
// was just closed.
bool formShown(VekFeedBackFrame &d)
{
    return !child<QPushButton>(d, "submit")->isHidden() && !d.descriptionEdit()->isHidden()
        && !d.kindBox()->isHidden() && child<QLabel>(d, "statusText")->isHidden()
        && child<QLabel>(d, "busyPicture")->isHidden();
}

// Holds while the upload runs and also afterwards with the thanks; only the status text tells the
// two apart.
bool busyShown(VekFeedBackFrame &d)
{
    return child<QPushButton>(d, "submit")->isHidden() && d.descriptionEdit()->isHidden()
        && !child<QLabel>(d, "statusText")->isHidden() && !child<QLabel>(d, "busyPicture")->isHidden()
        && !child<QPushButton>(d, "closeButton")->isHidden();
}

QString statusText(VekFeedBackFrame &d)
{
    return child<QLabel>(d, "statusText")->text();
}

bool failureShown(VekFeedBackFrame &d)
{
    return !child<QLabel>(d, "failureText")->isHidden();
}

// The kind goes first, because choosing it refills the sub-category box and would discard a choice
// made there earlier.
void fill(VekFeedBackFrame &d, const QString &kind, const QString &sub, const QString &text)
{
    d.kindBox()->setCurrentText(kind);
    d.subCategoryBox()->setCurrentText(sub);
    d.descriptionEdit()->setPlainText(text);
}

} // namespace

class TestFeedbackDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void categoryIds_data();
    void categoryIds();
    void blankTexts_data();
    void blankTexts();
    void kindFillsTheSubCategories();
    void refusedInput_data();
    void refusedInput();
    void pictures_data();
    void pictures();
    void submitSendsTheFormAndThanks_data();
    void submitSendsTheFormAndThanks();
    void failureGivesTheFormBack_data();
    void failureGivesTheFormBack();
    void pictureChangedAfterChoosing_data();
    void pictureChangedAfterChoosing();
    void hidingDuringTheUploadGivesAnEmptyForm();
    void withoutUserNothingIsSent();
    void editMenuFollowsTheText();
    void closeCrossStandsClearOfTheCorner();

private:
    QList<QJsonObject> applyRequests();
    int applyCount();

    // Declared before m_services and so destroyed after it: the environment whose paths hold the
    // service's data and log outlives the service object.
    ZelkTestEnvironment m_env;
    ZelkTestWebServices m_services;
    QString m_log;
    // Size of the log when the current test began; logEntries reads from this offset.
    qint64 m_logStart = 0;
    // Number of posts the service had counted when the current test began.
    int m_applyBefore = 0;
};

void TestFeedbackDialog::initTestCase()
{
    m_env.useSourceResources();
    const QString world = m_env.path("world");
    QVERIFY(QDir().mkpath(world));
    QVERIFY(put(world + "/world.json",
                QJsonDocument(QJsonObject{{"formState", ZelkFeedbackSettings::FormStateDefault}}).toJson()));
    m_log = m_env.path("requests.log");
    QVERIFY(m_services.start({"--data", world, "--log", m_log}));
    QVERIFY(setConfigIniValue(ZelkSiteSettings::OnlineServiceSiteKey, m_services.onlineUrl(QString())));
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    QVERIFY(login);
    login->login();
    // The state is checked straight after login(), so the login has to be complete when the call
    // returns. Submitting needs it, as withoutUserNothingIsSent shows.
    QCOMPARE(login->loginState(), int(VekLoginIntf::Online));
}

void TestFeedbackDialog::init()
{
    m_services.control({{"cmd", "clear"}});
    m_logStart = QFileInfo(m_log).size();
    // applyCount subtracts this field, so it must be 0 while the new base is read. With an old
    // base of 3 and a service total of 5, the new base would otherwise become 2 instead of 5.
    m_applyBefore = 0;
    m_applyBefore = applyCount();
}

// Runs after a failed test as well, so the logout in withoutUserNothingIsSent does not leave the
// next test without a user.
void TestFeedbackDialog::cleanup()
{
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf()) {
        if (login->loginState() != VekLoginIntf::Online)
            login->login();
    }
}

// Returns the posts with their parts. A line can appear a little after the client has its answer,
// so callers poll for it.
QList<QJsonObject> TestFeedbackDialog::applyRequests()
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : ZelkTestWebServices::logEntries(m_log, m_logStart)) {
        if (o.value("target").toString() == "/Apply.cxml")
            out << o;
    }
    return out;
}

// Asks the service itself and so does not wait for a log line. A path with no requests yet is
// absent from the reply and counts as 0.
int TestFeedbackDialog::applyCount()
{
    // The stand-in counts from its start; this test's requests only.
    return m_services.control({{"cmd", "requests"}}).value("requests").toObject().value("/Apply.cxml").toInt()
        - m_applyBefore;
}

void TestFeedbackDialog::categoryIds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("id");
    QTest::newRow("first product line") << "产品投诉" << "产品线1" << "68";
    QTest::newRow("last product line") << "产品投诉" << "产品线8" << "75";
    QTest::newRow("product complaint, other") << "产品投诉" << "其他" << "76";
    QTest::newRow("sales, claim") << "销售投诉" << "涉及索赔" << "82";
    QTest::newRow("service, claim") << "服务投诉" << "涉及索赔" << "87";
    QTest::newRow("service, other") << "服务投诉" << "其他" << "88";
    QTest::newRow("suggestion, product line 1") << "产品建议" << "产品线1" << "91";
    QTest::newRow("suggestion, online platform") << "产品建议" << "在线服务平台" << "99";
    QTest::newRow("suggestion, workbench") << "产品建议" << "工作台客户端" << "100";
    QTest::newRow("service suggestion, other") << "服务建议" << "其他" << "104";
    QTest::newRow("sub of another kind") << "销售投诉" << "服务态度" << "65";
    QTest::newRow("placeholders") << "-请选择-" << "-请选择-" << "65";
    QTest::newRow("unknown") << "别的" << "东西" << "65";
}

void TestFeedbackDialog::categoryIds()
{
    QFETCH(QString, kind);
    QFETCH(QString, sub);
    QFETCH(QString, id);
    QCOMPARE(VekFeedBackFrame::categoryId(kind, sub), id);
    // The boxes offer exactly the pairs of the table.
    VekFeedBackFrame dialog;
    dialog.kindBox()->setCurrentText(kind);
    const bool offered = dialog.kindBox()->currentText() == kind && dialog.subCategoryBox()->findText(sub) >= 0;
    // A pair that yields "65" must not be selectable, for example a sub-category under the wrong
    // kind, where findText gives -1. The placeholders are the exception: they yield "65" and are
    // what the boxes show at first.
    QCOMPARE(offered, id != "65" || kind == "-请选择-");
}

void TestFeedbackDialog::blankTexts_data()
{
    QTest::addColumn<QString>("text");
    // Only ASCII white space is blank. The ideographic and no-break spaces count as text, although
    // QString::trimmed would strip them, so trimmed cannot simply take the place of isBlank.
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ASCII white space") << " \t\n\v\f\r  " << true;
    QTest::newRow("one Chinese character") << "好" << false;
    QTest::newRow("ideographic space") << QString(QChar(0x3000)) << false;
    QTest::newRow("no-break space") << QString(QChar(0xA0)) << false;
    QTest::newRow("word among blanks") << "  ok \n" << false;
}

void TestFeedbackDialog::blankTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(VekFeedBackFrame::isBlank(text), blank);
}

void TestFeedbackDialog::kindFillsTheSubCategories()
{
    VekFeedBackFrame dialog;
    // Five kinds and the placeholder.
    QCOMPARE(dialog.kindBox()->count(), 6);
    QCOMPARE(dialog.kindBox()->currentText(), QString("-请选择-"));
    QCOMPARE(dialog.subCategoryBox()->count(), 1);
    dialog.kindBox()->setCurrentText("销售投诉");
    // With a real kind, the first sub-category is selected at once and no placeholder is offered.
    QCOMPARE(dialog.subCategoryBox()->currentText(), QString("销售人员态度"));
    QCOMPARE(dialog.subCategoryBox()->count(), 7);
    dialog.kindBox()->setCurrentText("产品建议");
    // The list is replaced, not extended: appending to the 7 entries before would give 18.
    QCOMPARE(dialog.subCategoryBox()->count(), 11);
    dialog.kindBox()->setCurrentIndex(0);
    QCOMPARE(dialog.subCategoryBox()->count(), 1);
    QCOMPARE(dialog.subCategoryBox()->currentText(), QString("-请选择-"));
}

void TestFeedbackDialog::refusedInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("no kind") << "-请选择-" << "界面卡顿";
    QTest::newRow("blank description") << "服务投诉" << " \n\t ";
}

void TestFeedbackDialog::refusedInput()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    VekFeedBackFrame dialog;
    dialog.kindBox()->setCurrentText(kind);
    dialog.descriptionEdit()->setPlainText(text);
    // Calls the slot directly, since the dialog is never shown in this test.
    dialog.slotComitSuggtionClicked();
    QVERIFY(formShown(dialog));
    QVERIFY(!child<QLabel>(dialog, "inputError")->isHidden());
    // Gives an upload started by mistake time to reach the service before the count is read.
    QTest::qWait(100);
    QCOMPARE(applyCount(), 0);
}

void TestFeedbackDialog::pictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    // The limit is inclusive: 2 x 1024 x 1024 = 2097152 bytes pass, 2097153 do not.
    QTest::newRow("exactly 2 MiB") << pngOfSize(2097152) << true;
    QTest::newRow("one byte more") << pngOfSize(2097153) << false;
    // The size alone decides: no file within it gets the size box.
    QTest::newRow("text named .png") << QByteArray("not a picture at all\n") << true;
    QTest::newRow("2 MiB that decode as nothing") << QByteArray(2097152, 'x') << true;
}

void TestFeedbackDialog::pictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    const QString path = m_env.path("chosen.png");
    QVERIFY(put(path, bytes));
    VekFeedBackFrame dialog;
    auto *remove = child<QWidget>(dialog, "removePicture");
    // Created before the picture is chosen, because the size box is modal and opens inside
    // choosePicture. It also records the boxes shown.
    ZelkModalAnswerer answerer;
    dialog.choosePicture(path);
    QCOMPARE(dialog.attachmentPath(), accepted ? path : QString());
    QCOMPARE(!remove->isHidden(), accepted);
    QCOMPARE(answerer.shown().size(), accepted ? 0 : 1);
    if (!accepted)
        QVERIFY(answerer.shown().first().contains(SizeBox));

    // Removing gives the default picture back and attaches nothing.
    dialog.slotDelSelImageClicked();
    QVERIFY(dialog.attachmentPath().isEmpty());
    QVERIFY(remove->isHidden());
}

void TestFeedbackDialog::submitSendsTheFormAndThanks_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain name") << "shot.png";
    // An ordinary character of a local file name: the picture still goes.
    QTest::newRow("backslash in the name") << "shot\\2.png";
}

void TestFeedbackDialog::submitSendsTheFormAndThanks()
{
    QFETCH(QString, fileName);
    const QByteArray bytes = pngOfSize(4000);
    const QString path = m_env.path(fileName);
    QVERIFY(put(path, bytes));
    VekFeedBackFrame dialog;
    dialog.show();
    fill(dialog, "服务投诉", "涉及索赔", "客服没有回电话");
    dialog.choosePicture(path);
    QCOMPARE(dialog.attachmentPath(), path);

    child<QPushButton>(dialog, "submit")->click();
    // Checked without waiting: the view has to change within the click, before the worker reports
    // anything.
    QVERIFY(busyShown(dialog));
    QCOMPARE(statusText(dialog), QString("正在提交..."));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog), Thanks, ZelkTestHangMs);
    QVERIFY(busyShown(dialog));
    QVERIFY(!failureShown(dialog));

    // The service writes its log line after the answer has left.
    QTRY_COMPARE_WITH_TIMEOUT(applyRequests().size(), 1, ZelkTestHangMs);
    const QList<QJsonObject> posts = applyRequests();
    QCOMPARE(posts.first().value("status").toInt(), 302);
    // Keyed by name, so the order of the parts plays no role in this test.
    QMap<QString, QJsonObject> parts;
    for (const QJsonValue &p : posts.first().value("parts").toArray())
        parts.insert(p.toObject().value("name").toString(), p.toObject());
    // Id of the user logged in by initTestCase; the dialog takes it from the login and not from an
    // input field.
    QCOMPARE(parts.value("__UserID").value("text").toString(), QString("10001"));
    // The id that categoryIds lists for this kind and sub-category.
    QCOMPARE(parts.value("__SuggestClassID").value("text").toString(), QString("87"));
    QCOMPARE(parts.value("__SuggestContent").value("text").toString(), QString("客服没有回电话"));
    QVERIFY(parts.contains("__PicUrl"));
    QCOMPARE(parts.value("__PicUrl").value("filename").toString(), path);
    QCOMPARE(parts.value("__PicUrl").value("size").toInt(), bytes.size());
    QCOMPARE(parts.value("__PicUrl").value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));

    // The busy view's close button hides the dialog, which empties it.
    child<QPushButton>(dialog, "closeButton")->click();
    QVERIFY(dialog.isHidden());
    QVERIFY(formShown(dialog));
    QVERIFY(dialog.descriptionEdit()->toPlainText().isEmpty());
    // The status text is reset as well, so the next upload does not begin with the thanks of the
    // last one.
    QCOMPARE(statusText(dialog), QString("正在提交..."));
}

void TestFeedbackDialog::failureGivesTheFormBack_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::newRow("status 500") << QJsonObject{{"status", 500}};
    QTest::newRow("silent") << QJsonObject{{"silent", true}};
}

void TestFeedbackDialog::failureGivesTheFormBack()
{
    QFETCH(QJsonObject, fault);
    QJsonObject command{{"cmd", "fault"}, {"path", "/Apply.cxml"}};
    // Copies the row's keys into the command, so {"status", 500} makes the service answer 500 and
    // {"silent", true} makes it not answer.
    for (auto it = fault.begin(); it != fault.end(); ++it)
        command.insert(it.key(), it.value());
    QCOMPARE(m_services.control(command).value("ok").toBool(), true);
    const QString path = m_env.path("kept.png");
    QVERIFY(put(path, pngOfSize(1000)));

    VekFeedBackFrame dialog;
    dialog.show();
    fill(dialog, "产品建议", "工作台客户端", "希望支持拖拽");
    dialog.choosePicture(path);
    child<QPushButton>(dialog, "submit")->click();
    QVERIFY(busyShown(dialog));
    // In the silent row this lasts until the client gives up waiting.
    QTRY_VERIFY_WITH_TIMEOUT(failureShown(dialog), ZelkTestHangMs);
    QVERIFY(formShown(dialog));
    QVERIFY(child<QLabel>(dialog, "failureText")->text().contains("提交失败"));
    QCOMPARE(dialog.descriptionEdit()->toPlainText(), QString("希望支持拖拽"));
    QCOMPARE(dialog.subCategoryBox()->currentText(), QString("工作台客户端"));
    QCOMPARE(dialog.attachmentPath(), path);
    QVERIFY(!child<QWidget>(dialog, "removePicture")->isHidden());
    // One post only: the dialog does not try again by itself after a failure.
    QCOMPARE(applyCount(), 1);

    // Sending again works once the site answers.
    m_services.control({{"cmd", "clear"}});
    // Nothing is filled in again; the second upload uses the input that the failure left in place.
    child<QPushButton>(dialog, "submit")->click();
    QVERIFY(!failureShown(dialog));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog), Thanks, ZelkTestHangMs);
}

// A picture that changed between choosing and sending: grown past 2 MiB it
// gets the size box; gone or unreadable, the upload fails and nothing is
// sent without it (no thanks, no size box).
void TestFeedbackDialog::pictureChangedAfterChoosing_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("grown past 2 MiB") << "grow";
    QTest::newRow("removed") << "remove";
    QTest::newRow("no longer readable") << "mode000";
}

void TestFeedbackDialog::pictureChangedAfterChoosing()
{
    QFETCH(QString, change);
    if (change == "mode000" && ::geteuid() == 0)
        QSKIP("root reads a file of mode 000");
    const QString path = m_env.path("changes.png");
    // Exactly at the limit, so it is accepted when chosen, and the single byte appended in the
    // "grow" row takes it over.
    QVERIFY(put(path, pngOfSize(2097152)));
    VekFeedBackFrame dialog;
    dialog.show();
    fill(dialog, "销售投诉", "不给维护", "一直没有人处理");
    dialog.choosePicture(path);
    QCOMPARE(dialog.attachmentPath(), path);
    if (change == "grow") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write("x", 1), qint64(1));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    ZelkModalAnswerer answerer;
    dialog.slotComitSuggtionClicked();
    // Growth is noticed inside the slot, so it can be checked at once and the picture is dropped.
    // In the other rows the failure is waited for, and the chosen path stays so that the user can
    // try again.
    if (change == "grow") {
        QCOMPARE(answerer.shown().size(), 1);
        QVERIFY(answerer.shown().first().contains(SizeBox));
        QVERIFY(formShown(dialog));
        QVERIFY(dialog.attachmentPath().isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(failureShown(dialog), ZelkTestHangMs);
        QCOMPARE(answerer.shown().size(), 0);
        QVERIFY(formShown(dialog));
        QVERIFY(statusText(dialog) != Thanks);
        QCOMPARE(dialog.attachmentPath(), path);
    }
    QCOMPARE(dialog.descriptionEdit()->toPlainText(), QString("一直没有人处理"));
    // The count is read only once the worker has ended; before that, a post could still be on its
    // way.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.submitWorker()->isRunning(), ZelkTestHangMs);
    QCOMPARE(applyCount(), 0);
    // Makes the file writable again after the "mode000" row, since put could not open it
    // otherwise. After "remove" the call fails without effect, and its result is not looked at.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestFeedbackDialog::hidingDuringTheUploadGivesAnEmptyForm()
{
    // The delay of 1500 ms keeps the upload running while the dialog is hidden and shown again.
    QCOMPARE(m_services.control({{"cmd", "fault"}, {"path", "/Apply.cxml"}, {"delay", 1500}}).value("ok").toBool(),
             true);
    const QString path = m_env.path("during.png");
    QVERIFY(put(path, pngOfSize(800)));
    VekFeedBackFrame dialog;
    dialog.show();
    fill(dialog, "服务建议", "人员能力", "培训一下");
    dialog.choosePicture(path);
    child<QPushButton>(dialog, "submit")->click();
    QVERIFY(busyShown(dialog));
    QVERIFY(dialog.submitWorker()->isRunning());

    // Hiding empties the form at once, although the worker is still busy.
    dialog.hide();
    dialog.show();
    QVERIFY(formShown(dialog));
    QVERIFY(dialog.descriptionEdit()->toPlainText().isEmpty());
    QVERIFY(dialog.attachmentPath().isEmpty());
    QVERIFY(child<QWidget>(dialog, "removePicture")->isHidden());
    QVERIFY(!failureShown(dialog));
    // The choice of kind stays.
    QCOMPARE(dialog.kindBox()->currentText(), QString("服务建议"));

    // The upload still ends, and the next opening is empty again.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.submitWorker()->isRunning(), ZelkTestHangMs);
    // Hiding does not cancel the upload: the post has reached the service.
    QCOMPARE(applyCount(), 1);
    dialog.hide();
    dialog.show();
    QVERIFY(formShown(dialog));
}

void TestFeedbackDialog::withoutUserNothingIsSent()
{
    VekLoginLibrary::loginIntf()->logout();
    VekFeedBackFrame dialog;
    dialog.show();
    fill(dialog, "产品投诉", "其他", "登录之前");
    child<QPushButton>(dialog, "submit")->click();
    // Checked straight after the click: the missing user is noticed before a worker is started.
    QVERIFY(failureShown(dialog));
    QVERIFY(formShown(dialog));
    QCOMPARE(dialog.descriptionEdit()->toPlainText(), QString("登录之前"));
    QVERIFY(!dialog.submitWorker()->isRunning());
    QTest::qWait(200);
    QCOMPARE(applyCount(), 0);
}

void TestFeedbackDialog::editMenuFollowsTheText()
{
    QmTextEdit edit;
    auto enabled = [&edit] {
        // The menu is built anew for each call, because its actions are enabled according to the
        // editor's state at that moment. The scoped pointer deletes it afterwards.
        QScopedPointer<QMenu> menu(edit.createEditMenu());
        QStringList on;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator() && a->isEnabled())
                on << a->text();
        }
        return on;
    };
    // Pasting is offered even in an empty editor.
    QCOMPARE(enabled(), QStringList{"粘贴&P"});
    edit.setPlainText("意见");
    // Clearing and selecting everything need text; cutting and copying, checked next, also need a
    // selection.
    QCOMPARE(enabled(), (QStringList{"粘贴&P", "清空", "全选"}));
    edit.selectAll();
    QCOMPARE(enabled(), (QStringList{"剪切(&T)", "复制(&C)", "粘贴&P", "清空", "全选"}));
    // An edit through the cursor can be undone, whereas setPlainText resets the undo history. That
    // is why undo is missing from the lists above.
    edit.textCursor().insertText("改");
    QVERIFY(enabled().contains("撤销(&U)"));
}

void TestFeedbackDialog::closeCrossStandsClearOfTheCorner()
{
    VekFeedBackFrame dialog;
    dialog.show();
    // Geometry is read only once the window is exposed, when the layout has given the title bar
    // and the cross their final places.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *title = dialog.findChild<TvCustomDlgTitleWidget *>();
    QVERIFY(title);
    TvCustomButton *cross = title->closeButton();
    QVERIFY(cross->isVisible());
    // The cross as drawn: one state of its strip, inside the bar.
    const QRect at(cross->mapTo(&dialog, QPoint(0, 0)), cross->size());
    // Both rectangles are in the dialog's coordinates, so their edges can be compared directly.
    const QRect bar(title->mapTo(&dialog, QPoint(0, 0)), title->size());
    QVERIFY2(bar.contains(at), qPrintable(QStringLiteral("cross %1,%2 %3x%4")
                                              .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    // Drawing the whole two-state strip instead of one state would make the button about twice as
    // wide and break this bound.
    QVERIFY2(cross->stateCount() == 2 && at.width() < bar.height(), qPrintable(QString::number(at.width())));
    // As far from the bar's right edge as from its top and its bottom.
    const int above = at.top() - bar.top();
    // QRect::bottom() is the last row inside, so the difference is the free space in pixels. In a
    // bar of rows 0 to 29, a cross on rows 8 to 21 has 8 above and 8 below.
    const int below = bar.bottom() - at.bottom();
    const int right = bar.right() - at.right();
    const QString margins = QStringLiteral("above %1, below %2, right %3").arg(above).arg(below).arg(right);
    // One pixel of difference is allowed, because an odd remainder cannot be split evenly.
    QVERIFY2(qAbs(above - below) <= 1, qPrintable(margins));
    QVERIFY2(qAbs(right - above) <= 1 && right >= 4, qPrintable(margins));
}

ZELK_TEST_GUI_MAIN(TestFeedbackDialog)
#include "tst_feedbackdialog.moc"
