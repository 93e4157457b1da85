#pragma once

#include <string>

namespace tvd {

// A task's hold on its target: an exclusive flock(2) on the partial file
// (".tmp") itself, kept open for as long as the task lives. The lock lives
// with the file it guards, so every process of the user sees it whatever
// its runtime folder; two holds in one process exclude each other as well,
// and a holder that dies lets go with its descriptors. The progress file
// (".tmp.cfg") belongs to whoever holds the partial file.
//
// The partial file is opened without following a link and taken only when
// it is a regular file of the user with no other name; one that is not
// there is created. The holder writes through the descriptor held here, so
// nothing put at the name later receives its bytes.
class PartialFileClaim
{
public:
    enum Result {
        Claimed,
        // A task of some process holds the partial file.
        Busy,
        // The name holds a link, a folder, another user's file or one with
        // more names, or cannot be opened or created.
        Refused,
    };

    PartialFileClaim() = default;
    ~PartialFileClaim();
    PartialFileClaim(const PartialFileClaim &) = delete;
    PartialFileClaim &operator=(const PartialFileClaim &) = delete;

    // Lets go of what is held, then claims the partial file at path.
    Result claim(const std::string &path);
    // Lets go; a file this claim made that is still empty goes with it.
    void release();

    // The partial file held, open for reading and writing; -1 when none.
    int descriptor() const { return m_fd; }
    bool created() const { return m_created; }
    // path leads to the file held (the partial file's name, or where it
    // was moved to).
    bool leadsHere(const std::string &path) const;
    bool stillNamed() const { return leadsHere(m_path); }

private:
    int m_fd = -1;
    bool m_created = false;
    std::string m_path;
};

} // namespace tvd
