#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QFileIconProvider>

// Icons of files and of bare file extensions, for the file lists of the
// transfer windows.
class ZELKCOMMONFUNC_EXPORT ZelkFileSystemIcon : public QFileIconProvider
{
public:
    ZelkFileSystemIcon();
    virtual ~ZelkFileSystemIcon();

    // The icon of the extension's file type, by name only: nothing is
    // created on disk. Extensions come from names peers offer, so anything
    // that is not a plain extension (empty, over 32 characters, a path
    // separator, a control character) gives the generic file icon.
    QIcon fileExtensionIcon(const QString &extension) const;

    static const int MaxExtensionLength = 32;
};
