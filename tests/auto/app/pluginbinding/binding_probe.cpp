// Runs one case of the plug-in bindings and prints what it saw, one word a
// line. Cases:
//   filetrans        instance before load, load, instance again, release
//   filetrans-late   load misses, waits for "go" on stdin, loads again
//   login            bind, release, bind again
//   login-late       loginIntf misses, waits for "go", binds
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

void waitForGo()
{
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLatin1(argv[1]) : QString();

    if (which == QLatin1String("filetrans")) {
        say(ZelkFileTransLibrary::instance() ? "bound" : "null");
        ZelkFileTransLibrary::load();
        ZelkFileTransferIntf *first = ZelkFileTransLibrary::instance();
        say(first ? "bound" : "null");
        ZelkFileTransLibrary::load();
        say(ZelkFileTransLibrary::instance() == first ? "same" : "other");
        ZelkFileTransLibrary::release();
        say(ZelkFileTransLibrary::instance() ? "bound" : "null");
        return 0;
    }
    if (which == QLatin1String("filetrans-late")) {
        ZelkFileTransLibrary::load();
        say(ZelkFileTransLibrary::instance() ? "bound" : "null");
        waitForGo();
        ZelkFileTransLibrary::load();
        say(ZelkFileTransLibrary::instance() ? "bound" : "null");
        return 0;
    }
    if (which == QLatin1String("login")) {
        QPointer<VekLoginIntf> first = VekLoginLibrary::loginIntf();
        say(first ? "bound" : "null");
        VekLoginLibrary::release();
        // With the export the object is gone; without it, it stays bound.
        say(first ? "alive" : "freed");
        VekLoginIntf *again = VekLoginLibrary::loginIntf();
        say(again ? (again == first.data() ? "same" : "other") : "null");
        return 0;
    }
    if (which == QLatin1String("login-late")) {
        say(VekLoginLibrary::loginIntf() ? "bound" : "null");
        waitForGo();
        say(VekLoginLibrary::loginIntf() ? "bound" : "null");
        return 0;
    }
    return 2;
}
