// Installs the crash handler, prints "ready" and faults as told:
//   segv           null write on the main thread
//   replaced       a later library resets SIGSEGV, the handler is kept, then a null write
//   abort          std::terminate (an uncaught exception)
//   fpe            a raised SIGFPE
//   worker         null write inside a worker thread's work, then exit 0
//   handler-fault  the handler itself faults (bad context), as a second fault
#include "Common/system/VekThread.h"
#include "Common/log/ZelkCrashHandler.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

volatile int *volatile g_null = nullptr;

class FaultyWorker : public VekThread
{
protected:
    void doRun() override { *g_null = 1; }
};

} // namespace

int main(int argc, char *argv[])
{
    ZelkCrashHandler::install();
    QCoreApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
    const char *mode = argv[1];
    std::printf("ready\n");
    if (!std::strcmp(mode, "segv")) {
        *g_null = 1;
    } else if (!std::strcmp(mode, "replaced")) {
        std::signal(SIGSEGV, SIG_DFL);
        keepUnhandledExceptionFilter();
        *g_null = 1;
    } else if (!std::strcmp(mode, "abort")) {
        throw std::runtime_error("unhandled");
    } else if (!std::strcmp(mode, "fpe")) {
        raise(SIGFPE);
    } else if (!std::strcmp(mode, "worker")) {
        FaultyWorker worker;
        worker.start();
        worker.wait();
        return 0;
    } else if (!std::strcmp(mode, "handler-fault")) {
        siginfo_t info = {};
        crashExceptionFilter(SIGSEGV, &info, reinterpret_cast<void *>(8));
    }
    return 3;
}
