#pragma once

#include <QDate>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <mutex>

// The main program's log: every Qt message of the process, filtered by the
// "LogLevel" of config.ini in the application folder, appended to
// <application folder>/log/Zelk.log<yyyy-MM-dd> (the date of the first
// message serves the whole run). The file holds employee ids, addresses and
// links: it is readable by its owner only, and only a regular file of the
// user is written (PlatformLogFile). When the application folder's log
// folder cannot be written or others can write into it, the per-user data
// folder's "Zelk/log" is used, and the log's first line says so.
class ZelkProgramLog
{
public:
    explicit ZelkProgramLog(const QString &applicationFolder);

    // The log of the running program.
    static ZelkProgramLog &instance();

    void write(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Valid after the first message.
    QString filePath() const { return m_filePath; }
    // The folder the log goes to (decided at the first message or here).
    QString logFolder();
    // The per-user fallback folder.
    static QString userLogFolder();
    int level() const { return m_level; }

    // Removes the files of <applicationFolder>/log whose name begins with
    // "Zelk.log" and does not end in one of the seven dates up to today
    // (creating the folder first); other files stay.
    static void cleanFolder(const QString &applicationFolder, const QDate &today);
    // The same for a log folder itself.
    static void cleanLogFolder(const QString &folder, const QDate &today);

    static QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                              int level);

private:
    Q_DISABLE_COPY(ZelkProgramLog)
    void init();

    QString m_folder;
    QString m_logFolder;
    QString m_filePath;
    QString m_fallbackNote; // written once, before the first line
    int m_level = 2;
    std::once_flag m_initOnce;
    QMutex m_writeLock;
};

// Installed with qInstallMessageHandler by the main program.
void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Cleans the running program's log folder as of today.
void CleanLog();
