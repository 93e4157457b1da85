#pragma once

#include <QString>

class QWidget;

// The desktop around the program: its URL handler, a widget's window.

// Opens the URL (parsed leniently) with the desktop's handler.
void openUrl(const QString &url);

QWidget *topLevelParentWidget(QWidget *widget);
