/*
 * Lets the user pick files, folders and recipients, then switches to a wider layout with one
 * progress row per recipient while a ZelkSendJob does the transfer. Send checks the choice, asks
 * for the recipients' current status and starts the job on the answer; the job's signals come back
 * as row updates, messages, a summary and an idle notice. File rows and m_files are tied by path,
 * progress rows and recipients by the record's address. Closing hides the window at once and
 * announces its end only when the job has nothing left.
 */
#include "FileTrans/Windows/ZelkChooseFileForm.h"

#include "Controls/ZelkWindowPlacement.h"

#include "ui_ZelkChooseFileForm.h"

#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "Controls/ZelkClickLabel.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Windows/ChooseRecipientForm.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Windows/ZelkTransModuleActions.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Engine/ZelkSendFileEntries.h"
#include "FileTrans/Engine/ZelkSendJob.h"
#include "FileTrans/Windows/ZelkTransQuestions.h"
#include "FileTrans/Engine/ZelkTranserferListenManager.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"
#include "Controls/ZelkFileDialog.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("文件传输");
const QString Module = QStringLiteral("文件传输");
// Ends the style sheet of a highlighted cross, where markSelection looks for it with endsWith. It
// also carries the brace that closes the rule opened in selectedCrossStyle, so it has to stay the
// last piece of that text.
const QString SelectedMark = QStringLiteral("newlogo:newlogo;}");
constexpr int FileCrossColumn = 4;
constexpr int StatusCrossColumn = 3;
// Data role on column 0 of both tables: the full path in the file table, the recipient's address
// as a number in the status table.
constexpr int KeyRole = Qt::UserRole + 1;

// Grey cross that turns active under the mouse, pictures from the
// application folder.
QString crossStyle()
{
    return QStringLiteral("ZelkClickLabel {image:url(%1);}ZelkClickLabel:hover {image:url(%2);}")
        .arg(ZelkTransBaseWidget::skinFile(QStringLiteral("Skin/FileTransfer/X-disabled.png")),
             ZelkTransBaseWidget::skinFile(QStringLiteral("Skin/FileTransfer/X.png")));
}

// The appended rule has the same selector as the plain one in crossStyle and comes later, so it
// wins and the active picture shows without the mouse over it.
QString selectedCrossStyle()
{
    return crossStyle()
           + QStringLiteral("ZelkClickLabel {image:url(%1); ")
                 .arg(ZelkTransBaseWidget::skinFile(QStringLiteral("Skin/FileTransfer/X.png")))
           + SelectedMark;
}

void setUpTable(QTableWidget *table)
{
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->hide();
}

} // namespace

