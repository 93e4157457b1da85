#include "App/Settings/Feedback/TvComitSuggtionThread.h"

#include "App/WebService/CWebClient.h"
#include "App/WebService/SuggestionInfo.h"

TvComitSuggtionThread::TvComitSuggtionThread(QObject *parent)
    : VekThread(parent)
{
}

TvComitSuggtionThread::~TvComitSuggtionThread()
{
    stopThread();
}

void TvComitSuggtionThread::doRun()
{
    // The path stays in the local form: the client reads the file from it.
    SuggestionInfo info;
    info.userId = strUserId.toStdWString();
    info.content = strContent.toStdWString();
    info.picturePath = strPicPath.toStdWString();
    info.categoryId = strClassId.toStdWString();
    const bool ok = CWebClient::instance()->commitSuggestion(info);
    emit signalComitResult(ok ? ComitSucceeded : ComitFailed);
}
