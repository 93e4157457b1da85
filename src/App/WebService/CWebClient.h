#pragma once

#include "App/WebService/SuggestionInfo.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The process-wide web-service client: posts the user's suggestion to the
// online-service site's form ("onlineServiceSite" + "/Apply.cxml") as
// multipart form data over the socket transport, through the workbench's
// proxy when one is set. Blocks the calling (worker) thread.
class CWebClient
{
public:
    static CWebClient *instance();

    // True when the site accepted the form. No retry.
    bool commitSuggestion(const SuggestionInfo &info);
    // The request's error code after a refused URL or a refused answer
    // (CWebService::Error); unchanged by other failures.
    int lastError() const { return m_lastError.load(); }

    static constexpr const char *Boundary = "7dd581970746";
    // A bigger picture, or one that cannot be read whole, fails the commit
    // before anything is sent.
    static constexpr qint64 MaxPictureBytes = 8 * 1024 * 1024;

    // The form's pieces, UTF-8 (for the request and for tests).
    static QByteArray fieldPiece(const QString &name, const QString &value);
    static QByteArray filePartHead(const QString &picturePath);
    static QByteArray endPiece();

private:
    CWebClient() = default;
    Q_DISABLE_COPY(CWebClient)

    std::atomic<int> m_lastError{0};
};
