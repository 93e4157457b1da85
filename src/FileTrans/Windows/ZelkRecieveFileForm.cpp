/*
 * Ties one receive job to its window. The job's signals and a one-second timer move m_state and
 * m_speed, and slotUpdateTransStatusInfo turns both into labels, bars and, for a stopped transfer,
 * the closing message. Message boxes keep the event loop running, so slots can be entered while a
 * question is open; m_stopped, m_closed, m_userClosing and m_noQuestionPending keep such nested
 * calls from reporting or closing twice. The closing paths end in closeWindow.
 */
#include "FileTrans/Windows/ZelkRecieveFileForm.h"

#include "ui_ZelkRecieveFileForm.h"

#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Windows/ZelkTransQuestions.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"
#include "Platform/PlatformShell.h"
#include "Controls/ZelkFileDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("文件传输");
const QString Module = QStringLiteral("文件传输");

} // namespace

ZelkRecieveFileForm::ZelkRecieveFileForm(ZelkReceiveJob *job, QWidget *parent)
    : ZelkTransBaseWidget(parent)
    , m_ui(new Ui::ZelkRecieveFileForm)
    , m_job(job)
{
    m_ui->setupUi(this);
    setWindowTitleText(QStringLiteral("接收文件"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar(), 0);
    layout->addWidget(m_ui->widget, 100);

    QTableWidget *table = m_ui->tableWidget;
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setTextElideMode(Qt::ElideLeft);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->hide();
    for (int column = 1; column < 4; ++column)
        table->setColumnWidth(column, 80);
    // The name column takes what the three 80-pixel columns leave, less 2 pixels: a 500-pixel
    // table gives 258.
    table->setColumnWidth(0, table->width() - 242);

    connect(titleBar(), &TvCustomDlgTitleWidget::signalClickClose, this, &ZelkRecieveFileForm::slotClose);
    // The id is kept because timerEvent compares against it, and it is set to 0 once the timer is
    // killed.
    m_refreshTimer = startTimer(1000);
    m_ui->widget->setStyleSheet(readStyleSheet(QStringLiteral("ZelkRecieveFileForm")));

    if (m_job) {
        m_job->setAsker([this](ZelkReceiveJob::Question question, const QString &text, QString *path) {
            return askJob(question, text, path);
        });
        // Queued: the job may report from inside a connection's reader.
        connect(m_job, &ZelkReceiveJob::sigStatus, this, &ZelkRecieveFileForm::slotJobStatus, Qt::QueuedConnection);
        connect(m_job, &ZelkReceiveJob::sigFinished, this, &ZelkRecieveFileForm::slotJobFinished,
                Qt::QueuedConnection);
        // The window has no parent when made by open, so the end of the job is what frees it;
        // deleteLater waits until control is back in the event loop.
        connect(m_job, &QObject::destroyed, this, &QObject::deleteLater);
        // An acceptance that went on after the click ended unanswered.
        connect(m_job, &ZelkReceiveJob::sigAcceptClosed, this, [this] {
            m_ui->pushButton_OK->setEnabled(true);
            m_ui->pushButton_OK_2->setEnabled(true);
        });
        m_state = m_job->status().state;
    }
}

ZelkRecieveFileForm::~ZelkRecieveFileForm()
{
    // The asker holds a bare pointer to this window, so it is withdrawn before the window goes, in
    // case the job lives longer. If the job went first, the QPointer is already null and nothing
    // is left to undo.
    if (m_job) {
        m_job->setAsker(nullptr);
        m_job->disconnect(this);
    }
    if (m_waitTimer)
        m_waitTimer->stop();
    delete m_ui;
}

ZelkRecieveFileForm *ZelkRecieveFileForm::open(ZelkReceiveJob *job)
{
    auto *window = new ZelkRecieveFileForm(job);
    // Filled before it is shown, so the offer is complete when the window appears. The caller does
    // not own the returned window: it deletes itself after the job is destroyed.
    window->fillFileTable();
    window->showNormal();
    // In place of flashing the task-bar entry.
    QApplication::alert(window);
    return window;
}

ST_EmployeeInfo ZelkRecieveFileForm::senderInfo() const
{
    return m_job ? m_job->sender() : ST_EmployeeInfo();
}

QString ZelkRecieveFileForm::senderText(const QString &name, const QHostAddress &from)
{
    // Where the offer came from, so a name alone cannot pass for a colleague.
    bool ipv4 = false;
    // An IPv4 address that arrives mapped into IPv6, with the ::ffff: prefix, also converts and is
    // shown in dotted form; other IPv6 addresses keep their own notation.
    from.toIPv4Address(&ipv4);
    const QString address = ipv4 ? QHostAddress(from.toIPv4Address()).toString() : from.toString();
    // arg() applies to the literal alone, so a "%1" that happens to be part of the name stays as
    // it is.
    return from.isNull() ? name + QStringLiteral("（经服务器中转）") : name + QStringLiteral("（来自 %1）").arg(address);
}

void ZelkRecieveFileForm::fillFileTable()
{
    if (!m_job)
        return;
    // The name comes with the offer; plain text keeps QLabel from reading markup in it as
    // formatting.
    m_ui->label_Sender->setTextFormat(Qt::PlainText);
    m_ui->label_Sender->setText(senderText(m_job->senderName(), m_job->peerAddress()));
    QTableWidget *table = m_ui->tableWidget;
    const QList<ZelkTransFileInfo> items = m_job->itemsInOfferOrder();
    table->setRowCount(items.size());
    int row = 0;
    for (const ZelkTransFileInfo &item : items) {
        // The type only picks the icon here: anything other than "FILE" gets the folder picture.
        const bool file = item.fileType == QLatin1String("FILE");
        auto *name = new QTableWidgetItem(
            QIcon(skinFile(file ? QStringLiteral("Skin/FileTransfer/wendang.png")
                                : QStringLiteral("Skin/FileTransfer/wenjianjia.png"))),
            item.fileName);
        name->setToolTip(plainToolTip(item.fileName));
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(item.typeText()));
        table->setItem(row, 2, new QTableWidgetItem(formatFileSize(item.fileSize)));
        table->setItem(row, 3, new QTableWidgetItem(QString::number(item.fileCount)));
        ++row;
    }
    m_ui->textEdit->setPlainText(m_job->description());
    m_ui->textEdit->setReadOnly(true);
    m_state = ZelkTransStatusInfo::WaitingForAccept;
    // Eight or more rows narrow the count column from 80 to 70, which leaves 10 pixels for a
    // vertical scroll bar.
    if (items.size() > 7)
        table->setColumnWidth(3, 70);
    // The sender enters the recent persons as soon as the offer is shown, whether or not it is
    // accepted later.
    ZelkRecentPersons().record(m_job->sender().employeeId);
    slotUpdateTransStatusInfo();
}

