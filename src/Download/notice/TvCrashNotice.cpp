// The box that tells a desktop user a program has crashed when the crash
// reporter could not take over: TvCrashNotice <caption> <text> [<fd>]. A
// crashing process cannot run a user interface of its own, so its crash
// handler starts this program (as it would start the reporter) and ends.
// With fd, one byte goes there once the box is on the screen: a program
// that ends without writing it (no display to reach) showed nothing, and
// the crashed process tells the user otherwise.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Writes the byte at the box's first exposure.
class ShownReport : public QObject
{
public:
    explicit ShownReport(int fd) : m_fd(fd) {}
    ~ShownReport() override { done(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_fd >= 0 && event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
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
    if (argc != 3 && argc != 4)
        return 2;
    ShownReport report(argc == 4 ? reportDescriptor(argv[3]) : -1);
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
