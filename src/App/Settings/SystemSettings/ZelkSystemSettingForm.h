#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class TvCustomDlgTitleWidget;

namespace Ui {
class ZelkSystemSettingForm;
}

// The per-user settings file of the signed-in user: appDataDir() + the
// employee id + "/config.ini". Empty without a login record or when the id
// leaves nothing usable as a folder name.
QString userConfigFilePath();
// The user's own sub-folder of the cloud-document download folder:
// "/" + login code + "(" + company line + ")/". Empty as above.
QString userDocFolderName();

// The program's own settings window ("系统设置"): a navigation column and
// five pages built on first use. Every change is stored the moment it is
// made; a write that fails is reported and the control shows the stored
// value again.
class ZelkSystemSettingForm : public QWidget
{
    Q_OBJECT

public:
    explicit ZelkSystemSettingForm(QWidget *parent = nullptr);
    ~ZelkSystemSettingForm() override;

    static bool isAutoStartSet();
    // The start command of the launcher beside the installation, quoted,
    // with "-AutoRun".
    static QString autoStartCommand();
    bool checkNewDirectory(const QString &oldFolder, const QString &newFolder);

    // "设置保存失败：%1", %1 the file or key that could not be written.
    static QString saveFailedText() { return QStringLiteral("设置保存失败：%1"); }
    // The folder of the style files and their pictures.
    static QString styleFolder();

    QWidget *navPanel() const { return m_navPanels.value(QStringLiteral("btnCommunicate")); }
    QWidget *page(const QString &key) const { return m_pages.value(key); }
    QWidget *currentPage() const;

signals:
    void sigClose();

public slots:
    void slotClose();
    void slotbtnCommunicateClick();

    void slotbtnGeneralClick();
    void slotCheckAuto();
    void slotcheckSoftMgrSclient(bool checked);
    void slotcheckSoftMgrMan(bool checked);

    void slotbtnFileTransferClick();
    void slotpbtnModifyDirClick();
    void slotpbtnOpenDirClick();
    void slotRadioButton11();
    void slotRadioButton12();

    void slotbtnWebDocClick();
    void slotpbtnModifyWebDocDownloadDirClick();
    void slotpbtnOpenWebDocDownloadDirClick();

    void slotbtnNetworkClick();
    void slotRadioButtonNonuse();
    void slotRadioButtonUseIE();
    void slotRadioButtonUserDef();
    void slotRadioButtonHTTP();
    void slotRadioButtonSOCKS();
    void slotEditServerEdited();
    void slotEditPortEdited();
    void slotEditUserNameEdited();
    void slotEditPasswordEdited();
    void slotEditServerTimeEdited();
    void slotEditUserTimeEdited();

    void slotbtnTaskClick();
    void slotRadioButtonTree(bool checked);
    void slotRadioButtonList(bool checked);

protected:
    // The folder the user picks, empty when cancelled.
    virtual QString chooseFolder(const QString &startFolder);

private:
    Q_DISABLE_COPY(ZelkSystemSettingForm)

    void highlightNavButton(QWidget *panel, const QString &buttonName);
    void highlightCategoryButton(const QString &buttonName, const QString &imageName);
    void applyPageStyle(QWidget *page, const QString &fileName);

    // The common frame of the five page slots; false when the page is on
    // screen already.
    using PageBuilder = void (ZelkSystemSettingForm::*)(QWidget *page);
    void switchPage(const QString &key, PageBuilder builder);
    void buildGeneralPage(QWidget *page);
    void buildFileTransferPage(QWidget *page);
    void buildWebDocPage(QWidget *page);
    void buildNetworkPage(QWidget *page);
    void buildTaskPage(QWidget *page);

    void readWebDocFolder();
    void showSoftMgrChoice();
    void showReceiveMode();
    void showProxyChoice();
    void showProxyType();
    void storeProxyChoice(int choice);
    void storeTimeout(const QString &key, int fallback);
    // Shows the failure box when ok is false; returns ok.
    bool saved(bool ok, const QString &where);

    Ui::ZelkSystemSettingForm *m_pUi = nullptr;
    QMap<QString, QWidget *> m_navPanels;
    QMap<QString, QWidget *> m_pages;
    QLineEdit *m_pReceiveDirEdit = nullptr;
    QLineEdit *m_pWebDocDirEdit = nullptr;
    QCheckBox *m_pAutoStartCheck = nullptr;
    QRadioButton *m_pSoftMgrDefaultRadio = nullptr;
    QRadioButton *m_pSoftMgrManualRadio = nullptr;
    QGroupBox *m_pProxySetGroup = nullptr;
    QRadioButton *m_pHttpRadio = nullptr;
    QRadioButton *m_pSocksRadio = nullptr;

    // Controls whose stored value is shown again after a failed write.
    TvCustomDlgTitleWidget *m_pTitle = nullptr;
    QRadioButton *m_pAutoReceiveRadio = nullptr;
    QRadioButton *m_pManualReceiveRadio = nullptr;
    QRadioButton *m_pProxyRadios[3] = {nullptr, nullptr, nullptr};
    QLineEdit *m_pServerEdit = nullptr;
    QLineEdit *m_pPortEdit = nullptr;
    QLineEdit *m_pUserEdit = nullptr;
    QLineEdit *m_pPasswordEdit = nullptr;
    QLineEdit *m_pServerTimeEdit = nullptr;
    QLineEdit *m_pUserTimeEdit = nullptr;
    QRadioButton *m_pTreeRadio = nullptr;
    QRadioButton *m_pListRadio = nullptr;
    QWidget *m_pWebDocModifyButton = nullptr;
    QWidget *m_pWebDocOpenButton = nullptr;
};
