/*
 * Fills Windows-style version numbers from the kernel release, and reads the system's display name
 * from the os-release file. read gets the release from uname and leaves the parsing to
 * parseRelease, which writes to the result only after a match.
 */
#include "Platform/PlatformOsVersion.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <sys/utsname.h>

namespace PlatformOsVersion {

bool parseRelease(const QString &release, Info *out)
{
    // Only the major number is required; a missing part is captured as empty and becomes 0, so
    // "6.1-rc2" gives 6, 1 and 0.
    static const QRegularExpression rx(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = rx.match(release.trimmed());
    if (!m.hasMatch())
        return false;
    out->platformId = 2;
    out->majorVersion = m.captured(1).toUInt();
    out->minorVersion = m.captured(2).toUInt();
    // Only the low 16 bits are kept, so a third number of 65537 would give 1.
    out->buildNumber = m.captured(3).toUInt() & 0xFFFF;
    out->servicePack.clear();
    return true;
}

bool read(Info *out)
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return false;
    return parseRelease(QString::fromLatin1(u.release), out);
}

static QString unquote(QString v)
{
    v = v.trimmed();
    // The quotes are removed only as a matching pair; a lone or mixed quote stays in the value.
    if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\'')))
        && v.endsWith(v.at(0)))
        v = v.mid(1, v.size() - 2);
    v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    v.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return v;
}

QString productName(const QString &osReleasePath)
{
    QFile file(osReleasePath.isEmpty() ? QStringLiteral("/etc/os-release") : osReleasePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A path given by the caller has no fallback, so its absence shows as an empty name.
        if (!osReleasePath.isEmpty())
            return QString();
        file.setFileName(QStringLiteral("/usr/lib/os-release"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
    }
    QString pretty, name, version;
    // os-release is a small file; bound the read all the same.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips comments, lines without "=" and lines with nothing before it.
        if (line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = unquote(line.mid(eq + 1));
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    // Decided after the loop, so the order of the keys in the file does not matter.
    if (!pretty.isEmpty())
        return pretty;
    // Trimming drops the joining space when the name or version is missing.
    return (name + QLatin1Char(' ') + version).trimmed();
}

bool is64BitMachine()
{
    // Matches names such as "x86_64" and "arm64"; this is the running machine's processor, not the
    // one the program was built for.
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

} // namespace PlatformOsVersion
