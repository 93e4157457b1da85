#pragma once

#include "WebHttpLimits.h"
#include "WebMultipartForm.h"
#include "WebRequest.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as what a client sends the web-services stand-in:
// the head up to its blank line is parsed as the connection does, the body
// (Content-Length bytes of what follows) is read as a form or a
// multipart form, and the query items the services ask for are looked up.
// Shared by the libFuzzer target and the stand-in's unit test.
namespace WebRequestFuzz {

// Returns the status a refused head gets, 0 for an accepted one, -1 when
// there is no whole head.
inline int run(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int end = input.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    WebRequest request;
    qint64 contentLength = 0;
    QByteArray requestLine;
    int status = 0;
    QString reason;
    const WebHttpLimits limits;
    if (!WebRequest::parseHead(input.left(end), limits.maxBodyBytes, &request, &contentLength, &requestLine, &status,
                               &reason))
        return status;
    request.body = input.mid(end + 4, int(qMin<qint64>(contentLength, input.size())));
    for (const char *name : {"access_token", "customerId", "updated_at", "c_id", "page"})
        request.queryItem(QString::fromLatin1(name));
    WebRequest::formItem(request.body, QStringLiteral("customerId"));
    const QByteArray boundary = WebMultipartForm::boundaryOf(request.header("content-type"));
    if (!boundary.isEmpty()) {
        WebMultipartForm form;
        QString error;
        if (WebMultipartForm::parse(request.body, boundary, &form, &error)) {
            for (const WebMultipartForm::Part &part : form.parts) {
                // A part's bytes are the body's.
                if (part.data.size() > request.body.size())
                    __builtin_trap();
            }
            form.part(QStringLiteral("file"));
        }
    }
    return 0;
}

} // namespace WebRequestFuzz
