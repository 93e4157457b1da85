#pragma once

#include <QtGlobal>

class QIODevice;
class TvMemoryStream;
class TvBlockMemoryStream;

// Deflates everything from the device's current position (zlib format, the
// default level) into a new stream at position 0. Null for a null device.
// The caller owns the result.
TvMemoryStream *zlibCompressDevice(QIODevice *device);

// Inflates a zlib stream from the device's current position into a new block
// stream at position 0. An error or a missing trailer ends the output with
// what was produced so far. With maxOutput >= 0 at most maxOutput + 1 bytes
// are produced, so a caller that expects maxOutput bytes sees an overlong
// result without unpacking all of it. Null for a null device.
TvBlockMemoryStream *zlibDecompressDevice(QIODevice *device, qint64 maxOutput = -1);
