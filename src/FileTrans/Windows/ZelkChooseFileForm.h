#pragma once

#include "FileTrans/Windows/ZelkTransBaseWidget.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QUrl>

class ChooseRecipientForm;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class TCPConnection;
class UDPConnection;
class ZelkTransModuleActions;
class ZelkRecentPersons;
class ZelkOrganizationLoad;
class ZelkSendJob;
struct ST_EmployeeInfo;

namespace Ui {
class ZelkChooseFileForm;
}

// The send-files window: files and folders, recipients and a description
// on the left; after Send one progress row per recipient on the right. The
// Send itself (digests, one manager per recipient, the relay hand-over,
// cancelling, the summary) is the window's ZelkSendJob. While a Send runs
// the file list stays as it is: Send, the add buttons, the crosses and
// drops are refused, and files handed in meanwhile wait until it ends.
class ZelkChooseFileForm : public ZelkTransBaseWidget
{
    Q_OBJECT

public:
    static constexpr int SelectionWidth = 577;
    static constexpr int SendingWidth = 1028;
    static constexpr int WindowHeight = 520;

    ZelkChooseFileForm(TCPConnection *server, UDPConnection *presence, ZelkTransModuleActions *module,
                       QWidget *parent = nullptr);
    ~ZelkChooseFileForm() override;

    void addFileUrls(const QList<QUrl> &urls);
    // Adds the urls, then the recipient (not owned), as the organisation
    // panel's drop does.
    // holder: the organisation load the record belongs to, kept alive
    // while this window lives.
    void setRecipientAndFiles(ST_EmployeeInfo *recipient, const QList<QUrl> &urls,
                              const QSharedPointer<ZelkOrganizationLoad> &holder = {});
    void setRecipients(const QList<ST_EmployeeInfo *> &recipients);
    QList<ST_EmployeeInfo *> recipients() const { return m_recipients; }
    const QMap<QString, ZelkTransFileInfo> &files() const { return m_files; }
    QList<QUrl> pendingUrls() const { return m_pendingUrls; }
    ZelkSendJob *job() const { return m_job; }
    bool isSendingLayout() const { return width() == SendingWidth; }
    ZelkRecentPersons *recentPersons() const { return m_recent; }
    ChooseRecipientForm *recipientChooser() const { return m_chooser; }

    // Shows the message and answers true when a recipient is sending to
    // this user right now.
    bool isRecipientSendingToMe();
    void addRecentPerson(const QString &employeeId);
    // Files dropped on the table (connected by hand: the table has no
    // signal of that name to connect by).
    void on_tableWidget_dropEvent(QList<QUrl> urls);
    // The sending layout with one progress row per recipient.
    void initSendStatusTable();
    void adjustLastColumnWidth();

signals:
    void sigDestroyFileWindow(ZelkChooseFileForm *window);
    void sigCloseFileWindow(ZelkChooseFileForm *window);

public slots:
    void on_btn_AddPerson_clicked();
    void on_btn_AddFile_clicked();
    void on_btn_AddDir_clicked();
    void on_btn_Send_clicked();
    void on_btn_Cancel_clicked();
    void on_btn_CancelSend_clicked();
    void slotClose();
    void on_tableWidget_itemSelectionChanged();
    void on_tableWidgetSendStatus_itemSelectionChanged();
    void slotLeaveUpdate();
    void slotEnterUpdate();
    void slotUpdateTransStatusInfo(ZelkTransStatusInfo tsinfo);
    void slotCancelTrans(QString keyText);
    void slotCancelFile(QString path);
    // The look-up wrote records; ask names the ask they answered.
    void slotEmployeeStatusGet(quint64 ask);
    void slotWaitFinshed();
    void slotSelectEmployeesComplete();

private slots:
    void slotSummary(const QString &text, bool failures);
    void slotIdle();

private:
    Q_DISABLE_COPY(ZelkChooseFileForm)

    void addFileEntry(const QString &path);
    // The recipients' status is known: the Send starts.
    void startSend();
    void toSelectionLayout();
    void updateLocks();
    QWidget *createDeleteLabel(const QString &name, bool fileTable);
    QWidget *createProgressCell();
    int rowOfKey(quintptr key) const;
    void markSelection(QTableWidget *table, int column);
    void showInformation(const QString &text);

    Ui::ZelkChooseFileForm *m_ui = nullptr;
    TCPConnection *m_server = nullptr;
    UDPConnection *m_presence = nullptr;
    ZelkTransModuleActions *m_module = nullptr;
    ZelkSendJob *m_job = nullptr;
    ZelkRecentPersons *m_recent = nullptr;
    QList<ST_EmployeeInfo *> m_recipients;
    ChooseRecipientForm *m_chooser = nullptr;
    // Keeps the chosen recipients' records alive after a reload.
    QSharedPointer<ZelkOrganizationLoad> m_recipientsLoad;
    // Loads of recipients added one by one (files dropped on a person).
    QList<QSharedPointer<ZelkOrganizationLoad>> m_heldLoads;
    QMap<QString, ZelkTransFileInfo> m_files;
    QList<QUrl> m_pendingUrls;
    int m_runningNumber = 0;
    QTimer *m_closeWaitTimer = nullptr;
    bool m_closeAllowed = true;
    // The look-up's ask whose answer starts the Send; 0: none out.
    quint64 m_statusAsk = 0;
};
