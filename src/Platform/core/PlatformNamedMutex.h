#pragma once

#include "Platform/core/PlatformFileClaim.h"

#include <string>
#include <vector>

// A named mutex shared by the processes of one session, on flock(2) over a
// file in the session's runtime folder. Holders take a shared lock, so
// several processes may "create" (open) the same name, as with a Windows
// mutex handle; the name exists while any live process holds it and
// vanishes with the last holder, even when that one is killed. Creating and
// probing a name are atomic for other processes (see the gate in the
// source): of two creators exactly one finds the name new.
//
// Each holder also writes its process id in a file of its own beside the
// lock, locked as long as it holds the name, so a name's holders are known
// from the runtime folder alone (never from other processes' files).
// Whoever takes or looks at a name removes the files of its holders that
// ended (their lock is free), so killed holders leave nothing behind.
//
// The runtime folder can be removed and made again while holders run: every
// name a process holds is taken again in the new folder at once, by one
// watcher thread per module (PlatformHeldNames), with or without an event
// loop.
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
    // Same as create, with the name hashed (use for URLs and other outside text).
    bool createHashed(const std::string &externalName);
    void release();
    bool isHeld() const { return m_held; }
    bool alreadyExisted() const { return m_alreadyExisted; }

    // The lock file this object holds, as it was named when taken; empty when
    // nothing is held. Safe beside the watcher's renewals.
    std::string heldPath() const;

    // Whether a process other than this object holds the name, from the
    // lock itself (right whatever the file system, and whether or not the
    // holders could write their ids).
    bool othersHold() const;

    // After the runtime folder was removed and made again the hold is on a
    // file that is gone. Takes the name again in the folder there is now
    // (the watcher does so by itself; servers call this when they set up
    // again), unless another process has taken it meanwhile: then the old
    // hold stays as it is (no fight over the name), TakenByOther tells so,
    // and the object keeps to it.
    enum class Renewal { InPlace, Renewed, TakenByOther, Failed };
    Renewal renew();

    // True when a live process (this one included) holds the name. Creates
    // nothing, neither the runtime folder nor a file.
    static bool exists(const std::string &name);
    static bool existsHashed(const std::string &externalName);
    // Ids of the processes that hold the name (this one included), one per
    // holder, from the ids they wrote beside the lock; empty when none, and
    // without the holders that could not write theirs. Bounded by the
    // runtime folder's own files; creates nothing.
    static std::vector<long> holderPids(const std::string &name);

    // Lock file of a name: unsafe characters escaped; names from outside
    // (externalName) or very long ones are replaced by their SHA-256.
    static std::string lockPath(const std::string &name, bool externalName = false);

private:
    friend class PlatformHeldNames;
    bool take(const std::string &name, bool external);
    // Under the registry's lock.
    Renewal renewLocked();
    int m_fd = -1;
    // The holder's id file.
    PlatformFileClaim m_holder;
    std::string m_name;
    bool m_external = false;
    std::string m_path;
    bool m_held = false;
    bool m_alreadyExisted = false;
    bool m_gaveWay = false;
};
