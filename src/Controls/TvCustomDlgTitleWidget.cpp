#include "Controls/TvCustomDlgTitleWidget.h"

#include <QFileInfo>
#include <QPixmap>

#include "Controls/TvCustomButton.h"

TvCustomDlgTitleWidget::TvCustomDlgTitleWidget(QWidget *parent)
    : TvDlgTitleFrame(parent)
{
}

void TvCustomDlgTitleWidget::setSkin(const QString &backgroundPath, const QString &closeStripPath, int stateCount)
{
    closeButton()->setPixmap(closeStripPath, stateCount);
    if (!backgroundPath.isEmpty() && QFileInfo(backgroundPath).isFile()) {
        m_backgroundPath = backgroundPath;
        updateBackground();
    }
}

void TvCustomDlgTitleWidget::slotChangeSkin(QString strSkinFileName)
{
    if (!strSkinFileName.isEmpty() && QFileInfo(strSkinFileName).isFile()) {
        m_backgroundPath = strSkinFileName;
        updateBackground();
    }
}

void TvCustomDlgTitleWidget::resizeEvent(QResizeEvent *event)
{
    updateBackground();
    TvDlgTitleFrame::resizeEvent(event);
}

void TvCustomDlgTitleWidget::updateBackground()
{
    if (m_backgroundPath.isEmpty())
        return;
    const QPixmap image(m_backgroundPath);
    if (image.isNull())
        return;
    if (image.width() < width()) {
        // A narrow image is stretched across the bar.
        setStyleSheet(QString());
        QPalette pal = palette();
        pal.setBrush(QPalette::All, QPalette::Window, QBrush(image.scaledToWidth(width(), Qt::FastTransformation)));
        setPalette(pal);
    } else {
        QString path = m_backgroundPath;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        setStyleSheet(QStringLiteral("TvCustomDlgTitleWidget {background:url(%1);}").arg(path)
                      + QStringLiteral("no-repeat center top notransparent;"));
    }
    update();
}
