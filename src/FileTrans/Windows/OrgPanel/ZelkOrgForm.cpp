/*
 * Builds the receiver panel and turns a delivered organisation tree into person tiles.
 * slotServerOrganization flattens the tree into m_persons and m_personsById, reads the recent
 * contacts, asks for presence and draws; later status answers come in through
 * slotEmployeeStatusGet and just draw again. A drop on a tile goes to the module and closes the
 * panel. The two strips share one timer that moves the scroll bar in small steps.
 */
#include "FileTrans/Windows/OrgPanel/ZelkOrgForm.h"

#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLable.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragLableMove.h"
#include "FileTrans/Windows/ZelkTransModuleActions.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Connection/ZelkOrganizationFeed.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Windows/OrgPanel/ZelkScrollArea.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#ifdef ZELK_FT_LOAD_TEST
#include "FileTrans/Connection/ZelkTestTCPManager.h"
#endif

ZelkOrgForm::ZelkOrgForm(TCPConnection *server, UDPConnection *presence, ZelkGetOrganizationThread *organization,
                         ZelkTransModuleActions *module, QWidget *parent)
    : ZelkTransBaseWidget(parent)
    , m_server(server)
    , m_presence(presence)
    , m_module(module)
{
    setWindowTitleText(QStringLiteral("在线文件传输-选择接收人"));
    setFixedSize(PanelWidth, PanelHeight);

    m_upStrip = new ZelkDragLableMove(this);
    m_downStrip = new ZelkDragLableMove(this);
    for (ZelkDragLableMove *strip : {m_upStrip, m_downStrip}) {
        strip->setFixedSize(PanelWidth, 16);
        strip->setAcceptDrops(true);
        strip->setAlignment(Qt::AlignCenter);
    }
    m_upStrip->setPixmap(QPixmap(QStringLiteral(":/Resources/Resources/shang.png")));
    m_downStrip->setPixmap(QPixmap(QStringLiteral(":/Resources/Resources/xia.png")));
    // The strips send this signal for a mouse press and release as well as for a drag, so holding
    // the button down on an arrow scrolls too.
    connect(m_upStrip, &ZelkDragLableMove::sigDropEnter, this, &ZelkOrgForm::on_upPerson);
    connect(m_downStrip, &ZelkDragLableMove::sigDropEnter, this, &ZelkOrgForm::on_downPerson);

    m_scrollArea = new ZelkScrollArea(this);
    m_content = new QWidget;
    m_scrollArea->setWidget(m_content);
    // The content widget gets its layout later, in DrawPesrons; being resizable lets it follow
    // that layout's size instead of keeping its first one.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFixedWidth(PanelWidth);
    // The 32 is the height of both strips, 16 each. With a title bar 30 high, the list gets 400 -
    // 30 - 32 = 338.
    m_scrollArea->setFixedHeight(PanelHeight - titleBar()->height() - 32);
    QString sheet = QStringLiteral(" QScrollArea {background-color:transparent;border-style: hidden;} ");
    QFile scrollBar(skinFile(QStringLiteral("Skin/FileTransfer/QScrollBar.qss")));
    // If the skin file can't be opened, the list still works, just with the basic sheet.
    if (scrollBar.open(QIODevice::ReadOnly))
        sheet += QString::fromUtf8(scrollBar.readAll());
    m_scrollArea->setStyleSheet(sheet);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar());
    layout->addWidget(m_upStrip, 0, Qt::AlignHCenter);
    layout->addWidget(m_scrollArea);
    layout->addWidget(m_downStrip, 0, Qt::AlignHCenter);

    ZelkOrganizationFeed::connectStatus(this, m_server, m_presence, &ZelkOrgForm::slotUpdateUserNew,
                                        &ZelkOrgForm::slotEmployeeStatusGet);

    // Without a usable recent-persons file the panel still shows the
    // organisation, only without recent contacts.
    m_recentsFile = ZelkOrganizationFeed::ensureRecentsFile("organisation panel");
    m_ownEmployeeId = ZelkOrganizationFeed::ownEmployeeId();

    // Comes last because slotServerOrganization, handed over here, needs the content widget, the
    // recents file and the own employee id set up above.
    m_source = ZelkOrganizationFeed::deliver(this, &ZelkOrgForm::slotServerOrganization, organization);
}

ZelkOrgForm::~ZelkOrgForm() = default;

