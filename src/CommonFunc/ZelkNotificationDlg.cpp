/*
 * Runs the single notification popup: pushes arrive by signal or by ShowNotification, are moved to
 * the application's thread, put at the front of an owned list, shown and then stored. The current
 * index ties the parts together: it selects the text, the page label, the entry marked as seen and
 * the login flag used when a link is clicked. A one-second timer drives the count-down, which each
 * new notification restarts. Closing by the user removes the entries already seen, while running
 * out of time just hides the window and keeps the list.
 */
#include "CommonFunc/ZelkNotificationDlg.h"

#include "CommonFunc/TvOauthTorvanUrl.h"
#include "CommonFunc/ZelkNotificDBManage.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformPaths.h"
#include "Base/ZelkConstants.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

QAtomicPointer<ZelkNotificationDlg> ZelkNotificationDlg::m_pNotificationDlg = nullptr;

namespace {

// The count-down still runs with this value: at one tick a second, 65535 seconds last about 18
// hours and 12 minutes.
constexpr int KeepOpenSeconds = 65535;

// Without an application object the caller counts as the GUI thread, so nothing is queued to a
// null qApp.
bool onGuiThread()
{
    return !qApp || QThread::currentThread() == qApp->thread();
}

// Whether the token may go to this address: https, to the host and port of
// one of the sites the program is configured for (https there too).
bool isConfiguredSite(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString keys[] = {ZelkSiteSettings::LogWebsiteKey, ZelkSiteSettings::VipWebsiteKey,
                            ZelkSiteSettings::AccountApiWebsiteKey, ZelkSiteSettings::AccountWebsiteKey};
    for (const QString &key : keys) {
        const QUrl site(websiteSetting(key), QUrl::TolerantMode);
        // A setting that is empty or has no host is skipped, so it can never match a link that has
        // no host either.
        if (site.host().isEmpty() || site.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            continue;
        // The whole host must match, so a subdomain of a configured site does not count. A missing
        // port is read as 443: it equals an explicit 443 but not 8443.
        if (site.host().compare(url.host(), Qt::CaseInsensitive) == 0 && site.port(443) == url.port(443))
            return true;
    }
    return false;
}

QPushButton *pagingButton(const QString &image, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFixedSize(8, 9);
    button->setStyleSheet(QStringLiteral("border-image: url(") + PlatformPaths::applicationDir() + image
                          + QStringLiteral(");"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ZelkNotificationDlg::ZelkNotificationDlg(QWidget *parent)
    : ZelkBaseDialog(QSize(383, 190), parent)
{
    setObjectName(QStringLiteral("ZelkNotificationDlg"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(m_pContentWidget);
    layout->setContentsMargins(20, 20, 20, 10);
    layout->setSpacing(10);

    m_pContentLabel = new QLabel(m_pContentWidget);
    m_pContentLabel->setObjectName(QStringLiteral("notificationContent"));
    m_pContentLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Links go through slotLinkActivated, never straight to the system.
    m_pContentLabel->setOpenExternalLinks(false);
    m_pContentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                             | Qt::LinksAccessibleByKeyboard);
    m_pContentLabel->setAlignment(Qt::AlignCenter);
    m_pContentLabel->setWordWrap(true);
    m_pContentLabel->setStyleSheet(QStringLiteral(".QLabel {font-size: 12px;}"));
    connect(m_pContentLabel, &QLabel::linkHovered, this, &ZelkNotificationDlg::slotLinkHovered);
    connect(m_pContentLabel, &QLabel::linkActivated, this, &ZelkNotificationDlg::slotLinkActivated);
    layout->addWidget(m_pContentLabel);

    m_pPagingBar = new QWidget(m_pContentWidget);
    m_pPagingBar->setObjectName(QStringLiteral("notificationPaging"));
    m_pPagingBar->setFixedSize(92, 21);
    auto *paging = new QHBoxLayout(m_pPagingBar);
    paging->setContentsMargins(0, 0, 0, 0);
    paging->setSpacing(0);
    QPushButton *left = pagingButton(QStringLiteral("/Skin/Common/left.png"), m_pPagingBar);
    left->setObjectName(QStringLiteral("notificationLeft"));
    connect(left, &QPushButton::clicked, this, &ZelkNotificationDlg::slotBtnLeftClicked);
    m_pPageLabel = new QLabel(QStringLiteral("1/1"), m_pPagingBar);
    m_pPageLabel->setObjectName(QStringLiteral("notificationPage"));
    m_pPageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_pPageLabel->setAlignment(Qt::AlignCenter);
    QPushButton *right = pagingButton(QStringLiteral("/Skin/Common/right.png"), m_pPagingBar);
    right->setObjectName(QStringLiteral("notificationRight"));
    connect(right, &QPushButton::clicked, this, &ZelkNotificationDlg::slotBtnRightClicked);
    paging->addWidget(left);
    paging->addWidget(m_pPageLabel);
    paging->addWidget(right);
    layout->addWidget(m_pPagingBar, 0, Qt::AlignHCenter);

    // Ticks from construction on, also while the window is hidden; showNotification sets the real
    // number of seconds.
    m_nTimerId = startTimer(1000, Qt::CoarseTimer);
    connect(this, &ZelkBaseDialog::signalClickClose, this, &ZelkNotificationDlg::slotClickClose);
}

ZelkNotificationDlg::~ZelkNotificationDlg()
{
    qDeleteAll(m_listNotification);
    m_listNotification.clear();
    // Clears the shared pointer only if it still names this window. After disinstance() a new
    // window may already be registered by the time the old one is deleted, and that one must stay.
    m_pNotificationDlg.testAndSetOrdered(this, nullptr);
}

ZelkNotificationDlg *ZelkNotificationDlg::instance()
{
    if (!onGuiThread()) {
        // Never waits for the application's thread (it may be waiting for
        // the caller): a missing window is made there, later.
        if (ZelkNotificationDlg *dlg = m_pNotificationDlg.loadAcquire())
            return dlg;
        QMetaObject::invokeMethod(qApp, [] { instance(); }, Qt::QueuedConnection);
        return nullptr;
    }
    if (!m_pNotificationDlg.loadAcquire()) {
        // Queued delivery needs the type registered, which is how a signal emitted from another
        // thread reaches the slot.
        qRegisterMetaType<ZelkNotification>();
        // No parent: the main window is rebuilt at every account switch.
        auto *dlg = new ZelkNotificationDlg(nullptr);
        connect(dlg, qOverload<ZelkNotification>(&ZelkNotificationDlg::sigNewNotification), dlg,
                qOverload<ZelkNotification>(&ZelkNotificationDlg::slotShowNotification));
        connect(dlg, qOverload<QString>(&ZelkNotificationDlg::sigNewNotification), dlg,
                qOverload<QString>(&ZelkNotificationDlg::slotShowNotification));
        // Published last and with release order, so a thread that reads the pointer with
        // loadAcquire sees a finished, connected window.
        m_pNotificationDlg.storeRelease(dlg);
    }
    return m_pNotificationDlg.loadAcquire();
}

void ZelkNotificationDlg::disinstance()
{
    if (!onGuiThread()) {
        QMetaObject::invokeMethod(qApp, [] { disinstance(); }, Qt::QueuedConnection);
        return;
    }
    // The pointer is swapped out before the deletion is scheduled, so the next instance() builds a
    // new window and a second call here finds null and does nothing.
    if (ZelkNotificationDlg *dlg = m_pNotificationDlg.fetchAndStoreOrdered(nullptr))
        dlg->deleteLater();
}

void ZelkNotificationDlg::ShowNotification(ZelkNotification n, int seconds)
{
    if (!onGuiThread()) {
        // The notification is captured by value, because the caller's copy may be gone when the
        // queued call runs.
        QMetaObject::invokeMethod(qApp, [n, seconds] { ShowNotification(n, seconds); }, Qt::QueuedConnection);
        return;
    }
    if (seconds <= 0)
        seconds = KeepOpenSeconds;
    // Not null here: on the GUI thread instance() creates a missing window at once.
    ZelkNotificationDlg *dlg = instance();
    dlg->showNotification(n, seconds);
    dlg->Show();
    // No deliverable sets it: the store then lies in the data folder itself.
    const QString employeeId = dlg->property("EmployeeId").toString();
    // Made anew for each notification, but it reuses the open connection of that id. The result of
    // Insert is not looked at, so a duplicate id is still shown though no second row is added.
    ZelkNotificDBManage store(employeeId);
    store.Insert(n);
}

void ZelkNotificationDlg::slotShowNotification(ZelkNotification notific)
{
    ShowNotification(notific, 0);
}

void ZelkNotificationDlg::slotShowNotification(QString jsonNotific)
{
    ZelkNotification n;
    if (ZelkNotification::fromJson(jsonNotific.toUtf8(), &n))
        ShowNotification(n, 0);
}

void ZelkNotificationDlg::showNotification(ZelkNotification n, int seconds)
{
    // The newest entry goes to index 0 and the view jumps to it, even if the user was paging
    // through older ones.
    m_listNotification.prepend(new ZelkNotification(n));
    m_nRemainSeconds = seconds;
    m_nCurrentIndex = 0;
    showCurrent();
    showTotalItems();
}

void ZelkNotificationDlg::showCurrent()
{
    if (m_nCurrentIndex < 0 || m_nCurrentIndex >= m_listNotification.size())
        return;
    const ZelkNotification *n = m_listNotification.at(m_nCurrentIndex);
    SetTitleText(n->title);
    if (n->type == QLatin1String("Link")) {
        // The address and the text are escaped: a notification cannot bring
        // its own markup.
        m_pContentLabel->setTextFormat(Qt::RichText);
        m_pContentLabel->setText(QStringLiteral("<html> <body><a href=\"") + n->content.toHtmlEscaped()
                                 + QStringLiteral("\">") + n->summary.toHtmlEscaped()
                                 + QStringLiteral("</a> </body></html>"));
    } else {
        m_pContentLabel->setTextFormat(Qt::PlainText);
        m_pContentLabel->setText(n->content);
    }
}

void ZelkNotificationDlg::showTotalItems()
{
    const int count = m_listNotification.size();
    if (count <= 1) {
        m_pPagingBar->hide();
        return;
    }
    // The index counts from 0 and the label from 1: index 0 of three entries shows "1/3".
    m_pPageLabel->setText(QStringLiteral("%1/%2").arg(m_nCurrentIndex + 1).arg(count));
    m_pPagingBar->show();
}

void ZelkNotificationDlg::Show()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QPoint corner = area.bottomRight();
    // Starts with the top left corner of the window at the bottom right of the work area, from
    // where the animation pulls it into view.
    move(corner);
    show();
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(300);
    slide->setStartValue(corner);
    // right() is one less than the width for an area that starts at 0: with 1920 pixels and a
    // window 383 wide, the slide ends at x = 1919 - 383 = 1536.
    slide->setEndValue(QPoint(area.right() - width(), area.bottom() - height()));
    // The animation deletes itself when it ends; the parent covers a window destroyed earlier.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZelkNotificationDlg::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_nTimerId) {
        --m_nRemainSeconds;
        // Hides below zero, not at zero: a value of 5 counts 4, 3, 2, 1, 0 and hides on the sixth
        // tick.
        if (m_nRemainSeconds < 0)
            hide();
    }
    ZelkBaseDialog::timerEvent(event);
}

void ZelkNotificationDlg::slotBtnLeftClicked()
{
    if (m_listNotification.isEmpty())
        return;
    // Leaving an entry marks it as seen, which lets the next close remove it.
    if (m_nCurrentIndex >= 0 && m_nCurrentIndex < m_listNotification.size())
        m_listNotification.at(m_nCurrentIndex)->seen = true;
    --m_nCurrentIndex;
    // Wraps from the newest to the oldest: with three entries, index 0 becomes -1 and then 2.
    if (m_nCurrentIndex < 0 || m_nCurrentIndex >= m_listNotification.size())
        m_nCurrentIndex = m_listNotification.size() - 1;
    showCurrent();
    showTotalItems();
}

void ZelkNotificationDlg::slotBtnRightClicked()
{
    if (m_listNotification.isEmpty())
        return;
    if (m_nCurrentIndex >= 0 && m_nCurrentIndex < m_listNotification.size())
        m_listNotification.at(m_nCurrentIndex)->seen = true;
    ++m_nCurrentIndex;
    // Wraps the other way: with three entries, index 2 becomes 3 and then 0.
    if (m_nCurrentIndex >= m_listNotification.size() || m_nCurrentIndex < 0)
        m_nCurrentIndex = 0;
    showCurrent();
    showTotalItems();
}

void ZelkNotificationDlg::slotClickClose()
{
    if (m_listNotification.isEmpty() || m_nCurrentIndex < 0 || m_nCurrentIndex >= m_listNotification.size())
        return;
    // Closing counts as having seen the current entry. Example: of three entries, the user has
    // paged from 0 to 1 and closes; 0 and 1 are deleted, and the third waits unseen for the next
    // popup, which resets the index.
    m_listNotification.at(m_nCurrentIndex)->seen = true;
    // Runs backwards because takeAt() shifts the later entries down; a forward loop would skip the
    // one after each removal.
    for (int i = m_listNotification.size() - 1; i >= 0; --i) {
        if (m_listNotification.at(i)->seen)
            delete m_listNotification.takeAt(i);
    }
}

void ZelkNotificationDlg::slotLinkHovered(const QString &link)
{
    // QLabel also emits this signal with an empty link when the mouse leaves the link.
    if (!link.isEmpty())
        qDebug().noquote() << "ZelkNotificationDlg link" << link;
}

void ZelkNotificationDlg::slotLinkActivated(const QString &link)
{
    // Logs the link as received; keep it ahead of the token step so that the token stays out of
    // the log.
    qDebug().noquote() << "ZelkNotificationDlg open" << link;
    QUrl url(link.trimmed(), QUrl::TolerantMode);
    if (!TvOauthTorvanUrl::isWebUrl(url)) {
        qWarning("ZelkNotificationDlg: a link that is not http(s) is not opened");
        return;
    }
    const bool needLogin = m_nCurrentIndex >= 0 && m_nCurrentIndex < m_listNotification.size()
        && m_listNotification.at(m_nCurrentIndex)->isNeedLogin;
    // Both conditions must hold before the token is added: the shown notification asks for a login
    // and the address is a configured site.
    if (needLogin && isConfiguredSite(url)) {
        VekLoginRecord user;
        VekLoginLibrary::copyCurrentUser(&user);
        QUrlQuery query(url);
        // Encoded beforehand because QUrlQuery leaves a "+" as it is, which many servers read as a
        // space: "a+b&c" becomes "a%2Bb%26c". Query items already in the link are kept.
        query.addQueryItem(QStringLiteral("accessToken"), QString::fromLatin1(QUrl::toPercentEncoding(user.token)));
        url.setQuery(query);
    }
    TvOauthTorvanUrl::OpenUrlOnBrowser(url.toString(QUrl::FullyEncoded));
}
