/*
 * Shows a frameless window with the installed and the offered version and lets the user start the
 * updater or put it off. The constructor registers the resources, builds the widgets and then
 * styles and connects them; setVersionInfo fills in the texts afterwards. The dialog's result runs
 * against habit: it is Rejected only when the updater was started, which m_updaterStarted also
 * records, and Accepted for later, close, Escape or a failed start.
 */
#include "App/Update/ZelkUpdateDialog.h"

#include "Platform/PlatformPaths.h"
#include "Controls/TvCustomDlgTitle.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Common/system/ZelkVersionUtils.h"
#include "App/Update/ZelkCheckVersionThread.h"
#include "App/Shared/ZelkBusyWait.h"
#include "App/Update/ZelkUpdaterLauncher.h"

#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>

namespace {

const char *const CaptionStyle = "color: #666666;";
const char *const VersionStyle = "QLabel {color: #3091f2;}";
const char *const FeaturesStyle =
    "QTextEdit{color: #3091f2; background: transparent;}"
    "QScrollBar::vertical {border:0px; width: 8px; margin: 0px; background: transparent;}"
    "QScrollBar::handle:vertical {background: #BEBEBE; border-radius: 3px; min-height: 20px;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {height: 0px;}";
const char *const UpgradeStyle =
    "QPushButton {border-radius:3px;color:#ffffff;background: rgb(48,145,242);}"
    "QPushButton:hover {background: rgb(31,136,242);}";
const char *const LaterStyle =
    "QPushButton {border-style: solid; border-width: 1px 1px 1px 1px;border-color:rgb(220,220,220);"
    "border-radius:3px;color:#3091f2;background: rgb(255,255,255);}"
    "QPushButton:hover {background: rgb(220,220,220);}";

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

// Outside any namespace: the resource's init function is a global one.
static void initUpdateDialogResources()
{
    // The initialiser of a local static runs once, however many dialogs are created. Resources
    // linked in from a static library are not found unless they are registered this way.
    static const bool done = [] {
        Q_INIT_RESOURCE(ZelkUpdateDialog);
        return true;
    }();
    Q_UNUSED(done);
}

ZelkUpdateDialog::ZelkUpdateDialog(QWidget *parent) : QDialog(parent)
{
    // Comes first because initUi gives the title bar a picture from a resource path.
    initUpdateDialogResources();
    buildForm();
    initUi();
}

ZelkUpdateDialog::~ZelkUpdateDialog() = default;

void ZelkUpdateDialog::buildForm()
{
    setWindowTitle(tr("Form"));
    m_animation = makeLabel(this, "label_gif", tr("动画"), QRect(16, 48, 220, 160));
    m_newVersionCaption = makeLabel(this, "label_new", tr("发现新版本:"), QRect(250, 52, 90, 24));
    m_newVersion = makeLabel(this, "label_newVersion", QStringLiteral("1.0.0.0"), QRect(340, 52, 120, 24));
    m_currentVersionCaption = makeLabel(this, "label_current", tr("当前版本:"), QRect(250, 82, 90, 24));
    m_currentVersion = makeLabel(this, "label_currentVersion", QStringLiteral("1.0.0.0"), QRect(340, 82, 120, 24));
    m_featuresCaption = makeLabel(this, "label_features", tr("新版本特性:"), QRect(250, 112, 120, 24));
    m_features = new QTextEdit(this);
    m_features->setObjectName(QStringLiteral("textEdit_features"));
    m_features->setGeometry(250, 138, 210, 120);
    m_upgradeButton = new QPushButton(tr("立即升级"), this);
    m_upgradeButton->setObjectName(QStringLiteral("pushButton_update"));
    m_upgradeButton->setGeometry(250, 280, 100, 30);
    m_laterButton = new QPushButton(tr("暂不升级"), this);
    m_laterButton->setObjectName(QStringLiteral("pushButton_later"));
    m_laterButton->setGeometry(360, 280, 100, 30);
}

void ZelkUpdateDialog::initUi()
{
    setFixedSize(475, 327);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint
                   | Qt::BypassWindowManagerHint);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(10);
    setFont(font);
    setObjectName(QStringLiteral("pid"));
    // The "#pid" selector limits the white background to the dialog itself; without it the child
    // widgets would inherit the rule. It works only with the object name set just above.
    setStyleSheet(QStringLiteral("#pid {background-color:white}"));

