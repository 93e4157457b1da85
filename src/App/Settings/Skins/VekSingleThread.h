#pragma once

#include "Common/system/VekThread.h"

#include <QString>

// Asks the skin service for the package address of the skin on one page of
// its list (one skin per page). Emits sigDoneGetSkinDownURL exactly once:
// the address and the package's MD5 (empty when the reply gives none), or
// an empty address when there is none to use.
class VekSingleThread : public VekThread
{
    Q_OBJECT

public:
    explicit VekSingleThread(int page, QObject *parent = nullptr);
    ~VekSingleThread() override;

    // The service's address of a page: the "skinWebsite" setting +
    // "/api/v1/skin/4?page=N&per_page=1".
    static QString requestUrl(int page);
    // The "download_url" of the reply's first skin when the reply is a JSON
    // object with "result" true and a non-empty "skins" array, and the
    // address is an http or https address; empty otherwise. *md5 receives
    // the skin's optional "md5" text.
    static QString downloadUrlFromReply(const QString &body, QString *md5);

signals:
    void sigDoneGetSkinDownURL(QString strURL, QString strMd5);

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(VekSingleThread)

    int m_nPage = 0;
};
