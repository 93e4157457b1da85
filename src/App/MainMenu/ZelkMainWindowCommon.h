#pragma once

#include "App/Settings/SystemSettings/ZelkSystemSettingForm.h"
#include "App/About/ZelkVersionWidget.h"

#include <QObject>

class QMenu;
class QWidget;

// The main menu that the top toolbar and the floating toolbar open, and the
// actions behind it. One per process; the settings window and the about box
// live and die with it. The main window's destructor ends it.
class ZelkMainWindowCommon : public QObject
{
    Q_OBJECT

public:
    static ZelkMainWindowCommon *instance();
    // Deletes the instance later; the next instance() makes a new one.
    static void destroyInstance();

    // A new menu, child of parent, that deletes itself once hidden; null
    // when the main window ("VekMainWindowWId") cannot be found.
    QMenu *createMainMenu(QWidget *parent);

    ZelkSystemSettingForm *settingsWindow() { return &m_settingsWindow; }
    ZelkVersionWidget *aboutBox() { return &m_aboutBox; }

    // Log-out: forgets the saved sign-in (the next start does not sign in
    // by itself) and the login library's current login, then quits.
    static void signOutAndQuit();

public slots:
    void slotSystemConfiguration();
    void slotFileTransHistory();
    void slotFileTransOgz();
    void slotSafeClose();
    void slotAbout();
    void slotSwitchAccount();
    void slotSwitchCompany();
    void slotOpenVipUrl();
    void slotUpdateChk();

private:
    ZelkMainWindowCommon();
    ~ZelkMainWindowCommon() override;
    Q_DISABLE_COPY(ZelkMainWindowCommon)

    ZelkSystemSettingForm m_settingsWindow;
    ZelkVersionWidget m_aboutBox;
};
