/*
 * Turns usage records into debug lines of the program log, and separately steers a trace library
 * bound at run time. The manual, automatic and JSON entry points each fill a VekUserDataLog and
 * pass it to uploadUserTraceInfo, which writes the log line; they are static, need no instance and
 * hand nothing to the library. The singleton holds the other half: its constructor takes the path
 * chosen by traceLibraryPath, resolves four functions by name and sets up the cache through them.
 * A function that was not found stays a null pointer, so each call is guarded by a test.
 */
#include "Common/log/VekUserDataLogUtils.h"

#include "Common/log/ZelkUserExperience.h"

#include "Platform/core/PlatformExecutablePath.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMessageLogger>

#include <string>

namespace {

const QString kLibraryFile = PlatformNames::libraryFileName(QStringLiteral("Tracewell.dll"));
const QString kManualTags = QStringLiteral("手动操作;");
const QString kAutoTags = QStringLiteral("自动发送;");

QString collapseSeparators(QString path)
{
    // One pass is not enough, because replace() does not rescan what it has just written: "///"
    // becomes "//" in the first round and "/" in the second.
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QString executableFolder()
{
    return QFile::decodeName(PlatformExecutablePath::executableFolder().c_str());
}

// All seven parameters are strings, so a swapped pair still compiles. Note that text8 comes before
// tags here, while the struct declares it after them; reserved stays empty.
VekUserDataLogUtils::VekUserDataLog makeRecord(const QString &funcName, const QString &funcData,
                                               const QString &remark, const QString &text4,
                                               const QString &text5, const QString &text8,
                                               const QString &tags)
{
    VekUserDataLogUtils::VekUserDataLog log;
    log.funcName = funcName;
    log.funcData = funcData;
    log.remark = remark;
    log.text4 = text4;
    log.text5 = text5;
    log.text8 = text8;
    log.tags = tags;
    return log;
}

} // namespace

VekUserDataLogUtils *VekUserDataLogUtils::instance()
{
    // Built on the first call, once even when several threads arrive together, and destroyed at
    // normal exit, so callers must not delete the pointer.
    static VekUserDataLogUtils self(traceLibraryPath());
    return &self;
}

VekUserDataLogUtils::VekUserDataLogUtils(const QString &libraryPath, QObject *parent)
    : QObject(parent)
    , m_libraryPath(libraryPath)
{
    loadTraceLibrary();
}

VekUserDataLogUtils::~VekUserDataLogUtils() = default;

void VekUserDataLogUtils::loadTraceLibrary()
{
    if (m_libraryPath.isEmpty())
        return;
    // The library stays loaded for the rest of the run.
    QLibrary lib(m_libraryPath);
    // resolve() loads the library when needed and gives null when the file or the name is missing,
    // so one absent export disables only its own step.
    m_setCacheFileName = reinterpret_cast<SetCacheFileNameFn>(lib.resolve("SetCacheFileName"));
    m_setCacheItemMaxCount = reinterpret_cast<SetCacheItemMaxCountFn>(lib.resolve("SetCacheItemMaxCount"));
    m_waitForUpload = reinterpret_cast<VoidFn>(lib.resolve("WaitForUpLoadUserTraceLog"));
    m_terminateUpload = reinterpret_cast<VoidFn>(lib.resolve("TerminateUpLoadTraceLog"));
    if (m_setCacheFileName) {
        const std::wstring name = cacheFileName().toStdWString();
        m_setCacheFileName(name.c_str());
    }
    if (m_setCacheItemMaxCount)
        m_setCacheItemMaxCount(CacheItemMaxCount);
    // A user outside the user-experience programme sends nothing: the
    // library keeps its cache but uploads none of it.
    if (m_terminateUpload && !isUserExperienceEnabled())
        m_terminateUpload();
}

void VekUserDataLogUtils::uploadManualTraceInfo(const QString &funcName, const QString &funcData,
                                                const QString &remark, const QString &text4,
                                                const QString &text5, const QString &text8)
{
    uploadUserTraceInfo(makeRecord(funcName, funcData, remark, text4, text5, text8, kManualTags));
    qDebug("VekUserDataLogUtils::uploadManualTraceInfo");
}

void VekUserDataLogUtils::uploadAutoTraceInfo(const QString &funcName, const QString &funcData,
                                              const QString &remark, const QString &text4,
                                              const QString &text5, const QString &text8)
{
    uploadUserTraceInfo(makeRecord(funcName, funcData, remark, text4, text5, text8, kAutoTags));
}

bool VekUserDataLogUtils::jsonRecordObject(const QString &json, QJsonObject *object)
{
    // Qt reads only objects and arrays at the top; inside an array every
    // JSON value reads, so the text is JSON when it is the one element.
    QJsonParseError error;
    // Wrapping needs the size test below: an empty text becomes "[]" with no element and "1,2"
    // becomes "[1,2]" with two, and both are refused although the wrapped text parses. On refusal
    // *object is left untouched.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray("[") + json.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return false;
    *object = doc.array().first().toObject();
    return true;
}

void VekUserDataLogUtils::uploadTraceInfoFromJson(const QString &json)
{
    QJsonObject obj;
    if (!jsonRecordObject(json, &obj))
        return;
    VekUserDataLog log;
    // A missing or non-string value reads as empty text, so the JSON text 5 passes the check above
    // and still gives a record, logged as two empty pairs of quotes.
    log.funcName = obj.value(QLatin1String("FuncName")).toString();
    log.funcData = obj.value(QLatin1String("FuncData")).toString();
    log.remark = obj.value(QLatin1String("Remark")).toString();
    if (obj.contains(QLatin1String("Tags")))
        log.tags = obj.value(QLatin1String("Tags")).toString();
    uploadUserTraceInfo(log);
}

void VekUserDataLogUtils::uploadUserTraceInfo(const VekUserDataLog &log)
{
    const QString line = QLatin1Char('"') + log.funcName + QLatin1String("\" \"") + log.funcData + QLatin1Char('"');
    // The logger is built by hand so that the function name in the message context is this fixed
    // text, which ZelkProgramLog::formatLine prints when the level is below 2. Passing the line
    // through "%s" keeps percent signs in a record from being read as format directives.
    QMessageLogger(__FILE__, __LINE__,
                   "void __cdecl VekUserDataLogUtils::uploadUserTraceInfo(const struct VekUserDataLogUtils::VekUserDataLog &)")
        .debug("%s", qUtf8Printable(line));
}

void VekUserDataLogUtils::waitForUploadTraceLog()
{
    // Waiting asks the library to upload now.
    if (m_waitForUpload && isUserExperienceEnabled())
        m_waitForUpload();
}

void VekUserDataLogUtils::terminateUploadTraceLog()
{
    if (m_libraryPath.isEmpty())
        return;
    // Looks the function up again from the path instead of using m_terminateUpload, and does not
    // ask for the user's option. The temporary QLibrary does not unload the library when it goes
    // away.
    auto fn = reinterpret_cast<VoidFn>(QLibrary(m_libraryPath).resolve("TerminateUpLoadTraceLog"));
    if (fn)
        fn();
}

QString VekUserDataLogUtils::traceLibraryPath()
{
    return traceLibraryPath(executableFolder());
}

QString VekUserDataLogUtils::traceLibraryPath(const QString &executableFolder)
{
    QString folder = executableFolder;
    // The closing slash lets the searches below match a folder that is itself the last component:
    // "/opt/z/Core" has to become "/opt/z/Core/" to contain "/Core/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    const QString beside = folder + kLibraryFile;
    if (QFileInfo::exists(beside))
        return collapseSeparators(beside);

    // From "/opt/z/Core/5/" this gives the file in "/opt/z/Core/5/../Service/". Its existence is
    // not checked, and the registry is not consulted in this case.
    if (folder.contains(QLatin1String("/Core/"), Qt::CaseInsensitive))
        return collapseSeparators(folder + QLatin1String("../Service/") + kLibraryFile);

    QString version = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Version")).toString();
    if (version.isEmpty())
        version = QStringLiteral("1");
    // Windows data: a backslash separates too.
    const QString registryPath = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Path"))
                                     .toString()
                                     .replace(QLatin1Char('\\'), QLatin1Char('/'));

    // Names compare without case, as on the system the layout comes from;
    // the cut keeps the folder's own spelling.
    QString root;
    // The last match wins: in "/opt/z/apps/tool/" it is at 6, so the root is "/opt/z".
    // "/channels/" is tried only without "/apps/", and the registry path serves when neither
    // occurs.
    int at = folder.lastIndexOf(QLatin1String("/apps/"), -1, Qt::CaseInsensitive);
    if (at < 0)
        at = folder.lastIndexOf(QLatin1String("/channels/"), -1, Qt::CaseInsensitive);
    root = at >= 0 ? folder.left(at) : registryPath;

    // An empty root must stop here, or the candidates would begin with "/Core/" at the top of the
    // file system.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return QString();

    const QString candidate = root + QLatin1String("/Core/") + version + QLatin1String("/Service/") + kLibraryFile;
    if (QFileInfo::exists(candidate))
        return collapseSeparators(candidate);
    // The last candidate is returned unchecked, so a path that is not empty does not prove that
    // the library is there.
    return collapseSeparators(root + QLatin1String("/Core/Service/") + kLibraryFile);
}

QString VekUserDataLogUtils::cacheFileName()
{
    const QString exe = QFile::decodeName(PlatformExecutablePath::executablePath().c_str());
    // Only the last extension is cut: "Zelk.exe" gives "ZelkDataLog.db".
    return QFileInfo(exe).completeBaseName() + QLatin1String("DataLog.db");
}