// Runs when the job calls its asker and returns only after the user has answered. Each box's
// button number is translated into the job's own answer value; for the overwrite and rename
// questions a number without a case counts as closed, for the abort question everything but 1
// means no. Other kinds of question are mere notices, answered yes once shown.
int ZelkRecieveFileForm::askJob(int question, const QString &text, QString *path)
{
    switch (question) {
    case ZelkReceiveJob::OverwriteQuestion:
        switch (askQuestionAll(this, Title, text, QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("全部是"),
                               QStringLiteral("全部否"))) {
        case 1:
            return ZelkReceiveJob::AnswerYes;
        case 0:
            return ZelkReceiveJob::AnswerNo;
        case 2:
            return ZelkReceiveJob::AnswerAllYes;
        case -2:
            return ZelkReceiveJob::AnswerAllNo;
        default:
            return ZelkReceiveJob::AnswerClosed;
        }
    case ZelkReceiveJob::RenameQuestion:
        switch (askQuestionAcceptAll(this, Title, text, QStringLiteral("重试"), QStringLiteral("取消"),
                                     QStringLiteral("另存为"))) {
        case 1:
            return ZelkReceiveJob::AnswerRetry;
        case 0:
            return ZelkReceiveJob::AnswerCancel;
        case 2: {
            // Opens on the name that could not be given, where the user looks first.
            const QString start = m_job ? m_job->currentTarget() : QString();
            const QString chosen = ZelkUiAnswers::askPath(QStringLiteral("saveFile"), QStringLiteral("另存为"), [&] {
                return ZelkFileDialog::saveFileName(this, QStringLiteral("另存为"), QStringLiteral("receive"), start);
            });
            // Whatever the dialog gave is handed over, an empty string included, and the answer is
            // still save-as; path itself may be null.
            if (path)
                *path = chosen;
            return ZelkReceiveJob::AnswerSaveAs;
        }
        default:
            return ZelkReceiveJob::AnswerClosed;
        }
    case ZelkReceiveJob::AbortQuestion:
        return askQuestion(this, Title, text, QStringLiteral("是"), QStringLiteral("否")) == 1
                   ? ZelkReceiveJob::AnswerYes
                   : ZelkReceiveJob::AnswerNo;
    default:
        ZelkUiAnswers::information(this, Title, text);
        return ZelkReceiveJob::AnswerYes;
    }
}

