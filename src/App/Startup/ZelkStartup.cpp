#include "App/Startup/ZelkStartup.h"
#include "App/Shared/ZelkExitCodes.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformWindowVisibility.h"
#include "Platform/core/PlatformRuntimeDir.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/log/ZelkProgramLog.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/VekWindowUtils.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkProcessUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/TvSkinPaths.h"
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/MainWindow/VekMainWindow.h"
#include "App/Shared/ZelkFirstPage.h"
#include "App/Startup/ZelkApplication.h"
#include "App/Update/ZelkCheckVersionThread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace ZelkStartup {

const QString QuestionWindowProp = QStringLiteral("ZELK_START_QUESTION");
const QString RecycleBinShellKey
    = QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}\\shell");
const QString FileGuardVerbKey = RecycleBinShellKey + QStringLiteral("\\fileguard");

namespace {

const QString FileGuardWindowProp = QStringLiteral("TVFILEGUARD_MAIN_FRAME");
const QString SoftMgrKey = ZelkRegPaths::Channels + QStringLiteral("\\TvSoftMgr");
// Marks a window as this program's main window (the system's user-data
// slot of the window); the same value in every build.
constexpr quint32 MainWindowMarker = 0x5A454C4B; // "ZELK"
// The window of a running instance has this long to answer 3029.
constexpr int ShowRunningWindowTimeoutMs = 3000;
const QString HungInstanceQuestion = QStringLiteral("TorvanZelk已在运行，但没有响应。是否结束它并重新启动？");

int settingMs(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

QString instanceMutexName()
{
    return ZelkMainMutexName;
}

} // namespace

int instanceWaitMs()
{
    return settingMs("ZELK_APP_INSTANCE_WAIT_MS", 15000);
}

int instancePollMs()
{
    return qMax(1, settingMs("ZELK_APP_INSTANCE_POLL_MS", 200));
}

int mutexWaitMs()
{
    return settingMs("ZELK_APP_MUTEX_WAIT_MS", 10000);
}

int answerWaitMs()
{
    return settingMs("ZELK_APP_ANSWER_WAIT_MS", 10000);
}

void enterApplicationFolder()
{
    const QString folder = PlatformPaths::applicationDir();
    if (!folder.isEmpty() && !QDir::setCurrent(folder))
        qWarning().noquote() << "cannot enter the application folder" << folder;
}

void installTranslators(ZelkApplication *app)
{
    const QString locale = QLocale::system().name();
    for (const QString &name : {QStringLiteral("qt_") + locale, QStringLiteral("VEK_") + locale,
                                QStringLiteral("widgets.qm")}) {
        auto *translator = new QTranslator(app);
        if (translator->load(name, QDir::currentPath()))
            app->installTranslator(translator);
        else
            delete translator;
    }
}

void installRecycleBinVerb()
{
    const QString classKey = RecycleBinShellKey.left(RecycleBinShellKey.lastIndexOf(QLatin1Char('\\')));
    if (!PlatformRegistry::keyExists(RecycleBinShellKey) && PlatformRegistry::keyExists(classKey))
        PlatformRegistry::createKey(RecycleBinShellKey);
    if (!PlatformRegistry::keyExists(RecycleBinShellKey))
        return;
    const QString productFolder = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Path")).toString();
    // The folder is quoted in the command line; a quote inside it would end
    // the program's name early and make the rest arguments.
    if (productFolder.contains(QLatin1Char('"'))) {
        qWarning() << "recycle-bin verb not written: the product folder holds a double quote";
        return;
    }
    if (!PlatformRegistry::createKey(FileGuardVerbKey))
        return;
    PlatformRegistry::setString(FileGuardVerbKey, QString(), QStringLiteral("误删找回Torvan工程"));
    const QString commandKey = FileGuardVerbKey + QStringLiteral("\\command");
    PlatformRegistry::createKey(commandKey);
    PlatformRegistry::setString(commandKey, QString(),
                                QLatin1Char('"') + productFolder + QStringLiteral("\\VekLoader.exe\"")
                                    + QStringLiteral(" -ShowTvFileGuardDeletedPage"));
}

void removeRecycleBinVerb()
{
    if (PlatformRegistry::keyExists(RecycleBinShellKey))
        PlatformRegistry::removeKey(FileGuardVerbKey);
}

void startSoftMgr(const QString &parameters)
{
    const QString version = PlatformRegistry::value(SoftMgrKey, QStringLiteral("Version")).toString();
    // A value from the store names one folder; anything else could reach
    // a program outside the installation.
    if (!ZelkInstallFolders::isPlainFileName(version)) {
        qWarning().noquote() << "software manager not started: its version is no plain folder name:" << version;
        return;
    }
    const QString program = PlatformNames::nativePath(ZelkInstallFolders::installationRoot()
                                                      + QStringLiteral("/Channels/TvSoftMgr/") + version
                                                      + QStringLiteral("/TvSoftMgr.exe"));
    if (!QFileInfo(program).isFile())
        return;
    if (!QProcess::startDetached(program, QProcess::splitCommand(parameters), QFileInfo(program).absolutePath()))
        qWarning().noquote() << "cannot start" << program;
}

bool forwardSoftMgrParam(const QStringList &arguments)
{
    const QString first = arguments.value(1);
    const int colon = first.indexOf(QLatin1Char(':'));
    QString text = colon >= 0 ? first.mid(colon + 1) : QString();
    for (int i = 2; i < arguments.size(); ++i)
        text += QLatin1Char(' ') + arguments.at(i);

    const QString lower = text.toLower();
    const bool running = VekMutexUtils::isMutexExist(instanceMutexName());
    if (lower.contains(QLatin1String("vekplus:webaction?search=")) && lower.contains(QLatin1String("kmsearch"))) {
        if (!running)
            return false;
        const PlatformWindowHandle window = findWindowByProp(VekMainWindow::MainFrameProp);
        if (!window)
            return false;
        sendCopyDataToWindow(window, 0, QStringLiteral("Knowledge:") + text.mid(text.indexOf(QLatin1Char('=')) + 1),
                             false);
        return true;
    }
    startSoftMgr(text);
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("启动软件管家"), text, QStringLiteral("外部调用"));
    if (!running)
        VekUserDataLogUtils::instance()->waitForUploadTraceLog();
    return true;
}

