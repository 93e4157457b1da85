// Installs the crash handler, prints "ready" and faults as told:
//   segv             null write on the main thread
//   replaced         loads a library ($ZELK_FOREIGN_HANDLER) that takes
//                    SIGSEGV over with its own handler, waits until the
//                    handler is back, then a null write
//   zone             changes TZ to UTC+5, waits until the handler's zone
//                    offset follows, then a null write
//   abort            std::terminate (an uncaught exception)
//   double-free      a double free that the allocator finds under its lock,
//                    while a second thread allocates
//   loader-held      a null write while another thread sits in a library's
//                    constructor, holding the loader's lock
//   double-free-loading  the double free while another thread keeps loading
//                    and unloading a library
//                    (these two ignore SIGPIPE first, as network code does)
//   fpe              a raised SIGFPE
//   hold LOCKFILE    holds a lock on LOCKFILE and a listening loopback
//                    socket, neither close-on-exec, prints "port N" (the
//                    socket's), then a null write
//   worker           null write inside a worker thread's work; the usage
//                    records go to standard output ("record TEXT"), then
//                    "went on" and exit 0
//   pure-worker      the same with a pure virtual call for the null write
//   pure-call        a pure virtual call on the main thread
//   pure-call-in-destructor  the same inside a destructor (noexcept)
//   handler-fault    the handler itself faults (bad context), as a second fault
//   load-commonfunc  installs nothing itself, loads $ZELK_COMMONFUNC_LIB,
//                    then a null write
//   load-plugin      the same with $ZELK_FILETRANS_LIB
//   two-faults, second-fault-during-first, second-fault-later, overflow-thread  see ZelkThreadFaults.h
//   alt-stacks       a QGuiApplication (its platform's threads), a QThread
//                    and a std::thread running; prints "threads N without
//                    M skipped K" (M threads lack an alternate signal
//                    stack, K could not be asked) and one line
//                    "thread NAME" for each thread, then exits 0
// Built linked with ZelkCommonFunc too (crash_helper_linked), which
// installs its handler as it loads, before main:
//   worker-late          a worker thread's guarded work faults after 1.5 s,
//                        when a second fault dispatch would have taken the
//                        signal back; then as worker
//   program-over-library the program sets a handler of its own over the
//                        library's, a library's later one is refused; after
//                        1.5 s a null write reaches the program's handler,
//                        which exits with 42
#include "Common/log/ZelkCrashHandler.h"
#include "Common/system/VekThread.h"
#include "Platform/core/PlatformFaultGuard.h"
#include "ZelkAllocatorCrash.h"
#include "ZelkHostHolds.h"
#include "ZelkLoaderBusy.h"
#include "ZelkPlainWait.h"
#include "ZelkPureVirtualCall.h"
#include "ZelkThreadFaults.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>

#ifdef CRASH_HELPER_LINKED
// Used, so the library stays among the program's needs as in the programs.
extern "C" const PlatformFaultGuard::FaultDispatch *zelkProcessFaultDispatch();
#endif

namespace {

volatile int *volatile g_null = nullptr;

class FaultyWorker : public VekThread
{
public:
    explicit FaultyWorker(int delayMs = 0) : m_delayMs(delayMs) {}

protected:
    void doRun() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        *g_null = 1;
    }

private:
    int m_delayMs;
};

class PureCallingWorker : public VekThread
{
protected:
    void doRun() override { zelkPureVirtualCall(); }
};

// Usage records are debug messages; they go to standard output, where the
// test reads them.
void printRecord(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::printf("record %s\n", text.toUtf8().constData());
}

// Runs the worker to its end with the records on standard output, then
// says that the program goes on.
int runWorker(VekThread &worker)
{
    qInstallMessageHandler(printRecord);
    worker.start();
    worker.wait();
    std::printf("went on\n");
    return 0;
}

void programHandler(int, siginfo_t *, void *)
{
    _exit(42);
}

void lateLibraryHandler(int, siginfo_t *, void *)
{
    _exit(43);
}

void *loadOrDie(const char *variable)
{
    const char *path = std::getenv(variable);
    void *library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library) {
        std::printf("cannot load %s: %s\n", variable, dlerror());
        std::exit(4);
    }
    return library;
}

// Every thread of the process, as the system names them.
void printThreadNames()
{
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly))
            std::printf("thread %s\n", comm.readAll().trimmed().constData());
    }
}

