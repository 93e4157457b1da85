#pragma once

#include "FileTrans/ProtoClass/ZelkByteArray.h"

#include <QtGlobal>

// The server link's frame cipher: [L][plain] <-> [C][cipher]. Each returns
// the new length field (C, or L) and replaces the caller's buffer; 0 with
// the buffer unchanged when the frame cannot be converted.
quint64 encryptFrame(ZelkByteArrayPtr &frame);
quint64 decryptFrame(ZelkByteArrayPtr &frame);
