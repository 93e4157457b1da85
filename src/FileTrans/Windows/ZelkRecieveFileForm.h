#pragma once

#include <QHostAddress>

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Windows/ZelkTransBaseWidget.h"

#include <QPointer>
#include <QString>

class QTimer;
class ZelkReceiveJob;

namespace Ui {
class ZelkRecieveFileForm;
}

// The receiving side's window for one offer: the face of its
// ZelkReceiveJob, which does the work (acceptance, target names, files on
// disk, history). The window shows the offer and the progress, asks the
// job's questions and reacts to the job from the event loop, never inside
// a connection's reader. It hides when closed and tells the job, whose
// listen manager then retires; the window goes with the job.
class ZelkRecieveFileForm : public ZelkTransBaseWidget
{
    Q_OBJECT

public:
    // Display states beyond the job's: 9 all files in, 4 done and asked.
    enum { AllReceived = 9 };

    explicit ZelkRecieveFileForm(ZelkReceiveJob *job, QWidget *parent = nullptr);
    ~ZelkRecieveFileForm() override;

    // A window for the job, filled, shown normal and asking for attention.
    static ZelkRecieveFileForm *open(ZelkReceiveJob *job);

    void fillFileTable();
    // The sender line: the offered name and the address the offer came
    // from (a null address: relayed through the server).
    static QString senderText(const QString &name, const QHostAddress &from);
    ST_EmployeeInfo senderInfo() const;
    ZelkReceiveJob *job() const { return m_job; }
    int state() const { return m_state; }
    double speed() const { return m_speed; }
    // One tick of the refresh timer: the speed of the last second.
    void refreshTick();

public slots:
    void slotUpdateTransStatusInfo();
    void on_pushButton_OK_2_clicked();
    void on_pushButton_OK_clicked();
    void on_pushButton_Cancel_clicked();
    void slotClose();
    void slotWaitFinshed();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void slotJobStatus();
    void slotJobFinished(int state);

private:
    Q_DISABLE_COPY(ZelkRecieveFileForm)

    int askJob(int question, const QString &text, QString *path);
    void requestClose(bool fromTitleBar);
    void closeWindow();
    void openFolder();

    Ui::ZelkRecieveFileForm *m_ui = nullptr;
    QPointer<ZelkReceiveJob> m_job;
    int m_state = 0;
    int m_refreshTimer = 0;
    qint64 m_previousTotal = 0;
    double m_speed = 0;
    QTimer *m_waitTimer = nullptr;
    bool m_stopped = false;
    bool m_noQuestionPending = true;
    bool m_userClosing = false;
    bool m_closed = false;
    QString m_abortText;
};
