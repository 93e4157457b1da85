#pragma once

#include "App/Update/ZelkNewVersionInfo.h"

#include <QApplication>
#include <QPointer>

class VekMainWindow;

// The main program's application object. While a main window exists every
// Control key press and release of the process, whatever widget has the
// focus, becomes the window's bus message; an exception that escapes event
// delivery is swallowed.
class ZelkApplication : public QApplication
{
    Q_OBJECT

public:
    ZelkApplication(int &argc, char **argv);

    VekMainWindow *mainWindow() const { return m_mainWindow; }
    void setMainWindow(VekMainWindow *window);

    bool notify(QObject *receiver, QEvent *event) override;

    // True once the update prompt has handed over to the updater: the
    // program ends instead of (re)entering its event loop.
    bool quitForUpdate() const { return m_quitForUpdate; }

public slots:
    // Shows the update prompt; quits when it started the updater.
    void slotNeedUpdate(ZelkNewVersionInfo info);

private:
    Q_DISABLE_COPY(ZelkApplication)
    QPointer<VekMainWindow> m_mainWindow;
    bool m_quitForUpdate = false;
};
