/*
 * A label that sizes itself to its picture, swaps its style sheet background as the mouse enters
 * and leaves, and turns a mouse release into the clicked signal its owner connects to.
 */
#include "App/Settings/Tour/VekCloseLabel.h"

#include <QMouseEvent>
#include <QPixmap>

// The pictures are compiled into the static library; registering them here
// keeps the linker from dropping them from the program.
static void initTourResources()
{
    // The function-local static makes the registration run once, with the first label built,
    // however many follow.
    static const bool registered = [] {
        Q_INIT_RESOURCE(VekTourResources);
        return true;
    }();
    Q_UNUSED(registered);
}

VekCloseLabel::VekCloseLabel(QWidget *parent)
    : QLabel(parent)
{
    initTourResources();
    const QPixmap picture(QStringLiteral(":/Resources/Resources/closeoff.png"));
    setPixmap(picture);
    // The size is final when the constructor returns, so an owner can place the label by its width
    // at once.
    setFixedSize(picture.size());
    setStyleSheet(QStringLiteral("background:transparent"));
}

void VekCloseLabel::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    setStyleSheet(QStringLiteral(
        "background: transparent; background-image: url(:/Resources/Resources/closeon.png)"));
}

void VekCloseLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    setStyleSheet(QStringLiteral(
        "background: transparent; background-image: url(:/Resources/Resources/closeoff.png)"));
}

void VekCloseLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    emit clicked();
}
