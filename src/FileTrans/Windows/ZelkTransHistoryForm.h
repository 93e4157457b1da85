#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_TransHistoryInfo.h"
#include "FileTrans/Windows/ZelkTransBaseWidget.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QList>
#include <QMap>

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QTreeWidget;
class ZelkFileCustomButton;

// The local transfer history: colleagues on the left, the chosen
// colleague's transfers newest first, the entries of the chosen transfer
// as a grid of icons and its description. Items point at their records by
// an index into the window's own lists (role 257).
class ZelkTransHistoryForm : public ZelkTransBaseWidget
{
    Q_OBJECT

public:
    static constexpr int RecordRole = Qt::UserRole + 1;

    explicit ZelkTransHistoryForm(QWidget *parent = nullptr);

    void loadHistory();
    // "文件夹：a,b; 文件：x,y", "文件：x" ...
    static QString transferContentText(const QList<ZelkTransFileInfo> &files);

    QTreeWidget *treeWidget() const { return m_tree; }
    QTableWidget *tableWidget() const { return m_table; }
    QTableWidget *tableWidgetFiles() const { return m_files; }
    QTextEdit *textEdit() const { return m_description; }
    const QList<ST_EmployeeInfo> &colleagues() const { return m_colleagues; }
    const QList<ST_TransHistoryInfo> &transfers() const { return m_transfers; }
    // How often the selected colleague's transfers were read.
    int transferQueries() const { return m_transferQueries; }

private slots:
    void on_treeWidget_itemSelectionChanged();
    void on_tableWidget_itemSelectionChanged();
    void on_pushButton_clicked();
    void on_tableWidgetFiles_itemDoubleClicked(QTableWidgetItem *item);

private:
    Q_DISABLE_COPY(ZelkTransHistoryForm)

    void buildForm();
    void clearTransfers();
    void adjustFileColumns();
    QList<ZelkTransFileInfo> filesOf(int transId) const;

    QWidget *m_panel = nullptr;
    QTreeWidget *m_tree = nullptr;
    QTableWidget *m_table = nullptr;
    QTableWidget *m_files = nullptr;
    QTextEdit *m_description = nullptr;

    QList<ST_EmployeeInfo> m_colleagues;
    QList<ST_TransHistoryInfo> m_transfers;
    QMap<int, QList<ZelkTransFileInfo>> m_fileMap;
    // The entries of the grid, for role 257 of its items.
    QList<ZelkTransFileInfo> m_gridFiles;
    int m_transferQueries = 0;
};
