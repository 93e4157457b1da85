#pragma once

#include <cstddef>
#include <string>

#include <fcntl.h>

struct stat;

// A hold on one file by its name: an exclusive flock(2) on the file itself,
// kept open for as long as the hold lasts. The lock lives with the file it
// guards, so every process that can write the file sees it whatever its
// runtime folder; flock holds between any two open files, so two holds of
// one process exclude each other as well, and a holder that dies lets go
// with its descriptors.
//
// The name is opened without following a link (what lies there is opened
// non-blocking, so a FIFO cannot hold the claim) and taken only when, once
// locked, it still leads to the file locked and that is a regular file of
// the user with no other name; one that is not there is created
// exclusively. The name is looked up relative to a folder descriptor the
// claim keeps a copy of (so no link in the path above is followed after
// that folder was opened), or to the working folder.
class PlatformFileClaim
{
public:
    enum Result {
        Claimed,
        // Another hold has the file (or, fresh only, something lies at the
        // name).
        Busy,
        // The name holds a link, a folder, another user's file or one with
        // more names, or cannot be opened or created.
        Refused,
    };
    enum Removal {
        // A file this claim made that is still empty goes: it was only the
        // claim.
        RemoveIfMadeEmpty,
        // The file goes whatever it holds (a lock file).
        RemoveAlways,
    };

    PlatformFileClaim() = default;
    ~PlatformFileClaim();
    PlatformFileClaim(PlatformFileClaim &&other) noexcept;
    PlatformFileClaim &operator=(PlatformFileClaim &&other) noexcept;
    PlatformFileClaim(const PlatformFileClaim &) = delete;
    PlatformFileClaim &operator=(const PlatformFileClaim &) = delete;

    // Lets go of what is held, then claims name in folder (a descriptor, or
    // AT_FDCWD). freshOnly: only by making the file, where nothing lies.
    // mode: of a file made, before the umask.
    Result claim(int folder, const std::string &name, bool freshOnly = false, unsigned mode = 0666);
    // Lets go; the file goes as removal says, while still locked (nobody
    // takes a file that is going), and only while the name leads to it.
    void release(Removal removal = RemoveIfMadeEmpty);
    bool held() const { return m_fd >= 0; }

    // The file held, open for reading and writing; -1 when none.
    int descriptor() const { return m_fd; }
    // The folder the name is in: a descriptor, or AT_FDCWD.
    int folder() const { return m_folder; }
    const std::string &name() const { return m_name; }
    // The file held was made by this claim.
    bool created() const { return m_created; }
    // name in folder (or AT_FDCWD) leads to the file held.
    bool leadsHere(int folder, const std::string &name) const;
    bool stillNamed() const { return leadsHere(m_folder, m_name); }
    // Puts a new empty file, made exclusively and locked, in place of the
    // one held, in one step. False, holding nothing, when that cannot be
    // done.
    bool renew();
    // Moves the file held to the name to holds (a file to made and left
    // empty), so that to holds these bytes; this claim then holds nothing.
    // False when the move fails.
    bool carryTo(PlatformFileClaim &to);

    // Gives the file held the name toName in toFolder (a descriptor, or
    // AT_FDCWD). agreed: nullptr where nothing may lie there, else the file
    // that may be replaced (see sameFile). The move is checked
    // after it is made: a file put at this claim's name in the meantime is
    // moved back and never stays at toName, nor does a file other than the
    // agreed one get replaced. 0, or an errno: ESTALE when this claim's
    // name no longer leads to the file held, EEXIST when toName holds
    // something that may not be replaced.
    int moveTo(int toFolder, const std::string &toName, const struct stat *agreed);
    // moveTo for a file held open as fd (locked by the caller), named
    // fromName in fromFolder.
    static int moveHeld(int fd, int fromFolder, const std::string &fromName, int toFolder, const std::string &toName,
                        const struct stat *agreed);

    // Moves from (in fromFolder) to to (in toFolder) unless something lies
    // at to: 0, or an errno (EEXIST then).
    static int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to);

    // Whether st, a file found in folder (a descriptor, or AT_FDCWD when
    // path's folder is meant), is the user's: its reported owner is the
    // effective user, or the one owner this file system reports for a file
    // the user makes in that folder (sshfs without id mapping, NFS
    // squashing, FAT with another uid= show one owner for every entry).
    static bool isUsers(const struct stat &st, int folder, const std::string &path);
    // Whether the file system of path (in folder, a descriptor, or
    // AT_FDCWD) keeps a file's inode number for as long as the file lasts.
    // FAT and exFAT disks and FUSE drivers give a file a new number when the
    // kernel drops it from memory.
    static bool numbersLast(int folder, const std::string &path);
    // Whether a and b, found at one name on a file system whose numbers last
    // (or not), are one file: by device and inode number, or where numbers
    // do not last by what does: device, size and modification time.
    static bool sameFile(const struct stat &a, const struct stat &b, bool numbersLast);
    // Tests: every file, new ones included, is reported to belong to owner,
    // as on a file system that shows one owner for every entry; -1 reports
    // the real owners.
    static void setReportedOwnerForTests(long owner);
    // Tests: 0 takes every file system for one whose numbers do not last,
    // 1 for one whose numbers last; -1 looks at the file system.
    static void setNumbersLastForTests(int lasting);
    // Tests: called in moveTo and moveHeld between their look at the name
    // and the move.
    static void setBeforeMoveForTests(void (*hook)());

    // flock(2) on fd, again when a signal cuts it short: 0, or the errno
    // (EWOULDBLOCK: another holds it). Every lock of the claims and the
    // named mutexes is taken here. An exclusive lock needs fd open for
    // writing wherever flock is a byte-range lock (NFS).
    static int lock(int fd, int operation);
    // Tests: locks go through lock, which returns as flock(2) does, instead
    // of flock (a file system's own rules, or another process's step just
    // before the lock); nullptr: flock again.
    static void setLockForTests(int (*lock)(int fd, int operation));

private:
    void takeOver(PlatformFileClaim &other);

    int m_fd = -1;
    int m_folder = AT_FDCWD;
    bool m_created = false;
    std::string m_name;
};
