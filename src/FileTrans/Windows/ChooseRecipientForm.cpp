/*
 * Lets the user tick colleagues in an organisation tree and collects them in a table of
 * recipients. A delivered organisation fills the tree, and status answers then enable, mark and
 * sort its rows. Ticks travel between the root and the people through treeItemChanged, and the add
 * button copies the ticked people into the table, which selectedEmployees reads back. Tree and
 * table hold plain addresses of employee records, valid only as long as the load in m_organization
 * is held. Searching picks a person by id and ticks him the same way.
 */
#include "FileTrans/Windows/ChooseRecipientForm.h"

#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchHintWidget.h"
#include "FileTrans/Windows/ZelkFileCustomButton.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Connection/ZelkOrganizationFeed.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Windows/ZelkWaitLabel.h"
#include "FileTrans/Windows/Search/ZelkemployeeSeachWidget.h"
#include "Platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>

#ifdef ZELK_FT_LOAD_TEST
#include "FileTrans/Connection/ZelkTestTCPManager.h"
#endif

namespace {

// The tags tell the root row from the people. Both kinds keep an address under RecordRole, but of
// different types, so the tag has to be checked before the address is cast.
const QString OrgTag = QStringLiteral("ORG");
const QString EmpTag = QStringLiteral("EMP");
const QColor PickColour(111, 183, 121);

// The object name matters: connectSlotsByName joins a button named btn_AddPerson to
// on_btn_AddPerson_clicked, so renaming either one alone cuts the connection.
ZelkFileCustomButton *makeButton(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    auto *button = new ZelkFileCustomButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QCoreApplication::translate("ChooseRecipientForm", caption));
    button->setGeometry(geometry);
    return button;
}

Qt::CheckState stateOf(const QStandardItem *item)
{
    return item->checkState();
}

} // namespace

ChooseRecipientForm::ChooseRecipientForm(TCPConnection *server, UDPConnection *presence,
                                         ZelkGetOrganizationThread *organization, QWidget *parent)
    : ZelkTransBaseWidget(parent)
    , m_server(server)
    , m_presence(presence)
{
    // Comes first because the connections and the wait label below use the widgets it creates.
    buildForm();

    m_icons.insert(QStringLiteral("zhuzhi"), QIcon(QStringLiteral(":/Resources/Resources/zhuzhi.png")));
    m_icons.insert(QStringLiteral("zaixian"), QIcon(QStringLiteral(":/Resources/Resources/zaixian.png")));
    m_icons.insert(QStringLiteral("lixian"), QIcon(QStringLiteral(":/Resources/Resources/lixian.png")));
    m_icons.insert(QStringLiteral("zaixian-on"), QIcon(QStringLiteral(":/Resources/Resources/zaixian-on.png")));

    ZelkOrganizationFeed::connectStatus(this, m_server, m_presence, &ChooseRecipientForm::slotUpdateUserNew,
                                        &ChooseRecipientForm::slotEmployeeStatusGet);
    connect(titleBar(), &TvCustomDlgTitleWidget::signalClickClose, this, &ChooseRecipientForm::slotClose);
    connect(m_search, &ZelkemployeeSeachWidget::sigTextEdited, this, &ChooseRecipientForm::slotTextEdit);
    connect(m_search, &ZelkemployeeSeachWidget::focusStatus, this, &ChooseRecipientForm::slotSeFocusStatus);
    m_search->focusEdit();

    // The recent-persons file is only made sure of here; the chooser does
    // not read it, so a failure costs nothing but the log line.
    m_recentsFile = ZelkOrganizationFeed::ensureRecentsFile("recipient chooser");

    m_panel->setStyleSheet(readStyleSheet(QStringLiteral("ChooseRecipientForm")));

    m_localUserId = ZelkOrganizationFeed::ownEmployeeId();

    m_waitLabel = new ZelkWaitLabel(m_tree, false);
    m_waitLabel->setMovieFile(PlatformPaths::applicationDir() + QStringLiteral("/loading.gif"));
    QRect area = m_tree->rect();
    // Moving the top edge keeps the bottom one: the tree is 308 high, so the label covers the
    // lower 258 pixels.
    area.setTop(50);
    m_waitLabel->setGeometry(area);
    m_waitLabel->start();

    // Kept last: slotServerOrganization needs the icons, the user's own id and the wait label set
    // up above.
    m_source = ZelkOrganizationFeed::deliver(this, &ChooseRecipientForm::slotServerOrganization, organization);
}

