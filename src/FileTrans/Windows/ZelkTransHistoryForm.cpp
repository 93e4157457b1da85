/*
 * Shows the stored transfers as a chain of selections: loadHistory fills the tree and selects the
 * first colleague, that selection loads the transfers and selects the first row, and the row fills
 * the description and the file grid. Items carry in RecordRole an index into m_colleagues,
 * m_transfers or m_gridFiles, so each list must stay in step with the widget that shows it.
 * Nothing is loaded until loadHistory is called.
 */
#include "FileTrans/Windows/ZelkTransHistoryForm.h"

#include "CommonFunc/ZelkFileSystemIcon.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Windows/ZelkFileCustomButton.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"
#include "Platform/PlatformShell.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("文件传输记录");

void setUpTable(QTableWidget *table)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    // A name too long for its column ends in "…" on one line rather than
    // breaking inside a word.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
}

} // namespace

ZelkTransHistoryForm::ZelkTransHistoryForm(QWidget *parent)
    : ZelkTransBaseWidget(parent)
{
    // Creates the widgets that the lines below size and style, so it has to come first.
    buildForm();
    setWindowTitleText(Title);
    m_table->setColumnWidth(0, 145);
    m_table->setColumnWidth(1, 55);
    // The first two columns take 200 pixels and 2 more are left over: the table is 473 wide, so
    // the content column gets 271.
    m_table->setColumnWidth(2, m_table->width() - 202);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_panel->setStyleSheet(readStyleSheet(QStringLiteral("ZelkTransHistoryForm")));
}

