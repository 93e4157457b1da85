#pragma once

#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QString>

// The request log: one JSON line per request, flushed at once. Every
// known secret (tokens, sign-on texts, keys, issued login tokens, session
// ids, signatures) is masked wherever it appears in a line, also in its
// percent-encoded form.
class WebRequestLog
{
public:
    static constexpr const char *Mask = "***";

    WebRequestLog() = default;
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    void addSecret(const QString &secret);
    void write(const QJsonObject &entry);
    // The masked text of a line; also what the tests compare against.
    QByteArray scrub(QByteArray line) const;

private:
    Q_DISABLE_COPY(WebRequestLog)
    QFile m_file;
    QSet<QByteArray> m_secrets;
};