ChooseRecipientForm::~ChooseRecipientForm()
{
    // ~QWidget hides the form, and the search field's focus-out would then
    // reach this form's slot after its own part is already gone.
    if (m_search)
        disconnect(m_search, nullptr, this, nullptr);
}

void ChooseRecipientForm::buildForm()
{
    setWindowTitleText(QStringLiteral("在线文件传输-选择接收人"));
    // The children are placed by fixed coordinates, which only fit a window that cannot be
    // resized.
    setFixedSize(785, 485);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar(), 0);
    layout->addWidget(m_panel, 100);

    m_search = new ZelkemployeeSeachWidget(m_panel);
    m_search->setObjectName(QStringLiteral("m_pSeWidget"));
    m_search->move(23, 30);

    m_tree = new QTreeView(m_panel);
    m_tree->setObjectName(QStringLiteral("ui->treeView"));
    m_tree->setGeometry(23, 63, 320, 308);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_model = new QStandardItemModel(this);
    m_model->setColumnCount(4);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("人员"), QStringLiteral("所在部门"), QStringLiteral("联系方式"), QStringLiteral("在线状态")});
    m_tree->setModel(m_model);
    sortAndResize();

    makeButton(m_panel, "btn_AddPerson", "＋ 添加", QRect(360, 135, 82, 32));
    makeButton(m_panel, "btn_DeletePerson", "－ 删除", QRect(360, 183, 82, 32));
    makeButton(m_panel, "btn_DeleteAll", "删除全部", QRect(360, 231, 82, 32));
    auto *caption = new QLabel(QStringLiteral("已选择人员"), m_panel);
    caption->setObjectName(QStringLiteral("label"));
    caption->setGeometry(460, 23, 111, 31);

    m_table = new QTableWidget(m_panel);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setGeometry(458, 63, 304, 308);
    m_table->setColumnCount(3);
    m_table->setHorizontalHeaderLabels({QStringLiteral("姓名"), QStringLiteral("账号"), QStringLiteral("部门")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->verticalHeader()->hide();
    m_table->setColumnWidth(0, 90);
    m_table->setColumnWidth(1, 106);
    // The table is 304 wide, so this column gets 106 and the three together take 302.
    m_table->setColumnWidth(2, m_table->width() - 198);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &ChooseRecipientForm::slotDoubleClicked);

    makeButton(m_panel, "pushButtonOK", "确定", QRect(511, 395, 82, 32));
    makeButton(m_panel, "pushButtonCancel", "取消", QRect(621, 395, 82, 32));
    // Must follow the creation of every button, as it only connects children that exist by now.
    QMetaObject::connectSlotsByName(this);
}

// Gives null for the root, whose address is that of an organisation node, and for the cells of
// columns 1 to 3, which carry no tag.
ST_EmployeeInfo *ChooseRecipientForm::recordOf(const QStandardItem *item)
{
    if (!item || item->data(TypeRole).toString() != EmpTag)
        return nullptr;
    return reinterpret_cast<ST_EmployeeInfo *>(item->data(RecordRole).value<quintptr>());
}

