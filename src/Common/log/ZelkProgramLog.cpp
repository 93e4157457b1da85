/*
 * Receives Qt messages through qtMessageHandler, filters them by level and appends them to one
 * file chosen once per run. write and logFolder share a single once-only init, so whichever comes
 * first decides the folder, the file name and the level, which then stay fixed. A mutex covers the
 * fallback note and the append. The cleaning functions work on a folder by file name alone, apart
 * from the writing.
 */
#include "Common/log/ZelkProgramLog.h"

#include "Platform/PlatformPaths.h"
#include "Platform/core/PlatformLogFile.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QTime>


ZelkProgramLog::ZelkProgramLog(const QString &applicationFolder)
    : m_folder(applicationFolder)
{
}

ZelkProgramLog &ZelkProgramLog::instance()
{
    static ZelkProgramLog log(PlatformPaths::applicationDir());
    return log;
}

QString ZelkProgramLog::userLogFolder()
{
    return QFile::decodeName(PlatformLogFile::userLogFolder().c_str());
}

QString ZelkProgramLog::logFolder()
{
    // init must not emit a Qt message: the handler would come back to this same flag in write and
    // wait for itself.
    std::call_once(m_initOnce, [this] { init(); });
    return m_logFolder;
}

void ZelkProgramLog::init()
{
    // Nothing here may log: this runs inside the message handler.
    // A log folder others can write is not used: they could have put a file
    // of theirs, a link or a FIFO at the day's name.
    std::string why;
    m_logFolder = QFile::decodeName(
        PlatformLogFile::chooseFolder(QFile::encodeName(m_folder + QLatin1String("/log")).toStdString(), true, &why)
            .c_str());
    m_fallbackNote = QString::fromStdString(why);
    if (!m_logFolder.isEmpty())
        m_filePath = m_logFolder + QLatin1String("/Zelk.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QSettings settings(m_folder + QLatin1String("/config.ini"), QSettings::IniFormat);
    bool ok = false;
    // A missing LogLevel and one that is not a number, such as "abc", both end as 2.
    const int level = settings.value(QStringLiteral("LogLevel"), 2).toInt(&ok);
    m_level = ok ? level : 2;
}

QString ZelkProgramLog::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                                   int level)
{
    QString prefix;
    switch (int(type)) {
    case 0: prefix = QStringLiteral("Debug:"); break;
    case 1: prefix = QStringLiteral("Warni:"); break;
    case 2: prefix = QStringLiteral("Criti:"); break;
    case 3: prefix = QStringLiteral("Fatal:"); break;
    default: break;
    }
    QString where = QStringLiteral(" ");
    // Below level 2 the place is added, as in "(main.cpp_12_run)"; from 2 on a single blank stands
    // there.
    if (level < 2) {
        where = QStringLiteral("(%1_%2_%3)")
                    .arg(QString::fromUtf8(context.file), QString::number(context.line),
                         QString::fromUtf8(context.function));
    }
    // The four-argument arg() replaces in one pass, so a "%1" inside the message is not taken for
    // a place marker.
    return QStringLiteral("%1[%2 %3] %4 \r\n")
        .arg(prefix, QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), where, message);
}

void ZelkProgramLog::write(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::call_once(m_initOnce, [this] { init(); });
    // Compares Qt's enum numbers, which are not in order of severity: at level 2, debug (0) and
    // warning (1) are dropped, while critical (2), fatal (3) and info (4) are written, info
    // without a prefix.
    if (int(type) < m_level)
        return;
    QByteArray bytes = formatLine(type, context, message, m_level).toUtf8();
    const QByteArray path = QFile::encodeName(m_filePath);
    QMutexLocker locker(&m_writeLock);
    // The note waits for the first message that passes the filter but is not filtered itself. It
    // joins that message in one append, so no other thread's line gets between them.
    if (!m_fallbackNote.isEmpty()) {
        bytes.prepend(formatLine(QtWarningMsg, QMessageLogContext(), m_fallbackNote, m_level).toUtf8());
        m_fallbackNote.clear();
    }
    // Plain calls: a Qt file object could itself emit messages from here.
    PlatformLogFile::append(path.toStdString(), bytes.constData(), size_t(bytes.size()));
}

void ZelkProgramLog::cleanFolder(const QString &applicationFolder, const QDate &today)
{
    cleanLogFolder(applicationFolder + QLatin1String("/log"), today);
}

void ZelkProgramLog::cleanLogFolder(const QString &folder, const QDate &today)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QStringList keep;
    // Seven names with today included: on the 10th, the files of the 4th to the 10th stay.
    for (int back = 0; back < 7; ++back)
        keep << today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd"));
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        files.next();
        const QString name = files.fileName();
        // right(10) of a shorter name is the whole name, so a plain "Zelk.log" matches no date and
        // is removed.
        if (!name.startsWith(QLatin1String("Zelk.log")) || keep.contains(name.right(10)))
            continue;
        const QString path = files.fileInfo().absoluteFilePath();
        QFile::remove(path);
        qDebug().noquote() << "remove file :" << path;
    }
}

void CleanLog()
{
    // Asking for logFolder() runs init if no message has come yet, so the folder cleaned is the
    // one really written to, the per-user one included.
    ZelkProgramLog::cleanLogFolder(ZelkProgramLog::instance().logFolder(), QDate::currentDate());
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ZelkProgramLog::instance().write(type, context, message);
}
