/*
 * Appends request entries as compact JSON lines and masks registered secrets in them. addSecret
 * stores each secret in the spellings a line can hold, and write passes every line through scrub,
 * so a secret must be added before the first line that could contain it.
 */
#include "WebRequestLog.h"

#include <QJsonDocument>
#include <QUrl>

namespace {
// Shorter texts would mask ordinary words.
constexpr int MinSecretLength = 4;
}

bool WebRequestLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void WebRequestLog::addSecret(const QString &secret)
{
    if (secret.size() < MinSecretLength)
        return;
    const QByteArray utf8 = secret.toUtf8();
    m_secrets.insert(utf8);
    m_secrets.insert(QUrl::toPercentEncoding(secret));
    // As QJsonDocument writes it inside a string.
    QByteArray quoted = QJsonDocument(QJsonObject{{QStringLiteral("s"), secret}}).toJson(QJsonDocument::Compact);
    // Cuts off {"s":" (6 characters) in front and "} (2) behind: for a"b the 12 characters leave
    // the 4 of a\"b.
    quoted = quoted.mid(6, quoted.size() - 8);
    m_secrets.insert(quoted);
}

QByteArray WebRequestLog::scrub(QByteArray line) const
{
    // Longest first, so a secret that contains another is masked whole.
    QList<QByteArray> list = m_secrets.values();
    // With "abcd" and "abcdef", the shorter one first would leave "***ef".
    std::sort(list.begin(), list.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    for (const QByteArray &s : list) {
        if (s.size() >= MinSecretLength)
            line.replace(s, Mask);
    }
    return line;
}

void WebRequestLog::write(const QJsonObject &entry)
{
    // Without an open file, entries are dropped silently.
    if (!m_file.isOpen())
        return;
    m_file.write(scrub(QJsonDocument(entry).toJson(QJsonDocument::Compact)) + '\n');
    m_file.flush();
}
