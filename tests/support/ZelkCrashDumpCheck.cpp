/*
 * Checks the text of a crash dump and what a crash leaves behind: running processes, a file lock,
 * a port and signal masks. The checks that return a string give an empty one for success and
 * otherwise say what is wrong. Both dump checks cut the text at its marker lines with section(),
 * but wholeDump() judges only its form, while frameResolvesInto() compares addresses with the map
 * and asks addr2line. canonical() makes paths comparable for the module and for the process
 * search. No state is kept between calls.
 */
#include "ZelkCrashDumpCheck.h"

#include "ZelkTestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZelkCrashDumpCheck {

namespace {

// One map line that names a file: start is inside the range, end is the first address after it,
// and offset is where in the file the range begins.
struct Mapping
{
    quint64 start;
    quint64 end;
    quint64 offset;
    QString path;
};

// Gives the lines between two marker lines, with their last newline; empty when either marker is
// missing. For "\nmaps\nA\nend\n", from is 0 and to is 7, so the cut starts at 6 and takes 2
// characters, "A\n". The newline before the next marker may be the one that ends the first, hence
// the search from from + 1.
QString section(const QString &text, const QString &name, const QString &next)
{
    const int from = text.indexOf(QLatin1Char('\n') + name + QLatin1Char('\n'));
    const int to = text.indexOf(QLatin1Char('\n') + next + QLatin1Char('\n'), from + 1);
    if (from < 0 || to < 0)
        return QString();
    return text.mid(from + name.size() + 2, to - from - name.size() - 1);
}

// canonicalFilePath() is empty for a file that does not exist; the path as given then still allows
// a plain comparison.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

QString frameResolvesInto(const QByteArray &dump, const QString &module, const QStringList &functions)
{
    const QString text = QString::fromUtf8(dump);
    const QString frames = section(text, QStringLiteral("backtrace"), QStringLiteral("maps"));
    const QString maps = section(text, QStringLiteral("maps"), QStringLiteral("end"));
    if (frames.isEmpty() || maps.isEmpty())
        return QStringLiteral("no backtrace or no map");

    // Only lines with an absolute path match, so anonymous memory and entries such as [stack] drop
    // out here.
    QVector<Mapping> mappings;
    const QRegularExpression mapLine(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) \\S+ ([0-9a-f]+) \\S+ \\d+\\s+(/.*)$"));
    for (const QString &line : maps.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = mapLine.match(line);
        if (m.hasMatch())
            mappings.append({m.captured(1).toULongLong(nullptr, 16), m.captured(2).toULongLong(nullptr, 16),
                             m.captured(3).toULongLong(nullptr, 16), m.captured(4)});
    }

    const QString wanted = canonical(module);
    // The file part is optional: a bare address is a valid frame, but it belongs to no module and
    // is skipped below.
    const QRegularExpression frameLine(QStringLiteral("^0x([0-9a-f]+)(?: (/.*)\\+0x([0-9a-f]+))?$"));
    QStringList seen;
    for (const QString &line : frames.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = frameLine.match(line);
        if (!m.hasMatch())
            return QStringLiteral("not a frame: ") + line;
        // Links are resolved for this comparison. The map's paths further down are compared as
        // written, since both spellings come from the same dump.
        if (m.captured(2).isEmpty() || canonical(m.captured(2)) != wanted)
            continue;
        const quint64 address = m.captured(1).toULongLong(nullptr, 16);
        const quint64 inModule = m.captured(3).toULongLong(nullptr, 16);
        // The map, read on its own: the address lies in the file, which
        // starts (offset 0) where the frame's line says.
        bool inside = false;
        quint64 base = 0;
        bool haveBase = false;
        for (const Mapping &map : mappings) {
            if (map.path != m.captured(2))
                continue;
            // A file usually has several mappings, and the address may lie in any of them, while
            // the base comes from the first one with offset 0.
            inside = inside || (address >= map.start && address < map.end);
            if (map.offset == 0 && !haveBase) {
                base = map.start;
                haveBase = true;
            }
        }
        // With a base of 0x400000 and 0x1136 inside the module, the address must be 0x401136. One
        // misplaced frame of the module fails the whole check, even if a later frame would name
        // the function.
        if (!inside || !haveBase || base + inModule != address)
            return QStringLiteral("the map does not place ") + line;
        // A return address follows its call: the call is one byte before.
        QProcess addr2line;
        // For 0x1136 this asks about 0x1135. The address after the call may already belong to the
        // next source line, or to the next function when the call does not return.
        addr2line.start(QStringLiteral("addr2line"), {QStringLiteral("-f"), QStringLiteral("-i"), QStringLiteral("-C"),
                                                      QStringLiteral("-e"), m.captured(2),
                                                      QStringLiteral("0x") + QString::number(inModule - 1, 16)});
        if (!addr2line.waitForFinished(ZelkTestHangMs) || addr2line.exitCode() != 0)
            return QStringLiteral("addr2line failed");
        const QStringList out = QString::fromUtf8(addr2line.readAllStandardOutput()).split(QLatin1Char('\n'));
        // With -f, addr2line prints a function line and then a file line, and -i adds such a pair
        // for each inlined caller, so the names are at the even indexes.
        for (int i = 0; i < out.size(); i += 2) {
            QString function = out.at(i);
            // Demangled names carry their parameters: "ns::run(int)" becomes "ns::run". The "::"
            // in the comparison below lets "run" match that, but not "rerun".
            if (function.endsWith(QLatin1Char(')')))
                function.truncate(function.lastIndexOf(QLatin1Char('(')));
            for (const QString &f : functions) {
                if (function == f || function.endsWith(QStringLiteral("::") + f))
                    return QString();
            }
            seen << out.at(i);
        }
    }
    return QStringLiteral("no frame of %1 names %2 (seen: %3)")
        .arg(module, functions.join(QLatin1Char('/')), seen.join(QLatin1Char(',')));
}

QString wholeDump(const QByteArray &dump, int sig)
{
    const QString text = QString::fromUtf8(dump);
    if (!text.startsWith(QStringLiteral("ZELKDUMP 1\nsignal %1\n").arg(sig)))
        return QStringLiteral("no header of signal %1: ").arg(sig) + text.left(40);
    // Catches two dumps written one after the other into the same file, which the check of the
    // start alone would let through.
    if (text.count(QLatin1String("ZELKDUMP")) != 1)
        return QStringLiteral("more than one header");
    int at = 0;
    for (const char *name : {"registers", "backtrace", "maps", "end"}) {
        const QString line = QLatin1Char('\n') + QLatin1String(name) + QLatin1Char('\n');
        const int found = text.indexOf(line, at);
        // Searching from the previous marker enforces the order, and the second search finds a
        // repeat further down.
        if (found < 0 || text.indexOf(line, found + 1) >= 0)
            return QStringLiteral("section %1 missing, repeated or out of order").arg(QLatin1String(name));
        at = found + 1;
    }
    if (!text.endsWith(QLatin1String("\nend\n")))
        return QStringLiteral("does not end with its end marker");
    const QString frames = section(text, QStringLiteral("backtrace"), QStringLiteral("maps"));
    const QRegularExpression frameLine(QStringLiteral("^0x[0-9a-f]+(?: /.*\\+0x[0-9a-f]+)?$"));
    const QStringList lines = frames.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return QStringLiteral("no frame");
    for (const QString &line : lines) {
        if (!frameLine.match(line).hasMatch())
            return QStringLiteral("not a frame: ") + line;
    }
    return QString();
}

// Scans /proc at least once, then every 20 ms until no process matches or the time is up.
bool waitUntilNotRunning(const QString &program)
{
    const QString wanted = canonical(program);
    const auto running = [&] {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            // Entries that are not process numbers are passed over, and so is a process that ended
            // between the listing and the open.
            if (!pid.at(0).isDigit() || !cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            // The arguments are separated by NUL bytes. The first is the executable; the second is
            // the script when an interpreter runs one.
            for (int i = 0; i < qMin(2, args.size()); ++i) {
                if (!args.at(i).isEmpty() && canonical(QFile::decodeName(args.at(i))) == wanted)
                    return true;
            }
        }
        return false;
    };
    QDeadlineTimer deadline(ZelkTestHangMs);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Tries the lock and the port independently, so the answer can name both.
QString takeLockAndPort(const QString &lockPath, quint16 port)
{
    QString held;
    // Without O_CREAT a missing lock file is reported instead of being created and locked with
    // ease.
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
    if (lock < 0)
        held += QStringLiteral("cannot open the lock file; ");
    else if (::flock(lock, LOCK_EX | LOCK_NB) != 0)
        held += QStringLiteral("the lock is taken (%1); ").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Closing the only descriptor of this open file also drops the lock just taken.
    if (lock >= 0)
        ::close(lock);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Address reuse lets the bind pass over old connections in TIME_WAIT, but a socket still
    // listening on the port makes it fail.
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
        held += QStringLiteral("port %1 is in use (%2)").arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (listener >= 0)
        ::close(listener);
    return held;
}

quint64 statusMask(const QByteArray &status, const char *name, bool *found)
{
    // The colon belongs to the key, so a name that is only the beginning of another field's name
    // does not match.
    const QByteArray key = QByteArray(name) + ':';
    *found = false;
    for (const QByteArray &line : status.split('\n')) {
        // toULongLong() sets *found, so a line whose value is not hexadecimal counts as missing.
        // "SigBlk: 0000000000004000" gives 0x4000, which is signalBit(15).
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toULongLong(found, 16);
    }
    return 0;
}

QString signalStateClear(const QByteArray &status)
{
    for (const char *mask : {"SigBlk", "SigIgn", "SigCgt"}) {
        bool found = false;
        const quint64 value = statusMask(status, mask, &found);
        // A missing line is a failure of its own; its value of 0 would otherwise read as a clear
        // mask.
        if (!found)
            return QStringLiteral("no line ") + QLatin1String(mask);
        if (value != 0)
            return QStringLiteral("%1: %2").arg(QLatin1String(mask)).arg(value, 16, 16, QLatin1Char('0'));
    }
    return QString();
}

} // namespace ZelkCrashDumpCheck
