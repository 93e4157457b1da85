#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The one look of every window: colours, the application style sheet and the
// font. Pictures and colours a window names itself sit on top of it (a
// widget's own sheet wins over the application's).
namespace ZelkLook {

// Brand blue: default buttons, focus, progress, links.
inline QColor accent() { return QColor(0x30, 0x91, 0xf2); }
inline QColor accentHover() { return QColor(0x1f, 0x82, 0xe6); }
inline QColor accentPressed() { return QColor(0x1a, 0x6f, 0xc4); }
// The one selection colour of the flat-blue family: selected rows of lists,
// trees, tables and combo lists, menus' highlighted entries, selected text.
// A window that names its own (the top toolbar's dark menu) keeps it.
inline QColor selection() { return QColor(0xdd, 0xec, 0xfd); }
inline QColor selectionText() { return QColor(0x1f, 0x2d, 0x3d); }
inline QColor text() { return QColor(0x33, 0x33, 0x33); }
inline QColor secondaryText() { return QColor(0x7a, 0x80, 0x89); }
inline QColor border() { return QColor(0xd5, 0xd9, 0xe0); }
inline QColor ground() { return QColor(0xf5, 0xf7, 0xfa); }

// The application's sheet: buttons, inputs, tables, scroll bars, menus,
// tool tips, progress bars, size grips.
QString styleSheet();

// The top toolbar's dark menu, for the menus that carry it (the shared main
// menu, the bar's own menu) over the application's menu rules.
QString darkMenuStyleSheet();

// Sheet, font and palette on the running application, once per process
// (later calls, from another module of the same process, do nothing).
// Also installs the window placement and Qt's own Chinese texts.
void applyToApplication();

} // namespace ZelkLook
