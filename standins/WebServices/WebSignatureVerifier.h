#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QQueue>
#include <QString>

// Checks the "sign" header of a signed request: Base64 of the AES-128-CBC
// (PKCS #7) encryption of the "nonce" header, which must be a braced
// upper-case GUID not seen in the last ten minutes. Decrypts with its own
// cipher code, so a fault in the client's cipher cannot hide behind a
// shared one.
class WebSignatureVerifier
{
public:
    enum Verdict { Ok, Missing, Malformed, BadSign, Replayed };

    WebSignatureVerifier(const QByteArray &key, const QByteArray &iv);

    Verdict check(const QByteArray &nonce, const QByteArray &sign, qint64 nowMs);
    static QString verdictName(Verdict verdict);
    static bool isNonce(const QByteArray &text);

    // The key and vector from hexadecimal text (32 digits each); false for
    // anything else.
    static bool parseHexKey(const QString &text, QByteArray *out);

    static constexpr qint64 ReplayWindowMs = 10 * 60 * 1000;

private:
    QByteArray decrypt(const QByteArray &cipher) const;
    void forgetOld(qint64 nowMs);

    QByteArray m_key;
    QByteArray m_iv;
    QHash<QByteArray, qint64> m_seen;
    QQueue<QPair<qint64, QByteArray>> m_order;
};