void ZelkTransHistoryForm::buildForm()
{
    setFixedSize(785, 530);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    // 497 is the form's 530 less the 33 pixels of the title bar.
    m_panel->setFixedSize(785, 497);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar());
    layout->addWidget(m_panel, 100);

    m_tree = new QTreeWidget(m_panel);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setGeometry(25, 25, 246, 395);
    m_tree->setColumnCount(1);
    m_tree->headerItem()->setText(0, QStringLiteral("1"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_table = new QTableWidget(m_panel);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setGeometry(286, 25, 473, 158);
    m_table->setColumnCount(3);
    // The column count has to be set before this, because labels are only given to columns that
    // exist.
    m_table->setHorizontalHeaderLabels({QStringLiteral("传输时间"), QStringLiteral("事件"), QStringLiteral("内容")});
    m_table->setFocusPolicy(Qt::ClickFocus);
    setUpTable(m_table);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setHighlightSections(false);

    auto *filesLabel = new QLabel(QStringLiteral("附件"), m_panel);
    filesLabel->setObjectName(QStringLiteral("label"));
    filesLabel->setGeometry(286, 189, 54, 31);
    m_files = new QTableWidget(m_panel);
    m_files->setObjectName(QStringLiteral("tableWidgetFiles"));
    m_files->setGeometry(286, 220, 473, 83);
    m_files->setFocusPolicy(Qt::NoFocus);
    setUpTable(m_files);
    m_files->horizontalHeader()->hide();

    auto *descriptionLabel = new QLabel(QStringLiteral("描述"), m_panel);
    descriptionLabel->setObjectName(QStringLiteral("label_2"));
    descriptionLabel->setGeometry(290, 309, 54, 31);
    m_description = new QTextEdit(m_panel);
    m_description->setObjectName(QStringLiteral("textEdit"));
    m_description->setGeometry(286, 340, 473, 80);
    m_description->setReadOnly(true);

    auto *ok = new ZelkFileCustomButton(m_panel);
    ok->setObjectName(QStringLiteral("pushButton"));
    ok->setText(QStringLiteral("确定"));
    ok->setGeometry(679, 445, 82, 32);
    // Connects the on_<object name>_<signal> slots, so it must run after the children exist and
    // have their names. Renaming an object or a slot on one side only breaks the connection
    // without a compile error.
    QMetaObject::connectSlotsByName(this);
}

// Rows go before the lists they point into, so a selection change raised by the removal does not
// meet an index into a list already emptied.
void ZelkTransHistoryForm::clearTransfers()
{
    m_description->clear();
    m_files->setRowCount(0);
    m_table->setRowCount(0);
    m_fileMap.clear();
    m_transfers.clear();
    m_gridFiles.clear();
}

void ZelkTransHistoryForm::loadHistory()
{
    // Emptying m_transfers also makes the "already shown" check fail, so reloading queries the
    // database again even for the same colleague.
    clearTransfers();
    m_tree->clear();
    m_colleagues.clear();

    auto *top = new QTreeWidgetItem(m_tree);
    top->setIcon(0, QIcon(QStringLiteral(":/Resources/Resources/zhuzhi.png")));
    top->setText(0, QStringLiteral("用户"));
    top->setExpanded(true);

    ZelkTransHistoryDBManager().QueryEmployeeInfo(m_colleagues);
    const QIcon online(QStringLiteral(":/Resources/Resources/zaixian.png"));
    for (int i = 0; i < m_colleagues.size(); ++i) {
        const ST_EmployeeInfo &colleague = m_colleagues.at(i);
        auto *item = new QTreeWidgetItem(top);
        item->setIcon(0, online);
        QString text = colleague.realName;
        if (!colleague.mobilePhone.isEmpty())
            text += QStringLiteral("(") + colleague.mobilePhone + QStringLiteral(")");
        item->setText(0, text);
        // The position in m_colleagues, not an employee id; it holds until the next loadHistory.
        item->setData(0, RecordRole, i);
    }
    top->setExpanded(true);
    // Making the first colleague current selects it and so starts loading the transfers. Without
    // colleagues the tables stay empty.
    if (top->childCount() > 0)
        m_tree->setCurrentItem(top->child(0));
}

void ZelkTransHistoryForm::on_treeWidget_itemSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *item = selected.first();
    // The top node is only a heading, so the selection moves on to its first colleague.
    // Deselecting it can raise this slot with nothing selected, which returns above;
    // setCurrentItem then raises it for the child, and that nested call does the loading.
    if (!item->parent()) {
        if (item->childCount() > 0) {
            item->setSelected(false);
            m_tree->setCurrentItem(item->child(0));
        }
        return;
    }
    const QVariant index = item->data(0, RecordRole);
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= m_colleagues.size())
        return;
    const ST_EmployeeInfo colleague = m_colleagues.at(index.toInt());
    // Compares with the first loaded transfer, so a colleague without transfers is never taken as
    // shown and is queried again on each selection.
    if (!m_transfers.isEmpty() && m_transfers.first().empId == colleague.empId)
        return; // already shown

    clearTransfers();
    ZelkTransHistoryDBManager history;
    // The files must be in m_fileMap before the rows are built, since the content column is
    // composed from them.
    history.QueryTransFiles(colleague.empId, m_fileMap);
    history.QueryTransHistory(colleague.empId, m_transfers);
    ++m_transferQueries;

    m_table->setRowCount(m_transfers.size());
    for (int row = 0; row < m_transfers.size(); ++row) {
        const ST_TransHistoryInfo &transfer = m_transfers.at(row);
        auto *time = new QTableWidgetItem(transfer.createTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Only the time column carries the index; on_tableWidget_itemSelectionChanged relies on
        // finding it there.
        time->setData(RecordRole, row);
        m_table->setItem(row, 0, time);
        m_table->setItem(row, 1, new QTableWidgetItem(transfer.transType));
        m_table->setItem(row, 2, new QTableWidgetItem(transferContentText(filesOf(transfer.transId))));
    }
    // From five rows on, the content column shrinks from 271 to 261 pixels, leaving room for a
    // vertical scroll bar.
    m_table->setColumnWidth(2, m_table->width() - (m_transfers.size() < 5 ? 202 : 212));
    if (!m_transfers.isEmpty())
        m_table->selectRow(0);
}

QList<ZelkTransFileInfo> ZelkTransHistoryForm::filesOf(int transId) const
{
    // A transfer without stored files gives an empty list, not an error.
    return m_fileMap.value(transId);
}

// Folders are named first, then files: folder docs with a.txt and b.txt gives "文件夹：docs;
// 文件：a.txt,b.txt". Without folders only the file part remains, and it is there even when the list
// is empty.
QString ZelkTransHistoryForm::transferContentText(const QList<ZelkTransFileInfo> &files)
{
    QStringList folders;
    QStringList others;
    for (const ZelkTransFileInfo &file : files)
        (file.fileType == QLatin1String("DIR") ? folders : others) << file.fileName;
    const QString folderText = folders.join(QLatin1Char(','));
    const QString fileText = others.join(QLatin1Char(','));
    if (folderText.isEmpty())
        return QStringLiteral("文件：") + fileText;
    QString text = QStringLiteral("文件夹：") + folderText;
    if (!fileText.isEmpty())
        text += QStringLiteral("; 文件：") + fileText;
    return text;
}

