// The translation functions of every exported class with a meta-object are
// inline in Qt's macro. This file is compiled with inline functions
// visible and uses each of them once, so that they are part of the export
// table as they are in the other deliverables' view of the library.
#include "CommonFunc/ZelkBaseDialog.h"
#include "CommonFunc/ZelkBaseDialogNoExit.h"
#include "CommonFunc/ZelkBaseMarkDialog.h"
#include "CommonFunc/ZelkBasicCustomButton.h"
#include "CommonFunc/ZelkClickTitileLabel.h"
#include "CommonFunc/ZelkCustomButton.h"
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"
#include "CommonFunc/ZelkCustomTitleWidget.h"
#include "CommonFunc/ZelkMessageCenter.h"
#include "CommonFunc/ZelkNewHintLabel.h"
#include "CommonFunc/ZelkNotificationDlg.h"
#include "CommonFunc/ZelkRotateWidget.h"
#include "CommonFunc/ZelkSkinDialog.h"
#include "CommonFunc/ZelkTextEdit.h"
#include "CommonFunc/ZelkThread.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"

namespace {

using TrFunction = QString (*)(const char *, const char *, int);

#define ZELK_TR_PAIR(Class) &Class::tr, &Class::trUtf8

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
[[gnu::used]] const TrFunction s_translationFunctions[] = {
    ZELK_TR_PAIR(ZelkBaseDialog),           ZELK_TR_PAIR(ZelkBaseDialogNoExit),
    ZELK_TR_PAIR(ZelkBaseMarkDialog),       ZELK_TR_PAIR(ZelkBasicCustomButton),
    ZELK_TR_PAIR(ZelkClickTitileLabel),     ZELK_TR_PAIR(ZelkCustomButton),
    ZELK_TR_PAIR(ZelkCustomDlgTitleWidget), ZELK_TR_PAIR(ZelkCustomTitleWidget),
    ZELK_TR_PAIR(ZelkMessageCenter),        ZELK_TR_PAIR(ZelkNewHintLabel),
    ZELK_TR_PAIR(ZelkRotateWidget),         ZELK_TR_PAIR(ZelkSkinDialog),
    ZELK_TR_PAIR(ZelkTextEdit),             ZELK_TR_PAIR(ZelkThread),
    ZELK_TR_PAIR(ZelkUserDataLogUtils),     ZELK_TR_PAIR(ZelkNotificationDlg),
};
QT_WARNING_POP

} // namespace
