/*
 * Tracks whether a user is online or offline and drives what depends on it: the avatar, bus
 * messages, a pending feedback dialog and a periodic status check. The constructor first takes
 * over a session that already exists, then connects to the login object; later changes arrive in
 * signIn and slotLoginOffline. Both compare m_state with m_previousState, so a repeated sign-in is
 * not broadcast twice. Avatars are downloaded into a cache file named after the employee id, and
 * forced skins on a thread that can outlive the band.
 */
#include "App/MainWindow/VekSysTitleWidget.h"
#include "App/Shared/ZelkExitCodes.h"

#include "App/Service/ZelkChkInitJDKAutoThread.h"
#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/Settings/Skins/VekSkinDownUnzipThread.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkinManager.h"
#include "App/Settings/Skins/VekSkins.h"
#include "App/MainWindow/TvDeskWindow.h"
#include "App/UserCard/VekAvatarImage.h"
#include "App/Channels/VekChannelLauncher.h"
#include "App/Channels/VekChannelManager.h"
#include "App/MainMenu/VekMenu.h"
#include "App/Settings/Skins/VekSkinBackground.h"
#include "App/UserCard/VekUserIconLabel.h"
#include "App/About/ZelkVersionWidget.h"
#include "Base/TvMD5.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvSkinPaths.h"
#include "Controls/ZelkClickLabel.h"
#include "Platform/PlatformRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {
const int AvatarFirstMs = 1000;
// Takes over from AvatarFirstMs at the first tick of the avatar timer.
const int AvatarRetryMs = 5000;
const int StatusFirstMs = 5000;
// Thirty minutes, counted from the moment one result has been handled to the start of the next
// check.
const int StatusPeriodMs = 1800000;
const char *const AvatarSuffix = ".pngZELK";
} // namespace

VekSysTitleWidget::VekSysTitleWidget(const QString &versionText, QWidget *parent)
    : QWidget(parent), m_versionText(versionText)
{
    VekAvatarImage::ensureResources();
    m_statusCheckTimer = new QTimer(this);
    m_statusCheckTimer->setInterval(StatusFirstMs);
    connect(m_statusCheckTimer, &QTimer::timeout, this, &VekSysTitleWidget::slotInitJDKChk);
    m_statusCheckTimer->start();
    // The timer must exist before the login state is looked at below, because both the online and
    // the offline branch start or stop it.
    m_avatarTimer = new QTimer(this);
    m_avatarTimer->setInterval(AvatarFirstMs);
    connect(m_avatarTimer, &QTimer::timeout, this, &VekSysTitleWidget::slotActiveLOGO);
    m_avatarTimer->start();

    TvDeskWindow desk;
    setFixedSize(desk.titleBarSize());
    loadBackground();
    // Needs the fixed width set above for its spacings, and must run before signIn, which writes
    // to the avatar label.
    buildControls();

    // A session may have begun before the band existed, and its signals are gone by now, so the
    // state is read once here.
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf()) {
        const int state = login->loginState();
        if (state == VekLoginIntf::Online) {
            VekLoginRecord current;
            VekLoginLibrary::copyCurrentUser(&current);
            signIn(current, current.loginCode, true);
        } else if (state == VekLoginIntf::Offline) {
            // Setting both states keeps a later slotLoginOffline from sending OfflineMessage a
            // second time.
            m_state = Offline;
            m_previousState = Offline;
            VekMessageCenter::sendMessage(OfflineMessage, QString());
            m_avatarTimer->stop();
            emit sigLoginFail(Offline);
        }
        // Queued, so the slot runs from the event loop once the login object has finished
        // emitting; the argument's type must therefore be known to Qt's meta-type system.
        connect(login, &VekLoginIntf::sigLoginSuccess, this, &VekSysTitleWidget::slotLoginSuccess,
                Qt::QueuedConnection);
        connect(login, &VekLoginIntf::sigOffline, this, &VekSysTitleWidget::slotLoginOffline, Qt::QueuedConnection);
        connect(login, &VekLoginIntf::sigLoginFail, this, &VekSysTitleWidget::sigLoginFail);
        connect(login, &VekLoginIntf::sigCancel, this, [this] { emit sigLoginCancel(0); });
        // The signal belongs to a thread object; the queued connection runs the slot on the band's
        // own thread, which it needs because it may open a message box.
        connect(ZelkChkInitJDKAutoThread::instance(), &ZelkChkInitJDKAutoThread::sigChecked, this,
                &VekSysTitleWidget::slotStartInitJDKChk, Qt::QueuedConnection);
    }

    // The about box lives with the window; the band only creates it.
    m_aboutBox = new ZelkVersionWidget(topLevelParentWidget(this));
    m_aboutBox->hide();

    // A skin change repaints the band and the window it belongs to.
    VekSkins *skins = VekSkins::instance();
    connect(skins, &VekSkins::signalCurSkinChanged, this, &VekSysTitleWidget::slotCurSkinChanged);
    if (parent) {
        // The slot is looked up by name, so the band need not know its parent's class; a parent
        // without that slot is simply not connected.
        const QMetaObject *meta = parent->metaObject();
        const int slot = meta->indexOfSlot("slotCurSkinChanged()");
        if (slot >= 0)
            connect(skins, QMetaMethod::fromSignal(&VekSkins::signalCurSkinChanged), parent, meta->method(slot));
    }
    connect(skins, &VekSkins::sigHasNewTB, this, &VekSysTitleWidget::slotHasNewTB);
    connect(skins, &VekSkins::sigFindForceDownSkin, this, &VekSysTitleWidget::slotFindForceDownSkin);
}

