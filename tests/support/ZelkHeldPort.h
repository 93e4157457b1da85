#pragma once

#include <QtGlobal>

// A port number that several processes of one test share (the peer port
// every agent listens on at its own address, the LAN presence port): the
// system's choice, held for as long as the object lives by a TCP and a UDP
// socket bound on every address, not listening. While it is held the
// system hands the number to no one else, and the test's own processes
// bind it beside the holder (address reuse on both sides). A number picked
// free and let go could be taken before the processes bind it.
class ZelkHeldPort
{
public:
    ZelkHeldPort();
    ~ZelkHeldPort();
    ZelkHeldPort(const ZelkHeldPort &) = delete;
    ZelkHeldPort &operator=(const ZelkHeldPort &) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

private:
    void release();

    int m_tcp = -1;
    int m_udp = -1;
    quint16 m_port = 0;
};
