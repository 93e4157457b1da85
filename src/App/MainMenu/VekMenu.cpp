/*
 * Builds a menu of five entries and carries them out. The constructor ties each entry to one slot;
 * each slot records the entry's name through VekUserDataLogUtils first, then opens a modal dialog,
 * a support chat or a web page. The options dialog goes through showOptionsPage(), which the
 * menu's own entry and outside callers share and which m_optionsOpen keeps to one dialog at a
 * time.
 */
#include "App/MainMenu/VekMenu.h"

#include "App/Service/VekSupportChat.h"
#include "App/Settings/Tour/VekNewFeatureDialog.h"
#include "App/Settings/Options/VekOptionsSettingDialog.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "Platform/PlatformPaths.h"

#include <QAction>
#include <QDebug>
#include <QIcon>
#include <QScopedValueRollback>

VekMenu::VekMenu(QWidget *parent) : QMenu(parent)
{
    const QString common = PlatformPaths::applicationDir() + QStringLiteral("/Skin/Common/");
    // The menu owns each new action. The lambda borrows common by reference, so it must not
    // outlive the constructor.
    auto add = [this, &common](const QString &text, const QString &icon) {
        auto *action = new QAction(QIcon(common + icon), text, this);
        // The pictures are part of this menu, also where the desktop hides
        // menu icons application-wide.
        action->setIconVisibleInMenu(true);
        addAction(action);
        return action;
    };
    connect(add(QStringLiteral("选项设置"), QStringLiteral("set.png")), &QAction::triggered, this,
            &VekMenu::slotSetOptions);
    connect(add(QStringLiteral("新版特性"), QStringLiteral("新版特性.png")), &QAction::triggered, this,
            &VekMenu::slotShowNewFeature);
    connect(add(QStringLiteral("入群交流"), QStringLiteral("入群交流.png")), &QAction::triggered, this,
            &VekMenu::slotEnterGroup);
    // The picture's name is spelled "吐嘈" in the skin folders.
    connect(add(QStringLiteral("我要吐槽"), QStringLiteral("我要吐嘈.png")), &QAction::triggered, this,
            &VekMenu::slotFeedBack);
    connect(add(QStringLiteral("特别鸣谢"), QStringLiteral("版本鸣谢.png")), &QAction::triggered, this,
            &VekMenu::slotAcknowledgements);
}

void VekMenu::showOptionsPage(int page)
{
    // exec() below runs its own event loop, so another request can arrive while the first call is
    // still waiting in it.
    if (m_optionsOpen)
        return;
    // The flag falls back to false on every way out. The dialog is declared after it and so is
    // destroyed first, which keeps the flag set until the dialog is gone.
    QScopedValueRollback<bool> open(m_optionsOpen, true);
    VekOptionsSettingDialog dialog(topLevelParentWidget(this));
    dialog.showCategory(page);
    dialog.exec();
}

void VekMenu::slotSetOptions(bool)
{
    // Recorded before the dialog opens, because showOptionsPage() returns only once the dialog is
    // closed.
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("选项设置"));
    showOptionsPage(0);
}

void VekMenu::slotShowNewFeature()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("新版特性"));
    VekNewFeatureDialog dialog(topLevelParentWidget(this));
    dialog.exec();
}

void VekMenu::slotEnterGroup()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("入群交流"));
    if (!openSupportChat(QStringLiteral("tencent_ruqun")))
        qWarning().noquote() << "support chat: the user group could not be opened";
}

void VekMenu::slotFeedBack()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("我要吐槽"));
    if (!openSupportChat(QStringLiteral("tencent_tucao")))
        qWarning().noquote() << "support chat: the feedback chat could not be opened";
}

void VekMenu::slotAcknowledgements()
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("特别鸣谢"));
    openUrl(companionWebsiteSetting() + QStringLiteral("/special_thanks"));
}
