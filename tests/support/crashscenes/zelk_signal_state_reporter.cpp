// Stands where a crash reporter would: writes, into the file named by
// $ZELK_SIGNAL_REPORT, the lines SigBlk, SigIgn and SigCgt of its own
// /proc/self/status as it started, then its arguments one a line, and
// exits. Plain C++, so nothing of its own changes those masks first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    const char *report = std::getenv("ZELK_SIGNAL_REPORT");
    if (!report || !*report)
        return 2;
    std::string text;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, status)) {
            if (!std::strncmp(line, "SigBlk:", 7) || !std::strncmp(line, "SigIgn:", 7)
                || !std::strncmp(line, "SigCgt:", 7))
                text += line;
        }
        std::fclose(status);
    }
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    // Whole or not at all: the test reads it once it exists.
    const std::string part = std::string(report) + ".part";
    FILE *out = std::fopen(part.c_str(), "w");
    if (!out)
        return 1;
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !ok)
        return 1;
    return std::rename(part.c_str(), report) == 0 ? 0 : 1;
}