ZelkChooseFileForm::ZelkChooseFileForm(TCPConnection *server, UDPConnection *presence, ZelkTransModuleActions *module,
                                       QWidget *parent)
    : ZelkTransBaseWidget(parent)
    , m_ui(new Ui::ZelkChooseFileForm)
    , m_server(server)
    , m_presence(presence)
    , m_module(module)
    , m_job(new ZelkSendJob(server, this))
{
    m_ui->setupUi(this);
    setWindowTitleText(QStringLiteral("在线文件传输-发送文件"));
    setFixedSize(SelectionWidth, WindowHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar());
    layout->addWidget(m_ui->widget, 1000);

    setUpTable(m_ui->tableWidget);
    m_ui->tableWidget->setAcceptDrops(true);
    m_ui->tableWidget->setDragDropOverwriteMode(false);
    for (int column = 1; column <= 4; ++column)
        m_ui->tableWidget->setColumnWidth(column, 70);
    // The four columns of 70 take 280 pixels; the name column gets the rest less 2. The status
    // table below works alike: 65 + 65 + 55 = 185, so its progress column gets the width less 187.
    m_ui->tableWidget->setColumnWidth(0, m_ui->tableWidget->width() - 282);
    connect(m_ui->tableWidget, &ZelkTableWidget::sigDropEvent, this, &ZelkChooseFileForm::on_tableWidget_dropEvent);

    QTableWidget *status = m_ui->tableWidgetSendStatus;
    setUpTable(status);
    status->setColumnWidth(3, 55);
    status->setColumnWidth(1, 65);
    status->setColumnWidth(0, 65);
    status->setColumnWidth(2, status->width() - 187);

    m_ui->btn_AddPerson->setIcon(QIcon(skinFile(QStringLiteral("Skin/FileTransfer/jiahao.png"))));
    connect(titleBar(), &TvCustomDlgTitleWidget::signalClickClose, this, &ZelkChooseFileForm::slotClose);
    m_ui->widget->setStyleSheet(readStyleSheet(QStringLiteral("ZelkChooseFileForm")));
    m_ui->textEdit->setHintText(QStringLiteral("简单说几句吧"));

    m_recent = new ZelkRecentPersons();
    if (!m_recent->path().isEmpty()) {
        connect(m_ui->btn_Send, &ZelkFileCustomButton::enterLabel, this, &ZelkChooseFileForm::slotEnterUpdate);
        connect(m_ui->btn_Send, &ZelkFileCustomButton::leaveLabel, this, &ZelkChooseFileForm::slotLeaveUpdate);
    }

    connect(m_job, &ZelkSendJob::sigUpdateTransStatusInfo, this, &ZelkChooseFileForm::slotUpdateTransStatusInfo);
    // A person counts as recent once the job has started a manager for them, not when they are
    // chosen or Send is pressed.
    connect(m_job, &ZelkSendJob::sigManagerStarted, this,
            [this](ST_EmployeeInfo *recipient) { addRecentPerson(recipient->employeeId); });
    connect(m_job, &ZelkSendJob::sigOffline, this, &ZelkChooseFileForm::showInformation);
    connect(m_job, &ZelkSendJob::sigSummary, this, &ZelkChooseFileForm::slotSummary);
    connect(m_job, &ZelkSendJob::sigIdle, this, &ZelkChooseFileForm::slotIdle);
    // Comes last because it ends in updateLocks, which needs both the built ui and m_job.
    toSelectionLayout();
}

// QObject would delete m_job as a child anyway, but only after m_recipients and the loads holding
// their records are gone, so it is deleted by hand first. The chooser is made without being handed
// this window as parent and needs its own delete.
ZelkChooseFileForm::~ZelkChooseFileForm()
{
    // The job cancels and awaits what still runs; it reads the recipients.
    delete m_job;
    m_job = nullptr;
    delete m_chooser;
    delete m_recent;
    delete m_ui;
}

void ZelkChooseFileForm::showInformation(const QString &text)
{
    ZelkUiAnswers::information(this, Title, text);
}

void ZelkChooseFileForm::addFileUrls(const QList<QUrl> &urls)
{
    if (m_job->isRunning()) {
        // The Send shows this list: these wait for its end.
        m_pendingUrls += urls;
        return;
    }
    // A url that is no local file yields an empty path, which addFileEntry drops.
    for (const QUrl &url : urls)
        addFileEntry(url.toLocalFile());
}

