/*
 * Turns a path into an entry of the send map. add() numbers the entry, fills it as a single file
 * or has collectFolderFiles() walk the folder, and inserts it only when there is something to
 * send. The walk adds each file to the top entry's flat subFiles list and raises its count and
 * size, so the folder entry carries the totals.
 */
#include "FileTrans/Engine/ZelkSendFileEntries.h"

#include <QDir>
#include <QFileInfo>

ZelkSendFileEntries::Result ZelkSendFileEntries::add(QMap<QString, ZelkTransFileInfo> &files, const QString &path,
                                                     int *runningNumber)
{
    const QFileInfo info(path);
    if (files.contains(info.absoluteFilePath()))
        return AlreadyListed;
    ZelkTransFileInfo entry;
    // Numbered before the walk, so the folder comes before its files: from 4, a folder with two
    // files takes 5 and they take 6 and 7.
    entry.fileFlag = ++*runningNumber;
    if (info.isDir()) {
        const QDir dir(path);
        if (!dir.exists())
            return Missing;
        entry.fileName = info.fileName();
        entry.filePath = dir.absolutePath();
        entry.relativePath = entry.fileName;
        entry.fileType = QStringLiteral("DIR");
        collectFolderFiles(entry, entry.filePath, runningNumber);
        if (entry.fileCount == 0)
            return EmptyFolder;
        files.insert(entry.filePath, entry);
        return Added;
    }
    if (!info.exists())
        return Missing;
    entry.fileName = info.fileName();
    entry.filePath = info.absoluteFilePath();
    entry.relativePath = entry.fileName;
    entry.fileType = QStringLiteral("FILE");
    entry.fileSize = info.size();
    entry.fileCount = 1;
    files.insert(entry.filePath, entry);
    return Added;
}

void ZelkSendFileEntries::collectFolderFiles(ZelkTransFileInfo &top, const QString &folder, int *runningNumber)
{
    // Relative paths start with the top folder's own name.
    const int from = top.filePath.length() - top.fileName.length();
    // Hidden files are not asked for, so a folder with nothing else counts as empty.
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &item : list) {
        if (item.isDir()) {
            // A link back up the tree would never end.
            if (!item.isSymLink())
                collectFolderFiles(top, item.absoluteFilePath(), runningNumber);
            continue;
        }
        ZelkTransFileInfo file;
        file.fileFlag = ++*runningNumber;
        file.fileName = item.fileName();
        file.filePath = item.absoluteFilePath();
        // For the top folder "/home/u/docs", from is 12 - 4 = 8, and "/home/u/docs/a/b.txt"
        // becomes "docs/a/b.txt".
        file.relativePath = file.filePath.mid(from);
        file.fileType = QStringLiteral("FILE");
        file.fileSize = item.size();
        file.fileCount = 1;
        top.subFiles.append(file);
        top.fileCount += 1;
        top.fileSize += file.fileSize;
    }
}