// Rebuilds the panel's data from a new tree and redraws. A null tree empties m_persons and returns
// before drawing, so the tiles already on screen stay as they are.
void ZelkOrgForm::slotServerOrganization(ST_OrganizationNode *OrganizationNode)
{
    m_persons.clear();
    if (!OrganizationNode) {
        qDebug() << "ZelkOrgForm::ST_OrganizationNode is NULL ";
        return;
    }
    // The records belong to the load, so it is kept for as long as the lists and tiles point into
    // them. If no load is found for this tree, the one held before stays.
    if (QSharedPointer<ZelkOrganizationLoad> load = ZelkOrganizationFeed::loadOf(OrganizationNode, m_source))
        m_organization = load;
    m_personsById.clear();

    parserOrganizationlistInfoNew(OrganizationNode);
    loadRecentPersons();
    // The reset goes before the request: an answer may come within the request itself, and
    // resetting afterwards would overwrite it.
    resetPersonsStatus();
    requestPersonsStatus();
    DrawPesrons();

#ifdef ZELK_FT_LOAD_TEST
    if (ZelkTestTCPManager::isSwitchedOn()) {
        auto *tester = new ZelkTestTCPManager(m_personsById, this);
        tester->start(QThread::InheritPriority);
    }
#endif
}

void ZelkOrgForm::parserOrganizationlistInfoNew(ST_OrganizationNode *root)
{
    parserOrganizationlistInfoNewAll(root, true);
}

// Walks siblings by the next pointer and children by recursion. A top node lists its children
// before its own staff, while deeper nodes list their own staff first. For top node A with child
// B, and C below B, the persons come out in the order B, C, A.
void ZelkOrgForm::parserOrganizationlistInfoNewAll(ST_OrganizationNode *node, bool top)
{
    for (; node; node = node->next) {
        if (top) {
            parserOrganizationlistInfoNewAll(node->children, false);
            addPersons(node);
        } else {
            addPersons(node);
            parserOrganizationlistInfoNewAll(node->children, false);
        }
    }
}

void ZelkOrgForm::addPersons(ST_OrganizationNode *node)
{
    // A node without a name adds no persons, but the caller still visits its children.
    if (node->text.isEmpty())
        return;
    for (ST_EmployeeInfo *record : qAsConst(node->employees)) {
        if (!record)
            continue;
        record->organizationName = node->text;
        // An employee id met again replaces the earlier record here, while m_persons keeps both.
        // Such a person gets two tiles among all persons, and a recent contact resolves to the
        // record added last.
        m_personsById.insert(record->employeeId, record);
        m_persons.append(record);
    }
}

// Reads the recents file into a map from the entry's second part to its first. The second part
// thereby sets the sort order, and the first is the employee id that DrawPesrons looks up. Without
// a file the map is left empty.
void ZelkOrgForm::loadRecentPersons()
{
    m_recentPersons.clear();
    if (m_recentsFile.isEmpty())
        return;
    // A later entry with the same key replaces the earlier one.
    for (const ZelkRecentPersons::Entry &entry : ZelkRecentPersons(m_recentsFile).entries())
        m_recentPersons.insert(entry.second, entry.first);
}

void ZelkOrgForm::resetPersonsStatus()
{
    for (ST_EmployeeInfo *record : qAsConst(m_persons))
        record->statusMark = 2;
}

// Asks both connections where they exist; either may be null. Answers reach the panel through
// slotEmployeeStatusGet.
void ZelkOrgForm::requestPersonsStatus()
{
    if (m_server)
        m_server->lookup()->GetEmployeeStatusAndIP(m_persons, {m_organization});
    if (m_presence)
        m_presence->GetEmployeeStatusAndIP(m_persons);
}

void ZelkOrgForm::slotUpdateUserNew(Connection_Type type)
{
    ZelkOrganizationFeed::requestStatus(type, m_server, m_presence, m_persons, {m_organization});
}

void ZelkOrgForm::slotEmployeeStatusGet()
{
    DrawPesrons();
}

