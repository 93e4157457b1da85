#include "Common/system/ZelkDesktopUtils.h"

#include "Platform/PlatformShell.h"

#include <QDebug>
#include <QUrl>
#include <QWidget>

void openUrl(const QString &url)
{
    // The desktop handler, then xdg-open, stand in for the browser and its
    // fallback program.
    if (!PlatformShell::openUrl(QUrl(url, QUrl::TolerantMode)))
        qWarning() << "cannot open" << url;
}

QWidget *topLevelParentWidget(QWidget *widget)
{
    while (widget && widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}
