#include "App/Channels/VekChannelLauncher.h"

#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkStaticHelpers.h"
#include "Platform/PlatformNames.h"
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
    if (!QProcess::startDetached(program, QStringList(), QFileInfo(program).absolutePath())) {
        qWarning().noquote() << "channel" << channel.name << "not started:" << program;
        return false;
    }
    return true;
}

} // namespace

QString programOf(const VekChannelRecord &channel)
{
    if (channel.path.isEmpty())
        return QString();
    const QFileInfo program(PlatformNames::nativePath(channel.path));
    const QString channels = QFileInfo(ZelkInstallFolders::channelsDir()).canonicalFilePath();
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
        VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动软件管家"));
        return done;
    }
    case VekChannelRecord::WebLink:
        openUrl(channel.path);
        return true;
    default:
        return false;
    }
}

} // namespace VekChannelLauncher