VekSysTitleWidget::~VekSysTitleWidget()
{
    // Closing never waits for a skin download: it finishes on its own.
    if (m_forceSkinThread)
        disconnect(m_forceSkinThread, nullptr, this, nullptr);
}

// The window buttons, the desk-return button, the VIP logo, the web link and
// the avatar are built and kept hidden: the band shows no controls.
void VekSysTitleWidget::buildControls()
{
    auto button = [this](const char *image, const QString &tip) {
        auto *b = new TvCustomButton(QLatin1String(image), 2, this);
        b->setToolTip(tip);
        b->hide();
        return b;
    };
    m_checkUpdateButton = button(":/Resources/Resources/feedback.png", QStringLiteral("检查新版本"));
    m_skinButton = button(":/Resources/Resources/skin.png", QStringLiteral("皮肤"));
    m_aboutButton = button(":/Resources/Resources/about.png", QStringLiteral("版本信息"));
    m_minimiseButton = button(":/Resources/Resources/minimize.png", QStringLiteral("最小化"));
    m_closeButton = button(":/Resources/Resources/close.png", QStringLiteral("关闭"));
    m_deskReturnButton = button(":/Resources/Resources/deskreturn.png", QStringLiteral("返回桌面"));
    // The band only passes the wish on; minimising and closing are left to whoever receives these
    // signals.
    connect(m_minimiseButton, &QAbstractButton::clicked, this, &VekSysTitleWidget::signalMinimizeMainForm);
    connect(m_closeButton, &QAbstractButton::clicked, this, &VekSysTitleWidget::signalCloseMainForm);

    auto *vipLogo = new QLabel(this);
    vipLogo->setFixedSize(21, 18);
    vipLogo->setStyleSheet(QStringLiteral("padding-top:4px;image: url(:/Resources/Resources/vvlogo.png);"));
    vipLogo->hide();
    auto *webLink = new ZelkClickLabel(this);
    webLink->setText(QStringLiteral("进入网页版"));
    webLink->hide();

    m_menu = new VekMenu(this);
    m_userIconLabel = new VekUserIconLabel(this);
    m_userIconLabel->hide();
    // The mask is meant to lie over the icon and take its mouse events, so entering, leaving and
    // clicking are handed on to the icon label.
    m_maskLabel = new TvClickLabel(this);
    m_maskLabel->setFixedSize(m_userIconLabel->size());
    m_maskLabel->setPixmap(QPixmap(QStringLiteral(":/Resources/Resources/userMask.png")));
    m_maskLabel->hide();
    connect(m_maskLabel, &TvClickLabel::enterLabel, m_userIconLabel, &VekUserIconLabel::slotStart);
    connect(m_maskLabel, &TvClickLabel::leaveLabel, m_userIconLabel, &VekUserIconLabel::slotStop);
    connect(m_maskLabel, &TvClickLabel::clicked, m_userIconLabel, &VekUserIconLabel::slotClick);

    // The three spacings below add up to the whole width: at 1920 they are 120, 1680 and 120.
    const int areaWidth = width();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    buttonRow->addStretch();
    // Hidden widgets take no room in a layout, so this row stays empty until a button is shown.
    for (TvCustomButton *b : {m_checkUpdateButton, m_skinButton, m_aboutButton, m_minimiseButton, m_closeButton})
        buttonRow->addWidget(b);
    auto *secondRow = new QHBoxLayout;
    secondRow->setContentsMargins(0, 0, 0, 0);
    secondRow->setSpacing(0);
    secondRow->addStretch();
    secondRow->addSpacing(areaWidth / 16);
    secondRow->addWidget(m_deskReturnButton);
    secondRow->addSpacing(areaWidth * 7 / 8);
    auto *logoBox = new QVBoxLayout;
    logoBox->setContentsMargins(0, 5, 0, 0);
    logoBox->addWidget(vipLogo);
    secondRow->addLayout(logoBox);
    secondRow->addWidget(webLink);
    secondRow->addSpacing(40);
    secondRow->addWidget(m_userIconLabel);
    secondRow->addSpacing(areaWidth / 16);
    secondRow->addStretch();
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(buttonRow);
    mainLayout->addLayout(secondRow);
}

