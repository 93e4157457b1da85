/*
 * Builds one button per record of the channel list and turns clicks into page requests or
 * launches. A button's place in m_channelButtons equals its record's index, which the methods pass
 * on; the list's page map tells whether that record has a page, and which. Clicks and switches
 * made by the main window meet in chooseChannel, while badges and clickedNew go by channel id.
 * Dragging the bar moves the top-level window.
 */
#include "App/MainWindow/VekSysTaskWidget.h"

#include "Platform/PlatformPaths.h"
#include "App/MainWindow/TvDeskWindow.h"
#include "App/MainWindow/TvToolButtonWidget.h"
#include "App/Channels/VekChannelLauncher.h"
#include "App/Channels/VekChannelManager.h"
#include "App/Settings/Skins/VekSkinBackground.h"
#include "Common/log/VekUserDataLogUtils.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>

VekSysTaskWidget::VekSysTaskWidget(const QString &versionText, QWidget *parent)
    : QWidget(parent), m_versionText(versionText)
{
    TvDeskWindow desk;
    setFixedSize(desk.taskBarSize());

    const QString background = currentSkinBackground(QStringLiteral("皮肤背景.png"));
    // Icons are looked up beside the background picture, so they come from the same skin; an icon
    // missing there is taken from the common folder.
    const QString skinFolder = QFileInfo(background).absolutePath() + QLatin1Char('/');
    const QString commonFolder = PlatformPaths::applicationDir() + QStringLiteral("/Skin/Common/");

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    const VekChannels *channels = VekChannelManager::instance()->channels();
    for (int i = 0; i < channels->count(); ++i) {
        const VekChannelRecord &channel = channels->at(i);
        auto *button = new TvToolButtonWidget(this);
        button->setText(channel.name);
        button->setCursor(Qt::PointingHandCursor);
        button->setChannelId(channel.id);
        QFont font(QStringLiteral("微软雅黑"), 10);
        font.setWeight(75);
        button->setFont(font);
        const QString skinIcon = skinFolder + channel.iconName;
        button->setIcon(!channel.iconName.isEmpty() && QFileInfo::exists(skinIcon) ? skinIcon
                                                                                  : commonFolder + channel.iconName);
        m_channelButtons.append(button);
        // The index is captured by value, so the button keeps reporting its own record; this holds
        // only while the list keeps its order.
        connect(button, &TvToolButtonWidget::clicked, this, [this, i] { slotOnChannelClicked(i); });
        connect(button, &TvToolButtonWidget::clickedNew, this, &VekSysTaskWidget::slotOnChannelClickedNew);
        row->addWidget(button);
    }
    // Set directly, without the page check of selectPageButton, so the first button starts
    // selected even if its channel has no page.
    if (!m_channelButtons.isEmpty())
        m_channelButtons.first()->setSelected(true);
    row->addStretch();

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(row);
}

void VekSysTaskWidget::selectPageButton(int index)
{
    if (VekChannelManager::instance()->channels()->pages().pageOfRecord(index) < 0)
        return;
    for (int i = 0; i < m_channelButtons.size(); ++i)
        m_channelButtons[i]->setSelected(i == index);
}

void VekSysTaskWidget::showButtonSelected(int index)
{
    if (index >= 0 && index < m_channelButtons.size())
        m_channelButtons[index]->showLarge();
}

void VekSysTaskWidget::slotOnChannelClicked(int index)
{
    chooseChannel(index, true);
}

void VekSysTaskWidget::showSwitchedChannel(int index)
{
    // Only a page channel can be switched to.
    if (VekChannelManager::instance()->channels()->pages().pageOfRecord(index) >= 0)
        chooseChannel(index, false);
}

void VekSysTaskWidget::chooseChannel(int index, bool askForPage)
{
    // Choosing a channel ends a drag, so later mouse moves leave the window in place until the
    // next press.
    m_dragging = false;
    selectPageButton(index);
    const VekChannels *channels = VekChannelManager::instance()->channels();
    if (index < 0 || index >= channels->count() || index >= m_channelButtons.size())
        return;
    for (int i = 0; i < m_channelButtons.size(); ++i) {
        if (i != index)
            m_channelButtons[i]->showSmall();
    }
    const VekChannelRecord &channel = channels->at(index);
    if (channel.type == VekChannelRecord::NativePage || channel.type == VekChannelRecord::WebPage) {
        // A page channel that the map does not know falls back to the first page: -1 becomes 0.
        if (askForPage)
            emit signalChangeToPage(qMax(0, channels->pages().pageOfRecord(index)));
    } else {
        VekChannelLauncher::launch(channel);
    }
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换频道"), channel.name);
    // Sent for the main window's own switches too, so a receiver cannot take it as proof of a
    // click.
    emit sigChannelClicked(index);
}

void VekSysTaskWidget::slotOnChannelClickedNew(int channelId)
{
    emit signalChangeToPageNew(channelId);
}

void VekSysTaskWidget::slotChangeChannelTipNum(int id, int number)
{
    for (TvToolButtonWidget *button : qAsConst(m_channelButtons)) {
        if (button->channelId() == id) {
            button->setTipNumber(QString::number(number));
            return;
        }
    }
}

void VekSysTaskWidget::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->globalPos();
    m_dragging = true;
}

void VekSysTaskWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void VekSysTaskWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton)
        return;
    QWidget *top = window();
    // The window moves by the step since the last event: press at x 500, now 510, window at 0
    // gives 10. The press point then follows, so the next step is not counted twice.
    const QPoint target = top->pos() + (event->globalPos() - m_pressPoint);
    m_pressPoint = event->globalPos();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Limits how far the window can go: with an area from 0 to 1039 its top must stay above 1019,
    // and a 1920 wide window must stay right of -960.
    if (target.y() < area.bottom() - 20 && target.x() > area.left() - top->width() / 2)
        top->move(target);
}

// Paints nothing, so the parent's picture shows between the buttons.
void VekSysTaskWidget::paintEvent(QPaintEvent *) {}
