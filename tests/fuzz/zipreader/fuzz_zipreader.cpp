// Feeds arbitrary bytes to the zip reader: load, read every entry, extract
// everything into a scratch folder. Exceptions are the reader's way to say
// no; anything else (a crash, a leak, a sanitizer report, a file written
// outside the target folder) is a bug.
#include "Base/ITVNZipFile.h"
#include "Base/ITVNZipFileEntry.h"
#include "Base/TVNException.h"
#include "Base/TVNZipFormat.h"
#include "Base/TVNZipFunctions.h"
#include "Base/TvInterfacePtr.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdlib>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QBuffer probe(&bytes);
        probe.open(QIODevice::ReadOnly);
        TVNZipFormat::isZipStream(&probe);
    }
    try {
        TvInterfacePtr<ITVNZipFile> zip(createZipFile(QStringLiteral("fuzz")));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        zip->loadFromDevice(&buffer);
        for (int i = 0; i < zip->count(); ++i) {
            TvInterfacePtr<ITVNZipFileEntry> entry(zip->item(i));
            try {
                entry->data();
            } catch (const TVNException &) {
            }
        }
        const QString out = scratch.filePath(QStringLiteral("out"));
        try {
            zip->extractAll(out, QString());
        } catch (const TVNException &) {
        }
        // Nothing may land beside the target folder.
        const QStringList beside = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!beside.isEmpty() && beside != QStringList{QStringLiteral("out")})
            abort();
        QDir(out).removeRecursively();
    } catch (const TVNException &) {
    }
    return 0;
}