// Lets ZelkSendFileEntries::add put the path into m_files and then builds the table row from the
// stored entry. Paths already listed or missing are passed over without a word; an empty folder
// gives a message. On those results no row is made, so the table does not run ahead of m_files.
void ZelkChooseFileForm::addFileEntry(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const int before = m_runningNumber;
    switch (ZelkSendFileEntries::add(m_files, path, &m_runningNumber)) {
    case ZelkSendFileEntries::AlreadyListed:
    case ZelkSendFileEntries::Missing:
        return;
    case ZelkSendFileEntries::EmptyFolder:
        showInformation(QStringLiteral("亲，文件夹为空哟！"));
        return;
    case ZelkSendFileEntries::Added:
        break;
    }
    // The entry just added is the one numbered first after before.
    const ZelkTransFileInfo *entry = nullptr;
    // m_files is sorted by key, not by time of adding, so the newest entry has to be searched for
    // by its number: with before at 4 it is the one whose fileFlag is 5.
    for (const ZelkTransFileInfo &candidate : qAsConst(m_files)) {
        if (candidate.fileFlag == before + 1) {
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return;
    const bool folder = entry->fileType == QLatin1String("DIR");
    QTableWidget *table = m_ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *name = new QTableWidgetItem(
        QIcon(skinFile(folder ? QStringLiteral("Skin/FileTransfer/wenjianjia.png")
                              : QStringLiteral("Skin/FileTransfer/wendang.png"))),
        entry->fileName);
    // The same path goes into the item's data and the cross's name, so that slotCancelFile can
    // find the map entry and the row with one string.
    name->setData(KeyRole, entry->filePath);
    name->setToolTip(plainToolTip(entry->filePath));
    table->setItem(row, 0, name);
    table->setItem(row, 1, new QTableWidgetItem(entry->typeText()));
    table->setItem(row, 2, new QTableWidgetItem(formatFileSize(entry->fileSize)));
    table->setItem(row, 3, new QTableWidgetItem(QString::number(entry->fileCount)));
    table->setCellWidget(row, FileCrossColumn, createDeleteLabel(entry->filePath, true));
    Q_UNUSED(info);
    adjustLastColumnWidth();
}

// Makes a table cell with a centred cross. The name is kept as the cross's object name and is what
// the cancel slots work with: a path for slotCancelFile, a recipient key in decimal for
// slotCancelTrans. The cell has no parent here; setCellWidget hands it to the table, which deletes
// it with its row.
QWidget *ZelkChooseFileForm::createDeleteLabel(const QString &name, bool fileTable)
{
    auto *cell = new QWidget;
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    auto *cross = new ZelkClickLabel(cell);
    cross->setObjectName(name);
    cross->setFixedSize(16, 16);
    row->addWidget(cross, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    cell->setStyleSheet(crossStyle());
    if (fileTable)
        connect(cross, QOverload<const QString &>::of(&ZelkClickLabel::clicked), this,
                &ZelkChooseFileForm::slotCancelFile);
    else
        connect(cross, QOverload<const QString &>::of(&ZelkClickLabel::clicked), this,
                &ZelkChooseFileForm::slotCancelTrans);
    return cell;
}

QWidget *ZelkChooseFileForm::createProgressCell()
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *count = new QLabel(QStringLiteral("已传输0个文件，共0个文件"), cell);
    count->setObjectName(QStringLiteral("plblFileCount"));
    auto *bar = new QProgressBar(cell);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    auto *speed = new QLabel(QStringLiteral("0B/s, 0B/0B"), cell);
    speed->setObjectName(QStringLiteral("plblspeed"));
    column->addWidget(count);
    column->addWidget(bar);
    column->addWidget(speed);
    // The three parts are stored as properties of the cell, under the names
    // slotUpdateTransStatusInfo reads them by. They are children of the cell, so the pointers last
    // as long as the cell does. A name changed on one side only would stop that part from
    // updating.
    cell->setProperty("plblFileCount", QVariant::fromValue<QObject *>(count));
    cell->setProperty("progressBar", QVariant::fromValue<QObject *>(bar));
    cell->setProperty("plblspeed", QVariant::fromValue<QObject *>(speed));
    cell->setStyleSheet(readStyleSheet(QStringLiteral("ZelkChooseFileForm_cell_SendStatus")));
    return cell;
}

// Takes the path out of m_files and the table together. It is refused while the job runs, as the
// list on show is the one being sent. The search can stop at the first hit, because a path already
// listed gets no second row.
void ZelkChooseFileForm::slotCancelFile(QString path)
{
    if (m_job->isRunning())
        return;
    m_files.remove(path);
    QTableWidget *table = m_ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *item = table->item(row, 0);
        if (item && item->data(KeyRole).toString() == path) {
            table->removeRow(row);
            break;
        }
    }
    adjustLastColumnWidth();
}

// Depends on the row counts, so it is called again after rows come or go. Five file rows keep the
// cross column at 70 and a sixth makes it 60; two status rows keep 55 and a third makes it 45.
void ZelkChooseFileForm::adjustLastColumnWidth()
{
    m_ui->tableWidget->setColumnWidth(FileCrossColumn, m_ui->tableWidget->rowCount() > 5 ? 60 : 70);
    QTableWidget *status = m_ui->tableWidgetSendStatus;
    status->setColumnWidth(StatusCrossColumn, status->rowCount() > 2 ? 45 : 55);
}

// Puts every highlighted cross back to the plain style before marking the new one, so at most one
// row is marked. When several rows are selected, only the row of the first selected item gets the
// mark.
void ZelkChooseFileForm::markSelection(QTableWidget *table, int column)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget *cell = table->cellWidget(row, column);
        if (cell && cell->styleSheet().endsWith(SelectedMark))
            cell->setStyleSheet(crossStyle());
    }
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    if (QWidget *cell = table->cellWidget(selected.first()->row(), column))
        cell->setStyleSheet(selectedCrossStyle());
}

