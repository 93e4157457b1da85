#pragma once

#include "Common/system/VekThread.h"

#include <QMap>
#include <QString>

// Asks the cloud site whether progress control is enabled for the signed-in
// customer.
class ZelkChkInitJDKAutoThread : public VekThread
{
    Q_OBJECT
public:
    static ZelkChkInitJDKAutoThread *instance();
    ~ZelkChkInitJDKAutoThread() override;

signals:
    // 1 progress control on, 0 off, -1 no usable answer.
    void sigChecked(int status);
    void sigCheckedNew();

protected:
    void doRun() override;

private:
    ZelkChkInitJDKAutoThread() = default;
    Q_DISABLE_COPY(ZelkChkInitJDKAutoThread)

    QMap<QString, QString> m_cookies;
};
