/*
 * Conversion works on a copy, so a failure costs the caller nothing; success swaps only the
 * caller's pointer, and other holders of the old buffer keep its bytes.
 */
#include "FileTrans/Connection/ZelkServerFrameCipher.h"

#include "FileTrans/ProtoClass/ZelkFrame.h"

namespace {

quint64 convert(ZelkByteArrayPtr &frame, bool (*how)(ZelkByteArray &))
{
    if (!frame)
        return 0;
    ZelkByteArrayPtr converted = ZelkByteArrayPtr::create(*frame);
    if (!how(*converted))
        return 0;
    frame = converted;
    return frame->readUInt32(0);
}

} // namespace

quint64 encryptFrame(ZelkByteArrayPtr &frame)
{
    return convert(frame, &ZelkFrame::encipher);
}

quint64 decryptFrame(ZelkByteArrayPtr &frame)
{
    return convert(frame, &ZelkFrame::decipher);
}