void VekSysTitleWidget::loadBackground()
{
    const QString path = currentSkinBackground(QStringLiteral("皮肤背景.png"));
    // If the file is missing, the picture loaded before stays in use.
    if (QFileInfo::exists(path))
        m_background.load(path);
}

void VekSysTitleWidget::slotCurSkinChanged()
{
    loadBackground();
    update();
}

void VekSysTitleWidget::paintEvent(QPaintEvent *)
{
    // The mask is in no layout, so it is put over the icon again at each paint.
    m_maskLabel->move(m_userIconLabel->pos());
    m_maskLabel->hide();
    m_maskLabel->raise();
    if (m_background.isNull())
        return;
    // The strip's height is the band's share of the window, scaled to the picture: a picture 2160
    // high, a band of 60 and a window of 1080 give 2160 * 60 / 1080 = 120 rows. The inner qMax
    // prevents a division by zero, the outer one an empty strip.
    QPainter painter(this);
    // The band shows the top strip of the picture the window is painted with.
    painter.drawPixmap(rect(), m_background,
                       QRect(0, 0, m_background.width(),
                             qMax(1, m_background.height() * height() / qMax(1, window()->height()))));
}

// Presses are left to the main window, which moves itself; the band only
// drags after a press of its own, which never comes.
void VekSysTitleWidget::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void VekSysTitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->ignore();
}

void VekSysTitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    window()->move(window()->pos() + event->globalPos() - m_pressPoint);
    m_pressPoint = event->globalPos();
}

// Returns the cache path for an employee id, or an empty string when the id is not made of
// letters, digits, "_" and "-". The id becomes part of a path, so "a/b" and an empty id are
// refused, while "E1007" gives "E1007.pngZELK" in the user folder. Callers must test for the empty
// result.
QString VekSysTitleWidget::avatarFile(const QString &employeeId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plain.match(employeeId).hasMatch())
        return QString();
    return ssoLogUserInfoDir() + QLatin1Char('/') + employeeId + QLatin1String(AvatarSuffix);
}

void VekSysTitleWidget::slotLoginSuccess(const TvUserInfo &info)
{
    // The empty record is a placeholder: with recordForm false, signIn reads the current user from
    // the login library instead.
    signIn(VekLoginRecord(), info.loginCode(), false);
}

// Takes on a signed-in user. With recordForm true the caller supplies the record, as the
// constructor does for an existing session; otherwise it is copied from the login library. The
// record is settled first, then a waiting feedback dialog runs, and only then are the state and
// the bus message updated.
void VekSysTitleWidget::signIn(const VekLoginRecord &given, const QString &loginCode, bool recordForm)
{
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("登录成功"));
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    if (recordForm) {
        const QString cached = avatarFile(given.employeeId);
        // A picture cached earlier is entered in the library's current user, because refreshAvatar
        // reads that record and not m_record.
        if (!cached.isEmpty() && QFileInfo::exists(cached) && option) {
            VekLoginRecord withAvatar = given;
            withAvatar.avatarFile = cached;
            option->setCurrentUser(withAvatar);
            refreshAvatar();
        }
        m_record = given;
    } else {
        m_record = VekLoginRecord();
        VekLoginLibrary::copyCurrentUser(&m_record);
    }
    if (option)
        m_record.avatarFile = option->userIconPath();
    // On a first sign-in m_state is not Online yet and the label gets an empty path; on a repeated
    // one this already shows the current user's picture.
    refreshAvatar();

    // The dialog blocks here, so the signal, the state change and the bus message below wait until
    // it is closed.
    if (m_feedbackPending) {
        runFeedback();
        m_feedbackPending = false;
    }
    emit sigUserLogin(QStringLiteral("logIn-") + loginCode);

    m_state = Online;
    // Only a change counts: offline to online sends the message and restarts the avatar timer at
    // its short first delay, while online to online does neither.
    if (m_previousState != Online) {
        VekMessageCenter::sendMessage(SignedInMessage, QString());
        m_avatarTimer->start(AvatarFirstMs);
    }
    m_previousState = m_state;
    // The picture of the role or the cached file, now that the band is online.
    refreshAvatar();

    // Tells the window that carries this property about the sign-in by copy data; when there is
    // none, nothing is sent.
    if (const PlatformWindowHandle frame = findWindowByProp(QStringLiteral("VEK_TVNT_FRAME")))
        sendCopyDataToWindow(frame, 0, QStringLiteral("LOGINEDN"), true);
    emit sigLoginSuccessed();
}

