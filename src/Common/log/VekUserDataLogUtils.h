#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Process-wide entry point for usage records. A record made here ends as
// one debug line in the program log. The outside usage-trace library is
// bound by name: it learns its cache file and size at creation, is waited
// for before an early exit and stopped when the main program ends. While
// the user-experience option is off (isUserExperienceEnabled) the library
// is stopped as soon as it is bound and never asked to upload; the debug
// lines are written all the same.
class VekUserDataLogUtils : public QObject
{
    Q_OBJECT

public:
    struct VekUserDataLog
    {
        QString funcName;
        QString funcData;
        QString remark;
        QString text4;
        QString text5;
        QString reserved;
        QString tags;
        QString text8;
    };

    // The singleton; the first call binds the library found by traceLibraryPath().
    static VekUserDataLogUtils *instance();

    // Binds the library at libraryPath (empty: none). instance() uses this.
    explicit VekUserDataLogUtils(const QString &libraryPath, QObject *parent = nullptr);
    ~VekUserDataLogUtils() override;

    static void uploadManualTraceInfo(const QString &funcName, const QString &funcData = QString(),
                                      const QString &remark = QString(), const QString &text4 = QString(),
                                      const QString &text5 = QString(), const QString &text8 = QString());
    static void uploadAutoTraceInfo(const QString &funcName, const QString &funcData = QString(),
                                    const QString &remark = QString(), const QString &text4 = QString(),
                                    const QString &text5 = QString(), const QString &text8 = QString());
    static void uploadTraceInfoFromJson(const QString &json);
    // A record's JSON text as an object: true when the text is JSON at all
    // (any value); a value that is not an object gives an empty object.
    static bool jsonRecordObject(const QString &json, QJsonObject *object);
    static void uploadUserTraceInfo(const VekUserDataLog &log);

    // Blocks until the library has uploaded what it holds (when bound).
    void waitForUploadTraceLog();
    // Stops the library's uploads; the last call of the main program.
    void terminateUploadTraceLog();

    QString libraryPath() const { return m_libraryPath; }

    // Where the library is looked for, starting from the folder of the
    // running executable; empty when no candidate is left.
    static QString traceLibraryPath();
    static QString traceLibraryPath(const QString &executableFolder);
    // Base name of the running executable followed by "DataLog.db".
    static QString cacheFileName();

    static const int CacheItemMaxCount = 300;

private:
    Q_DISABLE_COPY(VekUserDataLogUtils)
    void loadTraceLibrary();

    using SetCacheFileNameFn = void (*)(const wchar_t *);
    using SetCacheItemMaxCountFn = void (*)(int);
    using VoidFn = void (*)();

    QString m_libraryPath;
    SetCacheFileNameFn m_setCacheFileName = nullptr;
    SetCacheItemMaxCountFn m_setCacheItemMaxCount = nullptr;
    VoidFn m_waitForUpload = nullptr;
    VoidFn m_terminateUpload = nullptr;
};