void ZelkRecieveFileForm::on_pushButton_OK_clicked()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("接收文件到默认路径"), Module, QString());
    // The buttons are locked only when the job took the acceptance; otherwise they stay enabled
    // and the user can try again. An acceptance that ends later without an answer unlocks them
    // through sigAcceptClosed.
    if (m_job && m_job->accept()) {
        m_ui->pushButton_OK->setEnabled(false);
        m_ui->pushButton_OK_2->setEnabled(false);
    }
}

void ZelkRecieveFileForm::on_pushButton_OK_2_clicked()
{
    if (!m_job)
        return;
    const QString folder = ZelkUiAnswers::askPath(QStringLiteral("folder"), QStringLiteral("选择保存目录"), [this] {
        return ZelkFileDialog::existingDirectory(this, QStringLiteral("选择保存目录"), QStringLiteral("receive"));
    });
    // No folder chosen means no decision: the offer stays open and both accept buttons stay
    // usable.
    if (folder.isEmpty())
        return;
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("接收文件到默认路径"), Module, QString());
    if (m_job->accept(folder)) {
        m_ui->pushButton_OK->setEnabled(false);
        m_ui->pushButton_OK_2->setEnabled(false);
    }
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("接收文件到指定目录"), Module, QString());
}

void ZelkRecieveFileForm::on_pushButton_Cancel_clicked()
{
    requestClose(false);
}

void ZelkRecieveFileForm::slotClose()
{
    // The base has hidden the window already.
    requestClose(true);
}

// Asks for confirmation only while files are running; in other states the window closes at once.
// fromTitleBar tells whether the base class has already hidden the window, which matters when the
// user decides to go on.
void ZelkRecieveFileForm::requestClose(bool fromTitleBar)
{
    if (m_closed)
        return;
    if (m_job && !m_job->isFinished() && m_state == ZelkTransStatusInfo::Transferring) {
        // While this is false, closeWindow leaves the job alone and slotWaitFinshed puts off its
        // own question, so the job is not closed underneath the open box and no second question
        // appears on top of it.
        m_noQuestionPending = false;
        const int answer =
            askQuestion(this, Title, QStringLiteral("当前正在接收，是否终止？"), QStringLiteral("是"), QStringLiteral("否"));
        m_noQuestionPending = true;
        if (m_closed) {
            // The reception ended meanwhile and the window closed; the job
            // was left alone while the box was open.
            if (m_job)
                m_job->close();
            return;
        }
        if (answer != 1) {
            // After a click on the title bar the window is hidden by now, so "no" has to bring it
            // back; the Cancel button never hid it.
            if (fromTitleBar)
                showNormal();
            return;
        }
        // Set before cancel(), so that a Stopped reported as its result is known as the user's own
        // doing and slotJobFinished does not blame the other side.
        m_userClosing = true;
        if (m_job)
            m_job->cancel();
    }
    closeWindow();
}