void ChooseRecipientForm::slotServerOrganization(ST_OrganizationNode *OrganizationNode)
{
    m_allEmployees.clear();
    if (!OrganizationNode) {
        qDebug() << "ChooseRecipientForm::ST_OrganizationNode is NULL ";
        return;
    }
    // A second delivery replaces the tree; the people picked so far stay
    // picked when they are still in the organisation. Their records belong
    // to the old load, so read them before it goes.
    QStringList pickedIds;
    for (const ST_EmployeeInfo *record : selectedEmployees())
        pickedIds << record->employeeId;

    // Hold the load this tree comes from, so its records outlive a reload.
    if (QSharedPointer<ZelkOrganizationLoad> load = ZelkOrganizationFeed::loadOf(OrganizationNode, m_source))
        m_organization = load;
    // On a second delivery the tree's signals are already connected. This flag keeps
    // treeItemChanged from passing ticks around a half-built tree.
    m_building = true;
    // m_highlighted holds bare item pointers, and removing the rows deletes those items, so the
    // list must be emptied first.
    clearHighlight();
    m_model->removeRows(0, m_model->rowCount());
    m_employeesById.clear();
    // The search list was built from the old records. slotTextEdit makes a new one when it is next
    // needed.
    delete m_hintList;
    m_hintList = nullptr;

    parserOrganizationlistInfoNew(OrganizationNode);
    for (ST_EmployeeInfo *record : qAsConst(m_allEmployees))
        record->statusMark = 2;
    refreshEmployeeStatus();

#ifdef ZELK_FT_LOAD_TEST
    if (ZelkTestTCPManager::isSwitchedOn()) {
        auto *tester = new ZelkTestTCPManager(m_employeesById, this);
        tester->start(QThread::InheritPriority);
    }
#endif

    sortAndResize();
    m_tree->expandAll();
    if (m_waitLabel) {
        m_waitLabel->close();
        // Cleared so that a later delivery does not close the label again.
        m_waitLabel = nullptr;
    }
    m_building = false;
    connectTreeOnce();

    QList<ST_EmployeeInfo *> picked;
    // Ids are looked up among the new records, and those no longer present fall away. Until
    // fillTable runs, the table still holds addresses from the old load, so nothing before it may
    // call selectedEmployees.
    for (const QString &id : qAsConst(pickedIds)) {
        if (ST_EmployeeInfo *record = m_employeesById.value(id))
            picked << record;
    }
    fillTable(picked);
}

void ChooseRecipientForm::connectTreeOnce()
{
    // Each delivery comes through here. Connecting again would run every slot twice for one click.
    if (m_treeConnected)
        return;
    m_treeConnected = true;
    connect(m_tree, &QTreeView::doubleClicked, this, &ChooseRecipientForm::slot_doubleclicked);
    connect(m_tree, &QTreeView::clicked, this, &ChooseRecipientForm::slot_clicked);
    connect(m_tree, &QTreeView::expanded, this, &ChooseRecipientForm::slot_expanded);
    connect(m_model, &QStandardItemModel::itemChanged, this, &ChooseRecipientForm::treeItemChanged);
}

void ChooseRecipientForm::parserOrganizationlistInfoNew(ST_OrganizationNode *node)
{
    if (!node) {
        qDebug() << "AuthorizeProduct == NULL";
        return;
    }
    // Passed on by reference: it stays null until the first node with an id creates the root row,
    // and all later nodes then share that row.
    QStandardItem *parent = nullptr;
    parserOrganizationlistInfoNewAll(node, parent);
}

void ChooseRecipientForm::parserOrganizationlistInfoNewAll(ST_OrganizationNode *node, QStandardItem *&parent)
{
    // Every top-level organisation lands under the one root.
    for (; node; node = node->next) {
        // While no node with an id has been met, there is no root and people are added as
        // top-level rows.
        if (!node->id.isEmpty() && !parent) {
            parent = new QStandardItem(m_icons.value(QStringLiteral("zhuzhi")), QStringLiteral("所有人员"));
            parent->setCheckable(false);
            parent->setData(QVariant::fromValue<quintptr>(quintptr(node)), RecordRole);
            parent->setData(OrgTag, TypeRole);
            m_model->appendRow(parent);
        }
        if (node->children) {
            if (parent)
                parent->setUserTristate(false);
            walkDescendants(node->children, parent);
        }
        if (!node->text.isEmpty()) {
            if (parent)
                parent->setUserTristate(false);
            addEmployees(node, parent);
        }
    }
}

void ChooseRecipientForm::walkDescendants(ST_OrganizationNode *node, QStandardItem *&parent)
{
    // The list heads have neither text nor employees; a named node's
    // people, and those of a nameless one below it, all go under the root.
    for (; node; node = node->next) {
        addEmployees(node, parent);
        if (node->children)
            walkDescendants(node->children, parent);
    }
}

