/*
 * Lets a user pick employees through a tree model, a search field with a hint list, and a table of
 * picks. The constructor takes the server connection, the presence connection and the organisation
 * source as raw pointers, while the loaded organisation itself is held by shared pointer. Employee
 * records and tree items travel between the methods as raw pointers, so they are usable only while
 * the load and the model behind them exist. The completion signal carries no data, so its receiver
 * has to ask the form for the selection.
 */
#pragma once

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Windows/ZelkTransBaseWidget.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QSharedPointer>

class QStandardItem;
class QStandardItemModel;
class QTableWidget;
class QTreeView;
class UDPConnection;
class ZelkEmployeeSearchHintWidget;
class ZelkFileCustomButton;
class ZelkGetOrganizationThread;
class ZelkOrganizationLoad;
class ZelkWaitLabel;
class ZelkemployeeSeachWidget;
struct ST_EmployeeInfo;
struct ST_OrganizationNode;

// The recipient chooser of the send window: the organisation as one tree
// under "所有人员" with presence, a search over names and initials, and
// the list of people picked. Keeps the organisation load it shows, so the
// records it and the send window point at outlive a reload.
class ChooseRecipientForm : public ZelkTransBaseWidget
{
    Q_OBJECT

public:
    // Item data of the tree's column 0 and the table's column 0.
    static constexpr int RecordRole = Qt::UserRole + 1;
    // Qt::UserRole is 256, so this role is 258 and RecordRole is 257. Both lie above the roles
    // Qt's own views and delegates read, so storing them does not alter how a cell is drawn.
    static constexpr int TypeRole = Qt::UserRole + 2;

    ChooseRecipientForm(TCPConnection *server, UDPConnection *presence, ZelkGetOrganizationThread *organization,
                        QWidget *parent = nullptr);
    ~ChooseRecipientForm() override;

    void refreshEmployeeStatus();
    // The list is returned by value but its pointers are not owned by it. A caller that keeps them
    // should also keep the pointer from organization(), which holds the load alive after the form
    // lets go of it.
    QList<ST_EmployeeInfo *> selectedEmployees() const;
    // The load whose records the tree and the selection point at.
    QSharedPointer<ZelkOrganizationLoad> organization() const { return m_organization; }

    QStandardItemModel *model() const { return m_model; }
    QTreeView *treeView() const { return m_tree; }
    QTableWidget *tableWidget() const { return m_table; }
    ZelkemployeeSeachWidget *searchWidget() const { return m_search; }
    ZelkEmployeeSearchHintWidget *hintWidget() const { return m_hintList; }
    ZelkWaitLabel *waitLabel() const { return m_waitLabel; }
    // Returns a reference to the member, so it follows later changes and ends with the form; copy
    // it to keep a snapshot.
    const QList<ST_EmployeeInfo *> &allEmployees() const { return m_allEmployees; }
    const QList<QStandardItem *> &highlighted() const { return m_highlighted; }

signals:
    void sigSelectEmployeesComplete();

private slots:
    void slotServerOrganization(ST_OrganizationNode *OrganizationNode);
    void treeItemChanged(QStandardItem *item);
    void slot_expanded(QModelIndex index);
    void slot_clicked(QModelIndex index);
    void slot_doubleclicked(QModelIndex index);
    void on_btn_AddPerson_clicked();
    void on_btn_DeletePerson_clicked();
    void on_btn_DeleteAll_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
    void slotUpdateUserNew(Connection_Type type);
    void slotEmployeeStatusGet();
    void slotClose();
    void slotTextEdit(QString strText);
    void slotSeFocusStatus(int nStatus);
    void slotSelEmployee(QString strCode);
    void slotDoubleClicked(int row, int column);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY(ChooseRecipientForm)

    void buildForm();
    void parserOrganizationlistInfoNew(ST_OrganizationNode *node);
    // The parent is a reference to a pointer, so a call can change which item the caller goes on
    // with.
    void parserOrganizationlistInfoNewAll(ST_OrganizationNode *node, QStandardItem *&parent);
    void walkDescendants(ST_OrganizationNode *node, QStandardItem *&parent);
    void addEmployees(ST_OrganizationNode *node, QStandardItem *&parent);
    void applyStatus(QStandardItem *item);
    void sortAndResize();
    void propagateUp(QStandardItem *item);
    // A check state that really changes makes QStandardItemModel emit itemChanged again, so a
    // handler connected to that signal is re-entered from inside such a walk.
    void propagateDown(QStandardItem *item, bool on);
    static Qt::CheckState siblingState(QStandardItem *item);
    QList<ST_EmployeeInfo *> checkedEmployees() const;
    void collectChecked(QStandardItem *item, QList<ST_EmployeeInfo *> &out) const;
    QList<QStandardItem *> employeeLeaves() const;
    QList<QStandardItem *> itemsOfEmployee(const QString &employeeId) const;
    void fillTable(const QList<ST_EmployeeInfo *> &records);
    void removeSelectedRows();
    void clearHighlight();
    void connectTreeOnce();
    static ST_EmployeeInfo *recordOf(const QStandardItem *item);

    QStandardItemModel *m_model = nullptr;
    ZelkGetOrganizationThread *m_source = nullptr;
    TCPConnection *m_server = nullptr;
    UDPConnection *m_presence = nullptr;
    QList<ST_EmployeeInfo *> m_allEmployees;
    // Holds one record per key: inserting an id a second time replaces the earlier pointer,
    // whereas m_allEmployees can hold both.
    QMap<QString, ST_EmployeeInfo *> m_employeesById;
    QMap<QString, QIcon> m_icons;
    ZelkEmployeeSearchHintWidget *m_hintList = nullptr;
    QList<QStandardItem *> m_highlighted;
    QString m_recentsFile;
    ZelkWaitLabel *m_waitLabel = nullptr;
    QString m_localUserId;
    QSharedPointer<ZelkOrganizationLoad> m_organization;

    QWidget *m_panel = nullptr;
    ZelkemployeeSeachWidget *m_search = nullptr;
    QTreeView *m_tree = nullptr;
    QTableWidget *m_table = nullptr;
    // A plain repeated connect() adds a second connection and the slot then runs twice per signal,
    // hence the need to remember this.
    bool m_treeConnected = false;
    bool m_building = false;
};
