#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

// The updater's own log: one file per process in <application folder>/log,
// named "ZelkUpdate.log" + the date of the first message.

// The process-wide message handler; every message of every level becomes one
// line "%1[%2 %3] %4 \r\n", appended under one lock.
void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// The line the handler writes for a message at the given time.
QString updaterLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text, const QTime &time);

// Removes the log files "ZelkUpdate.log<date>" older than the last seven
// days from <appDir>/log (created when missing). Other names stay.
void CleanLog(const QString &appDir);
void CleanLog();
