#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// What the services answer; the connection writes it. A file body is
// streamed from disk in bounded chunks, never read whole.
struct WebResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // File body: bytes [fileOffset, fileOffset + fileLength) of filePath.
    QString filePath;
    qint64 fileOffset = 0;
    qint64 fileLength = -1; // -1: no file body
    bool mutateBytes = false; // the "mutate" fault: serve the changed version

    bool headOnly = false;   // HEAD: headers of the GET answer, no body
    bool close = false;      // no keep-alive after this answer

    // Fault effects applied by the connection.
    int delayMs = 0;
    bool silent = false;     // never answer
    qint64 resetAfter = -1;  // reset the connection after this many body bytes
    bool truncate = false;   // half the announced body, then close
    bool endless = false;    // no length; the body goes on past its end, then close
    qint64 rateBytesPerSecond = 0;

    // Fields of the request log line filled by the services.
    QJsonObject log;

    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                return;
            }
        }
        headers.append({name, value});
    }
    void setJson(int httpStatus, const QByteArray &json)
    {
        status = httpStatus;
        body = json;
        setHeader("Content-Type", "application/json;charset=UTF-8");
    }
    void setText(int httpStatus, const QByteArray &contentType, const QByteArray &text)
    {
        status = httpStatus;
        body = text;
        setHeader("Content-Type", contentType);
    }
    qint64 bodyLength() const { return fileLength >= 0 ? fileLength : body.size(); }
};
