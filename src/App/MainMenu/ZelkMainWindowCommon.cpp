/*
 * Keeps one shared object that builds the main menu and carries out its entries. createMainMenu()
 * makes a fresh menu on each call and ties its entries to slots here, except for the plain exit,
 * which goes straight to the main window. Switching user, switching company and logging out take
 * two steps: the window asks the pages, then the slot reads the answer from the application
 * property "isCanQuit". The two switches end the event loop with their own exit codes, while
 * logging out goes through signOutAndQuit().
 */
#include "App/MainMenu/ZelkMainWindowCommon.h"

#include "Controls/ZelkLook.h"

#include "App/Shared/ZelkExitCodes.h"
#include "App/Shared/ZelkMainWindowActions.h"
#include "App/Update/ZelkUpdateDialog.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"
#include "Common/system/ZelkFolderUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "CommonFunc/TvOauthTorvanUrl.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Platform/PlatformPaths.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace {

// Shared by instance(), destroyInstance() and the destructor without a lock. The object holds
// widgets, so all of this belongs on the GUI thread.
ZelkMainWindowCommon *s_instance = nullptr;

const QString Module = QStringLiteral("主程序");

QIcon toolBarIcon(const QString &file)
{
    return QIcon(PlatformPaths::applicationDir() + ZelkToolBarIcons::Folder + file);
}

bool canQuit()
{
    // A property that was never set reads as false, so a guarded slot does nothing unless the
    // property has been set to true beforehand.
    return qApp->property("isCanQuit").toBool();
}

} // namespace

ZelkMainWindowCommon *ZelkMainWindowCommon::instance()
{
    // Creation builds the settings window and the about box as members, so the first call needs a
    // running QApplication.
    if (!s_instance)
        s_instance = new ZelkMainWindowCommon;
    return s_instance;
}

void ZelkMainWindowCommon::destroyInstance()
{
    if (!s_instance)
        return;
    // Deferred deletion lets a slot of this object that is still on the stack finish. The pointer
    // is cleared at once, so nobody is handed the dying object.
    s_instance->deleteLater();
    s_instance = nullptr;
}

ZelkMainWindowCommon::ZelkMainWindowCommon() : m_settingsWindow(nullptr), m_aboutBox(nullptr)
{
    m_settingsWindow.hide();
    m_aboutBox.hide();
}

ZelkMainWindowCommon::~ZelkMainWindowCommon()
{
    // After destroyInstance() a new instance may already exist when the old one is finally
    // deleted. The comparison keeps the old one from clearing the new one's pointer.
    if (s_instance == this)
        s_instance = nullptr;
}

