// Takes a stream of full 1 MiB data frames, delivered in 64 KiB reads,
// apart with ZelkFrameReader and with the usual Qt way (QByteArray appends,
// then cutting each complete frame off the front), and prints the rates and
// ratios. ZelkFrameReader runs twice: collecting whole frames (the server
// link) and handing data payloads out piece by piece as they arrive, the
// mode the receiving side of a direct transfer uses.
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

// The receiving side's mode: data payloads come out as pieces of the reads.
double zelkPieces(const QByteArray &stream, int read, qint64 *bytes)
{
    QElapsedTimer t;
    t.start();
    ZelkFrameReader reader;
    reader.setPayloadFilter([](const char *, int) { return true; });
    ZelkByteArray frame;
    ZelkFrameReader::Piece piece;
    for (int pos = 0; pos < stream.size(); pos += read) {
        reader.append(stream.constData() + pos, qMin(read, stream.size() - pos));
        for (;;) {
            const ZelkFrameReader::Status s = reader.next(&frame, &piece);
            if (s == ZelkFrameReader::PayloadPiece)
                *bytes += piece.length;
            else if (s == ZelkFrameReader::FrameReady)
                *bytes += frame.length();
            else
                break;
        }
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
    qint64 pieceBytes = 0;
    qint64 qtBytes = 0;
    double zelk = 0;
    double pieces = 0;
    double qt = 0;
    for (int round = 0; round < 3; ++round) {
        zelk += zelkReader(stream, read, &zelkBytes);
        pieces += zelkPieces(stream, read, &pieceBytes);
        qt += qtBuffer(stream, read, &qtBytes);
    }
    if (zelkBytes != qtBytes || pieceBytes != qtBytes) {
        std::fprintf(stderr, "frame bytes differ: %lld and %lld against %lld\n", zelkBytes, pieceBytes, qtBytes);
        return 1;
    }
    const double mib = zelkBytes / 1048576.0;
    std::printf("ZelkFrameReader, whole frames:    %8.1f MiB/s\n", mib / zelk);
    std::printf("ZelkFrameReader, payload pieces:  %8.1f MiB/s\n", mib / pieces);
    std::printf("QByteArray append+remove:         %8.1f MiB/s\n", mib / qt);
    std::printf("ratio whole frames (Zelk time / QByteArray time):   %.3f (target <= 1.00)\n", zelk / qt);
    std::printf("ratio payload pieces (Zelk time / QByteArray time): %.3f (target <= 1.00)\n", pieces / qt);
    return 0;
}
