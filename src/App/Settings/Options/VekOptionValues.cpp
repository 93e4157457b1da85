/*
 * Stores an option's default and initial state as dynamic properties on the button itself, so that
 * pages need no extra members for them. markBuilt has to run before changed or restoreDefault; a
 * property that was never set reads as false. The remaining functions give the pages common
 * wording, notices and usage records.
 */
#include "App/Settings/Options/VekOptionValues.h"

#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvSkinPaths.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QVariant>

// The options dialog's images live in the library's resources, which a
// static library must bring in by name.
static void initOptionsResources()
{
    // The macro declares a global function and so cannot be used inside a namespace; hence this
    // helper outside VekOptionValues.
    Q_INIT_RESOURCE(VekOptionsResources);
}

namespace VekOptionValues {

void initResources()
{
    // The static's initializer runs on the first call only, so repeated calls are harmless; the
    // comma expression just supplies a value to store.
    static const bool done = (initOptionsResources(), true);
    Q_UNUSED(done)
}

void markBuilt(QAbstractButton *button, bool defaultSetting)
{
    button->setProperty(DefaultSetting, defaultSetting);
    button->setProperty(DefaultState, button->isChecked());
}

bool changed(const QAbstractButton *button)
{
    return button->isChecked() != button->property(DefaultState).toBool();
}

void restoreDefault(QAbstractButton *button)
{
    button->setChecked(button->property(DefaultSetting).toBool());
}

QString onOffText(bool on)
{
    return on ? QStringLiteral("开启") : QStringLiteral("关闭");
}

QString messageTitleBackground()
{
    const QString skin = VekSkins::instance()->currentSkin()->strSkinFile;
    // isFile also turns down a directory, so a skin path that is not a file falls through to the
    // common picture.
    if (!skin.isEmpty() && QFileInfo(skin).isFile())
        return skin;
    return skinImagePath(QStringLiteral("/Skin/Common/皮肤背景.jpg"));
}

int showNotice(QWidget *parent, const QString &text, const QString &okText)
{
    return TvMessageBox::information(parent, QStringLiteral("提示"), text, messageTitleBackground(),
                                     skinImagePath(ZelkSkinImages::Close), 2, okText, QString(),
                                     TvMessageBox::OkOnly);
}

void record(const QString &setting, const QString &data)
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("设置/") + setting, data, QString(), QString(),
                                               QString(), QString());
}

} // namespace VekOptionValues
