#pragma once

#include "WebRequest.h"
#include "WebResponse.h"

// What a connection asks of the services: an answer to a request, an
// answer to input refused before it became a request, and the end of an
// exchange for the request log.
class WebHttpHandler
{
public:
    virtual ~WebHttpHandler() = default;
    virtual WebResponse handle(WebRequest &request) = 0;
    virtual WebResponse refuse(const QString &portName, quint16 localPort, int status, const QString &message,
                               const QByteArray &requestLine) = 0;
    // outcome: "complete", "aborted" (the peer went away), "reset",
    // "truncated", "silent" or "timeout".
    virtual void finished(const WebResponse &response, qint64 bodyBytesSent, const QString &outcome) = 0;
};
