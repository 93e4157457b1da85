/*
 * Runs the channel update chain on one worker thread and, apart from that, reads "channel.ini"
 * into the record list. The constructor moves the three singletons to the thread and links them by
 * signals: the check reports to download and installer, and the finished download starts the
 * install. startChannelUpdates clears cancel flags before it triggers a check; stopChannelUpdates
 * sets them before it ends the event loop. loadChannels works in the caller's thread and takes no
 * part in the chain.
 */
#include "App/Channels/VekChannelManager.h"

#include "Platform/PlatformCodec.h"
#include "Common/system/ZelkInstallFolders.h"
#include "App/Channels/VekChannelDownload.h"
#include "App/Channels/VekChannelInstaller.h"
#include "App/Channels/VekChannelUpdate.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

VekChannelManager::VekChannelManager(QObject *parent) : QObject(parent)
{
    // Queued connections copy their arguments through the meta-type system, so both types must be
    // registered by name before the first signal is emitted.
    qRegisterMetaType<VekChannelsUpdateInfo>("VekChannelsUpdateInfo");
    qRegisterMetaType<VekChannelsDownloadPathMap>("VekChannelsDownloadPathMap");
    VekChannelUpdate *update = VekChannelUpdate::instance();
    VekChannelDownload *download = VekChannelDownload::instance();
    VekChannelInstaller *installer = VekChannelInstaller::instance();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("VekChannelWorker"));
    update->moveToThread(m_thread);
    download->moveToThread(m_thread);
    installer->moveToThread(m_thread);
    connect(update, &VekChannelUpdate::checkUpdateOver, download, &VekChannelDownload::startDownloadSlot,
            Qt::QueuedConnection);
    connect(update, &VekChannelUpdate::checkUpdateOver, installer, &VekChannelInstaller::setVersionInfoSlot,
            Qt::QueuedConnection);
    // Being queued matters here: even if the download finishes inside its own slot, the install
    // call lines up behind the setVersionInfoSlot call already posted by checkUpdateOver, so the
    // installer has the version info first.
    connect(download, &VekChannelDownload::downloadFinished, installer, &VekChannelInstaller::startInstallSlot,
            Qt::QueuedConnection);
    // started is emitted in the new thread, where update now lives, so the check runs there
    // directly, before the event loop begins. Signals it emits wait in the queue until then.
    connect(m_thread, &QThread::started, update, &VekChannelUpdate::startCheckSlot);
}

VekChannelManager::~VekChannelManager()
{
    // A running thread is never destroyed: one that does not end in time
    // is left to the end of the process.
    if (!stopChannelUpdates())
        m_thread->setParent(nullptr);
}

void VekChannelManager::startChannelUpdates()
{
    // A flag left set by an earlier stop would make the check return before its first request.
    VekChannelUpdate::instance()->resetCancel();
    VekChannelInstaller::instance()->resetCancel();
    if (!m_thread->isRunning())
        m_thread->start();
    else
        QMetaObject::invokeMethod(VekChannelUpdate::instance(), &VekChannelUpdate::startCheckSlot, Qt::QueuedConnection);
}

bool VekChannelManager::stopChannelUpdates(int waitMs)
{
    // Called directly rather than queued: a queued cancel would wait behind the very check it
    // should end. The flags are atomic for that reason.
    VekChannelUpdate::instance()->cancelCheckSlot();
    VekChannelDownload::instance()->stopDownloads();
    VekChannelInstaller::instance()->cancel();
    if (!m_thread->isRunning())
        return true;
    m_thread->requestInterruption();
    // quit only takes effect once the running slot returns to the event loop, hence the cancelling
    // first.
    m_thread->quit();
    // A negative wait becomes 0; cast to ulong unclamped, -1 would turn into an enormous wait.
    if (m_thread->wait(ulong(qMax(0, waitMs))))
        return true;
    qWarning() << "the channel worker thread did not end within" << waitMs << "ms";
    return false;
}

VekChannelManager *VekChannelManager::instance()
{
    static VekChannelManager manager;
    return &manager;
}

void VekChannelManager::loadChannels()
{
    loadChannels(ZelkInstallFolders::applicationDir());
}

void VekChannelManager::loadChannels(const QString &applicationDir)
{
    const QString root = ZelkInstallFolders::installationRoot(applicationDir);
    // Emptied first, so reading again replaces the list instead of appending to it.
    m_channels.clear();

    QSettings ini(applicationDir + QStringLiteral("/channel.ini"), QSettings::IniFormat);
    // Must be set before the first read, or the GBK names would be decoded wrongly.
    ini.setIniCodec(PlatformCodec::gbkCodec());
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        ini.beginGroup(group);
        VekChannelRecord record;
        record.id = ini.value(QStringLiteral("id"), 0).toInt();
        record.activeID = ini.value(QStringLiteral("activeID"), 0).toInt();
        record.name = ini.value(QStringLiteral("name")).toString();
        record.type = ini.value(QStringLiteral("type"), 0).toInt();
        record.iconName = ini.value(QStringLiteral("iconName")).toString();
        // Joined to the channel's and the skin's folders: one plain name,
        // else the channel has no icon.
        if (!record.iconName.isEmpty() && !ZelkInstallFolders::isPlainFileName(record.iconName)) {
            qWarning().noquote() << "channel" << group << "names no plain icon file:" << record.iconName
                                 << "- listed without an icon";
            record.iconName.clear();
        }

        QString folder;
        if (record.type == VekChannelRecord::WebLink || record.type == VekChannelRecord::WebPage) {
            // No separator between the root and "path": the value begins with "/".
            folder = root + ini.value(QStringLiteral("path")).toString() + QLatin1Char('/');
            record.path = ini.value(QStringLiteral("URL")).toString();
        } else {
            // The list comes from the channel service: a file name that is not
            // one plain name would load a library from anywhere.
            const QString fileName = ini.value(QStringLiteral("fileName")).toString();
            // baseName stops at the first dot: "X.dll" gives "X", so the path becomes the folder
            // of channel X plus "/X.dll".
            const QString base = QFileInfo(fileName).baseName();
            const QString channelDir = ZelkInstallFolders::channelDir(applicationDir, base);
            if (ZelkInstallFolders::isPlainFileName(fileName) && !channelDir.isEmpty()) {
                folder = channelDir + QLatin1Char('/');
                record.path = folder + fileName;
            } else {
                qWarning().noquote() << "channel" << group << "names no plain file:" << fileName
                                     << "- listed without a page";
            }
        }
        // An empty folder means the file name was refused: the record is still added, without
        // paths. With a folder but no icon name, iconPath is only the folder and its trailing
        // slash, so test iconName to learn whether there is an icon.
        if (!folder.isEmpty())
            record.iconPath = folder + record.iconName;
        ini.endGroup();
        m_channels.addChannel(record);
    }
}
