#pragma once

#include <string>
#include <vector>

// A named mutex shared by the processes of one user, on flock(2) over a file
// in the runtime folder. Holders take a shared lock, so several processes may
// "create" (open) the same name, as with a Windows mutex handle; the name
// exists while any live process holds it and vanishes with the last holder,
// even when that one is killed. Creating and probing a name are atomic for
// other processes (see the gate in the source): of two creators exactly one
// finds the name new.
//
// The runtime folder can be removed and made again while holders run (they
// take the name again at their runtime watch's next look). A name that
// guards one thing per user is therefore also held at its anchor, a lock
// file in the user's own state folder that the runtime folder's removal
// leaves alone: every creator and probe of a name counts a holder of its
// anchor too, so a start in between still finds the name held.
class PlatformNamedMutex
{
public:
    PlatformNamedMutex() = default;
    ~PlatformNamedMutex();
    PlatformNamedMutex(const PlatformNamedMutex &) = delete;
    PlatformNamedMutex &operator=(const PlatformNamedMutex &) = delete;

    // Opens or creates the mutex. True on success; alreadyExisted() then
    // tells whether another holder had it before.
    bool create(const std::string &name);
    // The same, holding the name at its anchor as well.
    bool createAnchored(const std::string &name);
    void release();
    bool isHeld() const { return m_fd >= 0 || m_anchorFd >= 0; }
    bool alreadyExisted() const { return m_alreadyExisted; }
    // createAnchored found the name held at its anchor only: its holders
    // have not yet set up again in the runtime folder made again. This
    // object then holds the anchor alone and leaves the runtime folder's
    // name to them (heldPath() is empty), so their renewal finds it free.
    bool holderOutOfPlace() const { return m_holderOutOfPlace; }

    // The lock file this object holds, as it was named when taken; empty when
    // nothing is held.
    const std::string &heldPath() const { return m_path; }

    // After the runtime folder was removed and made again the hold is on a
    // file that is gone, and the name is free for any other process. Takes
    // the name again in the folder there is now, unless another process has
    // taken it meanwhile: then the old hold stays as it is (no fight over
    // the name) and TakenByOther tells so.
    enum class Renewal { InPlace, Renewed, TakenByOther, Failed };
    Renewal renew();

    // True when a live process (this one included) holds the name.
    static bool exists(const std::string &name);
    // Ids of the processes that hold the name in the runtime folder (this
    // one included), one per lock, from the kernel's lock table; empty when
    // none or when it cannot be read.
    static std::vector<long> holderPids(const std::string &name);
    // The same for the name's anchor.
    static std::vector<long> anchorHolderPids(const std::string &name);

    // Lock file of a name: unsafe characters escaped; names from outside
    // (externalName) or very long ones are replaced by their SHA-256.
    static std::string lockPath(const std::string &name, bool externalName = false);
    // The anchor's lock file of a name (same file name, in the anchor
    // folder); empty without one.
    static std::string anchorPath(const std::string &name, bool externalName = false);
    // Same as create, with the name hashed (use for URLs and other outside text).
    bool createHashed(const std::string &externalName);
    static bool existsHashed(const std::string &externalName);

private:
    bool take(const std::string &name, bool external, bool anchored);
    bool inPlace() const;
    int m_fd = -1;
    int m_anchorFd = -1;
    std::string m_name;
    bool m_external = false;
    std::string m_path;
    bool m_alreadyExisted = false;
    bool m_holderOutOfPlace = false;
};