// The on_object_signal slots are connected by their names when setupUi runs, so renaming one, or
// its widget in the form, cuts the connection without a compile error.
void ZelkChooseFileForm::on_tableWidget_itemSelectionChanged()
{
    markSelection(m_ui->tableWidget, FileCrossColumn);
}

void ZelkChooseFileForm::on_tableWidgetSendStatus_itemSelectionChanged()
{
    markSelection(m_ui->tableWidgetSendStatus, StatusCrossColumn);
}

void ZelkChooseFileForm::slotLeaveUpdate()
{
    m_ui->btn_Send->setCursor(Qt::ArrowCursor);
}

void ZelkChooseFileForm::slotEnterUpdate()
{
    m_ui->btn_Send->setCursor(Qt::PointingHandCursor);
}

// Each click builds a new chooser and discards the one before, including what was selected in it.
// The old one is disconnected before its delete, so it can't report a selection while m_chooser is
// being replaced.
void ZelkChooseFileForm::on_btn_AddPerson_clicked()
{
    if (m_job->isRunning())
        return; // the recipients are in use
    if (m_chooser) {
        disconnect(m_chooser, &ChooseRecipientForm::sigSelectEmployeesComplete, this,
                   &ZelkChooseFileForm::slotSelectEmployeesComplete);
        delete m_chooser;
        m_chooser = nullptr;
    }
    m_chooser = new ChooseRecipientForm(m_server, m_presence, m_module ? m_module->organizationThread() : nullptr);
    connect(m_chooser, &ChooseRecipientForm::sigSelectEmployeesComplete, this,
            &ZelkChooseFileForm::slotSelectEmployeesComplete);
    ZelkWindowPlacement::showBeside(m_chooser, this);
    m_chooser->refreshEmployeeStatus();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("选择接收人"), Module, QString());
}

void ZelkChooseFileForm::on_btn_AddFile_clicked()
{
    if (m_job->isRunning())
        return;
    const QStringList paths = ZelkUiAnswers::askPaths(QStringLiteral("openFiles"), QStringLiteral("选择文件"), [this] {
        return ZelkFileDialog::openFileNames(this, QStringLiteral("选择文件"), QStringLiteral("send"));
    });
    for (const QString &path : paths)
        addFileEntry(path);
}

void ZelkChooseFileForm::on_btn_AddDir_clicked()
{
    if (m_job->isRunning())
        return;
    const QString folder = ZelkUiAnswers::askPath(QStringLiteral("folder"), QStringLiteral("选择目录"), [this] {
        return ZelkFileDialog::existingDirectory(this, QStringLiteral("选择目录"), QStringLiteral("send"));
    });
    if (!folder.isEmpty())
        addFileEntry(folder);
}

// A drop on the table is refused outright during a Send, whereas urls handed to addFileUrls from
// elsewhere are queued until it ends.
void ZelkChooseFileForm::on_tableWidget_dropEvent(QList<QUrl> urls)
{
    if (m_job->isRunning())
        return; // the list is in use
    addFileUrls(urls);
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("拖拽文件到发送文件列表"), Module, QString());
}

