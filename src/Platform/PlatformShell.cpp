#include "Platform/PlatformShell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QtGlobal>

namespace PlatformShell {

namespace {

// True when a capture file is configured; the call is then recorded only.
bool captured(const char *verb, const QString &argument)
{
    const QString file = qEnvironmentVariable("ZELK_SHELL_CAPTURE");
    if (file.isEmpty())
        return false;
    static QMutex lock;
    QMutexLocker locker(&lock);
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString line = argument;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out.write(QByteArray(verb) + '\t' + line.toUtf8() + '\n');
    }
    return true;
}

bool launch(const QUrl &url)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    // The arguments go to the program as they are; no shell parses them.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// Asks the desktop's file manager to show the items; false when none answers.
bool showItems(const QStringList &absolutePaths)
{
    QStringList uris;
    for (const QString &path : absolutePaths) {
        // dbus-send splits array items at commas.
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).replace(QLatin1Char(','), QStringLiteral("%2C"));
    }
    QProcess dbus;
    dbus.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                QStringLiteral("array:string:") + uris.join(QLatin1Char(',')), QStringLiteral("string:")});
    if (dbus.waitForStarted(1000) && dbus.waitForFinished(2000) && dbus.exitStatus() == QProcess::NormalExit
        && dbus.exitCode() == 0)
        return true;
    if (dbus.state() != QProcess::NotRunning) {
        dbus.kill();
        dbus.waitForFinished(1000);
    }
    return false;
}

} // namespace

bool openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (captured("open-url", url.toString(QUrl::FullyEncoded)))
        return true;
    return launch(url);
}

bool openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (captured("open-file", absolute))
        return true;
    return launch(QUrl::fromLocalFile(absolute));
}

bool selectInFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (captured("select", absolute))
        return true;
    return showItems({absolute}) || launch(QUrl::fromLocalFile(info.absolutePath()));
}

bool selectInFolder(const QString &folder, const QStringList &items)
{
    if (folder.isEmpty())
        return false;
    const QString absoluteFolder = QFileInfo(folder).absoluteFilePath();
    QStringList absolute;
    for (const QString &item : items) {
        if (!item.isEmpty())
            absolute << QFileInfo(item).absoluteFilePath();
    }
    if (absolute.isEmpty())
        return openFile(absoluteFolder);
    if (qEnvironmentVariableIsSet("ZELK_SHELL_CAPTURE")) {
        for (const QString &item : qAsConst(absolute))
            captured("select", item);
        return true;
    }
    return showItems(absolute) || launch(QUrl::fromLocalFile(absoluteFolder));
}

} // namespace PlatformShell
