// The box that tells a desktop user a program has crashed when the crash
// reporter could not take over: TvCrashNotice <caption> <text> [<fd>
// [<deadline>]]. A crashing process cannot run a user interface of its
// own, so its crash handler starts this program (as it would start the
// reporter) and ends. With fd, one byte goes there once the box is on the
// screen: a program that ends without writing it (no display to reach)
// showed nothing, and the crashed process tells the user otherwise. With
// deadline (CLOCK_MONOTONIC milliseconds, the end of the crashed process's
// wait), the program ends by itself when its box is not on the screen by
// then: the user has been told otherwise, and a display that took the
// connection and never answers must not keep it, nor show the box late.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the box came first or the deadline: whichever takes it decides.
enum Outcome { Waiting, Shown, GaveUp };
std::atomic<int> g_outcome{Waiting};

// The box is on the screen; false when the deadline has passed first.
bool claimShown()
{
    int waiting = Waiting;
    return g_outcome.compare_exchange_strong(waiting, Shown) || waiting == Shown;
}

// Ends the process at deadline unless the box is shown by then. A thread
// of its own, started before anything reaches the display: connecting
// and setting up block the main thread, and no event loop runs there.
void giveUpAt(long long deadlineMs)
{
    std::thread([deadlineMs] {
        const struct timespec at = {time_t(deadlineMs / 1000), long(deadlineMs % 1000) * 1000000};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        int waiting = Waiting;
        if (g_outcome.compare_exchange_strong(waiting, GaveUp))
            _exit(3);
    }).detach();
}

// The deadline named by text; -1 when text names none.
long long deadlineOf(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(text, &end, 10);
    return !*text || *end || errno || ms <= 0 ? -1 : ms;
}

// At the box's first exposure: the box is shown, unless the deadline came
// first, and the byte goes out.
class ShownReport : public QObject
{
public:
    explicit ShownReport(int fd) : m_fd(fd) {}
    ~ShownReport() override { done(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !static_cast<QWindow *>(watched)->isExposed())
            return false;
        // When the deadline came first, the process is ending.
        if (claimShown() && m_fd >= 0) {
            // The crashed process may have stopped waiting: no SIGPIPE
            // for a reader that is gone, and none left pending.
            sigset_t pipeSignal;
            sigset_t previous;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
            const char shown = 1;
            (void)!::write(m_fd, &shown, 1);
            const struct timespec now = {0, 0};
            (void)::sigtimedwait(&pipeSignal, nullptr, &now);
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            done();
        }
        return false;
    }

private:
    void done()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
};

// The descriptor named by text, made close-on-exec; -1 when text names none.
int reportDescriptor(const char *text)
{
    char *end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (!*text || *end || fd < 3 || fd > 65535 || ::fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return int(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3 || argc > 5)
        return 2;
    const long long deadline = argc == 5 ? deadlineOf(argv[4]) : -1;
    if (argc == 5 && deadline < 0)
        return 2;
    if (deadline > 0)
        giveUpAt(deadline);
    ShownReport report(argc >= 4 ? reportDescriptor(argv[3]) : -1);
    QApplication app(argc, argv);
    const QString caption = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromLocal8Bit(argv[2]);
    // No owner: the program it speaks of is gone.
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    // The programs speak Chinese whatever the system's language.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.windowHandle()->installEventFilter(&report);
    box.exec();
    return 0;
}
