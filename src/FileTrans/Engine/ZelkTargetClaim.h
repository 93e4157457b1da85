#pragma once

#include <QString>

#include <string>

// A reception's hold on one target name (and so on its partial file and
// progress record) for as long as it writes to it. Shared by every process
// of the user: an exclusive flock(2) on a file in the runtime folder named
// after the target's folder (device and inode) and file name. flock holds
// between any two open files, so two receptions of one process exclude each
// other as well; a holder that dies lets go with its descriptors.
class ZelkTargetClaim
{
public:
    ZelkTargetClaim() = default;
    ~ZelkTargetClaim();
    ZelkTargetClaim(const ZelkTargetClaim &) = delete;
    ZelkTargetClaim &operator=(const ZelkTargetClaim &) = delete;

    // Lets go of what is held, then claims target. False when another
    // running reception holds it. Without a usable runtime folder (logged)
    // nothing can be shared: the claim is given unguarded.
    bool claim(const QString &target);
    void release();
    bool holds(const QString &target) const { return !m_target.isEmpty() && m_target == target; }

    // The lock file of a target; empty when its folder is not there or no
    // runtime folder is usable.
    static std::string lockPath(const QString &target);

private:
    int m_fd = -1;
    std::string m_lockPath;
    QString m_target;
};
