/*
 * Appends its arguments, joined by blanks, as one line to ZELK_UPDATE_RECORD; exits with 2 without
 * the variable, 3 when the file cannot be opened.
 */
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const char *path = std::getenv("ZELK_UPDATE_RECORD");
    if (!path)
        return 2;
    FILE *f = std::fopen(path, "a");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, i > 1 ? " %s" : "%s", argv[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
    return 0;
}
