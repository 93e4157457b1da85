// Helper program for cross-process tests.
//   mutex NAME SECONDS [PNAME]  hold the named mutex (as process PNAME when
//                          given), print "ready", sleep
//   exists NAME            print "yes" when a live process holds the mutex, else "no"
//   sleep SECONDS [NAME]   set the process name (comm) to NAME, print "ready", sleep
//   env VAR...             print VAR=value for each variable
//   exit CODE              exit with CODE
#include "Platform/core/PlatformNamedMutex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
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
        printf("ready\n");
        sleep(unsigned(atoi(argv[3])));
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
