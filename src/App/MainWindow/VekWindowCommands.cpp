#include "App/MainWindow/VekWindowCommands.h"

#include "Platform/PlatformForegroundWindow.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "CommonFunc/VekMsgFrame.h"
#include "App/Service/VekAppRegistry.h"
#include "App/Service/VekSupportChat.h"
#include "App/Channels/VekChannelManager.h"
#include "App/MainWindow/VekCommandedWindow.h"
#include "App/MainWindow/VekMainWindow.h"
#include "App/MainWindow/VekTextCommands.h"
#include "App/Shared/ZelkBusyWait.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Copy-data codes of text commands that go onto the bus, with the bus
// message each becomes; 2003 and 2004 are ignored.
const QHash<int, VekMessageID> &busTextCodes()
{
    static const QHash<int, VekMessageID> codes = {{2001, 124}, {2002, 126}, {2005, 319}};
    return codes;
}
constexpr int IgnoredTextCodes[] = {2003, 2004};

// Messages of the table that carry no data, so the pipe may re-post them.
bool isPostableFromPipe(int message)
{
    static const QSet<int> plain = [] {
        QSet<int> set = {126, 274, 537, 3026, 3027, 3029, 3030, 3039, 3046, 3049, 3056, 3063, 3065, 3070, 3075,
                         3036, 3038, 3064};
        for (int m = 3041; m <= 3044; ++m)
            set.insert(m);
        for (int m = 3058; m <= 3061; ++m)
            set.insert(m);
        for (int m = 3066; m <= 3069; ++m)
            set.insert(m);
        for (int m = 3071; m <= 3074; ++m)
            set.insert(m);
        return set;
    }();
    return plain.contains(message);
}

// Messages that are accepted and do nothing.
bool isAcceptedWithoutEffect(unsigned message)
{
    switch (message) {
    case 3036: case 3038: case 3046: case 3063: case 3064: case 3065:
        return true;
    default:
        return (message >= 3041 && message <= 3044) || (message >= 3058 && message <= 3061)
               || (message >= 3066 && message <= 3069) || (message >= 3071 && message <= 3074);
    }
}

constexpr quint64 ScMinimize = 0xF020;

} // namespace

VekWindowCommands::VekWindowCommands(VekCommandedWindow *window)
    : QObject(window->commandedWidget()), m_window(window), m_widget(window->commandedWidget())
{
}

void VekWindowCommands::bringToUser()
{
    // The request comes from another program and carries no user time: the
    // window manager may keep the window where it is, on another workspace
    // or behind the focused one, unless asked as the user's own request.
    // From the event loop, so that what showing the window asked of the
    // display goes out first.
    QTimer::singleShot(0, m_widget, [this] {
        if (m_widget->isVisible())
            PlatformForegroundWindow::bringToUser(m_widget->windowHandle());
    });
}