void ZelkTransHistoryForm::on_tableWidget_itemSelectionChanged()
{
    // A selected row yields one item per filled column; the one in column 0 leads to the transfer,
    // and the method returns after handling it. With nothing selected the previous details stay.
    for (const QTableWidgetItem *selected : m_table->selectedItems()) {
        if (selected->column() != 0)
            continue;
        const QVariant index = selected->data(RecordRole);
        if (!index.isValid() || index.toInt() < 0 || index.toInt() >= m_transfers.size())
            continue;
        const ST_TransHistoryInfo &transfer = m_transfers.at(index.toInt());
        m_description->setPlainText(transfer.description);
        m_files->clear();
        m_files->setRowCount(0);
        m_gridFiles = filesOf(transfer.transId);
        const int count = m_gridFiles.size();
        // One or two files get as many columns, so they can use the full width; more are laid out
        // three to a row.
        m_files->setColumnCount(count <= 1 ? 1 : count == 2 ? 2 : 3);
        ZelkFileSystemIcon extensionIcons;
        QFileIconProvider systemIcons;
        for (int v = 0; v < count; ++v) {
            const ZelkTransFileInfo &file = m_gridFiles.at(v);
            QIcon icon;
            // A folder is recognised by its stored type, without looking at the disk. A file still
            // present gets the system's icon, and one that is gone gets an icon chosen by its
            // extension.
            if (file.fileType == QLatin1String("DIR"))
                icon = QIcon(skinFile(QStringLiteral("Skin/FileTransfer/wenjianjia.png")));
            else if (QFileInfo::exists(file.filePath))
                icon = systemIcons.icon(QFileInfo(file.filePath));
            else
                icon = extensionIcons.fileExtensionIcon(QFileInfo(file.filePath).suffix());
            // Rows are added as needed: file 4, counted from 0, makes it two rows and goes to row
            // 1, column 1.
            m_files->setRowCount(v / 3 + 1);
            auto *item = new QTableWidgetItem(icon, file.fileName);
            item->setToolTip(plainToolTip(file.fileName));
            item->setData(RecordRole, v);
            m_files->setItem(v / 3, v % 3, item);
        }
        // Must follow the filling, as the widths depend on the final number of rows and columns.
        adjustFileColumns();
        return;
    }
}

void ZelkTransHistoryForm::adjustFileColumns()
{
    const int width = m_files->width();
    switch (m_files->columnCount()) {
    case 1:
        m_files->setColumnWidth(0, width - 2);
        break;
    case 2:
        for (int column = 0; column < 2; ++column)
            m_files->setColumnWidth(column, width / 2 - 1);
        break;
    default:
        // At 473 pixels each column gets 156, or 151 from three rows on, which leaves 20 pixels
        // for a vertical scroll bar.
        for (int column = 0; column < 3; ++column)
            m_files->setColumnWidth(column, width / 3 - (m_files->rowCount() < 3 ? 1 : 6));
        break;
    }
}

void ZelkTransHistoryForm::on_pushButton_clicked()
{
    // The base slot emits sigClose and hides the window without deleting it, so its contents
    // remain for the next showing.
    slotClose();
}

void ZelkTransHistoryForm::on_tableWidgetFiles_itemDoubleClicked(QTableWidgetItem *item)
{
    const QVariant index = item ? item->data(RecordRole) : QVariant();
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= m_gridFiles.size())
        return;
    const ZelkTransFileInfo &file = m_gridFiles.at(index.toInt());
    // Checked again at the double click, because the file may have been moved or deleted since the
    // grid was filled.
    if (QFileInfo::exists(file.filePath)) {
        PlatformShell::selectInFolder(file.filePath);
        return;
    }
    ZelkUiAnswers::information(this, windowTitle(),
                               QStringLiteral("%1[%2]已经被删除了！").arg(file.typeText(), file.fileName));
}