bool showFileGuardDeletedPage()
{
    if (!VekMutexUtils::isMutexExist(instanceMutexName()))
        return false;
    const PlatformWindowHandle window = findWindowByProp(FileGuardWindowProp);
    if (!window)
        return false;
    PlatformWindowMessage message;
    message.message = ShowDeletedFilesMessage;
    return PlatformMessageSender::postMessage(window, message);
}

bool waitForInstanceMutexGone(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (VekMutexUtils::isMutexExist(instanceMutexName())) {
        if (deadline.hasExpired()) {
            qWarning() << "another instance still holds the single-instance mutex after" << timeoutMs << "ms";
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

// One instance per session. A start takes the instance mutex; where another
// process holds it already, the start settles with the instance that runs:
// - 3029 brings the instance's main window forward, and the start ends;
// - an instance that ended meanwhile leaves the mutex to this start;
// - an instance whose window does not answer is ended unasked only when that
//   window is not the user's (hidden by its program, gone from its display,
//   or not shown within a sign-in's wait); a window the user has is waited
//   for, and then the user is asked;
// - one start at a time settles with an instance that does not answer; the
//   others hand over to that start, whose question they bring forward.
namespace {

// Marks the processes that hold the instance mutex only while they settle
// with a running instance, so that no start takes another for the instance.
QString startMutexName()
{
    return instanceMutexName() + QStringLiteral("-start");
}

// Held by the one start that settles with a running instance that does not
// answer (asks the user, or ends it); the others hand over to that start.
QString settleMutexName()
{
    return instanceMutexName() + QStringLiteral("-settle");
}

// The other holders of the instance mutex that are instances, not starts.
QList<qint64> instanceHolders(const VekMutexUtils &instance)
{
    const QList<qint64> starts = VekMutexUtils::holdersOf(startMutexName());
    QList<qint64> holders;
    for (qint64 pid : instance.otherHolders()) {
        if (!starts.contains(pid))
            holders << pid;
    }
    return holders;
}

// Whether an instance still holds the mutex: a holder that left no id
// counts, unless some left theirs and every one of those is a start.
bool instanceRuns(const VekMutexUtils &instance)
{
    if (!instance.othersHold())
        return false;
    const QList<qint64> others = instance.otherHolders();
    if (others.isEmpty())
        return true;
    const QList<qint64> starts = VekMutexUtils::holdersOf(startMutexName());
    return std::any_of(others.cbegin(), others.cend(), [&starts](qint64 pid) { return !starts.contains(pid); });
}

bool mainWindowThere(PlatformWindowHandle window)
{
    return PlatformMessageSender::findWindowsByProp(VekMainWindow::MainFrameProp).contains(window);
}

// 3029 to a window: its answer, or none within waitMs.
std::optional<qint64> askToComeForward(PlatformWindowHandle window, int waitMs)
{
    PlatformWindowMessage message;
    message.message = ShowMainWindowMessage;
    qint64 answer = 0;
    if (PlatformMessageSender::sendMessageTimeout(window, message, waitMs, &answer))
        return answer;
    return std::nullopt;
}

// What the running instance's answer to 3029 means: 1, its program shows
// the window, which the instance then asks the window manager to bring to
// the user's workspace, whether or not the manager has done so yet (an
// older start reads 1 or not as well); anything else, it did not come
// forward.
HandOver handedOver(qint64 answer)
{
    if (answer != 1) {
        qWarning() << "the running instance's window did not come forward";
        return HandOver::NoAnswer;
    }
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("显示主窗口"), QStringLiteral("快捷方式"));
    return HandOver::Shown;
}

// Whether the main window a running instance published is the user's: what
// decides how long a start waits for its answer, and whether it may end the
// instance unasked.
enum class Visibility {
    Shown,       // on its display: viewable, or held by a window manager
    BeingShown,  // not yet on the display, but its program shows it
    Unknown,     // no display to ask, or one this start cannot reach or
                 // that does not answer
    NotYetShown, // its program has not shown it yet (still starting)
    NotShown,    // withdrawn by its program, or gone from its display
    Unpublished, // the instance publishes it no more: it ended, or made
                 // another
};

// Asked of the display the window lives on: its program is busy and cannot
// say. Where no display can tell, it counts as shown, so that nothing the
// user may see is ended unasked.
Visibility visibilityOfMainWindow(PlatformWindowHandle window)
{
    const auto notShown = [window] { return mainWindowThere(window) ? Visibility::NotShown : Visibility::Unpublished; };
    const quint64 displayId = PlatformMessageSender::windowProp(window, VekMainWindow::DisplayWindowProp);
    const QByteArray display
        = PlatformMessageSender::windowTextProp(window, VekMainWindow::DisplayProp).toLocal8Bit();
    switch (PlatformWindowVisibility::of(displayId, display)) {
    case PlatformWindowVisibility::Visibility::Shown:
        return Visibility::Shown;
    case PlatformWindowVisibility::Visibility::Unknown:
        return Visibility::Unknown;
    case PlatformWindowVisibility::Visibility::Gone:
        return notShown(); // nothing of it on the display it lives on
    case PlatformWindowVisibility::Visibility::NotShown:
        break;
    }
    // Not on the display: withdrawn by its program, not yet shown, or
    // shown and not yet mapped (a program or window manager slow under
    // load). Only the first is not the user's.
    switch (PlatformMessageSender::windowProp(window, VekMainWindow::StateProp)) {
    case VekMainWindow::StateShown:
        return Visibility::BeingShown;
    case VekMainWindow::StateWithdrawn:
        return notShown();
    default:
        return Visibility::NotYetShown;
    }
}

} // namespace

HandOver handOverToRunningInstance(const VekMutexUtils &instance)
{
    const auto ended = [] {
        qDebug() << "the running instance has ended; this one starts";
        return HandOver::Gone;
    };
    const auto noWindow = [] {
        qWarning() << "another instance runs but shows no main window";
        return HandOver::NoAnswer;
    };
    // The first instance may still be signing in: its window comes after.
    QDeadlineTimer signInDeadline(instanceWaitMs());
    QDeadlineTimer answerDeadline; // from when its window is found
    PlatformWindowHandle window = 0;
    // What the display said of that window, as the log last told it;
    // Unpublished while the start looks for a window.
    Visibility seen = Visibility::Unpublished;
    // The window went: another instance may hold the mutex now, or the same
    // one shows a new window after it set up again.
    const auto lookAgain = [&] {
        seen = Visibility::Unpublished;
        signInDeadline = QDeadlineTimer(instanceWaitMs());
    };
    for (;;) {
        if (seen == Visibility::Unpublished) {
            window = findWindowByProp(VekMainWindow::MainFrameProp);
            if (!window) {
                if (!instanceRuns(instance))
                    return ended();
                if (signInDeadline.hasExpired())
                    return noWindow();
                QThread::msleep(ulong(instancePollMs()));
                continue;
            }
            answerDeadline = QDeadlineTimer(answerWaitMs());
            if (const std::optional<qint64> answer = askToComeForward(window, ShowRunningWindowTimeoutMs))
                return handedOver(*answer);
        }
        // No answer: whether the window is the user's decides.
        const Visibility now = visibilityOfMainWindow(window);
        if (now == Visibility::Unpublished) {
            lookAgain();
            continue;
        }
        if (now == Visibility::NotShown) {
            qWarning() << "the running instance's window did not come forward and is not on the screen";
            return HandOver::NoAnswer;
        }
        // A window not yet shown is waited for as long as a sign-in; one
        // the user has, for its answer.
        const bool starting = now == Visibility::NotYetShown;
        const QDeadlineTimer &bound = starting ? signInDeadline : answerDeadline;
        if (now != seen) {
            if (starting)
                qWarning() << "the running instance has not shown its main window yet; waiting for it";
            else
                qWarning().noquote()
                    << "the running instance's window is"
                    << (now == Visibility::Shown        ? QStringLiteral("on the screen")
                        : now == Visibility::BeingShown ? QStringLiteral("on the screen (being mapped)")
                                                        : QStringLiteral("perhaps on a screen this start cannot ask"))
                    << "but does not answer yet; waiting for it up to" << answerWaitMs() << "ms in all";
        }
        seen = now;
        if (bound.hasExpired()) {
            if (starting)
                return noWindow();
            qWarning() << "the running instance's window is on the screen but has not answered for"
                       << answerWaitMs() << "ms";
            return HandOver::Hung;
        }
        const int askMs = int(qMin<qint64>(bound.remainingTime(), ShowRunningWindowTimeoutMs));
        if (const std::optional<qint64> answer = askToComeForward(window, askMs))
            return handedOver(*answer);
        if (!instanceRuns(instance))
            return ended();
        if (!mainWindowThere(window)) {
            lookAgain();
            continue;
        }
        QThread::msleep(ulong(instancePollMs()));
    }
}

namespace {

// Whether this process can show the user a question.
bool canAskTheUser()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
           && QGuiApplication::primaryScreen() != nullptr;
}

// A line for the program log before its handler is installed.
void logBeforeTheProgramLog(const QString &text)
{
    // The program log's handler comes only after the mutex; this line
    // belongs there all the same.
    qtMessageHandler(QtInfoMsg, QMessageLogContext(__FILE__, __LINE__, Q_FUNC_INFO, "default"), text);
    qInfo().noquote() << text;
}

// Brings the question of another start to the front, waiting at most waitMs
// for it to show; false when no start asks.
bool handOverToAskingStart(int waitMs)
{
    // Its window may come a moment after it took the lock.
    const QDeadlineTimer deadline(waitMs);
    PlatformWindowHandle asking = 0;
    while (!(asking = findWindowByProp(QuestionWindowProp))) {
        if (deadline.hasExpired() || !VekMutexUtils::isMutexExist(settleMutexName()))
            return false;
        QThread::msleep(ulong(instancePollMs()));
    }
    qInfo() << "another start asks already whether to end the running instance; its question comes to the front";
    askToComeForward(asking, ShowRunningWindowTimeoutMs);
    return true;
}

// Keeps asking the running instance's window to come forward (3029) from a
// thread of its own while the user is asked about it, so that the question
// goes as soon as the instance answers again.
class AnswerWatch
{
public:
    explicit AnswerWatch(PlatformWindowHandle window)
        : m_window(window)
    {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
    }
    ~AnswerWatch()
    {
        m_stop = true;
        m_thread->wait(); // one ask at most: AskMs
    }
    // The instance's answer; -1 while it has given none.
    qint64 answer() const { return m_answer; }

private:
    static constexpr int AskMs = 1000;

    void run()
    {
        while (!m_stop) {
            const QDeadlineTimer next(AskMs);
            if (const std::optional<qint64> answer = askToComeForward(m_window, AskMs)) {
                m_answer = *answer;
                return;
            }
            // A window that refuses at once is not asked faster.
            while (!m_stop && !next.hasExpired())
                QThread::msleep(20);
        }
    }

    const PlatformWindowHandle m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_answer{-1};
    std::unique_ptr<QThread> m_thread;
};

// What settling with a running instance comes to.
enum class Course {
    EndThisStart,   // handed over to the instance or to the start that asks,
                    // or the user leaves the instance running
    GoOn,           // the instance ended: this start is the instance now
    EndTheInstance, // it does not answer and is not the user's, or the
                    // user said to end it
    LookAgain,      // it ended, or seemed to: another may hold the mutex
};

// Asks the user whether to end the running instance whose window does not
// answer and start again, asking the window (3029) all the while; the
// question goes as soon as the instance answers or ends. Where no question
// can be shown (no display) the instance is left and the program log says
// why.
Course askToEndHungInstance(const VekMutexUtils &instance, PlatformWindowHandle window)
{
    if (!canAskTheUser()) {
        logBeforeTheProgramLog(QStringLiteral(
            "the running instance's window is on the screen but does not answer, and no question can be shown"
            " here (platform %1): it is left running and this start ends")
                                   .arg(QGuiApplication::platformName()));
        return Course::EndThisStart;
    }
    bool endIt = false;     // the user's "是"
    bool ended = false;     // the instance ended while asked
    qint64 answer = -1;     // the instance's answer while asked; -1: none
    {
        TvMessageBox box(QMessageBox::Question, QStringLiteral("TorvanZelk"), HungInstanceQuestion,
                         skinTitleBackgroundPath(), skinImagePath(ZelkSkinImages::Close), 2, QStringLiteral("是"),
                         QStringLiteral("否"), TvMessageBox::OkCancel);
        // Another start that comes meanwhile brings this question forward.
        PlatformMessageReceiver questionWindow;
        questionWindow.setHandler([&box](const PlatformWindowMessage &message) -> qint64 {
            if (message.message != ShowMainWindowMessage)
                return 0;
            box.raise();
            box.activateWindow();
            return 1;
        });
        questionWindow.setProp(QuestionWindowProp, questionWindow.handle());
        const AnswerWatch watch(window);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &box, [&] {
            // What it asks about has resolved itself.
            if (watch.answer() >= 0) {
                box.done(TvMessageBox::Closed);
            } else if (!instanceRuns(instance)) {
                ended = true;
                box.done(TvMessageBox::Closed);
            }
        });
        look.start(instancePollMs());
        endIt = box.exec() == TvMessageBox::Ok;
        answer = watch.answer();
        questionWindow.removeProp(QuestionWindowProp);
    }
    if (endIt && answer < 0) {
        // Once more before it is ended: it may have come back meanwhile.
        if (const std::optional<qint64> last = askToComeForward(window, ShowRunningWindowTimeoutMs))
            answer = *last;
        else
            ended = !instanceRuns(instance);
    }
    if (answer >= 0) {
        qInfo() << "the running instance answered again while the user was asked; this start ends";
        handedOver(answer); // whatever it says, the question has gone
        return Course::EndThisStart;
    }
    if (ended) {
        qInfo() << "the running instance ended while the user was asked; this one starts";
        return Course::LookAgain;
    }
    qInfo() << "asked whether to end the running instance that does not answer:" << (endIt ? "end it" : "leave it");
    return endIt ? Course::EndTheInstance : Course::EndThisStart;
}

// The locks a start holds while it settles with a running instance: its mark
// as a start ("-start"), so that no other start takes it for the instance,
// and, once it is the one start that settles with an instance that does not
// answer, the settle lock ("-settle"). Both go when the start has settled,
// the mark first, so that a start that settles next sees this one as the
// instance it became.
class SettleLocks
{
public:
    SettleLocks()
        : m_mark(std::make_unique<VekMutexUtils>())
    {
        m_mark->createMutex(startMutexName());
    }
    ~SettleLocks()
    {
        m_mark.reset();
        m_settle.reset();
    }
    // Whether this start is the one that settles: takes the settle lock,
    // unless another start holds it, and keeps it.
    bool settles()
    {
        if (!m_settle) {
            auto settle = std::make_unique<VekMutexUtils>();
            if (settle->createMutex(settleMutexName()) && !settle->alreadyExisted())
                m_settle = std::move(settle);
        }
        return m_settle != nullptr;
    }
    bool holdsSettleLock() const { return m_settle != nullptr; }

private:
    std::unique_ptr<VekMutexUtils> m_mark;
    std::unique_ptr<VekMutexUtils> m_settle;
};

Course settleWithRunningInstance(const VekMutexUtils &instance, SettleLocks *locks)
{
    for (;;) {
        // One start at a time settles with an instance that does not answer;
        // the others hand over to it.
        if (!locks->holdsSettleLock() && VekMutexUtils::isMutexExist(settleMutexName()) && handOverToAskingStart(0))
            return Course::EndThisStart;
        // Waits for the window also while a running instance sets up again.
        const HandOver handOver = handOverToRunningInstance(instance);
        if (handOver == HandOver::Shown)
            return Course::EndThisStart;
        if (!locks->settles()) {
            if (handOverToAskingStart(instanceWaitMs()))
                return Course::EndThisStart;
            // It went on, or left the instance to the user: look again.
            QThread::msleep(ulong(instancePollMs()));
            continue;
        }
        // Decided by the one that settles, on what holds now.
        if (handOver == HandOver::NoAnswer)
            return Course::EndTheInstance;
        if (handOver == HandOver::Hung) {
            // Its window is on the screen: only the user ends it.
            const PlatformWindowHandle window = findWindowByProp(VekMainWindow::MainFrameProp);
            const Course asked = window ? askToEndHungInstance(instance, window) : Course::LookAgain;
            if (asked != Course::LookAgain)
                return asked;
        }
        if (!instanceRuns(instance))
            return Course::GoOn;
    }
}

} // namespace