void VekSysTitleWidget::slotLoginOffline()
{
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("离线登录"));
    // Emptied first, so nothing of the previous user remains if the copy fills in nothing.
    m_record = VekLoginRecord();
    VekLoginLibrary::copyCurrentUser(&m_record);
    // Set directly, since refreshAvatar would hand over an empty path for any state but Online.
    m_userIconLabel->setUserIcon(QStringLiteral(":/Resources/Resources/userBackImg.png"));
    m_state = Offline;
    if (m_previousState != Offline) {
        VekMessageCenter::sendMessage(OfflineMessage, QString());
        // No avatar is fetched while offline; signIn starts the timer again, because
        // m_previousState is then no longer Online.
        m_avatarTimer->stop();
    }
    m_previousState = m_state;
    // Unlike the bus message, this is emitted on every call, even when the band was offline
    // already.
    emit sigLoginFail(Offline);
}

void VekSysTitleWidget::refreshAvatar()
{
    QString image;
    // The record is copied afresh from the library, so a path entered there by signIn or
    // httpFinished is seen at once. Without a login object or an online state the path stays
    // empty.
    if (VekLoginLibrary::loginIntf() && m_state == Online) {
        VekLoginRecord current;
        VekLoginLibrary::copyCurrentUser(&current);
        image = VekAvatarImage::fileFor(current);
    }
    m_userIconLabel->setUserIcon(image);
}

void VekSysTitleWidget::slotHPLogin()
{
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->login();
}

void VekSysTitleWidget::slotShowLoginForm()
{
    slotShowLoginForm(QString());
}

void VekSysTitleWidget::slotShowLoginForm(const QString &msg)
{
    QString account;
    // "relog-user1" gives the account "user1"; "relog-" alone gives an empty account and is
    // treated as a plain sign-in request.
    if (msg.startsWith(QLatin1String("relog-"))) {
        const QStringList parts = msg.split(QLatin1Char('-'));
        if (parts.size() > 1)
            account = parts.last();
    }
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    if (!login)
        return;
    if (account.isEmpty()) {
        // A plain request is dropped when a session exists, offline ones included; a request
        // naming an account goes to relogin whatever the state.
        if (login->loginState() != VekLoginIntf::NotSignedIn)
            return;
        login->login();
        return;
    }
    login->relogin(account);
}

void VekSysTitleWidget::slotUserOperate(const QString &operation)
{
    if (operation.compare(QLatin1String("logOut"), Qt::CaseInsensitive) == 0) {
        if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
            login->logout();
    } else if (operation.compare(QLatin1String("feedback"), Qt::CaseInsensitive) == 0) {
        slotFeedBack();
    }
}

void VekSysTitleWidget::slotFeedBack()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("意见反馈"));
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    if (!login)
        return;
    if (login->isLogin()) {
        runFeedback();
        return;
    }
    // The dialog runs after the next sign-in.
    m_feedbackPending = true;
    login->login();
}

void VekSysTitleWidget::runFeedback()
{
    // One dialog for the band's lifetime, so an unsent text survives a close.
    if (!m_feedback)
        m_feedback.reset(new VekFeedBackFrame);
    m_feedback->exec();
}

// Launches the channel directly, whatever its type, and asks for no page; an index outside the
// list is ignored.
void VekSysTitleWidget::slotOnChannelClicked(int index)
{
    VekChannels *channels = VekChannelManager::instance()->channels();
    if (index < 0 || index >= channels->count())
        return;
    // Copied, so the name is still valid for the trace below even if the list changes during the
    // launch.
    const VekChannelRecord channel = channels->at(index);
    VekChannelLauncher::launch(channel);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换频道"), channel.name);
    emit sigChannelClicked(index);
}

