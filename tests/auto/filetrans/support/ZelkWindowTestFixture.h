#pragma once

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUiRuleAnswers.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <QWidget>

// What the transfer-window tests share: the signed-in user, a free port for
// the local-network presence, organisations built in the test and the
// pictures CI keeps.

// Signs "ME" in through the login stand-in beside the test; false without it.
inline bool zelkSignInAsMe()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    if (!option)
        return false;
    VekLoginRecord record;
    record.employeeId = "ME";
    record.userName = "me";
    option->setCurrentUser(record);
    return true;
}

// For a look at the window as a user sees it (CI keeps the picture).
inline void zelkKeepPicture(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR"))
        window->grab().save(qEnvironmentVariable("ZELK_SHOT_DIR") + "/" + name);
}

// The window's question boxes are answered by rules (text pattern -> answer)
// from a file of the world (ZelkUiRuleAnswers, installed by the test's
// initTestCase); env's "ui.log" lists what they asked.
inline void zelkSetUiRules(ZelkTestEnvironment &env, const QJsonObject &rules)
{
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("rules.json", QJsonDocument(rules).toJson())));
}

// The texts of the boxes asked so far, in order.
inline QStringList zelkUiQuestions(const ZelkTestEnvironment &env)
{
    QStringList out;
    QFile log(env.path("ui.log"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    while (!log.atEnd())
        out << QJsonDocument::fromJson(log.readLine()).object().value("text").toString();
    return out;
}

struct ZelkTestPerson
{
    const char *id;
    const char *name;
    int status;
};

// A company (root, as the organisation fetch builds it) whose one
// department lists the people in order; department() finds it.
inline QSharedPointer<ZelkOrganizationLoad> zelkOrganisation(const QList<ZelkTestPerson> &people)
{
    QSharedPointer<ZelkOrganizationLoad> load(new ZelkOrganizationLoad);
    ST_OrganizationNode *root = load->root();
    root->id = QStringLiteral("C");
    root->text = QStringLiteral("公司");
    ST_OrganizationNode *head = load->newNode();
    ST_OrganizationNode *department = load->newNode();
    department->id = QStringLiteral("D");
    department->text = QStringLiteral("研发部");
    head->next = department;
    root->children = head;
    for (const ZelkTestPerson &person : people) {
        ST_EmployeeInfo *record = load->newEmployee();
        record->employeeId = QString::fromUtf8(person.id);
        record->realName = QString::fromUtf8(person.name);
        record->mobilePhone = QStringLiteral("138") + record->employeeId;
        record->status = person.status;
        department->employees << record;
    }
    return load;
}

inline QList<ST_EmployeeInfo *> zelkDepartment(const QSharedPointer<ZelkOrganizationLoad> &load)
{
    return load->root()->children->next->employees;
}
