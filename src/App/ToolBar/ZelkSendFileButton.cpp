/*
 * Draws a small hoverable button and turns clicks, drags and drops into calls on the file-transfer
 * library. Clicks arrive through the caption and arrow labels, drags and drops through the
 * widget's own event handlers. The two routes are gated separately: setButtonEnabled disables the
 * labels against clicks and sets m_ready, which the drag and drop handlers test. Each route asks
 * for the loaded library when it needs it and opens nothing when there is none.
 */
#include "App/ToolBar/ZelkSendFileButton.h"

#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"
#include "Controls/ZelkClickLabel.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"

#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

const QString ZelkSendFileButton::Caption = QStringLiteral("发送文件");
const QString ZelkSendFileButton::ReadyTip = QStringLiteral("点击此处可以进行文件传输。。。");
const QString ZelkSendFileButton::NotReadyTip = QStringLiteral("正在初始化文件传输引擎，请稍等。。。");
const QString ZelkSendFileButton::NoticeTitle = QStringLiteral("文件传输");

namespace {

const QString ReadyCaptionStyle = QStringLiteral("color:#ffffff; font-size:12px;");
const QString NotReadyCaptionStyle = QStringLiteral("color:#000000; font-size:12px;");
const QString DragRecord = QStringLiteral("拖拽进入文件传输");

} // namespace

// The leading dot matches this exact class only, so a subclass would lose border and hover. The
// alpha fills %1: 100 gives a visible hover background, 0 a fully transparent one, which is how
// the not-ready look loses its hover effect.
QString ZelkSendFileButton::styleSheetFor(int hoverAlpha)
{
    // Colours with alpha are written rgba(): Qt drops an rgb() with four values.
    return QStringLiteral(
               ".ZelkSendFileButton { border-style: dotted; margin : 3px; border-width: 1px;"
               "border-left-color:rgba(255, 255, 255, 200); border-bottom-color:rgba(255, 255, 255, 200); "
               "border-right-color:rgba(255, 255, 255, 200); border-top-color:rgba(255, 255, 255, 200); "
               "border-top-right-radius:3px; border-top-right-radius:3px;}"
               ".ZelkSendFileButton:hover { background-color: rgba(255, 255, 255, %1);}")
        .arg(hoverAlpha);
}

ZelkSendFileButton::ZelkSendFileButton(QWidget *parent) : QWidget(parent)
{
    setFixedSize(80, 25);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();

    m_captionLabel = new ZelkClickLabel(this);
    m_captionLabel->setText(Caption);
    m_captionLabel->setStyleSheet(ReadyCaptionStyle);
    m_arrowLabel = new ZelkClickLabel(this);
    // Relative to the working folder, which start-up makes the application folder.
    m_arrowLabel->setStyleSheet(QStringLiteral("margin-top:2px; image:url(Skin/Common/ToolBar/jiant.png)"));
    m_arrowLabel->setFixedSize(14, 10);

    layout->addWidget(m_captionLabel);
    layout->addWidget(m_arrowLabel);
    layout->addStretch();
    layout->setSpacing(3);
    // Files dragged over the caption or the arrow are the button's: the
    // labels would take them and drop them on the floor.
    m_captionLabel->setAcceptDrops(false);
    m_arrowLabel->setAcceptDrops(false);

    setStyleSheet(styleSheetFor(100));
    connect(m_captionLabel, QOverload<>::of(&ZelkClickLabel::clicked), this, &ZelkSendFileButton::slotFileTransfer);
    connect(m_arrowLabel, QOverload<>::of(&ZelkClickLabel::clicked), this, &ZelkSendFileButton::slotFileTransfer);
    setAcceptDrops(true);
}

void ZelkSendFileButton::setButtonEnabled(bool enabled)
{
    setStyleSheet(styleSheetFor(enabled ? 100 : 0));
    m_captionLabel->setStyleSheet(enabled ? ReadyCaptionStyle : NotReadyCaptionStyle);
    // Qt gives a disabled widget no clicks, so this blocks slotFileTransfer. The button itself
    // stays enabled; drags are held back by m_ready instead.
    m_captionLabel->setEnabled(enabled);
    m_arrowLabel->setEnabled(enabled);
    m_ready = enabled;
}

void ZelkSendFileButton::enterEvent(QEvent *event)
{
    setToolTip(m_ready ? ReadyTip : NotReadyTip);
    QWidget::enterEvent(event);
}

// A plain QWidget subclass does not draw its style sheet's border and background by itself;
// drawing PE_Widget does. initFrom copies the hover state that the :hover rule needs.
void ZelkSendFileButton::paintEvent(QPaintEvent *event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}

// Does not test m_ready but relies on the disabled labels, so a direct call goes through even
// before the organisation is loaded. The usage record is written only once the library was found.
void ZelkSendFileButton::slotFileTransfer()
{
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer)
        return;
    transfer->showSendFileWindow();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("点击进入文件传输"), ZelkTopToolBarItemFrame::RecordModule, QString());
}

void ZelkSendFileButton::showNotReadyNotice()
{
    QToolTip::showText(QCursor::pos(), QStringLiteral("<b>%1</b><br>%2").arg(NoticeTitle, NotReadyTip), this);
    qDebug() << "the orgnization is loading...";
    setToolTip(NotReadyTip);
}

void ZelkSendFileButton::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused from the start, so every early return leaves the drag refused; only the last line
    // accepts it.
    event->ignore();
    if (!event->mimeData()->hasUrls())
        return;
    if (!m_ready) {
        showNotReadyNotice();
        return;
    }
    ZelkUserDataLogUtils::uploadTraceInfo(DragRecord, ZelkTopToolBarItemFrame::RecordModule, QString());
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer)
        return;
    // The parent is the handle, a top-level window: its position is on the
    // screen, so this is the point just below the button's bottom-left corner.
    const QWidget *owner = parentWidget();
    // Example: a handle at (855, 0) with the button at (130, 0) and 25 high gives (985, 25).
    // Without a parent the button is itself a window and its own position is already on the
    // screen.
    const QPoint anchor(x() + (owner ? owner->x() : 0), y() + (owner ? owner->y() : 0) + height());
    transfer->showOrganizationWindow(anchor);
    event->acceptProposedAction();
}

// Tests urls and readiness again instead of relying on dragEnterEvent, and accepts the drop only
// when there is a library to hand the whole list to.
void ZelkSendFileButton::dropEvent(QDropEvent *event)
{
    event->ignore();
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    if (!m_ready) {
        showNotReadyNotice();
        return;
    }
    ZelkUserDataLogUtils::uploadTraceInfo(DragRecord, ZelkTopToolBarItemFrame::RecordModule, QString());
    if (ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded()) {
        transfer->showSendFileWindow(urls);
        event->acceptProposedAction();
    }
}