void VekSysTitleWidget::slotShowSkinManager()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("查看皮肤"));
    // The gallery lives on the stack and runs modally, so this call returns only after it has been
    // closed.
    VekSkinManager gallery(parentWidget());
    gallery.exec();
}

void VekSysTitleWidget::showOptionsPage(int page)
{
    m_menu->showOptionsPage(page);
}

void VekSysTitleWidget::setSoftManagerTipNumber(int) {}

void VekSysTitleWidget::slotHasNewTB(bool) {}

void VekSysTitleWidget::slotFindForceDownSkin(VekSkinInfo *info)
{
    // Only the newest forced skin is applied; an older download runs out
    // unheard and deletes itself.
    if (m_forceSkinThread)
        disconnect(m_forceSkinThread, nullptr, this, nullptr);
    // Stored before the null check: a null skin thereby also cancels the previous one, and
    // slotDoneDownForceDownSkin has nothing to apply.
    m_forcedSkin = info;
    if (!info)
        return;
    // Created without a parent, because destroying a QThread that still runs ends the program; the
    // band can go while the download continues.
    auto *thread = new VekSkinDownUnzipThread(info);
    thread->setProperty("title", info->strName);
    // Only a package that arrived whole and checked becomes the forced skin.
    connect(thread, &VekSkinDownUnzipThread::sigFinish, this, &VekSysTitleWidget::slotDoneDownForceDownSkin);
    // The name is captured by value, so the log line does not depend on the skin object still
    // being there.
    connect(thread, &VekSkinDownUnzipThread::sigSkinError, this, [name = info->strName](int code) {
        qWarning().noquote() << "forced skin" << name << "not downloaded, error" << code;
    });
    // The thread is its own receiver here, so cutting its connections to the band leaves this one
    // intact and the thread still deletes itself.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_forceSkinThread = thread;
    thread->start();
}

VekSkinDownUnzipThread *VekSysTitleWidget::forcedSkinThread() const
{
    // Null before the first forced skin and again once the thread has deleted itself.
    return m_forceSkinThread.data();
}

void VekSysTitleWidget::slotDoneDownForceDownSkin()
{
    if (!m_forcedSkin)
        return;
    const QString name = m_forcedSkin->strName;
    // The name comes from the skin service and becomes a folder name.
    if (!ZelkInstallFolders::isPlainFileName(name)) {
        qWarning().noquote() << "forced skin ignored: its name is no plain folder name:" << name;
        return;
    }
    // The name is stored only after the check above, since it also forms the path below: "Blue"
    // gives "Blue/Blue.png" under the skin cache folder.
    PlatformRegistry::setValue(ZelkRegPaths::Skin, QStringLiteral("forceskin"), name);
    m_forcedSkin->strSkinFile = skinCacheDir() + name + QLatin1Char('/') + name + QStringLiteral(".png");
}

void VekSysTitleWidget::slotActiveLOGO()
{
    // The first tick comes after one second, the following ones every five.
    m_avatarTimer->setInterval(AvatarRetryMs);
    // A tick that finds a reply already held, or the band not visible, does nothing and leaves the
    // timer running.
    if (m_avatarReply || !isVisible())
        return;
    VekLoginRecord current;
    if (!VekLoginLibrary::copyCurrentUser(&current))
        return;
    // The id goes into both the request's address and a file name, so it is checked before either
    // is built. The timer stops because the same id would fail at every tick.
    if (avatarFile(current.employeeId).isEmpty()) {
        qWarning().noquote() << "avatar not fetched: the employee id is no plain name:" << current.employeeId;
        m_avatarTimer->stop();
        return;
    }
    QNetworkRequest request(QUrl(cloudWebsiteUrl() + QStringLiteral("/api/cloud/doc/down/head/") + current.employeeId));
    m_avatarTooLarge = false;
    m_avatarReply = m_network.get(request);
    // The id travels with the reply, so the picture is filed under the user it was requested for
    // even if another one has signed in since.
    m_avatarReply->setProperty("employeeId", current.employeeId);
    // Nothing is read before the reply has finished, so bytesAvailable is the size received so far
    // and an oversized answer is cut off early. The flag is set before abort, which leads to
    // httpFinished.
    connect(m_avatarReply, &QNetworkReply::readyRead, this, [this] {
        if (m_avatarReply->bytesAvailable() > MaxAvatarBytes) {
            m_avatarTooLarge = true;
            m_avatarReply->abort();
        }
    });
    connect(m_avatarReply, &QNetworkReply::finished, this, &VekSysTitleWidget::httpFinished);
}

