/*
 * Puts the skin grid in a scroll area inside the dialog's content widget. The constructor builds
 * everything, and Qt's parent chain deletes it.
 */
#include "App/Settings/Skins/VekSkinManager.h"

#include "App/Settings/Skins/VekSkinBody.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

VekSkinManager::VekSkinManager(QWidget *parent)
    : ZelkBaseDialog(QSize(900, 589), parent)
{
    SetTitleText(QStringLiteral("Zelk皮肤"));

    m_pScrollArea = new QScrollArea(m_pContentWidget);
    m_pBody = new VekSkinBody(m_pContentWidget);
    // The scroll area becomes the body's parent here and owns it from now on.
    m_pScrollArea->setWidget(m_pBody);
    // Without this the body would not follow the size of the viewport.
    m_pScrollArea->setWidgetResizable(true);
    m_pScrollArea->setFrameShape(QFrame::NoFrame);
    m_pScrollArea->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar::handle:vertical {background: #a3a3a3;border: 0px solid red;border-radius:3px;max-width: 8px;"
        "min-height: 50px;}QScrollBar::vertical {border:0px solid grey;width: 8px;margin:0px 1px 0px 0px}"));

    auto *layout = new QVBoxLayout(m_pContentWidget);
    layout->setSpacing(0);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_pScrollArea);
}

VekSkinManager::~VekSkinManager() = default;