QMenu *ZelkMainWindowCommon::createMainMenu(QWidget *parent)
{
    ZelkMainWindowActions *mainWindow = ZelkMainWindowActions::find();
    if (!mainWindow)
        return nullptr;
    // Connections to the window end with it.
    QWidget *window = mainWindow->actionsWindow();
    // The lambda holds a bare pointer to the main window, so every connection that uses it names
    // window as its context object.
    auto askPages = [mainWindow] { mainWindow->askPagesWhetherToQuit(); };

    auto *menu = new QMenu(parent);
    // The top toolbar's dark menu, from whichever bar opens it.
    menu->setStyleSheet(ZelkLook::darkMenuStyleSheet());
    // The menu hides before the chosen action fires. deleteLater() waits for the event loop, so
    // the action, which slotSwitchCompany() reads through sender(), still exists while its slots
    // run.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    auto add = [menu](const QString &text, const QString &icon) {
        return menu->addAction(toolBarIcon(icon), text);
    };
    // Pages are asked first, so that "isCanQuit" is fresh when the action reads it.
    auto addGuarded = [&](const QString &text, const QString &icon, void (ZelkMainWindowCommon::*slot)()) {
        QAction *action = add(text, icon);
        // Qt calls the slots of one signal in the order they were connected, so these two
        // connections must not change places. Swapped, the slot would act on the answer from an
        // earlier question.
        connect(action, &QAction::triggered, window, askPages);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    menu->addSeparator();
    connect(add(QStringLiteral("进入网页版"), ZelkToolBarIcons::WangYe), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotOpenVipUrl);
    menu->addSeparator();
    connect(add(QStringLiteral("系统设置"), ZelkToolBarIcons::Settings), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotSystemConfiguration);
    connect(add(QStringLiteral("文件传输记录"), ZelkToolBarIcons::Trans), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotFileTransHistory);
    menu->addSeparator();
    connect(add(QStringLiteral("刷新组织机构"), ZelkToolBarIcons::ZhuZhi), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotFileTransOgz);
    menu->addSeparator();
    addGuarded(QStringLiteral("切换用户"), ZelkToolBarIcons::SwitchUser, &ZelkMainWindowCommon::slotSwitchAccount);
    menu->addSeparator();
    // Exit is handed to the window and skips both askPages and the "isCanQuit" check in this
    // class.
    connect(add(QStringLiteral("退出"), ZelkToolBarIcons::Exit), &QAction::triggered, window,
            [mainWindow] { mainWindow->closeFromMenu(); });
    addGuarded(QStringLiteral("注销"), ZelkToolBarIcons::SafeExit, &ZelkMainWindowCommon::slotSafeClose);

    VekLoginOptionIntf *options = VekLoginLibrary::loginOptionIntf();
    // Without the login library the default option lists no companies, and the submenu is left
    // out.
    const VekLoginOption account = options ? options->currentAccountOption() : VekLoginOption();
    // The count takes in companies without a name, which the loop then skips: two companies, one
    // of them nameless, give a submenu with a single entry.
    if (account.companies.size() > 1) {
        QMenu *companies = menu->addMenu(toolBarIcon(ZelkToolBarIcons::SwitchCompany), QStringLiteral("切换公司"));
        for (const VekLoginOption::Company &company : account.companies) {
            if (company.name.isEmpty())
                continue;
            const bool current = company.name == account.companyName;
            QAction *action = companies->addAction(
                toolBarIcon(current ? ZelkToolBarIcons::CompanyCur : ZelkToolBarIcons::CompanyOther),
                company.name);
            action->setStatusTip(current ? QStringLiteral("当前所属的公司") : QStringLiteral("其他所属的公司"));
            // The same order as in addGuarded, written out because that helper adds to the main
            // menu and not to this submenu.
            connect(action, &QAction::triggered, window, askPages);
            connect(action, &QAction::triggered, this, &ZelkMainWindowCommon::slotSwitchCompany);
        }
        menu->addSeparator();
    }
    menu->addSeparator();
    connect(add(QStringLiteral("检查更新"), ZelkToolBarIcons::Update), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotUpdateChk);
    connect(add(QStringLiteral("关于"), ZelkToolBarIcons::About), &QAction::triggered, this,
            &ZelkMainWindowCommon::slotAbout);
    return menu;
}

void ZelkMainWindowCommon::slotSystemConfiguration()
{
    // The window is kept and reused, so it may be minimised or behind others: showNormal()
    // restores it, and the next two calls bring it to the front.
    m_settingsWindow.showNormal();
    m_settingsWindow.raise();
    m_settingsWindow.activateWindow();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("系统设置"), Module, QString());
}

void ZelkMainWindowCommon::slotFileTransHistory()
{
    ZelkFileTransferIntf *fileTransfer = ZelkFileTransLibrary::instance();
    // Without the plugin the entry does nothing and leaves no trace.
    if (!fileTransfer)
        return;
    fileTransfer->showTransHistory();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("查看文件传输记录"), Module, QString());
}

void ZelkMainWindowCommon::slotFileTransOgz()
{
    ZelkFileTransferIntf *fileTransfer = ZelkFileTransLibrary::instance();
    if (!fileTransfer)
        return;
    fileTransfer->reloadOrganization();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("刷新组织机构"), Module, QString());
}

