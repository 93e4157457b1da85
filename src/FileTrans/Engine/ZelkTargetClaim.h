#pragma once

#include <QString>

// A reception's hold on one target name (and so on its partial file and
// progress record) for as long as it writes to it: an exclusive flock(2) on
// the partial file itself, which the claim keeps open. The lock lives with
// the file it guards, so every process that can write the file sees it,
// whatever its runtime folder; flock holds between any two open files, so
// two receptions of one process exclude each other as well, and a holder
// that dies lets go with its descriptors. Nothing is left behind but the
// partial file.
//
// The partial file is opened without following a link and taken only when
// it is a regular file of the user with no other name; one that is not
// there is created exclusively. Everything written to it goes through the
// descriptor held here, so nothing put at its name later is touched.
class ZelkTargetClaim
{
public:
    enum Result {
        Claimed,
        // Another running reception holds the name (or, fresh only,
        // something lies at the partial file's name).
        Busy,
        // The partial file's name holds a link, a folder, another user's
        // file or one with more names, or cannot be opened or created.
        Refused,
    };

    ZelkTargetClaim() = default;
    ~ZelkTargetClaim();
    ZelkTargetClaim(const ZelkTargetClaim &) = delete;
    ZelkTargetClaim &operator=(const ZelkTargetClaim &) = delete;

    // Lets go of what is held, then claims target. freshOnly: only by making
    // its partial file, where nothing lies.
    Result claim(const QString &target, bool freshOnly = false);
    // Lets go; a partial file this claim made and nothing was written to
    // goes with it.
    void release();
    bool holds(const QString &target) const { return m_fd >= 0 && m_target == target; }

    // The partial file held, open for reading and writing; -1 when none.
    int descriptor() const { return m_fd; }
    // The file held was made by this claim.
    bool created() const { return m_created; }
    // The partial file's name still leads to the file held.
    bool stillNamed() const;
    // Puts a new empty partial file, made exclusively, in place of the one
    // held (another file's bytes, or half a pair). False, holding nothing,
    // when that cannot be done.
    bool renew();
    // Moves the partial file held to the partial name of the target to
    // holds (a file to made and left empty), so that to holds these bytes;
    // this claim then holds nothing. False when the move fails.
    bool carryTo(ZelkTargetClaim &to);

    static QString partialPath(const QString &target) { return target + QStringLiteral(".zelktmp"); }

private:
    int m_fd = -1;
    bool m_created = false;
    QString m_target;
};
