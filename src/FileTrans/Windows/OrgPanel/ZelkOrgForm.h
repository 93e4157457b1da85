/*
 * Holds the panel's data in stages that build on one another: the organisation load, the flat
 * person lists taken from it, the groups by status and finally the tiles. The person pointers are
 * borrowed from the load, so lists, groups and tiles have to be renewed when it is replaced. The
 * public refresh steps change data or ask for it, and the result shows once DrawPesrons has run.
 */
#pragma once

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Windows/ZelkTransBaseWidget.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QUrl>

class QTimer;
class QVBoxLayout;
class UDPConnection;
class ZelkDragLableMove;
class ZelkTransModuleActions;
class ZelkGetOrganizationThread;
class ZelkOrganizationLoad;
class ZelkScrollArea;
struct ST_EmployeeInfo;
struct ST_OrganizationNode;

// The small organisation panel: recent contacts, then everybody, as person
// tiles grouped by presence. Files dropped on (or a click on) an online
// colleague's tile go to the module's send window, and the panel hides.
// Keeps the organisation load it shows, so its tiles never point into
// records a reload has freed.
class ZelkOrgForm : public ZelkTransBaseWidget
{
    Q_OBJECT

public:
    static constexpr int PanelWidth = 300;
    static constexpr int PanelHeight = 400;

    ZelkOrgForm(TCPConnection *server, UDPConnection *presence, ZelkGetOrganizationThread *organization,
                ZelkTransModuleActions *module, QWidget *parent = nullptr);
    ~ZelkOrgForm() override;

    void resetPersonsStatus();
    void loadRecentPersons();
    void requestPersonsStatus();
    // Rebuilds all tiles, so the list returned by tiles() holds new widgets afterwards.
    void DrawPesrons();

    const QList<ST_EmployeeInfo *> &persons() const { return m_persons; }
    const QMap<QString, QString> &recentPersons() const { return m_recentPersons; }
    const QList<QWidget *> &tiles() const { return m_tiles; }
    ZelkScrollArea *scrollArea() const { return m_scrollArea; }
    ZelkDragLableMove *upStrip() const { return m_upStrip; }
    ZelkDragLableMove *downStrip() const { return m_downStrip; }
    // Stays true after a strip asks for a stop until the next timer tick has carried it out.
    bool isScrolling() const { return m_scrollTimer != nullptr; }

private slots:
    void slotServerOrganization(ST_OrganizationNode *OrganizationNode);
    void slotUpdateUserNew(Connection_Type type);
    void slotEmployeeStatusGet();
    void on_upPerson(bool flag);
    void on_downPerson(bool flag);
    void slotDown();
    void slotUp();
    void slotDropEvent(ST_EmployeeInfo *empl, QList<QUrl> urls);

private:
    Q_DISABLE_COPY(ZelkOrgForm)

    void parserOrganizationlistInfoNew(ST_OrganizationNode *root);
    void parserOrganizationlistInfoNewAll(ST_OrganizationNode *node, bool top);
    void addPersons(ST_OrganizationNode *node);
    void addSection(const QString &header, const QMap<int, QList<ST_EmployeeInfo *>> &groups);
    void startScroll(bool up, bool flag);
    void stopScroll();

    TCPConnection *m_server = nullptr;
    UDPConnection *m_presence = nullptr;
    // Set from what the feed returns on delivery, and used to find the load that belongs to a
    // tree.
    ZelkGetOrganizationThread *m_source = nullptr;
    ZelkTransModuleActions *m_module = nullptr;
    QSharedPointer<ZelkOrganizationLoad> m_organization;
    // In display order, as the tree walk met them.
    QList<ST_EmployeeInfo *> m_persons;
    QMap<QString, ST_EmployeeInfo *> m_personsById;
    // Employee ids by sort key; DrawPesrons reads it from the greatest key down.
    QMap<QString, QString> m_recentPersons;
    QString m_recentsFile;
    QString m_ownEmployeeId;
    QMap<int, QList<ST_EmployeeInfo *>> m_recentGroups;
    QMap<int, QList<ST_EmployeeInfo *>> m_allGroups;
    // Header tiles and person tiles together, in the order shown.
    QList<QWidget *> m_tiles;
    QVBoxLayout *m_contentLayout = nullptr;
    ZelkScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    ZelkDragLableMove *m_upStrip = nullptr;
    ZelkDragLableMove *m_downStrip = nullptr;
    QTimer *m_scrollTimer = nullptr;
    // Asks the running timer to end; cleared when a new one starts.
    bool m_stopScroll = false;
};