int reportAlternateStacks()
{
    std::promise<void> release;
    std::shared_future<void> done = release.get_future().share();
    std::promise<void> qthreadRuns;
    std::promise<void> plainRuns;
    std::unique_ptr<QThread> qthread(QThread::create([&] {
        qthreadRuns.set_value();
        done.wait();
    }));
    qthread->start();
    std::thread plain([&] {
        plainRuns.set_value();
        done.wait();
    });
    qthreadRuns.get_future().wait();
    plainRuns.get_future().wait();
    int threads = 0;
    int skipped = 0;
    const int without = zelkThreadsWithoutAlternateStack(&threads, &skipped);
    std::printf("threads %d without %d skipped %d\n", threads, without, skipped);
    printThreadNames();
    release.set_value();
    plain.join();
    qthread->wait();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *mode = argc >= 2 ? argv[1] : "";
    const bool byLibrary = !std::strncmp(mode, "load-", 5) || !std::strcmp(mode, "program-over-library");
    if (!byLibrary)
        ZelkCrashHandler::install();
    const bool gui = !std::strcmp(mode, "alt-stacks");
    const std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
#ifdef CRASH_HELPER_LINKED
    if (!zelkProcessFaultDispatch())
        return 6;
#endif
    std::printf("ready\n");
    zelkPlayThreadScene(mode);
    if (gui)
        return reportAlternateStacks();
    if (!std::strcmp(mode, "segv")) {
        *g_null = 1;
    } else if (!std::strcmp(mode, "replaced")) {
        loadOrDie("ZELK_FOREIGN_HANDLER");
        struct sigaction foreign = {};
        sigaction(SIGSEGV, nullptr, &foreign);
        zelkWaitFor([&] {
            struct sigaction now = {};
            sigaction(SIGSEGV, nullptr, &now);
            return now.sa_sigaction != foreign.sa_sigaction;
        });
        *g_null = 1;
    } else if (!std::strcmp(mode, "zone")) {
        setenv("TZ", "<+05>-5", 1);
        zelkWaitFor([] { return PlatformFaultGuard::localUtcOffset() == 5 * 3600; });
        *g_null = 1;
    } else if (!std::strcmp(mode, "abort")) {
        throw std::runtime_error("unhandled");
    } else if (!std::strcmp(mode, "double-free")) {
        zelkAllocatorCrashWithBusyThread();
    } else if (!std::strcmp(mode, "loader-held")) {
        zelkIgnoreSigpipe();
        zelkHoldLoaderInConstructor();
        *g_null = 1;
    } else if (!std::strcmp(mode, "double-free-loading")) {
        zelkIgnoreSigpipe();
        zelkKeepLoading();
        zelkAllocatorCrashWithBusyThread();
    } else if (!std::strcmp(mode, "hold")) {
        const unsigned short held = argc >= 3 ? zelkHoldLockAndPort(argv[2]) : 0;
        if (!held)
            return 4;
        std::printf("port %u\n", unsigned(held));
        *g_null = 1;
    } else if (!std::strcmp(mode, "fpe")) {
        raise(SIGFPE);
    } else if (!std::strcmp(mode, "worker")) {
        FaultyWorker worker;
        return runWorker(worker);
    } else if (!std::strcmp(mode, "pure-call")) {
        zelkPureVirtualCall();
    } else if (!std::strcmp(mode, "pure-call-in-destructor")) {
        zelkPureVirtualCallInDestructor();
    } else if (!std::strcmp(mode, "pure-worker")) {
        PureCallingWorker worker;
        return runWorker(worker);
    } else if (!std::strcmp(mode, "handler-fault")) {
        siginfo_t info = {};
        crashExceptionFilter(SIGSEGV, &info, reinterpret_cast<void *>(8));
    } else if (!std::strcmp(mode, "worker-late")) {
        FaultyWorker worker(1500);
        return runWorker(worker);
    } else if (!std::strcmp(mode, "program-over-library")) {
        using PlatformFaultGuard::FaultHandlerOwner;
        if (!PlatformFaultGuard::setUnguardedFaultHandler(programHandler, FaultHandlerOwner::Program)
            || PlatformFaultGuard::setUnguardedFaultHandler(lateLibraryHandler, FaultHandlerOwner::Library))
            return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        *g_null = 1;
    } else if (!std::strcmp(mode, "load-commonfunc")) {
        loadOrDie("ZELK_COMMONFUNC_LIB");
        *g_null = 1;
    } else if (!std::strcmp(mode, "load-plugin")) {
        loadOrDie("ZELK_FILETRANS_LIB");
        *g_null = 1;
    }
    return 3;
}
