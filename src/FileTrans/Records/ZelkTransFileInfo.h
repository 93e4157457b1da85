#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A file or folder to transfer; a folder lists every file inside it.
struct ZelkTransFileInfo
{
    int fileFlag = -1;
    QString fileName;
    QString filePath;
    QString tempPath;
    QString tempConfigPath;
    QString relativePath;
    // "FILE" or "DIR".
    QString fileType;
    QString fileMd5;
    qint64 fileSize = 0;
    int fileCount = 0;
    QList<ZelkTransFileInfo> subFiles;

    // "文件", "文件夹" or "未知"; the type compares case-sensitively.
    QString typeText() const;
};