// Makes one row for each person of the node and files the record for status queries, search and id
// look-up. A person listed under several nodes gets several rows, while the id map keeps the
// record filed last.
void ChooseRecipientForm::addEmployees(ST_OrganizationNode *node, QStandardItem *&parent)
{
    for (ST_EmployeeInfo *record : qAsConst(node->employees)) {
        if (!record)
            continue;
        // Stored in the record because fillTable later shows the department without having the
        // node at hand.
        record->organizationName = node->text;
        m_employeesById.insert(record->employeeId, record);
        m_allEmployees.append(record);
        // The user himself is filed above but gets no row, so he cannot be chosen as a recipient.
        if (record->employeeId == m_localUserId)
            continue;
        auto *name = new QStandardItem(m_icons.value(QStringLiteral("lixian")), record->realName);
        name->setCheckable(true);
        // Everyone starts as offline, with sort key "0" in the last column, until applyStatus
        // finds him online.
        name->setEnabled(false);
        name->setData(QVariant::fromValue<quintptr>(quintptr(record)), RecordRole);
        name->setData(EmpTag, TypeRole);
        const QList<QStandardItem *> row{name, new QStandardItem(node->text), new QStandardItem(record->mobilePhone),
                                         new QStandardItem(QStringLiteral("0"))};
        if (parent)
            parent->appendRow(row);
        else
            m_model->appendRow(row);
    }
}

void ChooseRecipientForm::sortAndResize()
{
    // Sorts by the hidden status key, highest first, so people who are online come before the
    // others. It has to run again after the keys change. Items move but are not recreated, so item
    // pointers stay good.
    m_model->sort(3, Qt::DescendingOrder);
    m_tree->setColumnWidth(0, 150);
    // The tree is 320 wide, so both middle columns get 75; with the 150 of the first that makes
    // 300.
    const int rest = (m_tree->width() - 170) / 2;
    m_tree->setColumnWidth(1, rest);
    m_tree->setColumnWidth(2, rest);
    m_tree->setColumnWidth(3, 0);
    m_tree->setColumnHidden(3, true);
}

// Either source may be null and is then left out. The rows do not change here;
// slotEmployeeStatusGet brings them in line with the status in the records.
void ChooseRecipientForm::refreshEmployeeStatus()
{
    if (m_server)
        m_server->lookup()->GetEmployeeStatusAndIP(m_allEmployees, {m_organization});
    if (m_presence)
        m_presence->GetEmployeeStatusAndIP(m_allEmployees);
}

// Reads the table, not the ticks in the tree. The records belong to the load this form holds, so a
// caller that keeps them longer needs its own share of that load.
QList<ST_EmployeeInfo *> ChooseRecipientForm::selectedEmployees() const
{
    QList<ST_EmployeeInfo *> out;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *item = m_table->item(row, 0);
        const quintptr address = item ? item->data(RecordRole).value<quintptr>() : 0;
        if (address)
            out << reinterpret_cast<ST_EmployeeInfo *>(address);
    }
    return out;
}

// Brings one person's row in line with his record: status 0 gets key "2", status 1 gets "1" and
// anything else "0", which puts status 0 on top after sorting.
void ChooseRecipientForm::applyStatus(QStandardItem *item)
{
    const ST_EmployeeInfo *record = recordOf(item);
    if (!record)
        return;
    QStandardItem *parent = item->parent();
    // The other cells of the row hang on the parent item, or on the model itself when the row has
    // no parent.
    auto sibling = [&](int column) {
        return parent ? parent->child(item->row(), column) : m_model->item(item->row(), column);
    };
    const bool online = record->status == 0 || record->status == 1;
    const QString icon = record->status == 0 ? QStringLiteral("zaixian-on")
                         : record->status == 1 ? QStringLiteral("zaixian")
                                               : QStringLiteral("lixian");
    const QString key = record->status == 0 ? QStringLiteral("2")
                        : record->status == 1 ? QStringLiteral("1")
                                              : QStringLiteral("0");
    item->setIcon(m_icons.value(icon));
    if (QStandardItem *mark = sibling(3))
        mark->setText(key);
    item->setEnabled(online);
    for (int column = 1; column <= 2; ++column) {
        if (QStandardItem *cell = sibling(column))
            cell->setEnabled(online);
    }
    // One person online is enough to make the group tickable. The tristate flag is also how
    // treeItemChanged tells a group from a person.
    if (online && parent) {
        parent->setCheckable(true);
        parent->setUserTristate(true);
    }
}