bool VekWindowCommands::nativeMessage(const PlatformWindowMessage &message, qint64 *result)
{
    *result = 0;
    switch (message.message) {
    case VekMainWindow::CopyDataMessage:
        queueCopyData(message);
        return true;
    case VekMainWindow::DisplayChangeMessage:
        QTimer::singleShot(1, m_widget, [this] { m_window->followDisplayChange(); });
        return true;
    case VekMainWindow::SysCommandMessage:
        if (message.wParam == ScMinimize)
            m_window->trimMemory();
        return false;
    case VekMainWindow::DeviceChangeMessage:
        return true;
    case VekMainWindow::SoftManagerTipMessage:
        m_window->setSoftManagerTipNumber(int(message.lParam));
        return true;
    case VekMainWindow::CloseMessage:
        // The quit protocol may ask a question: answer first, then act.
        QTimer::singleShot(0, m_widget, [this] { m_widget->close(); });
        return true;
    case VekMainWindow::ShowWindowMessage:
        // Where the user is before it is shown: a manager that answers the
        // showing by taking the user to the window's workspace finds it on
        // the user's already.
        PlatformForegroundWindow::moveToShownWorkspace(m_widget->windowHandle());
        m_window->showOnCurrentChannel();
        // A second start learns whether the program shows the window; any
        // other answer makes it end this instance, a start of the last
        // version too, so the window manager's part is not waited for.
        *result = m_widget->isVisible() ? 1 : 0;
        if (*result == 1)
            bringToUser();
        return true;
    case VekMainWindow::ToggleWindowMessage:
        if (m_widget->isMinimized() || !m_widget->isVisible() || !m_window->isNotCovered())
            m_window->showMainForm();
        else
            m_widget->hide();
        return true;
    case VekMainWindow::LoginRequestMessage: {
        // wParam names a window of the sender's (its native id) to bring
        // forward once the sign-in has been asked for; 0 names none.
        const quint64 senderWindow = message.wParam;
        QTimer::singleShot(0, m_widget, [this, senderWindow] {
            m_window->channelBlockMessage(QStringLiteral("Login"));
            if (senderWindow != 0 && !PlatformForegroundWindow::bringToUser(senderWindow))
                qDebug() << "3039: no window" << senderWindow << "to bring forward";
            if (auto *page = qobject_cast<VekMsgFrame *>(m_window->startPage()))
                page->onMsg(QStringLiteral("Login-"));
        });
        return true;
    }
    case VekMainWindow::QueuedCopyDataMessage: {
        const bool handled = handleQueuedCopyData(int(message.lParam), int(message.wParam));
        *result = handled ? 1 : 0;
        return handled;
    }
    case VekMainWindow::OptionsPageMessage: {
        const int page = int(message.wParam);
        QTimer::singleShot(0, m_widget, [this, page] {
            m_window->showMainForm();
            m_window->showOptionsPage(page);
        });
        return true;
    }
    case VekMainWindow::SupportChatMessage:
        QTimer::singleShot(0, m_widget, [] { openSupportChat(QStringLiteral("tencent_tucao")); });
        return true;
    case VekMainWindow::SkinManagerMessage:
        QTimer::singleShot(0, m_widget, [this] {
            m_window->showMainForm();
            m_window->showSkinManager();
        });
        return true;
    case VekMainWindow::SignInMessage: {
        // The answer depends on the state now; the sign-in window comes after.
        VekLoginIntf *login = VekLoginLibrary::loginIntf();
        const int state = login ? login->loginState() : -1;
        if (state == VekLoginIntf::NotSignedIn) {
            QTimer::singleShot(0, m_widget, [] {
                if (VekLoginIntf *now = VekLoginLibrary::loginIntf())
                    now->login();
            });
            return true;
        }
        if (state == VekLoginIntf::Online) {
            QTimer::singleShot(0, m_widget, [] {
                if (VekLoginIntf *now = VekLoginLibrary::loginIntf())
                    now->relogin(QString());
            });
            return true;
        }
        return false;
    }
    default:
        return isAcceptedWithoutEffect(message.message);
    }
}

void VekWindowCommands::queueCopyData(const PlatformWindowMessage &message)
{
    if (message.copyData.isEmpty())
        return;
    const int nul = message.copyData.indexOf('\0');
    const QByteArray bytes = nul < 0 ? message.copyData : message.copyData.left(nul);
    if (bytes.size() > VekMainWindow::MaxCopyDataBytes || m_copyData.size() >= VekMainWindow::MaxQueuedCopyData) {
        qWarning() << "copy data dropped:" << bytes.size() << "bytes," << m_copyData.size() << "texts waiting";
        return;
    }
    const int position = m_nextCopyDataPosition++;
    m_copyData.insert(position, QString::fromUtf8(bytes));
    PlatformWindowMessage queued;
    queued.message = VekMainWindow::QueuedCopyDataMessage;
    queued.wParam = message.copyDataCode;
    queued.lParam = position;
    m_window->postToWindow(queued);
}