bool endOtherInstances(const VekMutexUtils &instance, int waitMs)
{
    // Exactly the processes that hold the mutex as instances, whatever their
    // name; starts that hold it while they hand over are left alone.
    const QList<qint64> holders = instanceHolders(instance);
    if (holders.isEmpty()) {
        if (!instanceRuns(instance))
            return true;
        qWarning() << "the instance that does not answer cannot be found: its holders left no id beside the lock;"
                      " ending nothing";
        return false;
    }
    QList<PlatformProcess::ProcessInfo> targets;
    for (const PlatformProcess::ProcessInfo &process : PlatformProcess::currentUserProcesses()) {
        if (holders.contains(process.pid))
            targets << process;
    }
    if (!targets.isEmpty()) {
        qWarning() << "ending the instance that does not answer:" << holders;
        PlatformProcess::terminate(targets, qMin(waitMs, 1000));
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const QList<qint64> left = instance.otherHolders();
        if (std::none_of(holders.cbegin(), holders.cend(), [&left](qint64 pid) { return left.contains(pid); }))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

bool takeSingleInstance(VekMutexUtils *instance, int *exitCode)
{
    *exitCode = 0;
    if (!instance->createMutex(instanceMutexName()))
        qWarning() << "cannot take the single-instance mutex; starting without it";
    if (!instance->alreadyExisted())
        return true;
    SettleLocks locks; // until this start has settled
    const Course course = settleWithRunningInstance(*instance, &locks);
    if (course != Course::EndTheInstance)
        return course == Course::GoOn;
    if (endOtherInstances(*instance, mutexWaitMs()))
        return true;
    qWarning() << "the instance that does not answer could not be ended";
    showInformationBox(nullptr, QStringLiteral("TorvanZelk"),
                       QStringLiteral("TorvanZelk已在运行，但没有响应，也无法结束。请结束它后再启动。"),
                       TvMessageBox::OkOnly);
    *exitCode = 1;
    return false;
}

void connectTopToolBar(ZelkMainTopToolBar *toolBar, VekMainWindow *window)
{
    QObject::connect(toolBar, &ZelkMainTopToolBar::sigChangeChannl, window, &VekMainWindow::slotChangeChannl);
    QObject::connect(toolBar, &ZelkMainTopToolBar::sigNormalClose, window, &VekMainWindow::slotclose);
    QObject::connect(window, &VekMainWindow::sigCurrentChannel, toolBar, &ZelkMainTopToolBar::slotCurrentChannel);
    QObject::connect(window, &VekMainWindow::sigChangeChannelTipNum, toolBar,
                     &ZelkMainTopToolBar::slotChangeChannelTipNum);
}

void setUpProcess()
{
    readOsVersion();
    allowMessagesThroughUipi(3024, 3524);
    qInstallMessageHandler(qtMessageHandler);
    CleanLog();
    // Why locks and sockets may not work, when they may not.
    const std::string runtimeNote = PlatformRuntimeDir::note();
    if (!runtimeNote.empty())
        qInfo().noquote() << QString::fromStdString(runtimeNote);
    ZelkNetworkProxy::SetApplicationProxy();
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("UserName"), QString());
    PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("LoginUserName"), QString());
    PlatformRegistry::setDWord(ZelkRegPaths::Root, QStringLiteral("UserId"), 0);
}