void ZelkChooseFileForm::setRecipients(const QList<ST_EmployeeInfo *> &recipients)
{
    m_recipients = recipients;
    QStringList names;
    for (const ST_EmployeeInfo *recipient : qAsConst(m_recipients))
        names << recipient->realName;
    // Plain text has to be set explicitly: a QLabel left to detect the format would render a name
    // that looks like markup.
    m_ui->label->setTextFormat(Qt::PlainText);
    m_ui->label->setText(names.join(QLatin1Char(',')));
}

// The choice replaces the whole recipient list, including people added through
// setRecipientAndFiles. The load is taken over along with the pointers, since the records live in
// it. Letting go of the old load during a Send could free records the job still reads, hence the
// check.
void ZelkChooseFileForm::slotSelectEmployeesComplete()
{
    if (!m_chooser || m_job->isRunning())
        return;
    m_recipientsLoad = m_chooser->organization();
    setRecipients(m_chooser->selectedEmployees());
}

void ZelkChooseFileForm::setRecipientAndFiles(ST_EmployeeInfo *recipient, const QList<QUrl> &urls,
                                              const QSharedPointer<ZelkOrganizationLoad> &holder)
{
    // Several drops from the same load need only one hold on it.
    if (holder && !m_heldLoads.contains(holder))
        m_heldLoads.append(holder);
    addFileUrls(urls);
    setRecipients(m_recipients + QList<ST_EmployeeInfo *>{recipient});
}

void ZelkChooseFileForm::addRecentPerson(const QString &employeeId)
{
    m_recent->record(employeeId);
}

// Gathers the senders of all running receptions, relayed and direct, and compares their employee
// ids with the recipients'. A direct connection that has no manager is skipped. Empty ids don't
// count, or two records without an id would match each other. The first match gives the message
// and ends the search.
bool ZelkChooseFileForm::isRecipientSendingToMe()
{
    TCPServiceServerListen *listen = TCPServiceServerListen::getInstance();
    if (!listen || (listen->relayManagers().isEmpty() && listen->directConnections().isEmpty()))
        return false;
    QList<ST_EmployeeInfo> senders;
    for (ZelkTranserferListenManager *manager : listen->relayManagers())
        senders << manager->senderInfo();
    for (TCPServiceClientBasic *connection : listen->directConnections()) {
        if (ZelkTranserferListenManager *manager = listen->listenManager(connection))
            senders << manager->senderInfo();
    }
    for (const ST_EmployeeInfo *recipient : qAsConst(m_recipients)) {
        for (const ST_EmployeeInfo &sender : qAsConst(senders)) {
            if (!sender.employeeId.isEmpty() && sender.employeeId == recipient->employeeId) {
                showInformation(QStringLiteral("您正在接收来自%1的文件，请接收完毕后再选择给其发送文件。")
                                    .arg(sender.realName));
                return true;
            }
        }
    }
    return false;
}

