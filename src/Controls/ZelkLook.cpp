#include "Controls/ZelkLook.h"

#include "Controls/ZelkFileDialog.h"
#include "Controls/ZelkWindowPlacement.h"
#include "Base/ZelkConstants.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

// The sheet's own pictures (the spin boxes' arrows), compiled into each
// module that links this library. Outside the namespace, as the macro needs.
static void initLookResources()
{
    Q_INIT_RESOURCE(ZelkLook);
}

namespace ZelkLook {

namespace {

QString hex(const QColor &colour)
{
    return colour.name();
}

} // namespace

QString darkMenuStyleSheet()
{
    // The application's menu rules still reach these menus where the dark
    // sheet is silent: its highlighted entry keeps its white text.
    return ZelkDarkMenuStyle
           + QStringLiteral("QMenu::item:selected:enabled { color: #ffffff; }QMenu::icon { padding-left: 6px; }");
}

QString styleSheet()
{
    initLookResources();
    // Plain push buttons only: picture buttons are flat or paint themselves.
    // The flat-blue family of the transfer and settings windows: outlined
    // in blue, filled when hovered, pressed or the default.
    const QString buttons = QStringLiteral(
        "QPushButton[flat=\"false\"] { background: #ffffff; color: %1; border: 1px solid %1;"
        " border-radius: 3px; padding: 3px 4px; }"
        "QPushButton[flat=\"false\"]:hover { background: %2; border-color: %2; color: #ffffff; }"
        "QPushButton[flat=\"false\"]:pressed { background: %3; border-color: %3; color: #ffffff; }"
        "QPushButton[flat=\"false\"]:disabled { color: #aab0b8; border-color: #e2e5ea; background: #f7f8fa; }"
        "QPushButton[flat=\"false\"]:default { background: %1; color: #ffffff; border-color: %1; }"
        "QPushButton[flat=\"false\"]:default:hover { background: %2; border-color: %2; color: #ffffff; }"
        "QPushButton[flat=\"false\"]:default:pressed { background: %3; border-color: %3; }")
        .arg(hex(accent()), hex(accentHover()), hex(accentPressed()));
    // Frameless edits (a search field in its own box, a spin box's number)
    // take no frame or padding: in a field sized for its text they clip it.
    const QString inputs = QStringLiteral(
        "QLineEdit[frame=\"true\"], QSpinBox, QComboBox { background: #ffffff; color: %1; border: 1px solid %2;"
        " border-radius: 3px; padding: 3px 6px; selection-background-color: %4; selection-color: %5; }"
        "QLineEdit[frame=\"true\"]:focus, QSpinBox:focus, QComboBox:focus { border-color: %3; }"
        "QLineEdit[frame=\"true\"]:disabled, QSpinBox:disabled, QComboBox:disabled { color: #aab0b8; background: #f7f8fa; }"
        "QLineEdit[frame=\"false\"] { selection-background-color: %4; selection-color: %5; }"
        "QSpinBox { padding: 1px 2px 1px 6px; }"
        // Styled buttons need drawn arrows: a sheet's frame leaves the
        // style's own arrows out.
        "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px; border: none;"
        " border-left: 1px solid %2; background: transparent; }"
        "QSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 3px; }"
        "QSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 3px; }"
        "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: %4; }"
        "QSpinBox::up-arrow { image: url(:/ZelkLook/spin-up.png); width: 7px; height: 4px; }"
        "QSpinBox::down-arrow { image: url(:/ZelkLook/spin-down.png); width: 7px; height: 4px; }"
        "QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: url(:/ZelkLook/spin-up-off.png); }"
        "QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: url(:/ZelkLook/spin-down-off.png); }"
        "QComboBox::drop-down { border: none; width: 20px; }"
        "QComboBox QAbstractItemView { background: #ffffff; border: 1px solid %2; outline: 0;"
        " selection-background-color: %4; selection-color: %5; }"
        "QTextEdit, QPlainTextEdit { selection-background-color: %4; selection-color: %5; }")
        .arg(hex(text()), hex(border()), hex(accent()), hex(selection()), hex(selectionText()));
    const QString views = QStringLiteral(
        "QAbstractItemView { selection-background-color: %1; selection-color: %2; outline: 0; }"
        "QTableView { gridline-color: #eceef1; }"
        "QHeaderView::section { background: %3; color: %4; border: none;"
        " border-bottom: 1px solid #e3e6eb; padding: 6px 8px; }")
        .arg(hex(selection()), hex(selectionText()), hex(ground()), hex(secondaryText()));
    const QString scrollBars = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px; }"
        "QScrollBar::handle:vertical { background: #c9ced6; border-radius: 4px; min-height: 24px; }"
        "QScrollBar::handle:horizontal { background: #c9ced6; border-radius: 4px; min-width: 24px; }"
        "QScrollBar::handle:hover { background: #a9b0ba; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    // The highlighted entry in the selection colour, as a list's selected row.
    const QString menus = QStringLiteral(
        "QMenu { background-color: #ffffff; color: %1; border: 1px solid %2; padding: 4px 0px; }"
        "QMenu::item { padding: 5px 25px 5px 20px; background: transparent; }"
        "QMenu::item:selected { background-color: %3; color: %4; }"
        "QMenu::item:disabled { color: #aab0b8; }"
        "QMenu::separator { height: 1px; background: #eceef1; margin: 4px 10px; }"
        "QMenu::icon { padding-left: 6px; }"
        "QMenu::indicator { width: 13px; height: 13px; }")
        .arg(hex(text()), hex(border()), hex(selection()), hex(selectionText()));
    const QString rest = QStringLiteral(
        "QToolTip { color: %1; background: #ffffff; border: 1px solid %2; padding: 4px 6px; }"
        "QProgressBar { background: #e6e9ee; border: none; border-radius: 3px; text-align: center; color: %1; }"
        "QProgressBar::chunk { background: %3; border-radius: 3px; }"
        "QSizeGrip { image: none; width: 0px; height: 0px; }")
        .arg(hex(text()), hex(border()), hex(accent()));
    return buttons + inputs + views + scrollBars + menus + rest;
}

void applyToApplication()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("zelkLook").toBool())
        return;
    app->setProperty("zelkLook", true);
    // The font through the application, not the sheet, so that a widget's
    // own font (a title's size) still holds.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSize(9);
    QApplication::setFont(font);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, selection());
    palette.setColor(QPalette::HighlightedText, selectionText());
    palette.setColor(QPalette::Link, accent());
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text());
    QApplication::setPalette(palette);
    app->setStyleSheet(styleSheet() + app->styleSheet());
    ZelkWindowPlacement::install();
    ZelkFileDialog::installQtTranslation();
}

} // namespace ZelkLook
