/*
 * Checks signed request headers and remembers accepted nonces so that a repeat is refused. check()
 * goes from cheap tests to costly ones: presence, nonce shape, Base64 shape, decryption, then
 * replay. The hash m_seen answers lookups, while the queue m_order holds the same entries in order
 * of arrival for expiry, so the two must change together.
 */
#include "WebSignatureVerifier.h"

#include <QRegularExpression>

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <string>

namespace {
// Seen nonces kept at most; beyond it the oldest go first (a flood of
// fresh nonces cannot grow memory without bound).
constexpr int MaxRemembered = 200000;
}

WebSignatureVerifier::WebSignatureVerifier(const QByteArray &key, const QByteArray &iv) : m_key(key), m_iv(iv) {}

bool WebSignatureVerifier::parseHexKey(const QString &text, QByteArray *out)
{
    // 32 digits give 16 bytes, the length of both an AES-128 key and a CBC vector, so one parser
    // serves for both.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!hex.match(text).hasMatch())
        return false;
    *out = QByteArray::fromHex(text.toLatin1());
    return out->size() == 16;
}

bool WebSignatureVerifier::isNonce(const QByteArray &text)
{
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    // The size test is needed as well because "$" also matches before a final line break; 38 is 32
    // digits, four dashes and two braces.
    return text.size() == 38 && guid.match(QString::fromLatin1(text)).hasMatch();
}

QString WebSignatureVerifier::verdictName(Verdict verdict)
{
    switch (verdict) {
    case Ok: return QStringLiteral("ok");
    case Missing: return QStringLiteral("missing");
    case Malformed: return QStringLiteral("malformed");
    case BadSign: return QStringLiteral("bad");
    case Replayed: return QStringLiteral("replayed");
    }
    return QString();
}

QByteArray WebSignatureVerifier::decrypt(const QByteArray &cipher) const
{
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return QByteArray();
    try {
        std::string plain;
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(reinterpret_cast<const CryptoPP::byte *>(m_key.constData()),
                                                          size_t(m_key.size()),
                                                          reinterpret_cast<const CryptoPP::byte *>(m_iv.constData()));
        // Passing true pumps the whole input during construction, so plain is complete by the
        // return. The source owns the filter, which owns the sink, so neither is deleted here.
        CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte *>(cipher.constData()), size_t(cipher.size()),
                                      true,
                                      new CryptoPP::StreamTransformationFilter(
                                          dec, new CryptoPP::StringSink(plain),
                                          CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        return QByteArray(plain.data(), int(plain.size()));
    } catch (const CryptoPP::Exception &) {
        return QByteArray(); // bad padding
    }
}

void WebSignatureVerifier::forgetOld(qint64 nowMs)
{
    // An entry exactly ReplayWindowMs old stays: one from time 0 is still held at 600000 and goes
    // at 600001.
    while (!m_order.isEmpty()
           && (m_order.head().first < nowMs - ReplayWindowMs || m_order.size() > MaxRemembered)) {
        const auto oldest = m_order.dequeue();
        if (m_seen.value(oldest.second) == oldest.first)
            m_seen.remove(oldest.second);
    }
}

WebSignatureVerifier::Verdict WebSignatureVerifier::check(const QByteArray &nonce, const QByteArray &sign, qint64 nowMs)
{
    if (nonce.isEmpty() || sign.isEmpty())
        return Missing;
    if (!isNonce(nonce))
        return Malformed;
    const QByteArray cipher = QByteArray::fromBase64(sign, QByteArray::AbortOnBase64DecodingErrors);
    // Standard alphabet with padding, no line breaks: 48 cipher bytes are
    // exactly 64 characters.
    if (sign.size() != 64 || cipher.size() != 48 || cipher.toBase64() != sign)
        return Malformed;
    // A failed decryption gives an empty array, which cannot equal a 38-byte nonce, so bad padding
    // ends here too.
    if (decrypt(cipher) != nonce)
        return BadSign;
    forgetOld(nowMs);
    if (m_seen.contains(nonce))
        return Replayed;
    // Recorded only after the signature matched, so a badly signed request cannot use up a nonce.
    m_seen.insert(nonce, nowMs);
    m_order.enqueue({nowMs, nonce});
    return Ok;
}
