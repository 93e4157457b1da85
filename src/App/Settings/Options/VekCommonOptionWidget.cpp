/*
 * Shows six check boxes for start-up, quitting and the user experience programme, and writes back
 * the ones that were changed. build() fills them once from the registry, the login interface and
 * the user experience setting. Clicks and restoreSettings() alter only the boxes until
 * applySettings() stores them. Applying also sends the start button's state to the start frame's
 * window, after the registry holds it.
 */
#include "App/Settings/Options/VekCommonOptionWidget.h"

#include "App/Settings/Options/VekOptionValues.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/ZelkUserExperience.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "Controls/TvClickLabel.h"
#include "Platform/PlatformAutoStart.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The name under the Run key; reading, writing and removing must all use the same one, or the box
// would not show what was applied.
const QString AutoStartValue = QStringLiteral("Vek");
const QString ShowStartButton = QStringLiteral("ShowStartButton");
const QString ShowDailyNews = QStringLiteral("ShowDailyNews");
const QString ShowQuitWidget = QStringLiteral("ShowQuitWidget");

// Looks only for a non-empty text and does not compare the command, so an entry that points to
// another folder also shows as on.
bool autoStartRegistered()
{
    return !PlatformRegistry::value(PlatformAutoStart::runKeyPath(), AutoStartValue).toString().isEmpty();
}

QCheckBox *checkBox(const QString &text, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    // Set before markBuilt(), so that call meets the stored state and not the unchecked one a new
    // box starts with.
    box->setChecked(checked);
    VekOptionValues::markBuilt(box, true);
    return box;
}

} // namespace

// Passes the function itself and does not call it, so the login interface is asked for when it is
// needed, in build() and again in applySettings().
VekCommonOptionWidget::VekCommonOptionWidget(QWidget *parent)
    : VekCommonOptionWidget(&VekLoginLibrary::loginOptionIntf, parent)
{
}

// A null source is accepted, as is one that returns null; the automatic login box then starts
// checked.
VekCommonOptionWidget::VekCommonOptionWidget(LoginOptionSource loginOptions, QWidget *parent)
    : QWidget(parent)
    , m_loginOptions(loginOptions)
{
    build();
}

QString VekCommonOptionWidget::autoStartCommand()
{
    // Three folders up, stopping at the root.
    QString root = QDir(PlatformPaths::applicationDir()).absolutePath();
    // With the program in "/opt/vek/a/b/c", three steps give "/opt/vek" and the command becomes
    // "/opt/vek/VekLoader.exe" -AutoRun, with the path in quotes so that spaces do not split it.
    for (int up = 0; up < 3; ++up)
        root = QFileInfo(root).path();
    // The root folder already ends in a slash and must not get a second one.
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return QLatin1Char('"') + root + QStringLiteral("VekLoader.exe\" -AutoRun");
}

void VekCommonOptionWidget::build()
{
    auto *title = new QLabel(QStringLiteral("常规设置"), this);
    QFont bold = title->font();
    bold.setWeight(75);
    title->setFont(bold);

    m_pAutoStart = checkBox(QStringLiteral("开机自动启动"), autoStartRegistered(), this);

    // Stays true when there is no login interface or no last user. The option is kept per account,
    // so without a name there is nothing to look up.
    bool autoLogin = true;
    if (VekLoginOptionIntf *login = m_loginOptions ? m_loginOptions() : nullptr) {
        const QString account = login->lastUserName();
        if (!account.isEmpty())
            autoLogin = login->loginOption(account).autoLogin;
    }
    m_pAutoLogin = checkBox(QStringLiteral("启动后自动为我登录账号"), autoLogin, this);
    m_pStartButton = checkBox(QStringLiteral("启动后显示左下角"),
                              PlatformRegistry::boolValue(ZelkRegPaths::Root, ShowStartButton, true), this);
    m_pDailyNews = checkBox(QStringLiteral("启动后自动显示每日精选"),
                            PlatformRegistry::boolValue(ZelkRegPaths::Root, ShowDailyNews, true), this);

    auto *first = new QVBoxLayout;
    first->setContentsMargins(20, 0, 0, 0);
    first->addWidget(m_pAutoStart);
    first->addWidget(m_pAutoLogin);
    first->addWidget(m_pStartButton);
    first->addWidget(m_pDailyNews);

    m_pQuitWidget = checkBox(QStringLiteral("退出时弹出确认窗口"),
                             PlatformRegistry::boolValue(ZelkRegPaths::Options, ShowQuitWidget, true), this);
    m_pQuitWidget->setFixedSize(m_pQuitWidget->sizeHint());
    m_pUserExperience = checkBox(QStringLiteral("参加用户体验计划"),
                                 isUserExperienceEnabled(), this);
    // Held at its own width so that the link follows the text directly and the stretch takes the
    // rest of the row. The text must be set before this, as the size does not grow later.
    m_pUserExperience->setFixedSize(m_pUserExperience->sizeHint());

    m_pLearnMore = new TvClickLabel(this);
    m_pLearnMore->setText(QStringLiteral("了解详情"));
    m_pLearnMore->setTextColor(QColor(QStringLiteral("blue")));
    m_pLearnMore->setCursor(Qt::PointingHandCursor);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pUserExperience);
    row->addWidget(m_pLearnMore);
    row->addStretch();

    auto *second = new QVBoxLayout;
    second->setContentsMargins(20, 0, 0, 0);
    second->addWidget(m_pQuitWidget);
    second->addLayout(row);

    auto *page = new QVBoxLayout(this);
    page->setSpacing(20);
    page->setContentsMargins(20, 0, 0, 0);
    page->addWidget(title);
    page->addLayout(first);
    page->addLayout(second);
    page->addStretch();

    // Connected after build() has filled the boxes, and to the link only: a click on a box stores
    // nothing.
    connect(m_pLearnMore, &TvClickLabel::clicked, this, &VekCommonOptionWidget::learnDeatail);
}

