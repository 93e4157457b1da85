#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// "999B", "0.98K", "1.00M" ...: divided by 1024 while the value reaches 1000.
QString formatFileSize(qint64 size);

// The documents folder + "/Zelk", created when missing; absolute.
QString dataDirectory();

// IPv4 addresses of the local host (host order), in lookup order.
// $ZELK_LOCAL_IPV4 (comma list) replaces the lookup.
QList<unsigned int> getIPv4IP();