// Runs the checks that need no answer from elsewhere first and stops at the first that fails, so
// the user gets one message at a time. Only then is the recipients' status asked for. With a
// server the answer comes later through slotEmployeeStatusGet; if no ask could be made there, the
// presence connection is tried instead.
void ZelkChooseFileForm::on_btn_Send_clicked()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("发送文件"), Module, QString());
    if (m_job->isRunning())
        return; // one Send at a time: one manager per recipient
    if (m_recipients.isEmpty()) {
        showInformation(QStringLiteral("请指定接收人。"));
        return;
    }
    if (m_files.isEmpty()) {
        showInformation(QStringLiteral("请指定发送文件。"));
        return;
    }
    if (!ZelkSendJob::offerFits(m_files, m_ui->textEdit->enteredText())) {
        showInformation(ZelkSendJob::offerTooLargeText());
        return;
    }
    if (isRecipientSendingToMe())
        return;
    // Only the answer to the Send's own ask decides it: another window's or
    // the organisation's answer, or a status push, may come first and leave
    // the recipients' records as they were. Pressing Send again before the
    // answer asks again, and then the new ask's answer decides.
    m_statusAsk = 0;
    if (m_server) {
        ZelkColleagueLookup *lookup = m_server->lookup();
        // Connected before the ask goes out so that its answer can't be missed. UniqueConnection
        // keeps a second press of Send, made before the answer, from connecting the slot twice.
        connect(lookup, &ZelkColleagueLookup::sigEmployeeStatusGet, this, &ZelkChooseFileForm::slotEmployeeStatusGet,
                Qt::UniqueConnection);
        const ZelkOrganizationHolders holders = m_heldLoads + ZelkOrganizationHolders{m_recipientsLoad};
        m_statusAsk = lookup->GetEmployeeStatusAndIP(m_recipients, holders);
        // An ask number of 0 means that nothing was asked, so the connection is taken back and the
        // presence gets its turn.
        if (m_statusAsk)
            return;
        disconnect(lookup, &ZelkColleagueLookup::sigEmployeeStatusGet, this,
                   &ZelkChooseFileForm::slotEmployeeStatusGet);
    }
    // The presence answers within its look-up or not at all (it knows
    // nobody yet); then Send can be pressed again.
    if (m_presence) {
        // This signal carries no ask number to compare, so the connection lasts just for the call.
        // Left in place, any later status answer would start a Send nobody pressed for.
        const QMetaObject::Connection answer =
            connect(m_presence, &UDPConnection::sigEmployeeStatusGet, this, &ZelkChooseFileForm::startSend);
        m_presence->GetEmployeeStatusAndIP(m_recipients);
        disconnect(answer);
    }
}

// Lets through only the answer to the latest ask. If Send was pressed twice and the asks were 7
// and 8, the answer to 7 is ignored and the one to 8 starts the Send. The number is cleared first,
// so that a repeated answer can't start another.
void ZelkChooseFileForm::slotEmployeeStatusGet(quint64 ask)
{
    if (!ask || ask != m_statusAsk)
        return;
    m_statusAsk = 0;
    disconnect(m_server->lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet, this,
               &ZelkChooseFileForm::slotEmployeeStatusGet);
    startSend();
}

// Checks the job again because time may have passed since the click. A status of 2 counts as
// offline: one such recipient is enough to leave the window in its selection layout. The job is
// started all the same, and its sigOffline is shown as a message.
void ZelkChooseFileForm::startSend()
{
    if (m_job->isRunning())
        return;
    bool anyOffline = false;
    for (const ST_EmployeeInfo *recipient : qAsConst(m_recipients))
        anyOffline = anyOffline || recipient->status == 2;
    if (!anyOffline)
        initSendStatusTable();
    m_job->start(m_recipients, m_files, m_ui->textEdit->enteredText());
    updateLocks();
}

void ZelkChooseFileForm::initSendStatusTable()
{
    // The width is also the state: isSendingLayout compares it with SendingWidth, and updateLocks
    // goes by that. It therefore has to be set before updateLocks is called at the end.
    setFixedWidth(SendingWidth);
    m_ui->btn_AddFile->hide();
    m_ui->btn_AddDir->hide();
    QTableWidget *files = m_ui->tableWidget;
    files->setColumnHidden(FileCrossColumn, true);
    // The file count column takes over the 70 pixels of the hidden cross column, 70 + 70 = 140, or
    // 10 less when the scroll bar shows.
    files->setColumnWidth(3, files->verticalScrollBar()->isVisible() ? 130 : 140);
    QTableWidget *status = m_ui->tableWidgetSendStatus;
    status->clearContents();
    status->setRowCount(m_recipients.size());
    for (int row = 0; row < m_recipients.size(); ++row) {
        ST_EmployeeInfo *recipient = m_recipients.at(row);
        // The record's address identifies the row from here on: it is stored in column 0 for
        // rowOfKey and given in decimal to the cross. It is only compared, not turned back into a
        // pointer.
        const quintptr key = quintptr(recipient);
        status->setRowHeight(row, 62);
        auto *name = new QTableWidgetItem(recipient->realName);
        name->setData(KeyRole, QVariant::fromValue<qulonglong>(key));
        status->setItem(row, 0, name);
        status->setItem(row, 1, new QTableWidgetItem(ZelkTransStatusInfo::stateText(0)));
        status->setCellWidget(row, 2, createProgressCell());
        status->setCellWidget(row, 3, createDeleteLabel(QString::number(qulonglong(key)), false));
    }
    adjustLastColumnWidth();
    updateLocks();
}