void ChooseRecipientForm::slotEmployeeStatusGet()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem *top = m_model->item(row, 0);
        if (!top->data(Qt::CheckStateRole).isValid())
            top->setCheckState(Qt::Unchecked);
        top->setCheckable(true);
        top->setUserTristate(true);
        // Both flags end up off, and applyStatus turns them on again for a group with somebody
        // online. A group where everyone is offline therefore cannot be ticked.
        top->setCheckable(false);
        top->setUserTristate(false);
        if (top->hasChildren()) {
            // Walks the tree level by level: items with children are queued, and those without are
            // handed to applyStatus, which ignores any that are not people.
            QList<QStandardItem *> pending{top};
            while (!pending.isEmpty()) {
                QStandardItem *item = pending.takeFirst();
                for (int child = 0; child < item->rowCount(); ++child) {
                    QStandardItem *leaf = item->child(child, 0);
                    if (leaf->hasChildren())
                        pending << leaf;
                    else
                        applyStatus(leaf);
                }
            }
        } else if (const ST_EmployeeInfo *record = recordOf(top)) {
            applyStatus(top);
            top->setEnabled(record->status == 0);
        }
    }
    // Only after the loops, because sorting moves rows while they are being visited by number.
    sortAndResize();
}

// The state a group should show for this item and all its siblings: all ticked gives Checked, none
// gives Unchecked, and a mixture or one partial sibling gives PartiallyChecked. People who are
// offline count too, so two ticked out of three is partial even when the third cannot be ticked.
Qt::CheckState ChooseRecipientForm::siblingState(QStandardItem *item)
{
    QStandardItem *parent = item->parent();
    if (!parent)
        return stateOf(item);
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (int row = 0; row < parent->rowCount(); ++row) {
        const Qt::CheckState state = stateOf(parent->child(row, 0));
        if (state == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        anyChecked = anyChecked || state == Qt::Checked;
        anyUnchecked = anyUnchecked || state == Qt::Unchecked;
    }
    if (anyChecked && anyUnchecked)
        return Qt::PartiallyChecked;
    return anyUnchecked ? Qt::Unchecked : Qt::Checked;
}

// Climbs from the changed item to the root and sets each parent from its children. It must go
// upwards, since each level is worked out from the one just set. Parents that are not checkable
// are passed over.
void ChooseRecipientForm::propagateUp(QStandardItem *item)
{
    for (QStandardItem *current = item; current->parent(); current = current->parent()) {
        const Qt::CheckState state = siblingState(current);
        QStandardItem *parent = current->parent();
        if (state == Qt::PartiallyChecked) {
            if (parent->isCheckable() && parent->isUserTristate())
                parent->setCheckState(Qt::PartiallyChecked);
        } else if (parent->isCheckable()) {
            parent->setCheckState(state);
        }
    }
}

// Gives a whole subtree the state of its group. Descendants are set before the item itself: each
// person set here makes propagateUp recompute the group, which may pass through partial, and the
// last step puts the group's own state back.
void ChooseRecipientForm::propagateDown(QStandardItem *item, bool on)
{
    auto set = [on](QStandardItem *target) {
        // Ticking reaches only people who are enabled, while unticking reaches everyone. Someone
        // offline is left unticked when the whole group is ticked.
        if (target->isCheckable())
            target->setCheckState(on && target->isEnabled() ? Qt::Checked : Qt::Unchecked);
    };
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem *child = item->child(row, 0);
        // Starts at the grandchildren, since the child itself is set right after this loop and
        // each recursive call sets its own item.
        for (int grand = 0; grand < child->rowCount(); ++grand)
            propagateDown(child->child(grand, 0), on);
        set(child);
    }
    set(item);
}

