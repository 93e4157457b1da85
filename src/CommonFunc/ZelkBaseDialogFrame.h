#pragma once

#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;
class ZelkBaseDialogTitle;

// The construction both base dialogs share. Internal to the library.
namespace ZelkBaseDialogFrame {

struct Widgets
{
    QWidget *base = nullptr;
    ZelkBaseDialogTitle *title = nullptr;
    QWidget *content = nullptr;
    QLabel *icon = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *close = nullptr;
};

// Frameless translucent dialog of the given size holding the base widget.
QWidget *buildFrame(QDialog *dialog, const QSize &size);
// Title bar (icon, title, stretch, close button) inside the base widget.
void buildTitle(QDialog *dialog, Widgets &w);
// Title above the content area; the default title text.
void buildBody(QDialog *dialog, Widgets &w);

QString styleSheet();
QString defaultTitle();

} // namespace ZelkBaseDialogFrame
