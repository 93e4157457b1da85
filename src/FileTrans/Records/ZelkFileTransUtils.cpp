/*
 * Free helper functions for size texts, the data folder, the host's IPv4 addresses, GBK encoding,
 * pinyin initials and tool tips. getIPv4IP and isOwnIPv4 both ask seamAddresses first, so with
 * $ZELK_LOCAL_IPV4 set they answer from the same list and leave the network interfaces unread.
 * pinyinInitials sends each non-ASCII character through encodeGbk and turns the two bytes into the
 * code that pinyinInitial looks up.
 */
#include "FileTrans/Records/ZelkFileTransUtils.h"

#include "Platform/PlatformCodec.h"

#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextDocument>

// The unit changes at 1000 but the divisor is 1024, so a number just past the limit starts below
// one: 1024000 bytes are 1000K, which is not under 1000, and come out as "0.98M". T is the last
// unit and grows without limit.
QString formatFileSize(qint64 size)
{
    if (size < 1000)
        return QString::asprintf("%dB", int(size));
    double value = double(size) / 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfK", value);
    value /= 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfM", value);
    value /= 1024;
    if (value < 1000)
        return QString::asprintf("%.02lfG", value);
    return QString::asprintf("%.02lfT", value / 1024);
}

QString dataDirectory()
{
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zelk"))
            .absolutePath();
    QDir().mkpath(path);
    return path;
}

namespace {

// The addresses $ZELK_LOCAL_IPV4 names; false when it is not set.
bool seamAddresses(QList<unsigned int> *out)
{
    const QByteArray fixed = qgetenv("ZELK_LOCAL_IPV4");
    if (fixed.isNull())
        return false;
    for (const QString &part : QString::fromLatin1(fixed).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QHostAddress address(part.trimmed());
        // Parts that are not IPv4 addresses are dropped, yet the function still returns true. A
        // variable that names no usable address therefore gives an empty list, not a fall back to
        // the interfaces.
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            out->append(address.toIPv4Address());
    }
    return true;
}

} // namespace

QList<unsigned int> interfaceIPv4Addresses()
{
    QList<unsigned int> out;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const unsigned int value = address.toIPv4Address();
            // An address carried by two interfaces is listed once, at its first place.
            if (!out.contains(value))
                out.append(value);
        }
    }
    return out;
}

QList<unsigned int> getIPv4IP()
{
    QList<unsigned int> out;
    if (!seamAddresses(&out))
        out = interfaceIPv4Addresses();
    for (unsigned int address : qAsConst(out))
        qDebug() << "local IPv4" << QHostAddress(address).toString();
    return out;
}

bool isOwnIPv4(unsigned int address)
{
    QList<unsigned int> seam;
    if (seamAddresses(&seam))
        return seam.contains(address);
    const QHostAddress host(address);
    if (host.isLoopback())
        return true;
    for (const QHostAddress &local : QNetworkInterface::allAddresses()) {
        if (local.protocol() == QAbstractSocket::IPv4Protocol && local.toIPv4Address() == address)
            return true;
    }
    return false;
}

QByteArray encodeGbk(const QChar *text, int length)
{
    if (!text)
        return QByteArray();
    if (length < 0) {
        // Any negative length takes this path, so the text must then end in a NUL.
        length = 0;
        while (text[length] != QChar(0))
            ++length;
    }
    return PlatformCodec::toGbk(QString(text, length));
}

QByteArray encodeGbk(const QString &text)
{
    return PlatformCodec::toGbk(text);
}

QString pinyinInitial(int code)
{
    // First code of each letter's range; GB2312's first level is ordered by
    // pinyin, and I, U and V start no syllable.
    static const struct {
        int first;
        char letter;
    } ranges[] = {{1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'},
                  {2433, 'G'}, {2594, 'H'}, {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'},
                  {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'}, {4027, 'R'}, {4086, 'S'},
                  {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'}};
    // Without this test the loop below would answer "A" for codes under 1601 and "Z" for codes
    // over 5589.
    if (code < 1601 || code > 5589)
        return QString();
    char letter = 'A';
    // The last range that starts at or below the code wins: 4636 passes W at 4558, stops at X at
    // 4684 and gives "W".
    for (const auto &range : ranges) {
        if (code < range.first)
            break;
        letter = range.letter;
    }
    return QString(QLatin1Char(letter));
}

QString pinyinInitials(const QString &text)
{
    QString out;
    QTextCodec *codec = PlatformCodec::gbkCodec();
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out += c;
            continue;
        }
        // A character GBK cannot hold would come back as "?".
        if (!codec || !codec->canEncode(c))
            continue;
        const QByteArray bytes = encodeGbk(&c, 1);
        if (bytes.size() != 2)
            continue;
        const int b1 = uchar(bytes.at(0));
        const int b2 = uchar(bytes.at(1));
        // A byte below 0xA1 lies outside the GB2312 grid and has no section or position.
        if (b1 < 0xA1 || b2 < 0xA1)
            continue;
        // Section times 100 plus position: 文 is CE C4 in GBK, so section 46 and position 36 give
        // 4636.
        out += pinyinInitial((b1 - 0xA0) * 100 + (b2 - 0xA0));
    }
    return out;
}

QString plainToolTip(const QString &text)
{
    // Empty text stays empty, so no markup is wrapped around nothing.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void initFileTransResources()
{
    // The static's initialiser runs once, even when several threads arrive together.
    static const bool done = [] {
        Q_INIT_RESOURCE(ZelkFileTrans);
        return true;
    }();
    Q_UNUSED(done);
}
