#pragma once

#include "App/Settings/Feedback/ComitResult.h"
#include "Common/system/VekThread.h"

#include <QString>

// Posts one suggestion through the web-service client and reports the
// outcome. The dialog fills the members while no run is on, then starts it.
class TvComitSuggtionThread : public VekThread
{
    Q_OBJECT

public:
    explicit TvComitSuggtionThread(QObject *parent = nullptr);
    ~TvComitSuggtionThread() override;

    QString strUserId;
    QString strContent;
    QString strPicPath; // local path of the picture, empty for none
    QString strClassId;

signals:
    void signalComitResult(ComitResult comitResult);

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(TvComitSuggtionThread)
};
