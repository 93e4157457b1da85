/*
 * Converts a refusal between its reason and name, the short text sent to the peer, and the Chinese
 * sentences users read. The refusing side sends wireText, and fromWire rebuilds reason and name
 * from it. Both search one key table, and both user sentences share the wording of why and the
 * name as shownName cleans it.
 */
#include "FileTrans/Engine/ZelkOfferRefusal.h"

namespace {

struct Known
{
    ZelkOfferRefusal::Reason reason;
    const char *key;
};

// None has no row, so wireText falls through to an empty text for it. A key must not contain a
// colon, because fromWire ends the key at the first one.
constexpr Known Keys[] = {
    {ZelkOfferRefusal::DrivePrefix, "drive-prefix"},
    {ZelkOfferRefusal::PathSeparator, "path-separator"},
    {ZelkOfferRefusal::ControlCharacter, "control-character"},
    {ZelkOfferRefusal::NotAName, "not-a-name"},
    {ZelkOfferRefusal::ReservedName, "reserved-name"},
    {ZelkOfferRefusal::BadOffer, "bad-offer"},
};

// Why the name cannot be saved, as both users read it.
QString why(ZelkOfferRefusal::Reason reason)
{
    switch (reason) {
    case ZelkOfferRefusal::DrivePrefix:
        return QStringLiteral("名称以盘符开头");
    case ZelkOfferRefusal::PathSeparator:
        return QStringLiteral("名称含有“/”或“\\”");
    case ZelkOfferRefusal::ControlCharacter:
        return QStringLiteral("名称含有控制字符");
    case ZelkOfferRefusal::NotAName:
        return QStringLiteral("这不是有效的文件名");
    case ZelkOfferRefusal::ReservedName:
        return QStringLiteral("这个名称留作接收中的文件和接收记录使用");
    case ZelkOfferRefusal::BadOffer:
    // senderText and receiverText handle these two before they call why, so its empty result never
    // lands in a sentence.
    case ZelkOfferRefusal::None:
        break;
    }
    return QString();
}

} // namespace

QString ZelkOfferRefusal::wireText() const
{
    for (const Known &known : Keys) {
        if (known.reason != reason)
            continue;
        const QString key = QString::fromLatin1(known.key);
        return reason == BadOffer ? key : key + QLatin1Char(':') + name;
    }
    return QString();
}

ZelkOfferRefusal ZelkOfferRefusal::fromWire(const QString &text)
{
    // Only the first colon separates, so "drive-prefix:c:notes.txt" gives the key "drive-prefix"
    // and the name "c:notes.txt".
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString key = colon < 0 ? text : text.left(colon);
    ZelkOfferRefusal refusal;
    for (const Known &known : Keys) {
        if (key != QLatin1String(known.key))
            continue;
        // A name reason names its file; the offer's reason names none.
        if ((known.reason == BadOffer) != (colon < 0))
            return refusal;
        refusal.reason = known.reason;
        if (colon >= 0)
            refusal.name = text.mid(colon + 1);
        return refusal;
    }
    return refusal;
}

QString ZelkOfferRefusal::shownName(const QString &name)
{
    QString shown = name;
    for (QChar &c : shown) {
        // The same range that ZelkReceiveJob::componentFault reports as ControlCharacter; a line
        // break in a name would otherwise split the sentence.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

QString ZelkOfferRefusal::senderText() const
{
    if (reason == BadOffer)
        return QStringLiteral("无法接收您发送的文件，文件清单无效");
    if (reason == None)
        return QString();
    return QStringLiteral("无法保存您发送的“%1”，%2").arg(shownName(name), why(reason));
}

QString ZelkOfferRefusal::receiverText(const QString &senderName) const
{
    const QString sender = shownName(senderName);
    if (reason == BadOffer)
        return QStringLiteral("未接收%1发送的文件：文件清单无效。").arg(sender);
    if (reason == None)
        return QString();
    // One arg call fills all three places in a single pass, so a "%3" inside a name stays as text;
    // chained calls would replace it.
    return QStringLiteral("未接收%1发送的文件：无法保存“%2”，%3。").arg(sender, shownName(name), why(reason));
}
