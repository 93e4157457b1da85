/*
 * Logs its start to ZELK_FAKE_MAIN_LOG when set, then idles about 60 s (600 sleeps of 0.1 s).
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    const char *log = getenv("ZELK_FAKE_MAIN_LOG");
    if (log && *log) {
        FILE *f = fopen(log, "a");
        if (f) {
            fputs("started\n", f);
            fclose(f);
        }
    }
    for (int i = 0; i < 600; ++i)
        usleep(100000);
    return 0;
}
