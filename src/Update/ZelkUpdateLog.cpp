/*
 * Turns each Qt message into one line of a dated log file and prunes the files of past days. The
 * handler formats the line, fixes the file name at the first message and appends under one lock.
 * CleanLog asks the same folder function, so it prunes where the handler writes; it takes no lock
 * itself, because its own qDebug can come back through the handler.
 */
#include "Update/ZelkUpdateLog.h"

#include "Platform/core/PlatformLogFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTime>

namespace {

const QString LogBaseName = QStringLiteral("ZelkUpdate.log");

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug:");
    case QtWarningMsg: return QStringLiteral("Warni:");
    case QtCriticalMsg: return QStringLiteral("Criti:");
    case QtFatalMsg: return QStringLiteral("Fatal:");
    // QtInfoMsg lands here: its line has no level word and begins with the bracket.
    default: return QString();
    }
}

QMutex &logLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QString updaterLogLine(QtMsgType type, const QMessageLogContext &context, const QString &text, const QTime &time)
{
    const QString origin = QStringLiteral("(%1_%2_%3)")
                               .arg(context.file ? QString::fromUtf8(context.file) : QString())
                               .arg(context.line)
                               .arg(context.function ? QString::fromUtf8(context.function) : QString());
    // All four parts go in through one arg() call, so a "%1" inside the message text stays as it
    // is.
    return QStringLiteral("%1[%2 %3] %4 \r\n")
        .arg(levelWord(type), time.toString(QStringLiteral("hh:mm:ss.zzz")), origin, text);
}

QString updaterLogFolder(const QString &appDir, QString *why)
{
    std::string reason;
    const std::string folder =
        PlatformLogFile::chooseFolder(QFile::encodeName(appDir + QStringLiteral("/log")).toStdString(), true, &reason);
    if (why)
        *why = QString::fromStdString(reason);
    return QFile::decodeName(folder.c_str());
}

void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QByteArray line = updaterLogLine(type, context, text, QTime::currentTime()).toUtf8();
    QMutexLocker locker(&logLock());
    // Fixed by the first message and kept for the life of the process; a
    // stand-in folder is said once, before the first line.
    static QString note;
    // Runs once, under the lock, and fills note on the way. An empty name is kept too, so the
    // folder is not sought again. Nothing in here may log through Qt: the mutex is not recursive,
    // and the handler would wait for itself.
    static const QByteArray fileName = [] {
        const QString folder = updaterLogFolder(QCoreApplication::applicationDirPath(), &note);
        if (folder.isEmpty())
            return QByteArray();
        return QFile::encodeName(folder + QLatin1Char('/') + LogBaseName
                                 + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }();
    if (!note.isEmpty()) {
        line.prepend(updaterLogLine(QtWarningMsg, QMessageLogContext(), note, QTime::currentTime()).toUtf8());
        note.clear();
    }
    // Plain calls: a Qt file object could itself emit messages from here.
    PlatformLogFile::append(fileName.toStdString(), line.constData(), size_t(line.size()));
}

void CleanLog(const QString &appDir)
{
    const QString logDir = updaterLogFolder(appDir, nullptr);
    if (logDir.isEmpty())
        return;
    QDir dir(logDir);
    QStringList keep;
    const QDate today = QDate::currentDate();
    // Today and the six days before: on the 10th, names ending in the 4th to the 10th stay and the
    // 3rd goes. The name decides, not the file's time stamp.
    for (int i = 0; i < 7; ++i)
        keep << today.addDays(-i).toString(QStringLiteral("yyyy-MM-dd"));
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : files) {
        const QString name = info.fileName();
        if (!name.startsWith(LogBaseName) || keep.contains(name.right(10)))
            continue;
        if (QFile::remove(info.absoluteFilePath()))
            qDebug().noquote() << QStringLiteral("remove file : ") + info.absoluteFilePath();
    }
}

void CleanLog()
{
    CleanLog(QCoreApplication::applicationDirPath());
}
