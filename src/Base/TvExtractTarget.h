#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// A folder that archive entries are extracted into, such that nothing lands
// outside it: names are split at "/" and "\", prefixes dropped, folders are
// opened level by level without following links, and files are written
// under a temporary name and renamed into place once complete.
class TvExtractTarget
{
public:
    // Creates the folder (with the folders above it) when missing.
    explicit TvExtractTarget(const QString &folder);
    ~TvExtractTarget();

    bool isOpen() const { return m_rootFd >= 0; }
    QString folder() const { return m_folder; }

    // The parts of an archive name that stay below the folder: "/" and "\"
    // split; a drive ("C:"), UNC ("\\server\share") or root prefix, "." and
    // empty parts are dropped. A name with a ".." part gives an empty list
    // and sets *dotDot.
    static QStringList safeParts(const QString &name, bool *dotDot = nullptr);

    // Creates every level below the folder; false when a level is a link or
    // a file, or cannot be made.
    bool makeFolders(const QStringList &parts);

    // Creates the parent folders, writes the file through `writer` under a
    // temporary name and renames it into place when `writer` returns true.
    // A writer that throws leaves no file behind (the exception passes on).
    bool writeFile(const QStringList &parts, const std::function<bool(QIODevice *)> &writer);

    // Clears the write permissions of a file written here.
    bool setReadOnly(const QStringList &parts);

private:
    TvExtractTarget(const TvExtractTarget &) = delete;
    TvExtractTarget &operator=(const TvExtractTarget &) = delete;
    int openFolder(const QStringList &parts, bool create) const;

    QString m_folder;
    int m_rootFd = -1;
    // The folder of the last file written, kept open: archives list many
    // files per folder.
    QStringList m_lastParts;
    int m_lastFd = -1;
};