void VekSysTitleWidget::httpFinished()
{
    QNetworkReply *reply = m_avatarReply;
    if (!reply || reply->error() != QNetworkReply::NoError || m_avatarTooLarge)
        return;
    const QByteArray body = reply->readAll();
    // The size is checked once more on the complete body, and decoding it keeps an answer that is
    // no picture, such as an error page, out of the cache.
    if (body.size() > MaxAvatarBytes || QImage::fromData(body).isNull()) {
        qWarning().noquote() << "avatar answer discarded: no image of at most 5 MiB," << body.size() << "bytes";
        return;
    }
    const QString target = avatarFile(reply->property("employeeId").toString());
    // The body goes to a second file in the same folder first, so a half-written picture never
    // bears the name that is looked up.
    const QString temp = target + QStringLiteral("Temp");
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return;
    QFile file(temp);
    // A short write, for example on a full disk, counts as a failure just like a file that cannot
    // be opened; the remains are removed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size()) {
        qWarning().noquote() << "cannot write" << temp;
        file.close();
        QFile::remove(temp);
        return;
    }
    // Closing flushes the data, which must be on file before the checksum reads it and the rename
    // moves it.
    file.close();
    // An unchanged picture leaves the cached file untouched, but the steps below still run and
    // enter its path in the records.
    if (QFileInfo::exists(target) && fileMD5(target) == fileMD5(temp)) {
        QFile::remove(temp);
    } else if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning().noquote() << "cannot replace" << target;
        QFile::remove(temp);
        return;
    }
    m_record.avatarFile = target;
    // Must come before refreshAvatar, which takes the path from the library's record.
    VekLoginLibrary::updateCurrentUser([&target](VekLoginRecord &current) { current.avatarFile = target; });
    refreshAvatar();
    m_avatarTimer->stop();
    emit sigLOGODownloadFinished();
}

void VekSysTitleWidget::slotInitJDKChk()
{
    // The timer rests while a check runs and its result is handled; slotStartInitJDKChk starts it
    // again.
    m_statusCheckTimer->stop();
    m_statusCheckTimer->setInterval(StatusPeriodMs);
    ZelkChkInitJDKAutoThread *check = ZelkChkInitJDKAutoThread::instance();
    // The check object is shared, so it may be running already; its result then reaches the band
    // through the same signal.
    if (!check->isRunning())
        check->start();
}

// Handles the result of a status check. -1 changes nothing, 0 means off and other values mean on.
// The state is announced on the bus after every such check, but the user is asked only if it
// differs from the flag in the current login record: status 1 with flag 0 asks, status 1 with flag
// 1 does not.
void VekSysTitleWidget::slotStartInitJDKChk(int status)
{
    VekLoginRecord current;
    VekLoginLibrary::copyCurrentUser(&current);
    if (status != -1) {
        const bool enabled = status != 0;
        VekMessageCenter::sendMessage(enabled ? ProgressControlOnMessage : ProgressControlOffMessage, QString());
        const bool flagged = current.flags[VekLoginRecord::ProgressControlFlag] != 0;
        if (enabled != flagged) {
            const QString text = enabled ? QStringLiteral("进度管控已经启用，需要重新登录，是否重新登录？")
                                         : QStringLiteral("进度管控已经关闭，需要重新登录，是否重新登录？");
            // The question blocks while the timer is stopped, so no second one can pile up. After
            // a refusal it comes again with the next check if status and flag still differ.
            const int answer = TvMessageBox::question(this, QStringLiteral("进度管控检测"), text,
                                                      skinTitleBackgroundPath(),
                                                      QStringLiteral(":/Resources/Resources/close.png"), 2,
                                                      QStringLiteral("确定"), QStringLiteral("取消"));
            if (answer == TvMessageBox::Ok) {
                // exit only tells the event loop to end with this code and then returns, so the
                // trace below is still recorded.
                QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
                VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("进度管控状态切换登录"));
            }
        }
    }
    // Reached on every path, -1 and a refusal included, so the periodic check goes on.
    m_statusCheckTimer->start(StatusPeriodMs);
}
