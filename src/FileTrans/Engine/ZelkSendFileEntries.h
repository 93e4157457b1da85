#pragma once

#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QMap>
#include <QString>

// The entries of a Send, as the send-files window adds them: one entry per
// file or folder, a folder listing every file inside it at any depth, all
// numbered with one running number (the FileFlag on the wire).
class ZelkSendFileEntries
{
public:
    enum Result { Added, AlreadyListed, Missing, EmptyFolder };

    // Adds the path under its absolute path. The running number goes up for
    // every path not listed yet (also when the folder turns out empty) and
    // for every file found in a folder. Links to folders are not walked.
    static Result add(QMap<QString, ZelkTransFileInfo> &files, const QString &path, int *runningNumber);

private:
    static void collectFolderFiles(ZelkTransFileInfo &top, const QString &folder, int *runningNumber);
};
