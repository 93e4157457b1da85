#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

// The updater's own log: one file per process in <application folder>/log,
// named "ZelkUpdate.log" + the date of the first message. Only a regular
// file of the user is written (PlatformLogFile); when that folder cannot be
// written or others can write into it, the user's own log folder serves.

// The folder the updater's log goes to for the program in appDir (made when
// missing); *why says why the user's own folder stands in, when it does.
QString updaterLogFolder(const QString &appDir, QString *why);

// The process-wide message handler; every message of every level becomes one
// line "%1[%2 %3] %4 \r\n", appended under one lock.
void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// The line the handler writes for a message at the given time.
QString updaterLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text, const QTime &time);

// Removes the log files "ZelkUpdate.log<date>" older than the last seven
// days from the log folder of appDir (updaterLogFolder). Other names stay.
void CleanLog(const QString &appDir);
void CleanLog();
