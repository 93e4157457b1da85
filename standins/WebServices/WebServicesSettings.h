#pragma once

#include "WebFaultTable.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Everything the command line decides.
struct WebServicesSettings
{
    QHostAddress mainAddress = QHostAddress::LocalHost;
    quint16 mainPort = 18080;
    QHostAddress onlineAddress = QHostAddress::LocalHost;
    quint16 onlinePort = 18081;
    QString dataDir;
    QStringList accountFiles;
    QString logPath;
    QList<WebFault> faults;
    int headTimeoutMs = 10000;

    // False with a reason (and the usage) for a bad command line.
    static bool parse(const QStringList &arguments, WebServicesSettings *out, QString *error);
    static QString usage();
};
