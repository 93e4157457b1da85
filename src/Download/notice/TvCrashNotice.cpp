// The box that tells a desktop user a program has crashed when the crash
// reporter could not take over: TvCrashNotice <caption> <text>. A crashing
// process cannot run a user interface of its own, so its crash handler
// starts this program (as it would start the reporter) and ends.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    const QString caption = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromLocal8Bit(argv[2]);
    // No owner: the program it speaks of is gone.
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    // The programs speak Chinese whatever the system's language.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
    return 0;
}