void ZelkRecieveFileForm::closeWindow()
{
    if (m_closed)
        return;
    // Both flags are set before hide() and the job's close(), so a signal or a second close
    // arriving during either finds the window closed already.
    m_closed = true;
    m_userClosing = true;
    hide();
    // Refuses an offer not yet accepted; the listen manager retires and the
    // window goes with the job, so not while the abort question is open
    // (it tells the job when it returns).
    if (m_job && m_noQuestionPending)
        m_job->close();
}

void ZelkRecieveFileForm::slotJobStatus()
{
    if (!m_job || m_stopped)
        return;
    // The signal is queued, so this reads the job's state at delivery, which may be later than the
    // one that caused the signal.
    const int state = m_job->status().state;
    // Only running, all received and waiting are taken over here, and waiting only when it is
    // higher than m_state, so a late report cannot turn a running window back to waiting. The end
    // states come through slotJobFinished.
    if (state == ZelkTransStatusInfo::Transferring || state == AllReceived
        || (state == ZelkTransStatusInfo::WaitingForAccept && m_state < state))
        m_state = state;
    if (m_job->isAccepted()) {
        m_ui->pushButton_OK->setEnabled(false);
        m_ui->pushButton_OK_2->setEnabled(false);
    }
    slotUpdateTransStatusInfo();
}

void ZelkRecieveFileForm::slotJobFinished(int state)
{
    if (!m_job || m_closed)
        return;
    switch (state) {
    case ZelkTransStatusInfo::Sent:
        // AllReceived first draws the completed display; slotWaitFinshed then moves on to Sent and
        // asks about the folder, at once or after an open abort question has been answered.
        m_state = AllReceived;
        slotUpdateTransStatusInfo();
        slotWaitFinshed();
        break;
    case ZelkTransStatusInfo::Failed:
        // Something on this side: the box names the file.
        m_abortText = QStringLiteral("文件%1接收失败，传输已终止。").arg(m_job->status().currentName);
        // The update below shows m_abortText in a box and closes the window, so text and state
        // must both be set before the call.
        m_state = ZelkTransStatusInfo::Stopped;
        slotUpdateTransStatusInfo();
        break;
    case ZelkTransStatusInfo::Stopped:
        // The user has already confirmed this stop in requestClose and needs no further message.
        if (m_userClosing)
            break;
        m_abortText = QStringLiteral("对方取消了文件传输。");
        m_state = ZelkTransStatusInfo::Stopped;
        slotUpdateTransStatusInfo();
        break;
    default:
        break;
    }
}

void ZelkRecieveFileForm::timerEvent(QTimerEvent *event)
{
    // Other timers of this object belong to the base class. After killTimer the stored id is 0,
    // which no running timer has.
    if (event->timerId() != m_refreshTimer) {
        ZelkTransBaseWidget::timerEvent(event);
        return;
    }
    refreshTick();
}

void ZelkRecieveFileForm::refreshTick()
{
    if (!m_job)
        return;
    const ZelkTransStatusInfo &status = m_job->status();
    // Finished files plus the part of the current one. With 3,000,000 bytes at the last tick and
    // 5,000,000 now, the speed is 2,000,000 bytes per second.
    const qint64 total = status.doneBytes + status.currentBytes;
    // One tick is one second.
    m_speed = double(total - m_previousTotal);
    slotUpdateTransStatusInfo();
    m_previousTotal = total;
}

