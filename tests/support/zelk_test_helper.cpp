// Helper program for cross-process tests.
//   mutex NAME SECONDS [PNAME]  hold the named mutex (as process PNAME when
//                          given), print "ready", sleep
//   exists NAME            print "yes" when a live process holds the mutex, else "no"
//   mutexrounds NAME N MARKER  N times: create the mutex, and when it was
//                          not held before make MARKER (O_EXCL) for a
//                          moment, then release; print "first F clash C
//                          failed E" (clash: MARKER was there, so another
//                          process took the name as first holder too)
//   existsrounds NAME N    N times ask whether the mutex is held; print "held H"
//   holders NAME           print the ids of the mutex's holders, one a line
//   note                   print the runtime folder's note for the log
//   sleep SECONDS [NAME]   set the process name (comm) to NAME, print "ready", sleep
//   env VAR...             print VAR=value for each variable
//   exit CODE              exit with CODE
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
    const char *cmd = argv[1];
    if (!strcmp(cmd, "mutex") && argc >= 4) {
        if (argc >= 5)
            prctl(PR_SET_NAME, argv[4], 0, 0, 0);
        PlatformNamedMutex m;
        if (!m.create(argv[2])) {
            printf("failed\n");
            return 1;
        }
        if (m.alreadyExisted())
            printf("existed\n");
        printf("ready\n");
        sleep(unsigned(atoi(argv[3])));
        return 0;
    }
    if (!strcmp(cmd, "mutexrounds") && argc >= 5) {
        const long rounds = atol(argv[3]);
        long first = 0, clash = 0, failed = 0;
        for (long i = 0; i < rounds; ++i) {
            PlatformNamedMutex m;
            if (!m.create(argv[2])) {
                ++failed;
                continue;
            }
            if (m.alreadyExisted())
                continue;
            ++first;
            const int marker = ::open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (marker < 0) {
                if (errno == EEXIST)
                    ++clash;
                continue;
            }
            // Held as first holder for a moment, so that a second one overlaps.
            const struct timespec moment = {0, 20000};
            nanosleep(&moment, nullptr);
            ::close(marker);
            ::unlink(argv[4]);
        }
        printf("first %ld clash %ld failed %ld\n", first, clash, failed);
        return 0;
    }
    if (!strcmp(cmd, "existsrounds") && argc >= 4) {
        const long rounds = atol(argv[3]);
        long held = 0;
        for (long i = 0; i < rounds; ++i)
            held += PlatformNamedMutex::exists(argv[2]) ? 1 : 0;
        printf("held %ld\n", held);
        return 0;
    }
    if (!strcmp(cmd, "holders") && argc >= 3) {
        for (long pid : PlatformNamedMutex::holderPids(argv[2]))
            printf("%ld\n", pid);
        return 0;
    }
    if (!strcmp(cmd, "note")) {
        printf("%s\n", PlatformRuntimeDir::note().c_str());
        return 0;
    }
    if (!strcmp(cmd, "exists") && argc >= 3) {
        printf("%s\n", PlatformNamedMutex::exists(argv[2]) ? "yes" : "no");
        return 0;
    }
    if (!strcmp(cmd, "sleep") && argc >= 3) {
        if (argc >= 4)
            prctl(PR_SET_NAME, argv[3], 0, 0, 0);
        printf("ready\n");
        sleep(unsigned(atoi(argv[2])));
        return 0;
    }
    if (!strcmp(cmd, "env")) {
        for (int i = 2; i < argc; ++i) {
            const char *v = getenv(argv[i]);
            printf("%s=%s\n", argv[i], v ? v : "");
        }
        return 0;
    }
    if (!strcmp(cmd, "exit") && argc >= 3)
        return atoi(argv[2]);
    return 2;
}
