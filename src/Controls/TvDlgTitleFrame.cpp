/*
 * Builds the title bar and turns mouse events on it into window moves, cursor shapes and signals.
 * A left press in the drag area stores the press point and starts a drag, moves hand both points
 * to TvTitleBarDrag, and the release ends it. The background comes from one stored path, which
 * updateBackground reads anew on each call, so derived bars call it when their size changes.
 */
#include "Controls/TvDlgTitleFrame.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "Controls/TvCustomButton.h"
#include "Controls/TvTitleBarDrag.h"

TvDlgTitleFrame::TvDlgTitleFrame(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(30);
    // Needed for the stretched background, which updateBackground sets as the palette's window
    // brush.
    setAutoFillBackground(true);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(QStringLiteral("QLabel {background: transparent;}"));
    // Hidden until setTitleIcon is called, so that the layout gives it no room.
    m_iconLabel->hide();

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_titleLabel->setFont(QFont(QStringLiteral("微软雅黑"), 9, QFont::Normal));

    m_closeButton = new TvCustomButton(this);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    // The bar closes nothing itself; its owner has to act on signalClickClose.
    connect(m_closeButton, &QPushButton::clicked, this, &TvDlgTitleFrame::signalClickClose);

    m_layout = new QHBoxLayout(this);
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_titleLabel);
    m_layout->addStretch();
    // The cross as far from the right edge as from the top and bottom, not
    // in the corner.
    m_layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    m_layout->setContentsMargins(6, 0, 7, 0);
}

void TvDlgTitleFrame::setTitleText(const QString &text)
{
    m_titleLabel->setText(text);
    // The window's title in task switchers, for windows that name none.
    setProperty("zelkWindowTitle", text.trimmed());
}

void TvDlgTitleFrame::setTitleFont(const QFont &font)
{
    m_titleLabel->setFont(font);
}

void TvDlgTitleFrame::setTitleIcon(const QPixmap &pixmap)
{
    m_iconLabel->setPixmap(pixmap);
    m_iconLabel->show();
}

void TvDlgTitleFrame::setTitleFlag(bool bottomLine)
{
    m_bottomLine = bottomLine;
    update();
}

void TvDlgTitleFrame::setBarCursor(Qt::CursorShape shape)
{
    if (!m_fixedCursor)
        setCursor(shape);
}

void TvDlgTitleFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton
        || !TvTitleBarDrag::inDragArea(this, m_closeButton->width(), event->pos()))
        return;
    // In the bar's own coordinates, as is the position of each later move.
    m_pressPoint = event->pos();
    m_dragging = true;
    setBarCursor(Qt::ClosedHandCursor);
    emit sigClick();
    QFrame::mousePressEvent(event);
}

void TvDlgTitleFrame::mouseMoveEvent(QMouseEvent *event)
{
    // Tests buttons(), because button() is NoButton for a move event.
    if ((event->buttons() & Qt::LeftButton) && m_dragging)
        TvTitleBarDrag::dragWindow(this, event->pos(), m_pressPoint);
    QFrame::mouseMoveEvent(event);
}

void TvDlgTitleFrame::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    setBarCursor(Qt::OpenHandCursor);
    QFrame::mouseReleaseEvent(event);
}

void TvDlgTitleFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragging = false;
    // The default handler calls mousePressEvent, so in the drag area sigClick is emitted again
    // before signalDblClick.
    QFrame::mouseDoubleClickEvent(event);
    emit signalDblClick();
}

void TvDlgTitleFrame::enterEvent(QEvent *event)
{
    setBarCursor(Qt::OpenHandCursor);
    QFrame::enterEvent(event);
}

void TvDlgTitleFrame::leaveEvent(QEvent *event)
{
    setBarCursor(Qt::ArrowCursor);
    QFrame::leaveEvent(event);
}

void TvDlgTitleFrame::paintEvent(QPaintEvent *event)
{
    if (m_bottomLine) {
        QPainter painter(this);
        // At the height of 30 the line is centred on y 28, so the 4-pixel pen covers rows 26 to 29
        // with a faint black.
        painter.setPen(QPen(QColor(0, 0, 0, 40), 4));
        painter.drawLine(0, height() - 2, width(), height() - 2);
    }
    QFrame::paintEvent(event);
}

void TvDlgTitleFrame::setSkin(const QString &backgroundPath, const QString &closeStripPath, int stateCount)
{
    m_closeButton->setPixmap(closeStripPath, stateCount);
    if (setBackgroundPath(backgroundPath))
        updateBackground();
}

bool TvDlgTitleFrame::setBackgroundPath(const QString &path)
{
    // A refused path leaves the earlier one stored, so the bar keeps its picture.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    m_backgroundPath = path;
    return true;
}

bool TvDlgTitleFrame::updateBackground()
{
    if (m_backgroundPath.isEmpty())
        return false;
    const QPixmap image(m_backgroundPath);
    // The file may exist and still not be a readable image; false lets a caller fall back to a
    // plain colour.
    if (image.isNull())
        return false;
    // On an 800-pixel bar a 600x30 image becomes 800x40, as scaledToWidth keeps the proportions;
    // on a 500-pixel bar it is used unscaled through the style sheet.
    if (image.width() < width()) {
        // A narrow image is stretched across the bar.
        setStyleSheet(QString());
        QPalette pal = palette();
        pal.setBrush(QPalette::All, QPalette::Window, QBrush(image.scaledToWidth(width(), Qt::FastTransformation)));
        setPalette(pal);
    } else {
        QString path = m_backgroundPath;
        // A backslash is an escape character in a style sheet, so Windows paths need forward
        // slashes.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The runtime class name makes the rule match the derived bar but not the labels and the
        // button inside it.
        setStyleSheet(QStringLiteral("%1 {background:url(%2);}").arg(QLatin1String(metaObject()->className()), path)
                      + QStringLiteral("no-repeat center top notransparent;"));
    }
    update();
    return true;
}
