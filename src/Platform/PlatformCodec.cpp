/*
 * Converts text to and from GBK through one codec, looked up on first use and then kept, with
 * Latin-1 as the fallback where Qt has none.
 */
#include "Platform/PlatformCodec.h"

#include <QTextCodec>

namespace PlatformCodec {

static QTextCodec *gbk()
{
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    return codec;
}

QTextCodec *gbkCodec()
{
    return gbk();
}

QString fromGbk(const QByteArray &bytes)
{
    QTextCodec *c = gbk();
    return c ? c->toUnicode(bytes) : QString::fromLatin1(bytes);
}

QByteArray toGbk(const QString &text)
{
    QTextCodec *c = gbk();
    return c ? c->fromUnicode(text) : text.toLatin1();
}

} // namespace PlatformCodec
