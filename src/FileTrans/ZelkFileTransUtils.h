#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// "999B", "0.98K", "1.00M" ...: divided by 1024 while the value reaches 1000.
QString formatFileSize(qint64 size);

// The documents folder + "/Zelk", created when missing; absolute.
QString dataDirectory();

// Text in the GBK code page (PlatformCodec). length -1: up to the first NUL.
QByteArray encodeGbk(const QChar *text, int length);
QByteArray encodeGbk(const QString &text);

// Initial letter of a first-level GB2312 character from its section-position
// code (1601..5589); empty for any other code.
QString pinyinInitial(int code);
// Initials of a text: ASCII kept, first-level GB2312 characters by their
// initial, anything else left out ("文件abc" gives "WJabc").
QString pinyinInitials(const QString &text);

// IPv4 addresses of the local host (host order), in lookup order.
// $ZELK_LOCAL_IPV4 (comma list) replaces the lookup.
QList<unsigned int> getIPv4IP();

// Registers the plug-in's compiled-in pictures (":/Resources/Resources/...");
// the static library's resources need it once per module.
void initFileTransResources();
