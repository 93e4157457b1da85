#pragma once

#include <QList>
#include <QString>

// Saved options of one account as the login library keeps them.
struct VekLoginOption
{
    struct Company
    {
        QString id;
        QString name;
    };

    bool autoLogin = false;
    QString account;
    QString companyId;     // current company
    QString companyName;
    QList<Company> companies;
};