void ZelkMainWindowCommon::slotAbout()
{
    // Each opening starts a check, even when the box is already on screen.
    m_aboutBox.startUpdateCheck();
    m_aboutBox.show();
    m_aboutBox.raise();
    m_aboutBox.activateWindow();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("关于"), Module, QString());
}

void ZelkMainWindowCommon::slotOpenVipUrl()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("进入网页版"), Module, QString());
    VekLoginRecord user;
    VekLoginLibrary::copyCurrentUser(&user);
    TvOauthTorvanUrl::OpenVipUrlOnBrowser(user.token, user.companyId);
}

void ZelkMainWindowCommon::slotSwitchAccount()
{
    if (!canQuit())
        return;
    // exit() only tells the event loop to return with this code; the function itself runs on, so
    // the two trace calls below are still made.
    QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换登录"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("切换登陆"), Module, QString());
}

void ZelkMainWindowCommon::slotSwitchCompany()
{
    // The clicked entry is known only through sender(). Called directly rather than by a signal,
    // the slot finds no action and returns.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString chosen = action->text();
    VekLoginOptionIntf *options = VekLoginLibrary::loginOptionIntf();
    if (!options)
        return;
    const VekLoginOption account = options->currentAccountOption();
    // Tested before canQuit(), so choosing the current company gives this message whatever the
    // pages answered.
    if (chosen == account.companyName) {
        showInformationBox(nullptr, QStringLiteral("切换公司"), QStringLiteral("亲，当前您已经在这个公司里！"),
                           TvMessageBox::OkOnly);
        return;
    }
    // A page that refuses to close keeps the current company: the login
    // library is not told to switch.
    if (!canQuit())
        return;
    QString companyId;
    for (const VekLoginOption::Company &company : account.companies) {
        // The entry carries only the company's name, so the id is looked up again here. If two
        // companies share a name, the first one's id is taken.
        if (!company.name.isEmpty() && company.name == chosen) {
            companyId = company.id;
            break;
        }
    }
    // The login library has to learn the new company before the event loop is told to end.
    options->switchCompany(companyId);
    QCoreApplication::exit(ZelkExitCodes::SwitchCompanyExitCode);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换登录"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("切换登陆"), Module, QString());
}

void ZelkMainWindowCommon::slotSafeClose()
{
    if (!canQuit())
        return;
    signOutAndQuit();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("注销"), Module, QString());
}

// Does not check canQuit() itself: slotSafeClose() does so first, and any other caller has to
// decide that on its own.
void ZelkMainWindowCommon::signOutAndQuit()
{
    // Without the saved options the next start does not sign in by itself.
    const QString saved = appDataDir() + ZelkCommonConstants::LoginOptionFileName;
    // A missing file is no error. A failed deletion is only logged, and the rest of the log-out
    // goes on.
    if (QFileInfo::exists(saved) && !deleteFile(saved))
        qWarning().noquote() << "cannot delete the saved sign-in" << saved;
    if (VekLoginOptionIntf *options = VekLoginLibrary::loginOptionIntf()) {
        VekLoginRecord user;
        // The record is read before clearLogin() ends the login it describes.
        VekLoginLibrary::copyCurrentUser(&user);
        options->accountOption(user.loginCode);
        options->clearLogin();
    }
    // quit() ends the event loop with code 0, which gives no reason for leaving. The property
    // carries it instead and has to be set first.
    qApp->setProperty("ExitCmd", QStringLiteral("-ExitVek"));
    QCoreApplication::quit();
}

void ZelkMainWindowCommon::slotUpdateChk()
{
    // The launcher writes "发现新版本,启动更新" and reports a failure in a box.
    ZelkUpdateDialog::openUpdateApp(nullptr, QStringLiteral("-ShowWizard"));
    // Nothing is read back from the launcher, so both traces are written whether or not the update
    // started.
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动更新"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("检查更新"), Module, QString());
}