// Undoes initSendStatusTable and drops all progress rows. m_files and m_recipients are left alone,
// so the same choice can be sent again. The width is set back before updateLocks, which would
// otherwise keep Send disabled.
void ZelkChooseFileForm::toSelectionLayout()
{
    QTableWidget *status = m_ui->tableWidgetSendStatus;
    status->setRowCount(0);
    m_ui->btn_AddFile->show();
    m_ui->btn_AddDir->show();
    setFixedWidth(SelectionWidth);
    m_ui->tableWidget->setColumnWidth(3, 70);
    m_ui->tableWidget->setColumnHidden(FileCrossColumn, false);
    updateLocks();
}

// Has to be called after each change of layout or of the job's running state. Send needs both an
// idle job and the selection layout; the add buttons and drops depend on the job alone.
void ZelkChooseFileForm::updateLocks()
{
    const bool busy = m_job->isRunning();
    m_ui->btn_Send->setEnabled(!busy && !isSendingLayout());
    m_ui->btn_AddFile->setEnabled(!busy);
    m_ui->btn_AddDir->setEnabled(!busy);
    m_ui->tableWidget->setAcceptDrops(!busy);
}

// Row numbers shift when a cancelled recipient's row is removed, so they are looked up by key each
// time. The result is -1 when the row is gone.
int ZelkChooseFileForm::rowOfKey(quintptr key) const
{
    QTableWidget *status = m_ui->tableWidgetSendStatus;
    for (int row = 0; row < status->rowCount(); ++row) {
        QTableWidgetItem *item = status->item(row, 0);
        if (item && quintptr(item->data(KeyRole).toULongLong()) == key)
            return row;
    }
    return -1;
}

// Writes one recipient's progress into their row. Updates may still arrive for a row that was
// cancelled away; these are dropped.
void ZelkChooseFileForm::slotUpdateTransStatusInfo(ZelkTransStatusInfo tsinfo)
{
    const int row = rowOfKey(tsinfo.recipient);
    if (row < 0)
        return;
    QTableWidget *status = m_ui->tableWidgetSendStatus;
    if (QTableWidgetItem *state = status->item(row, 1))
        state->setText(tsinfo.stateText());
    QWidget *cell = status->cellWidget(row, 2);
    if (!cell)
        return;
    const qint64 done = tsinfo.doneBytes + tsinfo.currentBytes;
    if (auto *count = qobject_cast<QLabel *>(cell->property("plblFileCount").value<QObject *>()))
        count->setText(QStringLiteral("已传输%1个文件，共%2个文件").arg(tsinfo.doneFiles).arg(tsinfo.totalFiles));
    if (auto *bar = qobject_cast<QProgressBar *>(cell->property("progressBar").value<QObject *>())) {
        // Finished files and the part of the current one count together: 100 + 50 bytes of 200
        // give 75. The cast cuts off fractions, so 99.9 shows as 99. A total of zero is kept away
        // from the division.
        if (tsinfo.totalBytes > 0)
            bar->setValue(int(double(done) * 100 / double(tsinfo.totalBytes)));
        else if (tsinfo.state == ZelkTransStatusInfo::Sent)
            bar->setValue(100); // nothing to count: full once sent
    }
    if (auto *speed = qobject_cast<QLabel *>(cell->property("plblspeed").value<QObject *>()))
        speed->setText(QStringLiteral("%1/s,%2/%3")
                           .arg(formatFileSize(qint64(tsinfo.speed)), formatFileSize(done),
                                formatFileSize(tsinfo.totalBytes)));
}

