#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// The "local 8-bit code page" of the Windows data this system reads and
// writes is GBK. Every such conversion goes through here, never through
// fromLocal8Bit/toLocal8Bit, whose meaning depends on the machine's locale.
namespace PlatformCodec {

QString fromGbk(const QByteArray &bytes);
// For readers that take a codec (QSettings::setIniCodec); null only where
// the platform has no GBK codec.
QTextCodec *gbkCodec();
QByteArray toGbk(const QString &text);

} // namespace PlatformCodec
