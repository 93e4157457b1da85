#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One parsed HTTP/1.x request as the connection hands it to the services.
struct WebRequest
{
    QByteArray method;
    QByteArray target;   // as on the request line
    QString path;        // percent-decoded path, without the query
    QByteArray query;    // raw query text after "?"
    bool http11 = true;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QString portName;    // "main" or "online"
    quint16 localPort = 0;

    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &h : headers) {
            if (h.first == lowerName)
                return h.second;
        }
        return QByteArray();
    }
    bool hasHeader(const QByteArray &lowerName) const
    {
        for (const auto &h : headers) {
            if (h.first == lowerName)
                return true;
        }
        return false;
    }
    // Parses a request head: the request line and the header lines, without
    // the blank line that ends them. *requestLine gets the first line (at
    // most 2048 bytes). False with the status and reason to refuse it with.
    static bool parseHead(const QByteArray &head, qint64 maxBodyBytes, WebRequest *out, qint64 *contentLength,
                          QByteArray *requestLine, int *status, QString *reason);
    // Value of a query item, percent-decoded; "&&" separators (empty items)
    // are skipped. Null when absent.
    QString queryItem(const QString &name) const;
    static QString formItem(const QByteArray &form, const QString &name);
};
