#pragma once

#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkUDPLoginClientEvents.h"

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as local-network presence datagrams, as the presence
// socket does: each is decoded into the presence listener, which keeps the
// table of colleagues. The first input byte is the number of datagrams the
// rest is cut into ([u16 n][n bytes] each, the last one taking what is
// left). Shared by the libFuzzer target and the presence unit test.
namespace PresenceFuzz {

// Returns the number of datagrams whose layout held.
inline int run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int count = 1 + data[0] % 8;
    data += 1;
    size -= 1;

    ST_EmployeeInfoTansfer local;
    local.employeeId = QStringLiteral("u0");
    local.customerId = QStringLiteral("o1");
    ZelkUDPLoginClientEvents events;
    events.setLocalIdentity(local);
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    table->clearEmployees();
    int decoded = 0;
    while (count-- > 0 && size > 0) {
        size_t n = size;
        if (count > 0 && size >= 2) {
            n = (size_t(data[0]) << 8 | data[1]);
            data += 2;
            size -= 2;
            n = n < size ? n : size;
        }
        if (ZelkFrame::decode(&events, 1, reinterpret_cast<const char *>(data), int(n)))
            ++decoded;
        data += n;
        size -= n;
    }
    table->clearEmployees();
    return decoded;
}

} // namespace PresenceFuzz
