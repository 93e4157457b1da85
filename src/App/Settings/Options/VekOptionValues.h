#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// What the options pages share: the two dynamic properties every control
// carries, and the usage record of a written change.
namespace VekOptionValues {

// The control's built-in default.
inline constexpr char DefaultSetting[] = "defaultSetting";
// Its checked state when the page was built; apply compares with it.
inline constexpr char DefaultState[] = "defaultState";

// Sets "defaultSetting" and takes the current state as "defaultState".
void markBuilt(QAbstractButton *button, bool defaultSetting);
// True when the control differs from its state at build time.
bool changed(const QAbstractButton *button);
// Puts the control back to its "defaultSetting".
void restoreDefault(QAbstractButton *button);

// "开启" or "关闭".
QString onOffText(bool on);
// Brings in the images of the options dialog (":/Resources/Resources/...",
// ":/Icons/Icons/option.png").
void initResources();

// Title background of the pages' message boxes: the current skin's picture
// when the file exists, else the common "/Skin/Common/皮肤背景.jpg".
QString messageTitleBackground();
// Runs the pages' modal notice: title "提示", one button okText.
int showNotice(QWidget *parent, const QString &text, const QString &okText);

// One manual usage record "设置/" + setting with data and four empty texts.
void record(const QString &setting, const QString &data);

} // namespace VekOptionValues
