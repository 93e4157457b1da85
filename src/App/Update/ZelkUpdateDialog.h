#pragma once

#include "App/Update/ZelkNewVersionInfo.h"

#include <QDialog>

class QLabel;
class QMovie;
class QPushButton;
class QTextEdit;
class TvCustomDlgTitle;

// The prompt that a newer main program exists: the current and the new
// version and what is new. "立即升级" hands the update to the updater and,
// once it runs, rejects the dialog with updaterStarted() true, so that the
// program quits; "暂不升级", Escape, closing the window and an updater that
// could not be started accept it (the program goes on).
class ZelkUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZelkUpdateDialog(QWidget *parent = nullptr);
    ~ZelkUpdateDialog() override;

    void setVersionInfo(const ZelkNewVersionInfo &info);
    ZelkNewVersionInfo versionInfo() const { return m_info; }
    // True once "立即升级" has started the updater.
    bool updaterStarted() const { return m_updaterStarted; }

    // Copies the updater into the installation's "Common" folder and starts
    // it with the argument ("-ShowWizardStart" from the prompt and the about
    // box, "-ShowWizard" from the main menu). True when it runs; otherwise
    // an information box (with boxParent) has said why.
    static bool openUpdateApp(QWidget *boxParent = nullptr,
                              const QString &argument = QStringLiteral("-ShowWizardStart"));

public slots:
    void slotUpdate();
    void slotUpdateNO();
    // Escape and the window's close: "暂不升级".
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkUpdateDialog)
    void buildForm();
    void initUi();

    ZelkNewVersionInfo m_info;
    bool m_updaterStarted = false;
    TvCustomDlgTitle *m_title = nullptr;
    QMovie *m_movie = nullptr;
    QLabel *m_newVersionCaption = nullptr;
    QLabel *m_featuresCaption = nullptr;
    QLabel *m_currentVersionCaption = nullptr;
    QLabel *m_animation = nullptr;
    QLabel *m_newVersion = nullptr;
    QLabel *m_currentVersion = nullptr;
    QTextEdit *m_features = nullptr;
    QPushButton *m_upgradeButton = nullptr;
    QPushButton *m_laterButton = nullptr;
};
