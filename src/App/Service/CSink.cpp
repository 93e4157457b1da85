/*
 * Connects to a message client that lives in a plug-in library and turns its numbered events into
 * log lines or, for event 3, into copy-data for the main frame window. Construction does the whole
 * set-up: load a library, create the client object, subscribe to it. Events then enter through
 * onLempEvent, which converts the raw wide strings and hands them to invoke. Teardown runs in
 * reverse order: unsubscribe, release the client, drop the library object.
 */
#include "App/Service/CSink.h"

#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"

#include <QDebug>
#include <QFileInfo>
#include <QLibrary>

#include <atomic>

namespace {

const QString ClientLibrary = QStringLiteral("lempclient.dll");
const QString FallbackKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Torvan\\Lemp\\2.0");
const QString MainFrameProp = QStringLiteral("ZELK_MAIN_FRAME");

// One count for the whole process, starting at zero; being atomic it loses no increment if events
// come in on several threads.
std::atomic<int> localMessageCount{0};

} // namespace

QString CSink::registeredClientPath()
{
    return PlatformPaths::applicationDir() + QLatin1Char('/') + PlatformNames::libraryFileName(ClientLibrary);
}

CSink::CSink()
{
    Failure failure = LibraryMissing;
    if (!createClient(registeredClientPath(), &failure)) {
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("主窗体/长连接创建COM实例失败"), QString::number(failure));
        qDebug().noquote() << "Failed to create server instance. HR =" << failure;
        if (!loadFallbackClient())
            return;
    }
    // m_client is set here, because one of the two createClient attempts succeeded. After a
    // refusal the client stays loaded until destruction, with m_advised still false so that
    // unadvise is skipped.
    if (!m_client->advise(this)) {
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("主窗体/长连接连接点接口失败"),
                                                 QString::number(AdviseRefused));
        qDebug().noquote() << "connect point failed.";
        return;
    }
    m_advised = true;
}

CSink::~CSink()
{
    // The subscription has to end while the client object still exists, so this comes before
    // releaseClient.
    if (m_advised && m_client)
        m_client->unadvise();
    m_advised = false;
    releaseClient();
}

void CSink::close()
{
    if (m_client && !m_client->close())
        qDebug().noquote() << "the desktop-platform client did not close";
}

bool CSink::createClient(const QString &path, Failure *failure)
{
    *failure = LibraryMissing;
    if (!QFileInfo(path).isFile())
        return false;
    auto *library = new QLibrary(path);
    if (!library->load()) {
        qDebug().noquote() << "desktop-platform client not loaded:" << library->errorString();
        delete library;
        return false;
    }
    *failure = NoClientObject;
    auto create = reinterpret_cast<CreateLempClient>(library->resolve(LempClientIntf::CreateExport));
    auto release = reinterpret_cast<ReleaseLempClient>(library->resolve(LempClientIntf::ReleaseExport));
    // Creates only when both exports resolved, since an object without its release function could
    // not be given back.
    LempClientIntf *client = create && release ? create() : nullptr;
    if (!client) {
        // The library stays loaded: whatever it started may still run.
        delete library;
        return false;
    }
    // The members are set only after full success, so a failed first attempt leaves them null for
    // the fallback.
    m_library = library;
    m_client = client;
    m_release = release;
    return true;
}

bool CSink::loadFallbackClient()
{
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("主窗体/重新加载长连接"), QString());
    QString path = PlatformRegistry::value(FallbackKey, QStringLiteral("Path")).toString();
    if (path.trimmed().isEmpty())
        return false;
    // A "Path" value of D:\Lemp gives D:\Lemp\x86\lempclient.dll here.
    path += QStringLiteral("\\x86\\") + ClientLibrary;
    Failure failure = LibraryMissing;
    return createClient(PlatformNames::nativePath(path), &failure);
}

void CSink::releaseClient()
{
    if (m_client && m_release)
        m_release(m_client);
    m_client = nullptr;
    m_release = nullptr;
    // Not unloaded: a plug-in that used Qt may leave entries in its tables.
    delete m_library;
    m_library = nullptr;
}

void CSink::onLempEvent(int dispatchId, int argumentCount, const wchar_t *const *arguments)
{
    QStringList texts;
    // A null array gives an empty list. A null entry becomes an empty string, so the arguments
    // after it keep their positions.
    for (int i = 0; arguments && i < argumentCount; ++i)
        texts << (arguments[i] ? QString::fromWCharArray(arguments[i]) : QString());
    invoke(dispatchId, texts);
}

void CSink::invoke(int dispatchId, const QStringList &arguments)
{
    // QStringList::value gives an empty string past the end, so the cases below need no length
    // checks.
    auto argument = [&arguments](int i) { return arguments.value(i); };
    switch (dispatchId) {
    case 1:
        qDebug().noquote() << "Connection status changed, value=" + argument(0);
        break;
    case 2:
        qDebug().noquote() << "Recv Local Msg, count=" + QString::number(++localMessageCount);
        qDebug().noquote() << "ClientId=" + argument(0);
        qDebug().noquote() << "UserId=" + argument(1);
        qDebug().noquote() << "Local Msg=" + argument(2);
        break;
    case 3:
        // Without such a window the event is dropped; nothing is queued for later.
        if (const PlatformWindowHandle window = findWindowByProp(MainFrameProp))
            sendCopyDataToWindow(window, ForwardCode, argument(0), true);
        break;
    case 4:
        qDebug().noquote() << "Recv User Msg:";
        qDebug().noquote() << "UserId= " + argument(0);
        qDebug().noquote() << "User Msg=" + argument(1);
        break;
    default:
        qDebug().noquote() << "Invalid interface.";
        break;
    }
}