// Runs for every change of an item, including those made by propagateUp and propagateDown. The
// chain ends because setting a state an item already has sends no signal.
void ChooseRecipientForm::treeItemChanged(QStandardItem *item)
{
    if (m_building || !item || !item->isCheckable())
        return;
    // Without the tristate flag the item is a person, whose tick only affects the groups above.
    if (!item->isUserTristate()) {
        propagateUp(item);
        return;
    }
    // A partial group is left alone: that state is the outcome of single ticks below, and passing
    // it down would wipe them out.
    if (item->checkState() == Qt::Checked)
        propagateDown(item, true);
    else if (item->checkState() == Qt::Unchecked)
        propagateDown(item, false);
}

void ChooseRecipientForm::slot_expanded(QModelIndex)
{
    m_tree->resizeColumnToContents(0);
    m_tree->resizeColumnToContents(1);
}

// Takes the colour off the rows slotSelEmployee marked. Each row is found through its item's
// present position, so sorting in between does no harm.
void ChooseRecipientForm::clearHighlight()
{
    for (QStandardItem *item : qAsConst(m_highlighted)) {
        QStandardItem *parent = item->parent();
        for (int column = 0; column <= 2; ++column) {
            QStandardItem *cell = parent ? parent->child(item->row(), column) : m_model->item(item->row(), column);
            if (cell)
                cell->setBackground(Qt::white);
        }
    }
    m_highlighted.clear();
}

// Collects the name items of all people, whatever their depth. The list is a snapshot, so callers
// can change ticks while going through it.
QList<QStandardItem *> ChooseRecipientForm::employeeLeaves() const
{
    QList<QStandardItem *> out;
    QList<QStandardItem *> pending;
    for (int row = 0; row < m_model->rowCount(); ++row)
        pending << m_model->item(row, 0);
    while (!pending.isEmpty()) {
        QStandardItem *item = pending.takeFirst();
        if (item->data(TypeRole).toString() == EmpTag)
            out << item;
        for (int row = 0; row < item->rowCount(); ++row)
            pending << item->child(row, 0);
    }
    return out;
}

QList<QStandardItem *> ChooseRecipientForm::itemsOfEmployee(const QString &employeeId) const
{
    QList<QStandardItem *> out;
    for (QStandardItem *leaf : employeeLeaves()) {
        // recordOf cannot be null here, because employeeLeaves returns only items with the
        // employee tag.
        if (recordOf(leaf)->employeeId == employeeId)
            out << leaf;
    }
    return out;
}

void ChooseRecipientForm::slot_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    // Only column 0 carries the tag and the record, so a click on any cell is first led back to
    // it.
    QStandardItem *person = m_model->itemFromIndex(index.sibling(index.row(), 0));
    if (!person || person->text().isEmpty())
        return;
    clearHighlight();
    if (person->data(TypeRole).toString() == OrgTag || !person->parent())
        return;
    ST_EmployeeInfo *record = recordOf(person);
    if (!person->isEnabled() || !record || record->status == 2)
        return;
    // The last state set by a click is kept in the hidden column. The check box cannot be asked
    // instead: a click on the box itself has already switched it before this slot runs, and
    // switching it again would undo the click.
    QStandardItem *mark = person->parent()->child(person->row(), 3);
    const QVariant value = mark ? mark->data(Qt::CheckStateRole) : QVariant();
    if (value.isValid() && value.toInt() == Qt::PartiallyChecked)
        return;
    // With nothing stored yet the first click ticks the person; the next one finds Checked and
    // unticks him.
    const Qt::CheckState next = value.isValid() && value.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    person->setCheckState(next);
    if (mark)
        mark->setData(next, Qt::CheckStateRole);
    // A person filed under several departments has several rows, and they all have to show the
    // same tick.
    for (QStandardItem *item : itemsOfEmployee(record->employeeId))
        item->setCheckState(next);
}

