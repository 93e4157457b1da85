/*
 * Appends a line to the file ZELK_BREM_MARKER names whenever the library is loaded, through a
 * constructor function.
 */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void bremStubLoaded(void)
{
    const char *path = getenv("ZELK_BREM_MARKER");
    if (!path)
        return;
    FILE *f = fopen(path, "a");
    if (f) {
        fputs("loaded\n", f);
        fclose(f);
    }
}
