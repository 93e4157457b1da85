/*
 * Draws the title bar of the dialog and turns mouse drags on it into moves of the whole window.
 * The background is the picture of the current skin, fetched from VekSkins on each show and again
 * in ChangeSkin. The press, move and release handlers share the pressed position and a dragging
 * flag. A click on the close button is only passed on as ClickClose, so the receiver decides
 * whether anything closes.
 */
#include "App/Settings/Options/VekOptionsSettingTitleFrame.h"

#include "App/Settings/Options/VekOptionValues.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/ZelkConstants.h"
#include "Controls/TvCustomButton.h"
#include "Controls/TvSkinPaths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

VekOptionsSettingTitleFrame::VekOptionsSettingTitleFrame(QWidget *parent)
    : QFrame(parent)
{
    VekOptionValues::initResources();
    setFixedHeight(28);
    m_pCloseButton = new TvCustomButton(skinImagePath(ZelkSkinImages::Close), 2, this);

    auto *icon = new QLabel(this);
    icon->setFixedSize(16, 16);
    icon->setStyleSheet(QStringLiteral("background: url(:/Icons/Icons/option.png)"));
    auto *title = new QLabel(QStringLiteral("系统设置"), this);
    title->setStyleSheet(QStringLiteral("QLabel {color: white; background: transparent;}"));

    auto *right = new QHBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addStretch();
    right->addWidget(m_pCloseButton);
    right->addSpacing(2);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(6, 0, 0, 0);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addStretch();
    layout->addLayout(right);

    connect(m_pCloseButton, &QPushButton::clicked, this, &VekOptionsSettingTitleFrame::ClickClose);
}

// Swaps the close button's picture for the highlighted one; LeaveClose puts back the picture the
// button was built with.
void VekOptionsSettingTitleFrame::EnterClose()
{
    m_pCloseButton->setStyleSheet(QStringLiteral("background: transparent; background-image: url(")
                                  + skinImagePath(QStringLiteral("/Skin/Common/关闭激活.png")) + QStringLiteral(")"));
}

void VekOptionsSettingTitleFrame::LeaveClose()
{
    m_pCloseButton->setStyleSheet(QStringLiteral("background: transparent; background-image: url(")
                                  + skinImagePath(ZelkSkinImages::Close) + QStringLiteral(")"));
}

// The argument is ignored and the skin is taken from VekSkins, so the new skin must be the current
// one there before this runs. An empty path keeps the present background.
void VekOptionsSettingTitleFrame::ChangeSkin(const QString &)
{
    const QString skin = VekSkins::instance()->currentSkin()->strSkinFile;
    if (!skin.isEmpty())
        setStyleSheet(QStringLiteral("background:url(%1)").arg(skin)
                      + QStringLiteral(" no-repeat center top notransparent;"));
}

void VekOptionsSettingTitleFrame::showEvent(QShowEvent *event)
{
    // Every time: a skin changed while the dialog was closed shows now.
    QString skin = VekSkins::instance()->currentSkin()->strSkinFile;
    // A backslash starts an escape in a style sheet, so a path such as C:\Skins\a.png has to
    // become C:/Skins/a.png.
    skin.replace(QLatin1Char('\\'), QLatin1Char('/'));
    setStyleSheet(QStringLiteral("background:url(%1)").arg(skin)
                  + QStringLiteral("no-repeat center top notransparent;"));
    QFrame::showEvent(event);
}

void VekOptionsSettingTitleFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The pen is 4 pixels wide and centred on height() - 2, so at a height of 28 the faint shadow
    // covers about the bottom four rows.
    painter.setPen(QPen(QColor(0, 0, 0, 40), 4));
    painter.drawLine(0, height() - 2, width(), height() - 2);
}

void VekOptionsSettingTitleFrame::mousePressEvent(QMouseEvent *event)
{
    m_nPressX = event->pos().x();
    m_nPressY = event->pos().y();
    m_bDragging = true;
}

void VekOptionsSettingTitleFrame::mouseReleaseEvent(QMouseEvent *)
{
    m_bDragging = false;
}

void VekOptionsSettingTitleFrame::mouseMoveEvent(QMouseEvent *event)
{
    // The press handler accepts any button; this test limits dragging to the left button held
    // alone.
    if (event->buttons() != Qt::LeftButton || !m_bDragging)
        return;
    QWidget *dialog = window();
    // The positions are relative to this frame, which moves along with the window, so the pressed
    // point stays valid for the whole drag. Pressed at x 100 and moved to 105, the window shifts
    // by 5 and the pointer is over 100 again.
    dialog->move(dialog->pos() + QPoint(event->pos().x() - m_nPressX, event->pos().y() - m_nPressY));
}
