#pragma once

class QString;
class QWidget;
struct PlatformWindowMessage;

// What the commands of other processes (VekWindowCommands) may do to the
// main window, and nothing more: the window implements it for them.
class VekCommandedWindow
{
public:
    // The window itself: shown, raised, hidden and closed as a widget, and
    // the context of the steps the commands take later.
    virtual QWidget *commandedWidget() = 0;
    // Posts a message to the window's own message receiver.
    virtual void postToWindow(const PlatformWindowMessage &message) = 0;

    // The screen changed: size and places follow the work area.
    virtual void followDisplayChange() = 0;
    virtual void trimMemory() = 0;
    // Announces the channel shown now and brings the window forward, in
    // place of the floating bar.
    virtual void showOnCurrentChannel() = 0;
    virtual void showMainForm() = 0;
    virtual bool isNotCovered() const = 0;

    // The title band's software-manager count.
    virtual void setSoftManagerTipNumber(int number) = 0;
    virtual void showOptionsPage(int page) = 0;
    virtual void showSkinManager() = 0;
    // The title band's channel click for the record at that index.
    virtual void clickChannel(int index) = 0;

    // A page's blocking request ("Login", "relog-...").
    virtual void channelBlockMessage(const QString &message) = 0;
    // A text naming a channel ("..._Channel=name;rest").
    virtual void channelMessage(const QString &message) = 0;
    virtual QWidget *startPage() const = 0;
    virtual QWidget *pageByChannelName(const QString &name) const = 0;

protected:
    ~VekCommandedWindow() = default;
};
