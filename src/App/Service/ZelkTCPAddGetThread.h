#pragma once

#include "Common/system/VekThread.h"

#include <QMap>
#include <QString>

// Fetches the message server's address for the file-transfer feature and
// writes host and port (only those) into the login record.
class ZelkTCPAddGetThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkTCPAddGetThread *instance();
    ~ZelkTCPAddGetThread() override;

signals:
    void sigChecked();

protected:
    void doRun() override;

private:
    ZelkTCPAddGetThread() = default;
    Q_DISABLE_COPY(ZelkTCPAddGetThread)

    QMap<QString, QString> m_cookies;
};
