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

// IPv4 addresses of the local host (host order): those of the network
// interfaces that are up and not loopback, in interface order. A host
// name lookup would give 127.0.1.1 on most Linux machines, which no
// colleague can reach. $ZELK_LOCAL_IPV4 (comma list) replaces them (tests).
QList<unsigned int> getIPv4IP();
// The IPv4 addresses of interfaces that are up and not loopback.
QList<unsigned int> interfaceIPv4Addresses();
// True when a connection to address reaches this host: a loopback address,
// an address of one of its interfaces, or (with $ZELK_LOCAL_IPV4 set) one
// of the addresses that variable names.
bool isOwnIPv4(unsigned int address);

// A tool tip that shows text as it stands (tool tips take markup by
// themselves when the text looks like it).
QString plainToolTip(const QString &text);

// Registers the plug-in's compiled-in pictures (":/Resources/Resources/...");
// the static library's resources need it once per module.
void initFileTransResources();
