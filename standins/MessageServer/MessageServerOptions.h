#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The command line of the server.
struct MessageServerOptions
{
    enum class Verify { Strict, Any };

    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 port = 12345;
    QString tracePath;
    bool sendVersion = true;
    QString version = QStringLiteral("1");
    Verify verify = Verify::Strict;
    QList<QPair<QString, QString>> rosters; // company, file
    double idleTimeoutSeconds = 600;
    int relayDelayMs = 0;
    bool statusPush = true;

    // False with a message for an unknown or malformed option.
    static bool parse(const QStringList &arguments, MessageServerOptions *options, QString *error);
    static QString usage();
};
