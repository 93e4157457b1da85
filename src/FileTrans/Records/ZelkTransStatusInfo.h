#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Progress of one transfer, passed by value in queued signals.
struct ZelkTransStatusInfo
{
    enum State {
        NotStarted = 0,
        Connecting = 1,
        WaitingForAccept = 2,
        Transferring = 3,
        Sent = 4,
        Failed = 5,
        Refused = 6,
        VerifyRefused = 7,
        Stopped = 8,
    };

    // Sending side: the recipient's ST_EmployeeInfo address, full width.
    quintptr recipient = 0;
    int state = NotStarted;
    int totalFiles = 0;
    int doneFiles = 0;
    double speed = 0;
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;
    QString currentName;
    qint64 currentBytes = 0;
    qint64 currentSize = 0;

    static QString stateText(int state);
    QString stateText() const { return stateText(state); }
};

Q_DECLARE_METATYPE(ZelkTransStatusInfo)
