/*
 * Sets up the application's look, routes key events and offers program updates. notify() sees each
 * event before its receiver: key events meant for other objects go to the main window first and
 * then on to the receiver as usual. Exceptions from both steps are logged here and not passed on
 * into Qt's event loop.
 */
#include "App/ZelkApplication.h"

#include "Controls/ZelkLook.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "App/VekMainWindow.h"
#include "App/ZelkUpdateDialog.h"

#include <QDebug>
#include <QKeyEvent>

#include <exception>

ZelkApplication::ZelkApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    ZelkLook::applyToApplication();
}

bool ZelkApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // Events for the window itself reach its handlers by the normal way.
        if (m_mainWindow && receiver != m_mainWindow
            && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (event->type() == QEvent::KeyPress)
                m_mainWindow->keyPressEvent(key);
            else
                m_mainWindow->keyReleaseEvent(key);
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qWarning() << "exception in event delivery:" << e.what();
    } catch (...) {
        qWarning() << "exception in event delivery";
    }
    // Reached only after a caught exception; the event is then reported as not handled.
    return false;
}

void ZelkApplication::slotNeedUpdate(ZelkNewVersionInfo info)
{
    ZelkUpdateDialog dialog;
    dialog.setVersionInfo(info);
    if (dialog.exec() != QDialog::Rejected)
        return;
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("软件退出，启动升级"), QStringLiteral("主程序"));
    m_quitForUpdate = true;
    quit();
}
