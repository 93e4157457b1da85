/*
 * Remembers on an option button, as dynamic properties, its default setting and its checked state
 * at build time, for later restoring and comparison.
 */
#include "App/Settings/VekOptionValues.h"

#include "Common/log/VekUserDataLogUtils.h"

#include <QAbstractButton>
#include <QVariant>

namespace VekOptionValues {

void markBuilt(QAbstractButton *button, bool defaultSetting)
{
    button->setProperty(DefaultSetting, defaultSetting);
    // Read from the button as it stands, so its initial state must be set before this call.
    button->setProperty(DefaultState, button->isChecked());
}

bool changed(const QAbstractButton *button)
{
    // Without markBuilt the missing property reads as false, so a checked button counts as
    // changed.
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

void record(const QString &setting, const QString &data)
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("设置/") + setting, data, QString(), QString(),
                                               QString(), QString());
}

} // namespace VekOptionValues
