/*
 * Packs and unpacks zlib data by pulling chunks from a device, running them through zlib and
 * appending what comes out to a new memory stream. Both directions refill the input buffer only
 * once zlib has consumed it, because next_in points into that buffer. If zlib cannot be
 * initialised, the result is an empty stream, not null.
 */
#include "Base/TvZlibDevice.h"

#include "Base/TvBlockMemoryStream.h"
#include "Base/TvMemoryStream.h"

#include <QByteArray>

#include <zlib.h>

namespace {
const int OutputStep = 61440;
const int InputStep = 65536;
} // namespace

TvMemoryStream *zlibCompressDevice(QIODevice *device)
{
    if (!device)
        return nullptr;
    auto *result = new TvMemoryStream(QIODevice::ReadWrite);
    z_stream zs = {};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        return result;
    QByteArray input(OutputStep, Qt::Uninitialized);
    QByteArray output(OutputStep, Qt::Uninitialized);
    bool finish = false;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.avail_in == 0 && !finish) {
            const qint64 n = device->read(input.data(), OutputStep);
            zs.next_in = reinterpret_cast<Bytef *>(input.data());
            // A read error (-1) counts as zero bytes and sets finish, so the stream is closed as
            // at a normal end.
            zs.avail_in = uInt(qMax<qint64>(n, 0));
            finish = n <= 0 || device->atEnd();
        }
        zs.next_out = reinterpret_cast<Bytef *>(output.data());
        zs.avail_out = OutputStep;
        // Z_FINISH returns Z_OK while output is still pending and Z_STREAM_END once the trailer is
        // written, which ends the loop.
        rc = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
        const int produced = OutputStep - int(zs.avail_out);
        if (produced > 0)
            result->write(output.constData(), produced);
        if (rc == Z_BUF_ERROR && !finish)
            rc = Z_OK; // wanted more input
    }
    deflateEnd(&zs);
    result->seek(0);
    return result;
}

TvBlockMemoryStream *zlibDecompressDevice(QIODevice *device, qint64 maxOutput)
{
    if (!device)
        return nullptr;
    auto *result = new TvBlockMemoryStream(QIODevice::ReadWrite);
    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return result;
    QByteArray input(InputStep, Qt::Uninitialized);
    QByteArray output(OutputStep, Qt::Uninitialized);
    qint64 written = 0;
    bool inputDone = false;
    for (;;) {
        if (zs.avail_in == 0 && !inputDone) {
            const qint64 n = device->read(input.data(), InputStep);
            if (n <= 0) {
                inputDone = true;
            } else {
                zs.next_in = reinterpret_cast<Bytef *>(input.data());
                zs.avail_in = uInt(n);
            }
        }
        zs.next_out = reinterpret_cast<Bytef *>(output.data());
        zs.avail_out = OutputStep;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        qint64 produced = OutputStep - qint64(zs.avail_out);
        // With maxOutput 100 and 90 bytes written, a chunk of 50 is cut to 11; the total of 101
        // then stops the loop below.
        if (maxOutput >= 0 && written + produced > maxOutput + 1)
            produced = maxOutput + 1 - written;
        if (produced > 0) {
            result->write(output.constData(), produced);
            written += produced;
        }
        // Z_BUF_ERROR is not fatal: inflate lacked input or output space, and the next round can
        // supply it.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (maxOutput >= 0 && written > maxOutput)
            break;
        // No progress possible: input exhausted (a missing trailer included).
        if (rc == Z_BUF_ERROR && inputDone)
            break;
        if (inputDone && zs.avail_in == 0 && produced == 0 && zs.avail_out != 0)
            break;
    }
    inflateEnd(&zs);
    result->seek(0);
    return result;
}
