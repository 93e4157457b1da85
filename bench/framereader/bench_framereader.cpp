// Assembles a stream of full 1 MiB data frames, delivered in 64 KiB reads,
// with ZelkFrameReader and with the usual Qt way (QByteArray appends, then
// cutting each complete frame off the front), and prints both rates and
// their ratio.
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <cstdio>

namespace {

QByteArray makeStream(int frames)
{
    const int body = 1048576 - 4;
    QByteArray frame(4 + body, 'f');
    qToBigEndian<quint32>(quint32(body), frame.data());
    qToBigEndian<quint16>(quint16(14), frame.data() + 4);
    QByteArray stream;
    stream.reserve(frame.size() * frames);
    for (int i = 0; i < frames; ++i)
        stream += frame;
    return stream;
}

double zelkReader(const QByteArray &stream, int read, qint64 *bytes)
{
    QElapsedTimer t;
    t.start();
    ZelkFrameReader reader;
    ZelkByteArray frame;
    for (int pos = 0; pos < stream.size(); pos += read) {
        reader.append(stream.constData() + pos, qMin(read, stream.size() - pos));
        while (reader.next(&frame) == ZelkFrameReader::FrameReady)
            *bytes += frame.length();
    }
    return t.nsecsElapsed() / 1e9;
}

double qtBuffer(const QByteArray &stream, int read, qint64 *bytes)
{
    QElapsedTimer t;
    t.start();
    QByteArray buffer;
    for (int pos = 0; pos < stream.size(); pos += read) {
        buffer.append(stream.constData() + pos, qMin(read, stream.size() - pos));
        while (buffer.size() >= 4) {
            const int total = 4 + int(qFromBigEndian<quint32>(buffer.constData()));
            if (buffer.size() < total)
                break;
            const QByteArray frame = buffer.left(total);
            buffer.remove(0, total);
            *bytes += frame.size();
        }
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main()
{
    const int frames = 256;
    const int read = 64 * 1024;
    const QByteArray stream = makeStream(frames);
    qint64 zelkBytes = 0;
    qint64 qtBytes = 0;
    double zelk = 0;
    double qt = 0;
    for (int round = 0; round < 3; ++round) {
        zelk += zelkReader(stream, read, &zelkBytes);
        qt += qtBuffer(stream, read, &qtBytes);
    }
    if (zelkBytes != qtBytes) {
        std::fprintf(stderr, "frame bytes differ: %lld against %lld\n", zelkBytes, qtBytes);
        return 1;
    }
    const double mib = zelkBytes / 1048576.0;
    std::printf("ZelkFrameReader:          %8.1f MiB/s\n", mib / zelk);
    std::printf("QByteArray append+remove: %8.1f MiB/s\n", mib / qt);
    std::printf("ratio (Zelk / QByteArray): %.2f\n", qt / zelk);
    return 0;
}