// Touches the boxes alone; the defaults reach the stored settings with the next applySettings().
void VekCommonOptionWidget::restoreSettings()
{
    for (QCheckBox *box : {m_pAutoStart, m_pAutoLogin, m_pStartButton, m_pDailyNews, m_pQuitWidget, m_pUserExperience})
        VekOptionValues::restoreDefault(box);
}

void VekCommonOptionWidget::applySettings()
{
    using VekOptionValues::changed;
    using VekOptionValues::onOffText;
    using VekOptionValues::record;

    // Switching off removes the value instead of storing a "false", because autoStartRegistered()
    // would take that text as on. The command is worked out anew at each switch to on, from the
    // folder the program runs in.
    if (changed(m_pAutoStart)) {
        // The Run key mirrors itself into the desktop's autostart entries.
        if (m_pAutoStart->isChecked())
            PlatformRegistry::setString(PlatformAutoStart::runKeyPath(), AutoStartValue, autoStartCommand());
        else
            PlatformRegistry::removeValue(PlatformAutoStart::runKeyPath(), AutoStartValue);
        record(QStringLiteral("开机自动启动"), onOffText(m_pAutoStart->isChecked()));
    }
    // The interface is fetched again here and not kept from build(). Unlike the lookup there,
    // setAutoLogin() is given no account name.
    if (changed(m_pAutoLogin)) {
        if (VekLoginOptionIntf *login = m_loginOptions ? m_loginOptions() : nullptr)
            login->setAutoLogin(m_pAutoLogin->isChecked());
        record(QStringLiteral("自动登录账号"), onOffText(m_pAutoLogin->isChecked()));
    }
    if (changed(m_pDailyNews)) {
        PlatformRegistry::setBool(ZelkRegPaths::Root, ShowDailyNews, m_pDailyNews->isChecked());
        record(QStringLiteral("每日精选"), onOffText(m_pDailyNews->isChecked()));
    }
    if (changed(m_pStartButton)) {
        PlatformRegistry::setBool(ZelkRegPaths::Root, ShowStartButton, m_pStartButton->isChecked());
        record(QStringLiteral("显示左下角"), onOffText(m_pStartButton->isChecked()));
    }
    // Sent on each apply, even if the box did not change, and after ShowStartButton is stored, so
    // the message and the registry agree by then.
    notifyStartFrame();
    if (changed(m_pQuitWidget)) {
        PlatformRegistry::setBool(ZelkRegPaths::Options, ShowQuitWidget, m_pQuitWidget->isChecked());
        record(QStringLiteral("显示退出确认窗口"), onOffText(m_pQuitWidget->isChecked()));
    }
    // Goes through the setter that pairs with isUserExperienceEnabled() in build(), not through a
    // registry name of this page.
    if (changed(m_pUserExperience)) {
        setUserExperienceEnabled(m_pUserExperience->isChecked());
        record(QStringLiteral("参加用户体验计划"), onOffText(m_pUserExperience->isChecked()));
    }
}

void VekCommonOptionWidget::notifyStartFrame()
{
    // The window is looked up at each call, as it may have been closed or opened since. Without
    // one there is nobody to tell, and the stored value is all that changes.
    const PlatformWindowHandle window = findWindowByProp(startFrameProperty());
    if (!window)
        return;
    PlatformWindowMessage message;
    message.message = StartButtonMessage;
    message.wParam = 0;
    // Carries the wanted state itself, 1 for shown and 0 for hidden, so sending the same message
    // twice asks for the same result.
    message.lParam = m_pStartButton->isChecked() ? 1 : 0;
    qint64 answer = 0;
    // The answer means nothing here; a window that does not answer costs
    // the time-out and no more.
    PlatformMessageSender::sendMessageTimeout(window, message, StartFrameTimeoutMs, &answer);
}

void VekCommonOptionWidget::learnDeatail()
{
    // The first part of the address comes from a setting, so the link follows when that setting
    // changes; only the page name is fixed here.
    openUrl(companionWebsiteSetting() + QStringLiteral("/vux.html"));
}