void ZelkRecieveFileForm::slotUpdateTransStatusInfo()
{
    // The first drawing of an end state is the last one: it sets m_stopped, and later ticks or
    // status signals no longer change the labels.
    if (m_stopped || !m_job)
        return;
    const ZelkTransStatusInfo &status = m_job->status();
    const bool done = m_state == AllReceived || m_state == ZelkTransStatusInfo::Sent;
    m_ui->label_fileStatistics->setText(
        QStringLiteral("已传输%1个文件，共%2个文件。").arg(status.doneFiles).arg(status.totalFiles));
    // The percentage is cut off, not rounded: 1,999 of 2,000 bytes shows 99, so the total bar
    // reaches 100 only when all bytes are in.
    const qint64 bytes = status.doneBytes + status.currentBytes;
    m_ui->label_fieSize->setText(
        QStringLiteral("%1/%2").arg(formatFileSize(bytes), formatFileSize(status.totalBytes)));
    // Nothing to count (empty files only): empty while running, full once done.
    m_ui->progressBarTotal->setValue(status.totalBytes > 0 ? int(double(bytes) * 100 / double(status.totalBytes))
                                                           : (done ? 100 : 0));
    const QString current = QStringLiteral("当前文件：%1").arg(status.currentName);
    m_ui->label_currFile->setTextFormat(Qt::PlainText);
    m_ui->label_currFile->setText(current);
    m_ui->label_currFile->setToolTip(plainToolTip(current));
    // This is the text for a running transfer; the states below replace it where speed and size
    // say nothing.
    QString text = QStringLiteral("%1/s,  %2/%3")
                       .arg(formatFileSize(qint64(m_speed)), formatFileSize(status.currentBytes),
                            formatFileSize(status.currentSize));
    switch (m_state) {
    case ZelkTransStatusInfo::Sent:
    case AllReceived:
        text = QStringLiteral("文件全部传输完成。");
        m_stopped = true;
        break;
    case ZelkTransStatusInfo::Stopped: {
        // Set before the box opens: while it is open, ticks and queued signals can still reach
        // this method, and without the flag each would open another box. The label is written here
        // because this case returns before the common setText.
        m_stopped = true;
        m_ui->label_speed->setText(QStringLiteral("文件传输已被中止。"));
        if (m_refreshTimer) {
            killTimer(m_refreshTimer);
            m_refreshTimer = 0;
        }
        ZelkUiAnswers::information(this, Title,
                                   m_abortText.isEmpty() ? QStringLiteral("对方取消了文件传输。") : m_abortText);
        closeWindow();
        return;
    }
    case ZelkTransStatusInfo::WaitingForAccept:
        text = QStringLiteral("文件传输等待被确认。");
        break;
    default:
        break;
    }
    // An empty current file has no percentage either, so its bar follows the same rule as the
    // total.
    m_ui->progressBarCurrFile->setValue(status.currentSize > 0
                                            ? int(double(status.currentBytes) * 100 / double(status.currentSize))
                                            : (done ? 100 : 0));
    m_ui->label_speed->setText(text);
}

void ZelkRecieveFileForm::slotWaitFinshed()
{
    if (m_closed)
        return;
    // The abort question is still open, so look again in 2 seconds. If the user answers no, a
    // later timeout asks about the folder; if the window closes meanwhile, the m_closed check
    // above ends the waiting.
    if (!m_noQuestionPending) {
        if (!m_waitTimer) {
            m_waitTimer = new QTimer(this);
            m_waitTimer->setSingleShot(true);
            connect(m_waitTimer, &QTimer::timeout, this, &ZelkRecieveFileForm::slotWaitFinshed);
        }
        m_waitTimer->start(2000);
        return;
    }
    if (m_waitTimer)
        m_waitTimer->stop();
    m_state = ZelkTransStatusInfo::Sent;
    slotUpdateTransStatusInfo();
    // Ticking stops before the question opens, so no refresh runs behind it.
    if (m_refreshTimer) {
        killTimer(m_refreshTimer);
        m_refreshTimer = 0;
    }
    if (askQuestion(this, Title, QStringLiteral("文件接收完毕,是否打开所在目录？"), QStringLiteral("是"),
                    QStringLiteral("否"))
        == 1)
        openFolder();
    closeWindow();
}

void ZelkRecieveFileForm::openFolder()
{
    // The job may have gone while the question was open; the QPointer then reads null.
    if (!m_job)
        return;
    QStringList targets;
    for (const ZelkTransFileInfo &item : m_job->items())
        targets << item.filePath;
    PlatformShell::selectInFolder(m_job->saveFolder(), targets);
}
