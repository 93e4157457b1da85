/*
 * Gives each top-level widget a position on its first Show event, unless placedByItself() excludes
 * it. The application-wide filter calls placeNow(), which gathers the parent frame, the work area
 * and the count of similar windows, then leaves the arithmetic to place(). showBeside() is the
 * explicit route and marks its window with the same zelkPlaced property the filter checks. What
 * must be remembered sits in dynamic properties on the application and the windows. install() and
 * setMainWindow() do nothing until an application object exists.
 */
#include "Controls/ZelkWindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace ZelkWindowPlacement {

namespace {

const char MainWindowProperty[] = "zelkMainWindow";
const char InstalledProperty[] = "zelkWindowPlacement";

QRect frameOf(const QWidget *window)
{
    // Without a window manager the frame is the window itself.
    const QRect frame = window->frameGeometry();
    return frame.isValid() ? frame : window->geometry();
}

bool placedByItself(const QWidget *window)
{
    // Qt sets WA_Moved once a widget has been given an explicit position, so a window moved before
    // its first show is left where it is.
    if (!window->isWindow() || window->testAttribute(Qt::WA_Moved) || window->property("zelkKeepPlace").toBool())
        return true;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
    case Qt::SubWindow:
        return true;
    default:
        return false;
    }
}

int visibleOfSameKind(const QWidget *window)
{
    int count = 0;
    // Kinds are compared by meta-object and parent. With two such windows already visible the
    // result is 2, and place() shifts the new one by 2 * 28 = 56 pixels both ways.
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && other->metaObject() == window->metaObject()
            && other->parentWidget() == window->parentWidget())
            ++count;
    }
    return count;
}

void placeNow(QWidget *window)
{
    QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    // A missing or hidden parent leaves a null rectangle, which makes place() centre on the work
    // area instead.
    QRect parentArea = parent && parent->isVisible() ? frameOf(parent) : QRect();
    // A strip (the top toolbar) is no window to centre on.
    if (parentArea.width() < window->width() / 2 || parentArea.height() < window->height() / 2)
        parentArea = QRect();
    QRect area = workArea();
    if (parentArea.isValid()) {
        // The parent's screen wins over the main window's; a centre that lies on no screen keeps
        // the workArea() result.
        if (QScreen *screen = QGuiApplication::screenAt(parentArea.center()))
            area = screen->availableGeometry();
    }
    // move() places the frame, so the frame's size counts.
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    window->move(place(frame, parentArea, area, visibleOfSameKind(window)));
}

// A window without a real title takes its title bar's text.
void nameFromTitleBar(QWidget *window)
{
    const QString title = window->windowTitle();
    if (!title.isEmpty() && title != QLatin1String("Form"))
        return;
    for (const QWidget *child : window->findChildren<QWidget *>()) {
        const QString text = child->property("zelkWindowTitle").toString();
        // The search is recursive, so the window() test skips title bars that belong to a nested
        // window.
        if (!text.isEmpty() && child->window() == window) {
            window->setWindowTitle(text);
            return;
        }
    }
}

class Filter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isWindow())
                nameFromTitleBar(window);
            if (!placedByItself(window) && !window->property("zelkPlaced").toBool()) {
                // Kept on the window, so hiding and showing it again does not move it from where
                // the user left it.
                window->setProperty("zelkPlaced", true);
                placeNow(window);
            }
        }
        // Returning true would swallow the event before the widget got it.
        return false;
    }
};

} // namespace

QPoint place(const QSize &frame, const QRect &parent, const QRect &workArea, int cascade)
{
    const QRect around = parent.isValid() ? parent : workArea;
    // QRect::center() rounds down for even sizes, hence the + 1: a parent 800 wide at 0 has its
    // centre at 399, and a frame 400 wide lands at 399 - 200 + 1 = 200.
    QPoint corner(around.center().x() - frame.width() / 2 + 1, around.center().y() - frame.height() / 2 + 1);
    corner += QPoint(cascade * CascadeStep, cascade * CascadeStep);
    if (!workArea.isValid())
        return corner;
    // Inside the work area, the top-left corner first where it cannot fit.
    corner.setX(qMax(workArea.left(), qMin(corner.x(), workArea.right() + 1 - frame.width())));
    // bottom() is inclusive: in an area from 0 to 1079 a frame 300 high may start at 780 at the
    // lowest. One 1200 high would give -120, and qMax pulls it back to 0.
    corner.setY(qMax(workArea.top(), qMin(corner.y(), workArea.bottom() + 1 - frame.height())));
    return corner;
}

void install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->property(InstalledProperty).toBool())
        return;
    app->setProperty(InstalledProperty, true);
    // The application owns the filter and deletes it with itself.
    app->installEventFilter(new Filter(app));
}

void setMainWindow(QWidget *window)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    app->setProperty(MainWindowProperty, QVariant::fromValue<QObject *>(window));
    if (!window)
        return;
    // The property holds a plain pointer (it is shared by every module of
    // the process): a window that goes takes itself out, so that the next
    // window shown (the sign-in after an account switch) finds none.
    QObject::connect(window, &QObject::destroyed, app, [app, window] {
        // Another window may have been registered since; the old one's end must not clear it.
        if (app->property(MainWindowProperty).value<QObject *>() == window)
            app->setProperty(MainWindowProperty, QVariant());
    });
}

QRect workArea()
{
    QScreen *screen = nullptr;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        auto *main = qobject_cast<QWidget *>(app->property(MainWindowProperty).value<QObject *>());
        if (main)
            screen = QGuiApplication::screenAt(main->geometry().center());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the rectangle is null, and place() then skips its clamping.
    return screen ? screen->availableGeometry() : QRect();
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void showBeside(QWidget *window, QWidget *anchor)
{
    if (!window)
        return;
    if (!anchor || !anchor->isVisible()) {
        bringToFront(window);
        return;
    }
    window->ensurePolished();
    // The size has to be settled before the side is chosen, since both tests below depend on the
    // width.
    window->adjustSize();
    window->winId(); // the frame's margins are known once the window exists
    const QRect owner = frameOf(anchor->window());
    QRect area = workArea();
    if (QScreen *screen = QGuiApplication::screenAt(owner.center()))
        area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    const int gap = 8;
    QPoint corner;
    if (owner.right() + gap + size.width() <= area.right() + 1)
        corner = QPoint(owner.right() + 1 + gap, owner.top());
    else if (owner.left() - gap - size.width() >= area.left())
        corner = QPoint(owner.left() - gap - size.width(), owner.top());
    else
        corner = place(size, owner, area, 1);
    // Tops are aligned with the owner's, so an owner low on the screen would otherwise push a tall
    // window past the bottom edge.
    corner.setY(qMax(area.top(), qMin(corner.y(), area.bottom() + 1 - size.height())));
    window->move(corner);
    // Set before bringToFront(), whose show sends the event the filter reacts to.
    window->setProperty("zelkPlaced", true);
    bringToFront(window);
}

} // namespace ZelkWindowPlacement