int runSignInLoop(ZelkApplication *app, const QStringList &arguments)
{
    const bool setMultiOption = hasCommandLineSwitch(QStringLiteral("SetMultiOption"), arguments);
    int lastExitCode = 0;
    for (;;) {
        app->setMainWindow(nullptr);
        app->setProperty("VekMainWindowIsShowComplete", false);

        VekLoginLibrary::loadLoginIntf();
        VekLoginIntf *login = VekLoginLibrary::loginIntf();
        if (!login) {
            qWarning() << "no login library: ending without a window";
            return 0;
        }
        if (login->loginState() == VekLoginIntf::NotSignedIn) {
            if (lastExitCode == ZelkExitCodes::SwitchCompanyExitCode)
                login->loginForCompanySwitch();
            else
                login->login();
            VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("用户头像/点击头像（未登录）"));
        }
        const int state = login->loginState();
        if (state != VekLoginIntf::Online && state != VekLoginIntf::Offline) {
            qDebug() << "not signed in (state" << state << "): ending without a window";
            return 0;
        }

        if (app->quitForUpdate())
            return 0;
        // The file-transfer library and what else the user does not see at
        // once start after the first page has shown.
        ZelkFirstPage::instance()->arm(ZelkFirstPage::boundMs());
        auto *window = new VekMainWindow;
        app->setMainWindow(window);
        app->setProperty("VekMainWindowWId", QVariant::fromValue(qulonglong(window->winId())));
        auto *toolBar = new ZelkMainTopToolBar(window);
        toolBar->show();
        app->setProperty("ZelkMainTopToolbarWId", QVariant::fromValue(qulonglong(toolBar->winId())));
        toolBar->setVisible(ZelkMainTopToolBar::isShownBySetting());
        connectTopToolBar(toolBar, window);
        window->setWindowTitle(QStringLiteral("TorvanZelk"));
        window->setProperty("windowMarker", MainWindowMarker);

        window->initChannelsAndServices();
        window->show();
        window->showFirstChannel();
        ZelkFirstPage::instance()->watch(window->currentPage());
        window->logStartupRecords();
        app->setQuitOnLastWindowClosed(false);
        if (setMultiOption) {
            PlatformWindowMessage message;
            message.message = ShowOptionsMessage;
            message.wParam = 3;
            PlatformMessageSender::postMessage(window->messageWindow()->handle(), message);
        }
        app->setProperty("VekMainWindowIsShowComplete", true);
        lastExitCode = app->quitForUpdate() ? 0 : app->exec();

        switch (lastExitCode) {
        case ZelkExitCodes::SwitchAccountExitCode:
            ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("切换登录"), QStringLiteral("主程序"), QString());
            break;
        case ZelkExitCodes::SwitchCompanyExitCode:
            ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("切换公司"), QStringLiteral("主程序"), QString());
            break;
        case 0:
            ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("软件退出"), QStringLiteral("主程序"), QString());
            break;
        default:
            break;
        }

        app->setMainWindow(nullptr);
        toolBar->close();
        delete window; // and the bar with it

        if (lastExitCode != ZelkExitCodes::SwitchAccountExitCode && lastExitCode != ZelkExitCodes::SwitchCompanyExitCode) {
            VekUserDataLogUtils::instance()->terminateUploadTraceLog();
            return lastExitCode;
        }
    }
}

