// A stand-in for the file-transfer plug-in, built as "ZelkFileTrans" for the
// main program's tests and never installed. Every call is appended as one
// line to $ZELK_FILETRANS_LOG; $ZELK_FILETRANS_ORG_LOADED and
// $ZELK_FILETRANS_KICKED_OUT ("1") are read at each call of the matching
// question; the organisation also counts as loaded once the file that
// $ZELK_FILETRANS_ORG_LOADED_FILE names exists (for a running program).
#include "Common/plugin/ZelkFileTransferIntf.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

QMutex s_logLock;

void logCall(const QString &line)
{
    const QString path = qEnvironmentVariable("ZELK_FILETRANS_LOG");
    if (path.isEmpty())
        return;
    QMutexLocker locker(&s_logLock);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

class ZelkTestFileTransfer : public ZelkFileTransferIntf
{
public:
    ZelkTestFileTransfer() { logCall(QStringLiteral("create")); }
    ~ZelkTestFileTransfer() override { logCall(QStringLiteral("destroy")); }

    void showSendFileWindow() override { logCall(QStringLiteral("showSendFileWindow")); }
    void showSendFileWindow(const QList<QUrl> &urls) override
    {
        QStringList texts;
        for (const QUrl &url : urls)
            texts << url.toString();
        logCall(QStringLiteral("showSendFileWindow ") + texts.join(QLatin1Char(' ')));
    }
    int startService() override
    {
        logCall(QStringLiteral("startService"));
        return 0;
    }
    void showTransHistory() override { logCall(QStringLiteral("showTransHistory")); }
    void reloadOrganization() override { logCall(QStringLiteral("reloadOrganization")); }
    bool isOrganizationLoaded() override
    {
        logCall(QStringLiteral("isOrganizationLoaded"));
        const QString loadedFile = qEnvironmentVariable("ZELK_FILETRANS_ORG_LOADED_FILE");
        return qEnvironmentVariable("ZELK_FILETRANS_ORG_LOADED") == QLatin1String("1")
            || (!loadedFile.isEmpty() && QFile::exists(loadedFile));
    }
    bool isKickedOut() override
    {
        logCall(QStringLiteral("isKickedOut"));
        return qEnvironmentVariable("ZELK_FILETRANS_KICKED_OUT") == QLatin1String("1");
    }
    void showOrganizationWindow(const QPoint &screenPoint) override
    {
        logCall(QStringLiteral("showOrganizationWindow %1 %2").arg(screenPoint.x()).arg(screenPoint.y()));
    }
};

ZelkTestFileTransfer *s_object = nullptr;

} // namespace

extern "C" Q_DECL_EXPORT ZelkFileTransferIntf *getFileTransferIntf()
{
    logCall(QStringLiteral("getFileTransferIntf"));
    if (!s_object)
        s_object = new ZelkTestFileTransfer;
    return s_object;
}

extern "C" Q_DECL_EXPORT void release()
{
    logCall(QStringLiteral("release"));
    delete s_object;
    s_object = nullptr;
}
