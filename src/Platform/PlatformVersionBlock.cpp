#include "Platform/PlatformVersionBlock.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace PlatformVersionBlock {

namespace {

// Mirror of the embedded struct; natural alignment gives no padding.
struct RawBlock
{
    char marker[16];
    uint16_t product[4];
    uint16_t file[4];
    uint16_t language;
    uint16_t codePage;
    char fileVersion[32];
    uint32_t check;
};
static_assert(sizeof(RawBlock) == 72, "version block layout");
static_assert(offsetof(RawBlock, product) == 16, "version block layout");
static_assert(offsetof(RawBlock, file) == 24, "version block layout");
static_assert(offsetof(RawBlock, language) == 32, "version block layout");
static_assert(offsetof(RawBlock, fileVersion) == 36, "version block layout");
static_assert(offsetof(RawBlock, check) == 68, "version block layout");

constexpr qint64 ChunkSize = 1 << 16;

bool decode(const char *data, Info *out)
{
    RawBlock raw;
    std::memcpy(&raw, data, sizeof raw);
    if (raw.check != checksum(raw.product))
        return false;
    if (out) {
        for (int i = 0; i < 4; ++i) {
            out->product[i] = raw.product[i];
            out->file[i] = raw.file[i];
        }
        out->language = raw.language;
        out->codePage = raw.codePage;
        out->fileVersion = QString::fromLatin1(raw.fileVersion, int(strnlen(raw.fileVersion, sizeof raw.fileVersion)));
    }
    return true;
}

} // namespace

QByteArray marker()
{
    // Stored reversed; see the header.
    QByteArray m("KLB-NOISREV-KLEZ");
    std::reverse(m.begin(), m.end());
    return m;
}

quint32 checksum(const quint16 product[4])
{
    const uint32_t sum = uint32_t(product[0]) * 1000003u + uint32_t(product[1]) * 10007u
                         + uint32_t(product[2]) * 101u + uint32_t(product[3]);
    return sum ^ 0x5A454C4Bu;
}

QByteArray encode(const Info &info)
{
    RawBlock raw;
    std::memset(&raw, 0, sizeof raw);
    const QByteArray m = marker();
    std::memcpy(raw.marker, m.constData(), sizeof raw.marker);
    for (int i = 0; i < 4; ++i) {
        raw.product[i] = info.product[i];
        raw.file[i] = info.file[i];
    }
    raw.language = info.language;
    raw.codePage = info.codePage;
    const QByteArray text = info.fileVersion.toLatin1().left(int(sizeof raw.fileVersion) - 1);
    std::memcpy(raw.fileVersion, text.constData(), size_t(text.size()));
    raw.check = checksum(raw.product);
    return QByteArray(reinterpret_cast<const char *>(&raw), int(sizeof raw));
}

bool read(const QString &path, Info *out)
{
    // A pipe would block the open and a device such as /dev/zero never ends:
    // only regular files carry a block.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray m = marker();
    const int blockSize = int(sizeof(RawBlock));
    // Scan chunk by chunk; the last blockSize - 1 bytes of a window carry
    // over, so a block split between two reads is still found.
    QByteArray window;
    for (;;) {
        const QByteArray chunk = file.read(ChunkSize);
        if (chunk.isEmpty())
            return false;
        window += chunk;
        int from = 0;
        for (;;) {
            const int at = window.indexOf(m, from);
            if (at < 0 || at + blockSize > window.size())
                break;
            if (decode(window.constData() + at, out))
                return true;
            from = at + 1;
        }
        // Keep the tail that may hold the start of a block.
        const int keep = qMin(window.size(), blockSize - 1);
        int cut = window.size() - keep;
        const int partial = window.indexOf(m, from);
        if (partial >= 0 && partial < cut)
            cut = partial;
        window = window.mid(cut);
    }
}

} // namespace PlatformVersionBlock
