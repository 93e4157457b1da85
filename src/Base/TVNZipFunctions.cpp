/*
 * Wraps archive creation, loading and extraction in free functions. The create and open functions
 * hand a reference to the caller and let exceptions through, while unzipFile and isZipFile turn
 * them into 0 or false.
 */
#include "Base/TVNZipFunctions.h"

#include "Base/CTVNZipFile.h"
#include "Base/TVNZipFormat.h"
#include "Base/TvInterfacePtr.h"

#include <QFile>

ITVNZipFile *createZipFile(const QString &password)
{
    TvInterfacePtr<CTVNZipFile> zip(new CTVNZipFile);
    zip->AddRef();
    zip->setPassword(password);
    // release hands the reference taken above to the caller instead of dropping it.
    return zip.release();
}

void openZipFileTo(ITVNZipFile *&out, const QString &path, const QString &password)
{
    out = createZipFile(password);
    out->loadFromFile(path);
}

ITVNZipFile *openZipFile(const QString &path, const QString &password)
{
    TvInterfacePtr<ITVNZipFile> zip(createZipFile(password));
    zip->loadFromFile(path);
    return zip.release();
}

int unzipFile(const QString &zipPath, const QString &folder, const QString &mask)
{
    try {
        TvInterfacePtr<ITVNZipFile> zip(openZipFile(zipPath, QString()));
        zip->extractAll(folder, mask);
        // count takes no mask, so the number is not that of the matching entries.
        return zip->count();
    } catch (...) {
        return 0;
    }
}

bool isZipFile(const QString &path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return TVNZipFormat::isZipStream(&file);
    } catch (...) {
        return false;
    }
}
