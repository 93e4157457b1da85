#pragma once

#include <QDate>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <mutex>

// The main program's log: every Qt message of the process, filtered by the
// "LogLevel" of config.ini in the application folder, appended to
// <application folder>/log/Zelk.log<yyyy-MM-dd> (the date of the first
// message serves the whole run).
class ZelkProgramLog
{
public:
    explicit ZelkProgramLog(const QString &applicationFolder);

    // The log of the running program.
    static ZelkProgramLog &instance();

    void write(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Valid after the first message.
    QString filePath() const { return m_filePath; }
    int level() const { return m_level; }

    // Removes the files of <applicationFolder>/log whose name begins with
    // "Zelk.log" and does not end in one of the seven dates up to today
    // (creating the folder first); other files stay.
    static void cleanFolder(const QString &applicationFolder, const QDate &today);

    static QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                              int level);

private:
    Q_DISABLE_COPY(ZelkProgramLog)
    void init();

    QString m_folder;
    QString m_filePath;
    int m_level = 2;
    std::once_flag m_initOnce;
    QMutex m_writeLock;
};

// Installed with qInstallMessageHandler by the main program.
void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Cleans the running program's log folder as of today.
void CleanLog();
