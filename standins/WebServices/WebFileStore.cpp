/*
 * Resolves request paths to regular files below a root folder and derives their validators and
 * MD5s. lookup fills an Info that md5 then takes, and both must get the same mutated value, since
 * the ETag is part of the cache key. mutate goes by position in the file, so changing it piece by
 * piece gives the same bytes as in one go.
 */
#include "WebFileStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

QByteArray WebFileStore::httpDate(const QDateTime &utc)
{
    // The C locale keeps day and month names English, as HTTP dates require.
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

void WebFileStore::mutate(QByteArray &bytes, qint64 offset)
{
    // Rounds offset up to a multiple of 4096: 5000 gives 8192, which is index 3192 of bytes.
    for (qint64 at = (offset + 4095) / 4096 * 4096; at < offset + bytes.size(); at += 4096)
        bytes[int(at - offset)] = char(~quint8(bytes[int(at - offset)]));
}

bool WebFileStore::lookup(const QString &relative, bool mutated, Info *out) const
{
    if (relative.isEmpty() || relative.contains('\\') || relative.contains(QChar(0)))
        return false;
    const QStringList parts = relative.split('/');
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    const QString rootCanonical = QFileInfo(m_root).canonicalFilePath();
    const QString path = m_root + '/' + relative;
    // A missing file has an empty canonical path, so the comparison below refuses it too.
    const QFileInfo fi(path);
    // No links anywhere below the root: what is served is what lies there.
    if (rootCanonical.isEmpty() || fi.canonicalFilePath() != QDir::cleanPath(rootCanonical + '/' + relative))
        return false;
    struct stat st;
    const QByteArray native = QFile::encodeName(fi.canonicalFilePath());
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const qint64 mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out->path = fi.canonicalFilePath();
    out->size = st.st_size;
    QByteArray tag = QByteArray::number(qint64(st.st_size), 16) + '-' + QByteArray::number(mtimeNs, 16) + '-'
                     + QByteArray::number(quint64(st.st_ino), 16);
    out->modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
    // Both validators must differ from the plain version's, whichever one a client compares.
    if (mutated) {
        tag += "-m";
        out->modified = out->modified.addSecs(3600);
    }
    out->etag = '"' + tag + '"';
    out->lastModified = httpDate(out->modified);
    return true;
}

QString WebFileStore::md5(const Info &info, bool mutated)
{
    const QString key = QString::fromLatin1(info.etag) + info.path;
    const auto it = m_md5.constFind(key);
    if (it != m_md5.constEnd())
        return *it;
    QFile f(info.path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 offset = 0;
    while (!f.atEnd()) {
        QByteArray chunk = f.read(1024 * 1024);
        // A failed read returns before the insert, so no partial hash is cached.
        if (chunk.isEmpty())
            return QString();
        if (mutated)
            mutate(chunk, offset);
        offset += chunk.size();
        hash.addData(chunk);
    }
    const QString hex = QString::fromLatin1(hash.result().toHex());
    m_md5.insert(key, hex);
    return hex;
}
