#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class TvClickLabel;
class VekLoginOptionIntf;

// The options dialog's page "常规设置": start with the session, automatic
// login, the start button, the daily selection, the exit confirmation and
// the user-experience programme. Reads when built, writes only changed
// values on apply, restores to all checked without writing.
class VekCommonOptionWidget : public QWidget
{
    Q_OBJECT

public:
    // Where the login library's option object comes from (null: none).
    using LoginOptionSource = VekLoginOptionIntf *(*)();

    explicit VekCommonOptionWidget(QWidget *parent = nullptr);
    VekCommonOptionWidget(LoginOptionSource loginOptions, QWidget *parent);

    // The Run value "Vek": the companion loader three folders above the
    // application folder, quoted, then " -AutoRun".
    static QString autoStartCommand();
    // Window property of the companion workbench's start window.
    static QString startFrameProperty() { return QStringLiteral("VEK_START_FRAME"); }
    static const int StartButtonMessage = 3040;
    static const int StartFrameTimeoutMs = 1000;

public slots:
    void restoreSettings();
    void applySettings();
    void learnDeatail();

private:
    Q_DISABLE_COPY(VekCommonOptionWidget)
    void build();
    void notifyStartFrame();

    LoginOptionSource m_loginOptions;
    QCheckBox *m_pAutoStart = nullptr;
    QCheckBox *m_pAutoLogin = nullptr;
    QCheckBox *m_pStartButton = nullptr;
    QCheckBox *m_pDailyNews = nullptr;
    QCheckBox *m_pQuitWidget = nullptr;
    QCheckBox *m_pUserExperience = nullptr;
    TvClickLabel *m_pLearnMore = nullptr;
};