void ChooseRecipientForm::slot_doubleclicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    QStandardItem *person = m_model->itemFromIndex(index.sibling(index.row(), 0));
    if (!person || person->text().isEmpty())
        return;
    if (person->data(TypeRole).toString() == OrgTag || !person->parent())
        return;
    const ST_EmployeeInfo *record = recordOf(person);
    if (!person->isEnabled() || !record || record->status == 2)
        return;
    // Both tests run one after the other, so the person always ends up ticked: a ticked one is
    // cleared here and set again below. The add step then finds him among the ticked.
    if (person->checkState() == Qt::Checked)
        person->setCheckState(Qt::Unchecked);
    if (person->checkState() == Qt::Unchecked)
        person->setCheckState(Qt::Checked);
    on_btn_AddPerson_clicked();
}

void ChooseRecipientForm::collectChecked(QStandardItem *item, QList<ST_EmployeeInfo *> &out) const
{
    // An unticked item ends the walk for everything below it. This relies on propagateUp, which
    // keeps a checkable group at least partial while somebody in it is ticked.
    if (item->checkState() == Qt::Unchecked)
        return;
    if (ST_EmployeeInfo *record = recordOf(item)) {
        // The same record may be met twice, and it goes into the table once.
        if (!item->hasChildren() && !out.contains(record))
            out << record;
    }
    for (int row = 0; row < item->rowCount(); ++row)
        collectChecked(item->child(row, 0), out);
}

QList<ST_EmployeeInfo *> ChooseRecipientForm::checkedEmployees() const
{
    QList<ST_EmployeeInfo *> out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        collectChecked(m_model->item(row, 0), out);
    return out;
}

// Replaces the whole table with the given records. The address goes into the first cell of each
// row, where selectedEmployees and removeSelectedRows look for it.
void ChooseRecipientForm::fillTable(const QList<ST_EmployeeInfo *> &records)
{
    m_table->clearContents();
    m_table->setRowCount(records.size());
    for (int row = 0; row < records.size(); ++row) {
        const ST_EmployeeInfo *record = records.at(row);
        auto *name = new QTableWidgetItem(record->realName);
        name->setData(RecordRole, QVariant::fromValue<quintptr>(quintptr(record)));
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, new QTableWidgetItem(record->mobilePhone));
        m_table->setItem(row, 2, new QTableWidgetItem(record->organizationName));
    }
    // From ten rows on the last column shrinks from 106 to 96 pixels, leaving room for a vertical
    // scroll bar.
    if (m_table->rowCount() > 9)
        m_table->setColumnWidth(2, m_table->width() - 208);
    else
        m_table->setColumnWidth(2, m_table->width() - 198);
}

void ChooseRecipientForm::on_btn_AddPerson_clicked()
{
    // The table is filled anew from the ticks, not added to, so somebody unticked since the last
    // time drops out.
    fillTable(checkedEmployees());
}

// Removes the selected rows and unticks the same people in the tree. Without the second half the
// next press of the add button would bring them back.
void ChooseRecipientForm::removeSelectedRows()
{
    QList<int> rows;
    QList<const ST_EmployeeInfo *> removed;
    for (const QTableWidgetItem *item : m_table->selectedItems()) {
        // Whole rows are selected, so each one yields several cells; counting column 0 alone takes
        // every row once.
        if (item->column() != 0)
            continue;
        rows << item->row();
        removed << reinterpret_cast<const ST_EmployeeInfo *>(item->data(RecordRole).value<quintptr>());
    }
    // From the bottom up, because removing a row renumbers those below it: with rows 2 and 5
    // selected, removing 2 first would turn 5 into 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows))
        m_table->removeRow(row);
    for (QStandardItem *leaf : employeeLeaves()) {
        if (removed.contains(recordOf(leaf)))
            leaf->setCheckState(Qt::Unchecked);
    }
    if (m_table->rowCount() <= 9)
        m_table->setColumnWidth(2, m_table->width() - 198);
}

void ChooseRecipientForm::on_btn_DeletePerson_clicked()
{
    removeSelectedRows();
}

void ChooseRecipientForm::on_btn_DeleteAll_clicked()
{
    // Goes through the selection like a single removal, so the ticks in the tree are cleared as
    // well.
    m_table->selectAll();
    removeSelectedRows();
}

