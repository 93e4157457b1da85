#include "App/Startup/ZelkApplication.h"

#include "Controls/ZelkLook.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "App/MainWindow/VekMainWindow.h"
#include "App/Update/ZelkUpdateDialog.h"

#include <QDebug>
#include <QKeyEvent>

#include <exception>

ZelkApplication::ZelkApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    ZelkLook::applyToApplication();
}

void ZelkApplication::setMainWindow(VekMainWindow *window)
{
    if (m_mainWindow && m_mainWindow != window)
        m_mainWindow->setKeysAnnouncedByApplication(false);
    m_mainWindow = window;
    if (window)
        window->setKeysAnnouncedByApplication(true);
}

bool ZelkApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // Only the Control key's bus messages are taken from the event; the
        // event itself goes on untouched (its accepted flag decides what a
        // dialog does with Return). A key reaches notify once for the native
        // window and once for the widget: the widget's delivery counts.
        // The event type is read first: the receiver may be one of WebKit's
        // own objects, built without type information.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            && m_mainWindow && receiver->isWidgetType())
            m_mainWindow->announceControlKey(static_cast<QKeyEvent *>(event));
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qWarning() << "exception in event delivery:" << e.what();
    } catch (...) {
        qWarning() << "exception in event delivery";
    }
    return false;
}

void ZelkApplication::slotNeedUpdate(ZelkNewVersionInfo info)
{
    ZelkUpdateDialog dialog;
    dialog.setVersionInfo(info);
    dialog.exec();
    // Only a started updater ends the program; Escape and closing the
    // prompt mean "later".
    if (!dialog.updaterStarted())
        return;
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("软件退出，启动升级"), QStringLiteral("主程序"));
    m_quitForUpdate = true;
    quit();
}
