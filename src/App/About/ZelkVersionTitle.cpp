#include "App/About/ZelkVersionTitle.h"

#include "Controls/TvCustomButton.h"

// The pictures are compiled into the static library; registering them here
// keeps the linker from dropping them from the program.
static void initVersionResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(ZelkVersionWidget);
        return true;
    }();
    Q_UNUSED(registered);
}

ZelkVersionTitle::ZelkVersionTitle(QWidget *parent)
    : QLabel(parent)
{
    initVersionResources();
    const QPixmap band(QStringLiteral(":/Resources/Resources/top.png"));
    setPixmap(band);
    move(0, 0);
    setFixedSize(band.size());

    m_closeButton = new TvCustomButton(QStringLiteral(":/Resources/Resources/cancel.png"), 2, this);
    m_closeButton->setObjectName(QStringLiteral("TvCustomButton"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->move(width() - m_closeButton->width(), 0);
    connect(m_closeButton, &TvCustomButton::clicked, this, &ZelkVersionTitle::sigCloseClicked);
}