// Appends a header tile and then one tile per person, by ascending group key and in list order
// within a group. The header is added even when the groups are empty. The user's own record is
// left out, so nobody is offered as a receiver to themselves. m_contentLayout must exist before
// the call.
void ZelkOrgForm::addSection(const QString &header, const QMap<int, QList<ST_EmployeeInfo *>> &groups)
{
    auto *headerTile = new ZelkDragLable(header, QString(), PanelWidth, nullptr, m_content);
    m_contentLayout->addWidget(headerTile);
    m_tiles << headerTile;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        for (ST_EmployeeInfo *record : group.value()) {
            if (record->employeeId == m_ownEmployeeId)
                continue;
            auto *tile = new ZelkDragLable(record->realName, record->organizationName, PanelWidth, record, m_content);
            connect(tile, &ZelkDragLable::sigDropEvent, this, &ZelkOrgForm::slotDropEvent);
            m_contentLayout->addWidget(tile);
            m_tiles << tile;
        }
    }
}

// Replaces the whole list with tiles grouped by each record's present status. Nothing is updated
// in place, so a pointer to a tile must not be kept across a call.
void ZelkOrgForm::DrawPesrons()
{
    // A widget takes a new layout only once the old one is gone. Deleting the layout leaves the
    // tiles alive, as m_content is their parent. On the first drawing the pointer is null and the
    // delete does nothing.
    delete m_contentLayout;
    // A drawing may run inside a tile's own signal (a status answer given
    // within the request the drop set off): tiles go from the event loop.
    for (QWidget *tile : qAsConst(m_tiles)) {
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);

    if (!m_recentPersons.isEmpty()) {
        m_recentGroups.clear();
        // Runs backwards, so the contact with the greatest key comes first within its status
        // group. With keys 1, 2 and 3 all of one status, the tiles appear as 3, 2, 1.
        for (auto it = m_recentPersons.constEnd(); it != m_recentPersons.constBegin();) {
            --it;
            ST_EmployeeInfo *record = m_personsById.value(it.value());
            // The recents file can name someone who is not in the present organisation; that entry
            // is passed over.
            if (!record) {
                qDebug() << "no find the recent person" << it.value();
                continue;
            }
            qDebug() << "find the recent person" << it.value();
            m_recentGroups[record->status].append(record);
        }
        addSection(QStringLiteral("最近联系人"), m_recentGroups);
    }
    m_allGroups.clear();
    for (ST_EmployeeInfo *record : qAsConst(m_persons))
        m_allGroups[record->status].append(record);
    addSection(QStringLiteral("所有人员"), m_allGroups);
    m_contentLayout->addStretch();
    m_content->setLayout(m_contentLayout);
}

// Hands the files on together with the load that owns the record, then closes the panel. Without a
// module the panel just closes.
void ZelkOrgForm::slotDropEvent(ST_EmployeeInfo *empl, QList<QUrl> urls)
{
    if (m_module)
        m_module->sendFilesToEmployee(empl, urls, m_organization);
    close();
}

// Starts or ends scrolling for either strip. Ending only sets a flag, and the next tick stops the
// timer. While a timer exists a new start is ignored, so two timers never move the bar at once.
void ZelkOrgForm::startScroll(bool up, bool flag)
{
    if (!flag) {
        if (m_scrollTimer)
            m_stopScroll = true;
        return;
    }
    if (m_scrollTimer)
        return;
    m_stopScroll = false;
    m_scrollTimer = new QTimer(this);
    connect(m_scrollTimer, &QTimer::timeout, this, up ? &ZelkOrgForm::slotUp : &ZelkOrgForm::slotDown);
    // A tick each 10 ms moves the bar by 1, roughly 100 units a second.
    m_scrollTimer->start(10);
}

// Needs a running timer; slotUp and slotDown check for one first. They run inside the timer's own
// timeout signal, hence deleteLater instead of a direct delete. Clearing the pointer makes
// isScrolling false at once and permits a new start.
void ZelkOrgForm::stopScroll()
{
    m_scrollTimer->stop();
    m_scrollTimer->deleteLater();
    m_scrollTimer = nullptr;
}

void ZelkOrgForm::on_upPerson(bool flag)
{
    startScroll(true, flag);
}

void ZelkOrgForm::on_downPerson(bool flag)
{
    startScroll(false, flag);
}

// One tick downwards: moves by one unit, or ends the scrolling at the bottom or when a stop was
// asked for.
void ZelkOrgForm::slotDown()
{
    if (!m_scrollTimer)
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    if (bar->value() >= bar->maximum() || m_stopScroll)
        stopScroll();
    else
        bar->setValue(bar->value() + 1);
}

void ZelkOrgForm::slotUp()
{
    if (!m_scrollTimer)
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    if (bar->value() <= 0 || m_stopScroll)
        stopScroll();
    else
        bar->setValue(bar->value() - 1);
}
