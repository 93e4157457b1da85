// Feeds arbitrary bytes to the 7z header scan. Any result is a fine answer;
// a crash, a hang, a leak or a sanitizer report is a bug. The limit is kept
// small so the scan's own allocations stay within the fuzzer's budget.
#include "Base/Tv7zArchiveScan.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Tv7zArchiveScan scan(64 << 20);
    scan.scan(&buffer);
    return 0;
}