bool VekWindowCommands::handleQueuedCopyData(int position, int code)
{
    auto it = m_copyData.find(position);
    if (it == m_copyData.end())
        return false;
    const QString text = it.value();
    m_copyData.erase(it);
    return handleTextCommand(text, code);
}

bool VekWindowCommands::handleTextCommand(const QString &text, int code)
{
    if (busTextCodes().contains(code)) {
        VekMessageCenter::sendMessage(busTextCodes().value(code), text);
        return true;
    }
    if (std::find(std::begin(IgnoredTextCodes), std::end(IgnoredTextCodes), code) != std::end(IgnoredTextCodes))
        return true;

    auto has = [&text](const char *part, Qt::CaseSensitivity cs = Qt::CaseSensitive) {
        return text.contains(QLatin1String(part), cs);
    };
    if (has("USERDATALOG")) {
        VekUserDataLogUtils::VekUserDataLog record;
        if (VekTextCommands::parseUsageRecord(text, &record))
            VekUserDataLogUtils::uploadUserTraceInfo(record);
    } else if (has("LOGIN")) {
        m_window->channelBlockMessage(QStringLiteral("Login"));
    } else if (has("OpenApp|")) {
        if (auto *page = qobject_cast<VekMsgFrame *>(m_window->startPage()))
            page->onMsg(text);
    } else if (has("_Channel=")) {
        m_window->channelMessage(text);
    } else if (has("MC-ReadMessage:") || has("MC-IgnoreMessage:")) {
        // the message centre's own commands; nothing to do here
    } else if (has("KillApp")) {
        // Each companion has seconds to answer: the waits run off the GUI thread.
        const QStringList arguments = text.mid(7).split(QLatin1Char(':'));
        runWithBusyIndication([&arguments] { VekAppRegistry::instance()->killApps(arguments); });
    } else if (has("relog-")) {
        m_window->channelBlockMessage(text);
    } else if (has("Knowledge:")) {
        // handled by the knowledge page of its own accord
    } else if (has("ShowApp|", Qt::CaseInsensitive) || has("ShowAllApp", Qt::CaseInsensitive)) {
        if (auto *page = qobject_cast<VekMsgFrame *>(m_window->startPage()))
            page->onMsg(text);
    } else if (has("SoftWareInstallOver:")) {
        // nothing to do
    } else if (has("detach")) {
        if (VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf())
            option->detach();
    } else if (text.startsWith(QLatin1String("VekWebAction"), Qt::CaseInsensitive)) {
        runWebAction(text);
    }
    return true;
}

void VekWindowCommands::runWebAction(const QString &text)
{
    const VekTextCommands::WebAction web = VekTextCommands::parseWebAction(text);
    const QString &channel = web.channel;
    const QString &action = web.action;
    const QString &from = web.from;
    if (channel.isEmpty())
        return;
    const int record = VekChannelManager::instance()->channels()->indexOfName(channel);
    if (record < 0)
        return;
    m_window->clickChannel(record);
    m_window->showMainForm();
    if (auto *page = qobject_cast<VekMsgFrame *>(m_window->pageByChannelName(channel)))
        page->onMsg(action);
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("外部跳转/") + from, channel + QLatin1Char(':') + action);
}

void VekWindowCommands::pipeMessage(int nMsg, const QString &strMsgData)
{
    if (nMsg == VekMainWindow::PipeUsageRecord) {
        VekUserDataLogUtils::uploadTraceInfoFromJson(strMsgData);
        return;
    }
    if (!strMsgData.isEmpty())
        return;
    // Only the plain messages of the table: copy data and its queue need
    // data the pipe does not carry.
    if (!isPostableFromPipe(nMsg)) {
        qDebug() << "pipe message" << nMsg << "ignored";
        return;
    }
    PlatformWindowMessage message;
    message.message = quint32(nMsg);
    m_window->postToWindow(message);
}
