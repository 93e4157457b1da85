/* Stand-in for an elevation helper such as pkexec:
 *   ZelkElevator <program> [arguments...]
 * $ZELK_ELEVATOR_MODE "deny": exits 126 without running the program (the
 * user dismissed the prompt). Otherwise ("accept", the default) it appends
 * its arguments as one line to $ZELK_ELEVATOR_LOG and becomes the program,
 * so the caller sees the program's own exit and can end it. A program that
 * cannot be run gives 127. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    const char *mode = getenv("ZELK_ELEVATOR_MODE");
    if (argc < 2)
        return 127;
    if (mode && strcmp(mode, "deny") == 0)
        return 126;
    const char *logPath = getenv("ZELK_ELEVATOR_LOG");
    if (logPath && *logPath) {
        FILE *log = fopen(logPath, "a");
        if (log) {
            for (int i = 1; i < argc; ++i)
                fprintf(log, "%s%s", i > 1 ? " " : "", argv[i]);
            fputc('\n', log);
            fclose(log);
        }
    }
    execv(argv[1], argv + 1);
    return 127;
}
