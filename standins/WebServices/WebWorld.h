#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The data the services answer from: world.json in the data folder and
// the files beside it. Files named by the world are relative to
// <data>/files, which the services serve under "/files/".
class WebWorld
{
public:
    struct Update
    {
        QJsonObject fields;  // fileVersion, fileDescription, updateType, id, fileName, ...
        QString file;        // served file, relative to <data>/files
    };
    struct Package
    {
        QString cId;
        QString version;
        QString file;
        int dbid = 0;
        QString md5;
    };
    struct Skin
    {
        int page = 0;
        QString name;
        QString file;
        QString md5;
    };

    // False with a reason when world.json is missing or malformed.
    bool load(const QString &dataDir, QString *error);
    // Loads again when world.json changed since; a bad new world keeps the
    // old one (the reason goes to *error).
    bool reloadIfChanged(QString *error);

    QString dataDir() const { return m_dataDir; }
    QString filesDir() const { return m_dataDir + QStringLiteral("/files"); }

    QStringList imServers;
    QJsonObject companies; // id -> {"initJdkStatus": bool}
    Update updates[2];
    bool hasUpdate[2] = {false, false};
    QString channelsUpdatedAt;
    int channelsDbid = 0;
    QString channelsFile;
    QList<Package> packages;
    QList<Skin> skins;
    QString appId;
    QString appKey;
    QString formState;

private:
    bool parse(const QByteArray &json, QString *error);
    QString m_dataDir;
    QDateTime m_loadedStamp;
};