    m_title = new TvCustomDlgTitle(this);
    m_title->setGeometry(0, 0, width(), 30);
    m_title->setTitleText(QStringLiteral("  TorvanZelk更新"));
    // The shipped close picture holds one state.
    m_title->setSkin(QString(), QStringLiteral(":/Resource/Resource/close.png"), 1);
    connect(m_title, &TvCustomDlgTitle::signalClickClose, this, &ZelkUpdateDialog::slotUpdateNO);

    for (QLabel *caption : {m_newVersionCaption, m_featuresCaption, m_currentVersionCaption})
        caption->setStyleSheet(QString::fromLatin1(CaptionStyle));
    for (QLabel *version : {m_newVersion, m_currentVersion})
        version->setStyleSheet(QString::fromLatin1(VersionStyle));
    m_features->setStyleSheet(QString::fromLatin1(FeaturesStyle));
    m_features->setReadOnly(true);
    m_features->setEnabled(false);
    m_features->setFrameShape(QFrame::NoFrame);
    m_features->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_upgradeButton->setStyleSheet(QString::fromLatin1(UpgradeStyle));
    m_laterButton->setStyleSheet(QString::fromLatin1(LaterStyle));

    // Read from disk beside the application, not from the resources. The dialog is the movie's
    // parent because setMovie does not take ownership.
    m_movie = new QMovie(PlatformPaths::applicationDir() + QStringLiteral("/Skin/Common/checking.gif"), QByteArray(),
                         this);
    m_animation->setMovie(m_movie);
    m_movie->start();

    raise();
    // A window that bypasses the window manager gets no keyboard input on X11 unless it is
    // activated explicitly.
    activateWindow();

    connect(m_upgradeButton, &QPushButton::clicked, this, &ZelkUpdateDialog::slotUpdate);
    connect(m_laterButton, &QPushButton::clicked, this, &ZelkUpdateDialog::slotUpdateNO);
}

void ZelkUpdateDialog::setVersionInfo(const ZelkNewVersionInfo &info)
{
    m_info = info;
    // A main program without a version keeps the form's text.
    const QString current = fileVersionString(ZelkVersionCheck::installedMainProgram());
    if (!current.isEmpty())
        m_currentVersion->setText(current);
    m_newVersion->setText(info.fileVersion);
    // setText guesses the format, so a description that contains HTML tags is shown as rich text.
    m_features->setText(info.fileDescription);
}

// Starts the updater with argument on a worker and returns once its result is there, which is why
// the lambda may hold argument by reference. A failure has already been shown to the user in a box
// over boxParent when false comes back, so callers need not report it again.
bool ZelkUpdateDialog::openUpdateApp(QWidget *boxParent, const QString &argument)
{
    // The hand-over waits on a running updater: off the GUI thread.
    const ZelkUpdaterLauncher::Result result = runWithBusyIndication<ZelkUpdaterLauncher::Result>(
        [&argument] { return ZelkUpdaterLauncher::start(argument); });
    if (result == ZelkUpdaterLauncher::Started)
        return true;
    qWarning() << "the updater was not started:" << result;
    showInformationBox(boxParent, QStringLiteral("TorvanZelk更新"), ZelkUpdaterLauncher::message(result),
                       TvMessageBox::OkOnly);
    return false;
}

void ZelkUpdateDialog::slotUpdate()
{
    if (openUpdateApp(this)) {
        // Set before done, so that code reacting to the dialog's end already finds it true.
        m_updaterStarted = true;
        // done is called directly because reject is overridden below and would end with Accepted.
        done(QDialog::Rejected);
    } else {
        // After a failed start the dialog closes with the same result as the later button.
        accept();
    }
}

// QDialog calls this for Escape and for a close of the window; both are treated as a click on the
// later button.
void ZelkUpdateDialog::reject()
{
    slotUpdateNO();
}

void ZelkUpdateDialog::slotUpdateNO()
{
    accept();
}

void ZelkUpdateDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(QStringLiteral("#cccccc")), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the given width and height: at 475 by 327 the
    // rectangle is 474 by 326, so the right and bottom lines fall on the last visible column and
    // row.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
