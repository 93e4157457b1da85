#pragma once

class QWidget;

// What the main menu asks of the main window, which it finds through the
// application's "VekMainWindowWId" property. The menu sits below the window
// and reaches it only through this.
class ZelkMainWindowActions
{
public:
    // The window that "VekMainWindowWId" names; null when there is none.
    static ZelkMainWindowActions *find();

    // The window itself, to tie a connection's life to it.
    virtual QWidget *actionsWindow() = 0;
    // Asks the pages whether the program may quit; the answer lands in the
    // application's "isCanQuit" before the call returns.
    virtual void askPagesWhetherToQuit() = 0;
    // Closes the window as its own close button does.
    virtual void closeFromMenu() = 0;

protected:
    ~ZelkMainWindowActions() = default;
};
