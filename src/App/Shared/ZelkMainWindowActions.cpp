/*
 * Finds the main window by the native id kept in an application property.
 */
#include "App/Shared/ZelkMainWindowActions.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

ZelkMainWindowActions *ZelkMainWindowActions::find()
{
    bool ok = false;
    const qulonglong id = qApp->property("VekMainWindowWId").toULongLong(&ok);
    if (!ok || id == 0)
        return nullptr;
    // A cross-cast from QWidget: null when the widget found lacks this interface.
    return dynamic_cast<ZelkMainWindowActions *>(QWidget::find(WId(id)));
}
