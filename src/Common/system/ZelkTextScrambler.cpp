#include "Common/system/ZelkTextScrambler.h"

#include "Platform/PlatformCodec.h"
#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformProxyScrambler.h"

#include <QDebug>


namespace {

std::string localBytes(const QString &text)
{
    return PlatformCodec::toGbk(text).toStdString();
}

// The stored text ends at a zero byte, so a zero character cannot come back.
bool fitsLocalCodePage(const QString &text)
{
    return !text.contains(QChar(0)) && PlatformCodec::fromGbk(PlatformCodec::toGbk(text)) == text;
}

// What scrambleText would have put where the stored form is not random:
// the raised Base64 text; and the filler, which holds only "a" to "y".
bool looksWritten(const std::string &stored, const std::string &password, const std::string &key)
{
    const std::string b64 = PlatformEncoding::base64Encode(password);
    if (stored[60] != char('A' + int(b64.size())))
        return false;
    for (size_t i = 0; i < b64.size(); ++i) {
        const unsigned char k = static_cast<unsigned char>(key[i % key.size()]);
        const int raise = 1 + ((k >> (i % 8)) & 1);
        if (stored[i] != char(b64[i] + raise))
            return false;
    }
    auto isFiller = [](char c) { return c >= 'a' && c <= 'y'; };
    for (size_t i = b64.size(); i < 60; ++i) {
        if (!isFiller(stored[i]))
            return false;
    }
    for (size_t i = 62 + key.size(); i < stored.size(); ++i) {
        if (!isFiller(stored[i]))
            return false;
    }
    return true;
}

} // namespace

QString proxyScrambleKey()
{
    return QString::fromStdString(PlatformProxyScrambler::key());
}

QString scrambleText(const QString &text, const QString &key, bool *ok)
{
    if (ok)
        *ok = false;
    // A character without a GBK form would be stored as a substitute, and the
    // password read back would not be the one given.
    if (!fitsLocalCodePage(text) || !fitsLocalCodePage(key)) {
        qWarning("scrambleText: the text or the key does not fit the local code page");
        return QString();
    }
    std::string stored;
    const bool done = PlatformProxyScrambler::scramble(localBytes(text), localBytes(key), &stored);
    if (ok)
        *ok = done;
    if (!done) {
        qWarning("scrambleText: the text or the key does not fit the stored form");
        return QString();
    }
    return PlatformCodec::fromGbk(QByteArray::fromStdString(stored));
}

QString unscrambleText(const QString &stored, const QString &key)
{
    const std::string storedBytes = localBytes(stored);
    const std::string keyBytes = localBytes(key);
    std::string password;
    if (!PlatformProxyScrambler::unscramble(storedBytes, keyBytes, &password))
        return QString();
    if (!looksWritten(storedBytes, password, keyBytes))
        return QString();
    return PlatformCodec::fromGbk(QByteArray::fromStdString(password));
}
