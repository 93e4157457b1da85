/*
 * Installs an opener that writes each shell request to the file named by an environment variable.
 * The variable is read on every request, so it can change after install().
 */
#include "ZelkShellCapture.h"

#include "Platform/PlatformShell.h"

#include <QFile>
#include <QMutex>
#include <QtGlobal>

namespace ZelkShellCapture {

namespace {

bool capture(PlatformShell::Verb verb, const QString &argument)
{
    const QString file = qEnvironmentVariable("ZELK_SHELL_CAPTURE");
    if (file.isEmpty())
        return false;
    const char *name = verb == PlatformShell::Verb::OpenUrl    ? "open-url"
                       : verb == PlatformShell::Verb::OpenFile ? "open-file"
                                                               : "select";
    static QMutex lock;
    // Keeps requests from several threads from appending at the same time.
    QMutexLocker locker(&lock);
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString line = argument;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out.write(QByteArray(name) + '\t' + line.toUtf8() + '\n');
    }
    // The request counts as handled even if the file could not be opened, so nothing reaches the
    // desktop.
    return true;
}

} // namespace

void install()
{
    PlatformShell::setOpener(capture);
}

} // namespace ZelkShellCapture
