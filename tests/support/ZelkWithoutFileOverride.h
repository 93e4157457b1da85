#pragma once

#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Root reads and writes files of any mode, and sets the mode and times of
// files of any owner. For the scope, the calling thread drops the
// capabilities that allow what is asked, so a file or folder without the
// permission stays closed to it (Modes), or a file of another owner keeps
// its attributes (OwnersRights), as to a user; what the thread starts
// inherits that. A no-op for other users (ok() is true).
class ZelkWithoutFileOverride
{
public:
    enum Override { Modes, OwnersRights };

    explicit ZelkWithoutFileOverride(Override dropped = Modes)
    {
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        reduced[0].effective &=
            dropped == Modes ? ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)) : ~(1u << CAP_FOWNER);
        m_dropped = m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ZelkWithoutFileOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    ZelkWithoutFileOverride(const ZelkWithoutFileOverride &) = delete;
    ZelkWithoutFileOverride &operator=(const ZelkWithoutFileOverride &) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_ok = false;
    bool m_dropped = false;
};