// Cancels one recipient and removes their row. A transfer still under way needs a yes first, and
// any answer other than 1 leaves it running. Text that is no number, or a key without a row, is
// ignored. When the last row goes, the window returns to the selection layout.
void ZelkChooseFileForm::slotCancelTrans(QString keyText)
{
    bool ok = false;
    const quintptr key = quintptr(keyText.toULongLong(&ok));
    const int row = ok ? rowOfKey(key) : -1;
    if (row < 0)
        return;
    if (m_job->hasManager(key)) {
        if (askQuestion(this, Title, QStringLiteral("文件正在传输，确定要取消吗？"), QStringLiteral("是"),
                        QStringLiteral("否"))
            != 1)
            return;
        m_job->cancel(key);
    }
    // The row found earlier may no longer be right: while the question was open or the cancel ran,
    // other rows can have gone or the whole table been cleared.
    const int again = rowOfKey(key);
    if (again >= 0)
        m_ui->tableWidgetSendStatus->removeRow(again);
    if (m_ui->tableWidgetSendStatus->rowCount() > 0)
        adjustLastColumnWidth();
    else
        toSelectionLayout();
}

// Also serves slotClose, which learns the outcome through m_closeAllowed: false when the user
// chose to let the transfer go on. With no job running there is no question, and the flag stays as
// the caller set it.
void ZelkChooseFileForm::on_btn_CancelSend_clicked()
{
    if (m_job->isRunning()) {
        if (askQuestion(this, Title, QStringLiteral("文件正在传输，确定要取消吗？"), QStringLiteral("是"),
                        QStringLiteral("否"))
            != 1) {
            m_closeAllowed = false;
            return;
        }
        m_closeAllowed = true;
        m_job->cancelAll();
    }
    toSelectionLayout();
}

void ZelkChooseFileForm::on_btn_Cancel_clicked()
{
    slotClose();
}

// Closes in two steps. The user's consent is obtained through on_btn_CancelSend_clicked; then the
// window hides and sends sigCloseFileWindow, while sigDestroyFileWindow waits for slotWaitFinshed.
// If the user refuses, the window is shown again and nothing is announced.
void ZelkChooseFileForm::slotClose()
{
    m_closeAllowed = true;
    on_btn_CancelSend_clicked();
    if (!m_closeAllowed) {
        showNormal();
        m_closeAllowed = true;
        return;
    }
    hide();
    emit sigCloseFileWindow(this);
    // A timer that exists marks a close in progress: a second close starts no second one, and
    // slotIdle then leaves the waiting files alone.
    if (!m_closeWaitTimer) {
        m_closeWaitTimer = new QTimer(this);
        m_closeWaitTimer->setSingleShot(true);
        connect(m_closeWaitTimer, &QTimer::timeout, this, &ZelkChooseFileForm::slotWaitFinshed);
        m_closeWaitTimer->start(10);
    }
}

void ZelkChooseFileForm::slotWaitFinshed()
{
    if (!m_closeWaitTimer)
        return;
    // The first look comes after 10 ms, the following ones every 2 seconds, until the job neither
    // runs nor has anything parked.
    if (m_job->isRunning() || m_job->parkedCount() > 0 || !m_closeAllowed) {
        m_closeWaitTimer->start(2000);
        return;
    }
    m_closeWaitTimer->deleteLater();
    // The pointer is cleared before the signal, and the signal comes last, so this slot touches no
    // member after telling the listeners.
    m_closeWaitTimer = nullptr;
    emit sigDestroyFileWindow(this);
}

void ZelkChooseFileForm::slotSummary(const QString &text, bool failures)
{
    // Results that say nothing (no one received, no one failed) give no box.
    if (!text.isEmpty())
        showInformation(text);
    // A Send without failures closes the window by itself. After failures it stays open with files
    // and recipients still chosen.
    if (!failures)
        slotClose();
    else
        toSelectionLayout();
}

// Unlocks the window and adds the files that were handed in during the Send.
void ZelkChooseFileForm::slotIdle()
{
    updateLocks();
    if (m_closeWaitTimer || m_pendingUrls.isEmpty())
        return;
    // Copied and cleared before adding, because addFileUrls appends to m_pendingUrls itself
    // whenever it finds the job running.
    const QList<QUrl> urls = m_pendingUrls;
    m_pendingUrls.clear();
    addFileUrls(urls);
}
