/*
 * Picks a chat link by a word in the given text and by whether the chat client is installed, then
 * opens it. Links from the configuration pass through openLink like any other, so its scheme check
 * applies to them too.
 */
#include "App/Service/VekSupportChat.h"

#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformShell.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString ChatClientCommandKey = QStringLiteral("HKEY_CLASSES_ROOT\\Tencent\\shell\\open\\command");

// One chat target in two forms, for the installed client and for the browser, each with a
// configuration key and the link used when that key is not set.
struct ChatLinks
{
    const char *clientKey;
    const char *webKey;
    const char *clientDefault;
    const char *webDefault;
};

// The support account and the user group; the defaults point at loopback,
// installations set their own.
const ChatLinks SupportChatLinks = {
    "SupportChat/ChatClientLink", "SupportChat/ChatWebLink",
    "http://127.0.0.1/chat/client/message?uin=800000001",
    "http://127.0.0.1/chat/web/contact?uin=800000001"};
const ChatLinks UserGroupLinks = {
    "SupportChat/GroupClientLink", "SupportChat/GroupWebLink",
    "http://127.0.0.1/chat/client/group?param=67726f75703d31303030303030303126743d31373030303030303030",
    "http://127.0.0.1/chat/web/join?idkey=3f5c1b0e9a7d2c4e6f8a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e"};

bool openChatLinks(const ChatLinks &links)
{
    const bool client = isChatClientInstalled();
    const QString key = QLatin1String(client ? links.clientKey : links.webKey);
    const QString fallback = QLatin1String(client ? links.clientDefault : links.webDefault);
    return openLink(ZelkConfigIni::value(key, fallback, false).toString());
}

} // namespace

bool isChatClientInstalled()
{
    QString command = PlatformRegistry::value(ChatClientCommandKey, QString()).toString();
    // Reduces the registered command to a bare path: "C:\Chat\chat.exe" "%1" becomes
    // C:\Chat\chat.exe. Any other argument would stay in the text and make the file check fail.
    command.remove(QStringLiteral(" \"%1\""));
    command.remove(QLatin1Char('"'));
    return !command.isEmpty() && QFileInfo::exists(PlatformNames::nativePath(command));
}

bool openSupportChat(const QString &text)
{
    if (text.contains(QLatin1String("tencent_tucao"), Qt::CaseInsensitive))
        return openChatLinks(SupportChatLinks);
    if (text.contains(QLatin1String("tencent_ruqun"), Qt::CaseInsensitive))
        return openChatLinks(UserGroupLinks);
    return false;
}

bool openLink(const QString &link)
{
    // fromUserInput gives a bare host name the http scheme, so it passes the check below; a file
    // or mailto link keeps its own scheme and is refused.
    const QUrl url = QUrl::fromUserInput(link);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "openLink: only http and https links are opened, not" << url.toDisplayString();
        return false;
    }
    return PlatformShell::openUrl(url);
}
