#pragma once

#include <QString>

// One skin: its background picture, its package on the skin service and how
// the gallery shows it. Records are made with new and owned by VekSkins.
struct VekSkinInfo
{
    QString strSkinFile;     // background picture, "/" separators; empty while not on disk
    QString strDownloadUrl;  // package address on the skin service; empty until known
    QString strName;         // skin name, also its folder name; the default is "默认"
    QString strThumbnail;    // preview picture of the gallery
    QString strMd5;          // expected MD5 of the package; empty: no check
    int nPage = 0;           // page of the skin in the service's list (from 1); 0 for the default skin
    bool bDownloaded = false;
    bool bNew = false;
};