void ChooseRecipientForm::slotDoubleClicked(int, int)
{
    // The position is not needed: the double click has already selected the row.
    removeSelectedRows();
}

void ChooseRecipientForm::on_pushButtonOK_clicked()
{
    // The form is hidden, not cleared, so whoever receives the signal can still read
    // selectedEmployees.
    hide();
    emit sigSelectEmployeesComplete();
}

void ChooseRecipientForm::on_pushButtonCancel_clicked()
{
    // No signal is sent, and the ticks and the table stay as they are.
    hide();
}

void ChooseRecipientForm::slotUpdateUserNew(Connection_Type type)
{
    ZelkOrganizationFeed::requestStatus(type, m_server, m_presence, m_allEmployees, {m_organization});
}

void ChooseRecipientForm::slotClose()
{
    close();
}

void ChooseRecipientForm::slotTextEdit(QString strText)
{
    if (strText.isEmpty()) {
        if (m_hintList)
            m_hintList->hide();
        return;
    }
    // Built at the first text typed and then reused, so its status icons are those of that moment
    // until a new organisation arrives.
    if (!m_hintList) {
        QList<ZelkEmployeeSearchCandidate> candidates;
        for (const ST_EmployeeInfo *record : qAsConst(m_allEmployees)) {
            candidates << ZelkEmployeeSearchCandidate{record->employeeId, record->realName,
                                                      record->status == 0
                                                          ? QStringLiteral(":/Resources/Resources/zaixian.png")
                                                          : QStringLiteral(":/Resources/Resources/lixian.png")};
        }
        m_hintList = new ZelkEmployeeSearchHintWidget(candidates, this);
        connect(m_search, &ZelkemployeeSeachWidget::sigDirectKeyPressed, m_hintList,
                &ZelkEmployeeSearchHintWidget::slotDirectKeyPressed);
        connect(m_search, &ZelkemployeeSeachWidget::sigReturnPressed, m_hintList,
                &ZelkEmployeeSearchHintWidget::slotReturnPressed);
        connect(m_hintList, &ZelkEmployeeSearchHintWidget::sigSelEmployee, this, &ChooseRecipientForm::slotSelEmployee);
        // The list belongs to the form while the search field's position counts from the panel
        // below the title bar, so the title bar's height is added.
        m_hintList->move(m_search->x(), m_search->y() + m_search->height() + titleBar()->height() + 2);
    }
    m_hintList->showMatches(strText, m_search->width());
}

void ChooseRecipientForm::slotSeFocusStatus(int nStatus)
{
    if (nStatus == 0 && m_hintList)
        m_hintList->hide();
}

// Shows a person chosen from the search list: all his rows are coloured and scrolled to, and he is
// ticked and put in the table when online. If he is offline his tick is removed. The user's own id
// matches no row, so then nothing is marked.
void ChooseRecipientForm::slotSelEmployee(QString strCode)
{
    clearHighlight();
    if (m_hintList)
        m_hintList->hide();
    m_search->slotClearText();
    for (QStandardItem *item : itemsOfEmployee(strCode)) {
        m_highlighted << item;
        QStandardItem *parent = item->parent();
        for (int column = 0; column <= 2; ++column) {
            QStandardItem *cell = parent ? parent->child(item->row(), column) : m_model->item(item->row(), column);
            if (cell)
                cell->setBackground(PickColour);
        }
        m_tree->scrollTo(item->index());
        // Any reachable colleague can be checked, not only those nearby.
        const int status = recordOf(item)->status;
        if (status == 0 || status == 1) {
            item->setCheckState(Qt::Checked);
            on_btn_AddPerson_clicked();
        } else {
            item->setCheckState(Qt::Unchecked);
        }
    }
    m_search->focusEdit();
}

void ChooseRecipientForm::mousePressEvent(QMouseEvent *event)
{
    // Taking the focus away from the search field makes it report the loss, which lets
    // slotSeFocusStatus hide the search list.
    setFocus(Qt::OtherFocusReason);
    ZelkTransBaseWidget::mousePressEvent(event);
}