int start(ZelkApplication *app, const QStringList &arguments)
{
    installTranslators(app);
    app->setQuitOnLastWindowClosed(true);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);

    auto has = [&arguments](const char *word) { return hasCommandLineSwitch(QLatin1String(word), arguments); };
    if (has("Install")) {
        installRecycleBinVerb();
        return 0;
    }
    if (has("Uninstall")) {
        removeRecycleBinVerb();
        return 0;
    }
    if (has("Force")) {
        killProcessesByName(QStringLiteral("Zelk.exe"));
        if (!waitForInstanceMutexGone(mutexWaitMs()))
            return 1;
    }
    if (has("TvSoftMgrParam:") && forwardSoftMgrParam(arguments))
        return 0;
    if (has("ShowTvFileGuardDeletedPage") && showFileGuardDeletedPage())
        return 0;
    if (arguments.value(1).contains(QLatin1String("/SendCrashLog::"))) {
        killProcessesByName(QStringLiteral("Tv.exe"));
        if (!waitForInstanceMutexGone(mutexWaitMs()))
            return 1;
    }
    VekMutexUtils instance;
    int exitCode = 0;
    if (!takeSingleInstance(&instance, &exitCode))
        return exitCode;
    setUpProcess();
    qRegisterMetaType<ZelkNewVersionInfo>("ZelkNewVersionInfo");
    ZelkCheckVersionThread versionCheck;
    QObject::connect(&versionCheck, &ZelkCheckVersionThread::sigNeedUpdate, app, &ZelkApplication::slotNeedUpdate);
    versionCheck.start();
    return runSignInLoop(app, arguments);
}

int run(int argc, char **argv)
{
    enterApplicationFolder();
    ZelkApplication app(argc, argv);
    return start(&app, app.arguments());
}

} // namespace ZelkStartup
