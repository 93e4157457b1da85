/*
 * Turns a channel's type into an action: start a program, post a message to a window or open a web
 * address. launch picks the branch, and the text from the list first goes through programOf or
 * webAddressOf, which give either a checked value or an empty one. The helpers take empty as a
 * refusal, and a refusal or failure comes back as false.
 */
#include "App/Channels/VekChannelLauncher.h"

#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkInstallFolders.h"
#include "CommonFunc/TvOauthTorvanUrl.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformShell.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace VekChannelLauncher {

namespace {

bool startProgram(const VekChannelRecord &channel)
{
    const QString program = programOf(channel);
    if (program.isEmpty()) {
        qWarning().noquote() << "channel" << channel.name << "not started: no program inside the channels folder:"
                             << channel.path;
        return false;
    }
    // Program and arguments go in separately, so a path with spaces stays whole. The working
    // folder is the program's own, not that of this process.
    if (!QProcess::startDetached(program, QStringList(), QFileInfo(program).absolutePath())) {
        qWarning().noquote() << "channel" << channel.name << "not started:" << program;
        return false;
    }
    return true;
}

bool openWebLink(const VekChannelRecord &channel)
{
    const QUrl address = webAddressOf(channel);
    // webAddressOf has already logged the refusal.
    if (address.isEmpty())
        return false;
    // The address that was checked is the one opened: no second parse.
    if (!PlatformShell::openUrl(address)) {
        qWarning().noquote() << "channel" << channel.name << "cannot open" << address.toString(QUrl::FullyEncoded);
        return false;
    }
    return true;
}

} // namespace

QUrl webAddressOf(const VekChannelRecord &channel)
{
    const QUrl address(channel.path, QUrl::TolerantMode);
    if (TvOauthTorvanUrl::isWebUrl(address))
        return address;
    qWarning().noquote() << "channel" << channel.name
                         << "refused: its address is no http or https address with a host:" << channel.path.left(200);
    return QUrl();
}

QString programOf(const VekChannelRecord &channel)
{
    if (channel.path.isEmpty())
        return QString();
    const QFileInfo program(PlatformNames::nativePath(channel.path));
    const QString channels = QFileInfo(ZelkInstallFolders::channelsDir()).canonicalFilePath();
    // canonicalFilePath resolves links and ".." and is empty for a file that does not exist, so
    // the prefix test sees the real location: "Channels/../a.exe" fails. The added slash keeps a
    // sibling such as "ChannelsOld" from matching.
    const QString real = program.canonicalFilePath();
    if (channels.isEmpty() || real.isEmpty() || !real.startsWith(channels + QLatin1Char('/')) || !program.isFile())
        return QString();
    return real;
}

bool launch(const VekChannelRecord &channel)
{
    switch (channel.type) {
    case VekChannelRecord::Program:
        return startProgram(channel);
    case VekChannelRecord::SoftwareManager: {
        if (channel.name != QStringLiteral("软件管家"))
            return startProgram(channel);
        bool done = false;
        if (const PlatformWindowHandle window = findWindowByProp(QStringLiteral("TVSOFTMGR_MAIN_FRAME"))) {
            PlatformWindowMessage message;
            message.message = SoftManagerShowMessage;
            done = PlatformMessageSender::postMessage(window, message);
        } else {
            done = startProgram(channel);
        }
        // Written whether or not the window or the program was reached; done alone carries the
        // outcome.
        VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动软件管家"));
        return done;
    }
    case VekChannelRecord::WebLink:
        return openWebLink(channel);
    default:
        return false;
    }
}

} // namespace VekChannelLauncher
