#include "Platform/PlatformShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <dlfcn.h>

// Exported by ZelkCommonFunc: the opener of the process. A weak reference,
// so that a module linked without that library keeps its own; one that
// links it without using it finds it by name among the loaded libraries.
extern "C" std::atomic<PlatformShell::Opener> *zelkProcessShellOpener() __attribute__((weak));

namespace PlatformShell {

namespace {

std::atomic<Opener> *openerSlot()
{
    using Exported = std::atomic<Opener> *(*)();
    Exported exported = zelkProcessShellOpener;
    if (!exported)
        exported = reinterpret_cast<Exported>(dlsym(RTLD_DEFAULT, "zelkProcessShellOpener"));
    static std::atomic<Opener> own{nullptr};
    std::atomic<Opener> *process = exported ? exported() : nullptr;
    return process ? process : &own;
}

// True when an opener took the request.
bool taken(Verb verb, const QString &argument)
{
    const Opener opener = openerSlot()->load();
    return opener && opener(verb, argument);
}

bool launch(const QUrl &url)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    // The arguments go to the program as they are; no shell parses them.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// Asks the desktop's file manager to show the items without waiting for
// it; when none answers, fallback opens the folder instead (from the event
// loop).
void showItems(const QStringList &absolutePaths, const QUrl &fallback)
{
    QStringList uris;
    for (const QString &path : absolutePaths) {
        // dbus-send splits array items at commas.
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).replace(QLatin1Char(','), QStringLiteral("%2C"));
    }
    const QStringList arguments{QStringLiteral("--session"),
                                QStringLiteral("--print-reply"),
                                QStringLiteral("--dest=org.freedesktop.FileManager1"),
                                QStringLiteral("--type=method_call"),
                                QStringLiteral("/org/freedesktop/FileManager1"),
                                QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                                QStringLiteral("array:string:") + uris.join(QLatin1Char(',')),
                                QStringLiteral("string:")};
    // The process lives in the application's thread, whose event loop
    // reports its end.
    auto *dbus = new QProcess;
    if (QCoreApplication::instance())
        dbus->moveToThread(QCoreApplication::instance()->thread());
    auto *deadline = new QTimer(dbus);
    deadline->setSingleShot(true);
    deadline->setInterval(3000);
    QObject::connect(deadline, &QTimer::timeout, dbus, [dbus] { dbus->kill(); });
    QObject::connect(dbus, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), dbus,
                     [dbus, fallback](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             launch(fallback);
                         dbus->deleteLater();
                     });
    QObject::connect(dbus, &QProcess::errorOccurred, dbus, [dbus, fallback](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill also ends in finished
        launch(fallback);
        dbus->deleteLater();
    });
    QMetaObject::invokeMethod(dbus, [dbus, deadline, arguments] {
        deadline->start();
        dbus->start(QStringLiteral("dbus-send"), arguments);
    });
}

} // namespace

void setOpener(Opener opener)
{
    openerSlot()->store(opener);
}

bool openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (taken(Verb::OpenUrl, url.toString(QUrl::FullyEncoded)))
        return true;
    return launch(url);
}

bool openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (taken(Verb::OpenFile, absolute))
        return true;
    return launch(QUrl::fromLocalFile(absolute));
}

bool selectInFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (taken(Verb::Select, absolute))
        return true;
    showItems({absolute}, QUrl::fromLocalFile(info.absolutePath()));
    return true;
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
    QStringList shown;
    for (const QString &item : qAsConst(absolute)) {
        if (!taken(Verb::Select, item))
            shown << item;
    }
    if (!shown.isEmpty())
        showItems(shown, QUrl::fromLocalFile(absoluteFolder));
    return true;
}

} // namespace PlatformShell
