/*
 * Builds the title bar common to the transfer windows and finds their pictures and style sheets
 * below the application folder. A derived window lays out titleBar() itself and applies the sheet
 * it gets from readStyleSheet.
 */
#include "FileTrans/Windows/ZelkTransBaseWidget.h"

#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "Platform/PlatformPaths.h"

#include <QFile>
#include <QLayout>

ZelkTransBaseWidget::ZelkTransBaseWidget(QWidget *parent)
    : QWidget(parent)
{
    initFileTransResources();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_titleBar = new TvCustomDlgTitleWidget(this);
    m_titleBar->setTitleText(QStringLiteral("  文件传输对话框"));
    // The bar must exist before a derived constructor calls setWindowTitleText, which uses it
    // unchecked.
    m_titleBar->setTitleFlag(false);
    m_titleBar->setFixedHeight(33);
    if (QLayout *layout = m_titleBar->layout())
        layout->setContentsMargins(6, 1, 1, 1);
    m_titleBar->setSkin(titleBackgroundPath(), skinFile(QStringLiteral("Skin/FileTransfer/titlecolse.png")), 2);
    m_titleBar->setTitleFont(QFont(QStringLiteral("微软雅黑"), 10, QFont::Normal, false));
    connect(m_titleBar, &TvCustomDlgTitleWidget::signalClickClose, this, &ZelkTransBaseWidget::slotClose);
}

void ZelkTransBaseWidget::setWindowTitleText(const QString &title)
{
    setWindowTitle(title);
    m_titleBar->setTitleText(title);
}

QString ZelkTransBaseWidget::titleBackgroundPath()
{
    return skinFile(QStringLiteral("Skin/FileTransfer/titlebackground.png"));
}

QString ZelkTransBaseWidget::skinFile(const QString &relative)
{
    return PlatformPaths::applicationDir() + QLatin1Char('/') + relative;
}

QString ZelkTransBaseWidget::readStyleSheet(const QString &className)
{
    QFile file(skinFile(QStringLiteral("Skin/FileTransfer/") + className + QStringLiteral(".qss")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // With the application in /opt/app, url(Skin/a.png) becomes url(/opt/app/Skin/a.png). Qt would
    // otherwise resolve the relative path against the working directory, which need not be the
    // application folder.
    QString sheet = QString::fromUtf8(file.readAll());
    // The sheets name their pictures relative to the application folder.
    sheet.replace(QStringLiteral("url(Skin/"), QStringLiteral("url(") + skinFile(QStringLiteral("Skin/")));
    return sheet;
}

void ZelkTransBaseWidget::slotClose()
{
    // Emitted before hiding, so directly connected slots still find the window visible.
    emit sigClose();
    hide();
}
