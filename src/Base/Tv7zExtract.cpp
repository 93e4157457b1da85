/*
 * Runs one list, test or extract command on a 7z archive through libarchive and reports on
 * standard output. A header scan first checks the memory needs on the same descriptor that
 * libarchive then reads. Entries become Items that are either printed or passed to ItemCommands,
 * which decodes them and, when extracting, writes them through a TvExtractTarget. One result code
 * links the steps: the loop runs while it is SzOk, and reportResult turns the final value into the
 * closing message and the 1 or 0 returned.
 */
#include "Base/Tv7zExtract.h"

#include "Base/Tv7zArchiveScan.h"
#include "Base/TvExtractTarget.h"
#include "Base/TvPathUtils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

// Result codes of the 7z decoder this driver has always reported.
enum SzResult {
    SzOk = 0,
    SzErrorData = 1,
    SzErrorMem = 2,
    SzErrorCrc = 3,
    SzErrorUnsupported = 4,
    SzErrorFail = 11,
    SzErrorNoArchive = 17
};

const quint32 AttrReadOnly = 0x01;
const quint32 AttrDirectory = 0x10;
const quint64 FileTimeEpochOffset = 116444736000000000ULL; // 1601 to 1970, in ticks

// Writes the bytes as they are, so a "%" in an entry name is not taken for a format.
void printText(const QByteArray &text)
{
    std::fputs(text.constData(), stdout);
}

void printError(const char *what)
{
    std::printf("\nERROR: %s\n", what);
}

// Apart from ENOMEM, the kind of failure is read from libarchive's message text, so the order of
// the tests decides when a message fits more than one. A missing or unknown message ends as
// SzErrorData.
int codeOf(struct archive *a)
{
    if (archive_errno(a) == ENOMEM)
        return SzErrorMem;
    const QByteArray why = archive_error_string(a) ? QByteArray(archive_error_string(a)) : QByteArray();
    if (why.contains("CRC") || why.contains("checksum"))
        return SzErrorCrc;
    if (why.contains("nsupported"))
        return SzErrorUnsupported;
    if (why.contains("Unrecognized archive format"))
        return SzErrorNoArchive;
    return SzErrorData;
}

// What the header scan found, as the result codes above.
int scanCode(Tv7zArchiveScan::Result result)
{
    switch (result) {
    case Tv7zArchiveScan::Ok:
        return SzOk;
    case Tv7zArchiveScan::NotArchive:
        return SzErrorNoArchive;
    case Tv7zArchiveScan::CrcMismatch:
        return SzErrorCrc;
    case Tv7zArchiveScan::Unsupported:
        return SzErrorUnsupported;
    case Tv7zArchiveScan::OverLimit:
        return SzErrorMem;
    // Falls through to SzErrorData below. Without a default label the compiler can warn about a
    // scan result not handled here.
    case Tv7zArchiveScan::Corrupt:
        break;
    }
    return SzErrorData;
}

// Owns a descriptor and closes it on leaving the scope. Copying is disabled because two owners
// would close the same number twice. A negative value, from a failed open, is left alone.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct ArchiveCloser
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};

// The UTF-8 form is null when the stored name cannot be converted; the raw bytes are then decoded
// with the local file name encoding.
QString entryName(struct archive_entry *e)
{
    if (const char *utf8 = archive_entry_pathname_utf8(e))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(e))
        return QFile::decodeName(raw);
    return QString();
}

// The command letter.
enum class Command { Unknown, List, Test, Extract, ExtractWithPaths };

Command commandOf(const QString &letter)
{
    if (letter == QLatin1String("l"))
        return Command::List;
    if (letter == QLatin1String("t"))
        return Command::Test;
    if (letter == QLatin1String("e"))
        return Command::Extract;
    if (letter == QLatin1String("x"))
        return Command::ExtractWithPaths;
    return Command::Unknown;
}

// Scans the headers on fd, then opens it as the archive from the start: the
// result code.
int openArchive(struct archive *a, int fd, quint64 memoryLimit)
{
    int code = SzOk;
    {
        QFile file;
        // QFile only borrows the descriptor: fd must stay open for libarchive after this block.
        file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
        Tv7zArchiveScan scan(memoryLimit);
        code = scanCode(scan.scan(&file));
    }
    archive_read_support_format_7zip(a);
    // The scan moved the offset that libarchive shares, so it goes back to 0 first. After a failed
    // scan the short circuit keeps libarchive from opening the archive, which is what enforces the
    // memory limit.
    if (code == SzOk && (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(a, fd, 1 << 16) != ARCHIVE_OK))
        code = codeOf(a);
    return code;
}

// One item of the archive as the commands see it.
struct Item
{
    QString name; // a folder's without its trailing "/"
    bool isFolder = false;
    // Only the read-only bit reaches the files; it shows as no write bits.
    bool readOnly = false;
};

Item itemOf(struct archive_entry *e)
{
    Item item;
    item.name = entryName(e);
    item.isFolder = archive_entry_filetype(e) == AE_IFDIR;
    while (item.isFolder && item.name.endsWith(QLatin1Char('/')))
        item.name.chop(1);
    // Read-only means no write bit for anyone: 0444 qualifies, 0644 does not.
    item.readOnly = !item.isFolder && (archive_entry_mode(e) & 0222) == 0;
    return item;
}

// "l": time, attributes, size and name on one line.
void listItem(struct archive_entry *e, const Item &item)
{
    // Nineteen blanks are as wide as a printed time, which keeps the columns aligned when the time
    // is unset or before 1601.
    QByteArray time(19, ' ');
    if (archive_entry_mtime_is_set(e)) {
        const qint64 secs = archive_entry_mtime(e);
        const qint64 ticks = secs * 10000000LL + archive_entry_mtime_nsec(e) / 100;
        // The ticks still count from 1970 here; anything below the negative offset would wrap
        // round in the unsigned conversion.
        if (ticks >= -qint64(FileTimeEpochOffset))
            time = fileTimeToText(quint64(ticks + qint64(FileTimeEpochOffset))).toUtf8();
    }
    const quint32 attributes = (item.isFolder ? AttrDirectory : 0) | (item.readOnly ? AttrReadOnly : 0);
    std::printf("%s %s %10s  ", time.constData(), attributesToText(attributes, item.isFolder).toUtf8().constData(),
                uInt64ToStr(quint64(qMax<qint64>(0, archive_entry_size(e)))).toUtf8().constData());
    printText(item.name.toUtf8());
    if (item.isFolder)
        printText("/");
    printText("\n");
}

// "t", "e" and "x" on the items in turn. Each step returns the result code;
// anything but SzOk ends the run.
class ItemCommands
{
public:
    // Borrows the archive, which must outlive this object and stand at the item passed in, since
    // data is read from libarchive's current entry. The 64 KiB block is reused for all items.
    ItemCommands(struct archive *a, const QString &outputFolder, bool fullPaths)
        : m_archive(a)
        , m_outputFolder(outputFolder)
        , m_fullPaths(fullPaths)
        , m_block(1 << 16, Qt::Uninitialized)
    {
    }

    int test(const Item &item)
    {
        announce("Testing    ", item);
        // A test decodes the data with no output. The line is ended only on success, as the error
        // messages begin with their own line break.
        const int code = item.isFolder ? int(SzOk) : readData(nullptr, nullptr);
        if (code == SzOk)
            printText("\n");
        return code;
    }

    int extract(const Item &item)
    {
        announce("Extracting ", item);
        // The folder is made on the first item, so that an empty run makes
        // nothing.
        if (!m_target) {
            m_target.reset(new TvExtractTarget(m_outputFolder));
            if (!m_target->isOpen())
                return fail("can not open output file");
        }
        QStringList parts = TvExtractTarget::safeParts(item.name);
        // For "e" only the last part is kept: parts a, b and c.txt become c.txt.
        if (!m_fullPaths && !parts.isEmpty())
            parts = QStringList(parts.last());
        if (parts.isEmpty()) {
            // ".." or nothing left of the name: no folder and no file.
            archive_read_data_skip(m_archive);
        } else if (item.isFolder) {
            if (!m_target->makeFolders(parts))
                return fail("can not open output file");
        } else {
            const int code = writeFile(parts);
            if (code != SzOk)
                return code;
            // Applied once the data is written, so that the protection cannot get in the way of
            // writing.
            if (item.readOnly)
                m_target->setReadOnly(parts);
        }
        printText("\n");
        return SzOk;
    }

private:
    static void announce(const char *what, const Item &item)
    {
        printText(what);
        printText(item.name.toUtf8());
        if (item.isFolder)
            printText("/");
    }

    // The returned code ends the loop in extract7z, and reportResult then prints "ERROR #11" after
    // this message.
    static int fail(const char *what)
    {
        printError(what);
        return SzErrorFail;
    }

    // Decodes the current item's data to its end, writing it to `out` when
    // given: the decoder's code, or SzOk with *writeFailed set when `out`
    // took less than a block.
    int readData(QIODevice *out, bool *writeFailed)
    {
        for (;;) {
            // Fills up to 65536 bytes a call: 100000 bytes arrive as 65536, then 34464, then 0 for
            // the end.
            const la_ssize_t n = archive_read_data(m_archive, m_block.data(), size_t(m_block.size()));
            if (n == 0)
                return SzOk;
            if (n < 0)
                return codeOf(m_archive);
            if (out && out->write(m_block.constData(), n) != n) {
                *writeFailed = true;
                return SzOk;
            }
        }
    }

    // The callback returns false when the data is incomplete. The captured variables keep what the
    // target's single bool cannot tell: whether a file was opened, whether a write fell short, and
    // the decoder's code.
    int writeFile(const QStringList &parts)
    {
        bool opened = false;
        bool writeFailed = false;
        int decodeCode = SzOk;
        const bool written = m_target->writeFile(parts, [&](QIODevice *out) {
            opened = true;
            decodeCode = readData(out, &writeFailed);
            return decodeCode == SzOk && !writeFailed;
        });
        // A decoding error ends the run with its own code and message.
        if (decodeCode != SzOk)
            return decodeCode;
        // Decoding went well, so the flags name the failed step: no callback means opening, a
        // short write means writing, anything else the finish after the callback.
        if (!written)
            return fail(!opened ? "can not open output file"
                                : writeFailed ? "can not write output file" : "can not close output file");
        return SzOk;
    }

    struct archive *m_archive;
    QString m_outputFolder;
    bool m_fullPaths;
    QByteArray m_block;
    std::unique_ptr<TvExtractTarget> m_target;
};

// The closing message of a run: 1 for success, 0 otherwise.
int reportResult(int code)
{
    if (code == SzOk) {
        printText("\nEverything is Ok\n");
        std::fflush(stdout);
        return 1;
    }
    switch (code) {
    case SzErrorUnsupported:
        printError("decoder doesn't support this archive");
        break;
    case SzErrorMem:
        printError("can not allocate memory");
        break;
    case SzErrorCrc:
        printError("CRC error");
        break;
    default:
        // Codes 1, 11 and 17 end here; for 11 a more precise message has already been printed.
        std::printf("\nERROR #%d\n", code);
        break;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

bool makeDir(const QString &path)
{
    return QDir().mkdir(path);
}

bool dirExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString uInt64ToStr(quint64 value)
{
    return QString::number(value);
}

QString uIntToStrPadded(quint32 value, int width)
{
    // Pads but never cuts: 5 at width 2 gives "05", 123 stays "123".
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Applies no time zone and drops fractions of a second. For example, 116444736000000000 ticks are
// 134774 days, which the year loop uses up in 369 years from 1601, giving 1970-01-01 00:00:00.
QString fileTimeToText(quint64 fileTime)
{
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    quint64 seconds = fileTime / 10000000ULL;
    const int sec = int(seconds % 60);
    seconds /= 60;
    const int min = int(seconds % 60);
    seconds /= 60;
    const int hour = int(seconds % 24);
    quint64 days = seconds / 24;
    int year = 1601;
    // Any 400 years in a row have 146097 days, so skipping whole cycles keeps the year loop below
    // 400 turns even for the largest input.
    const quint64 cycles = days / 146097; // 400-year cycles
    year += int(cycles * 400);
    days -= cycles * 146097;
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const quint64 length = leap ? 366 : 365;
        if (days < length)
            break;
        days -= length;
        ++year;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int month = 0;
    // The days left are fewer than the year has, so the loop stops within the twelve months. Day
    // 59, counted from 0, is March 1, or February 29 in a leap year.
    for (; month < 12; ++month) {
        const quint64 length = quint64(monthDays[month] + (month == 1 && leap ? 1 : 0));
        if (days < length)
            break;
        days -= length;
    }
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year)
        .arg(uIntToStrPadded(quint32(month + 1), 2), uIntToStrPadded(quint32(days + 1), 2),
             uIntToStrPadded(quint32(hour), 2), uIntToStrPadded(quint32(min), 2), uIntToStrPadded(quint32(sec), 2));
}

// Each letter has a fixed place: a file with 0x21 gives ".R..A". A folder gets its D even without
// the directory bit.
QString attributesToText(quint32 attributes, bool isFolder)
{
    QString text;
    text += (isFolder || (attributes & AttrDirectory)) ? QLatin1Char('D') : QLatin1Char('.');
    text += (attributes & 0x01) ? QLatin1Char('R') : QLatin1Char('.');
    text += (attributes & 0x02) ? QLatin1Char('H') : QLatin1Char('.');
    text += (attributes & 0x04) ? QLatin1Char('S') : QLatin1Char('.');
    text += (attributes & 0x20) ? QLatin1Char('A') : QLatin1Char('.');
    return text;
}

int extract7z(const QString &archivePath, const QString &outputFolder, const QString &command, quint64 memoryLimit)
{
    // One descriptor serves the header scan and the reader, so the file
    // checked is the file read. Non-blocking open: a FIFO must not hang us.
    const FileDescriptor input(::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    // The type is taken from the open descriptor, not the path, so it belongs to the file that is
    // read. Folders, pipes and devices are refused.
    if (input.get() < 0 || ::fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        printError("can not open input file");
        std::fflush(stdout);
        return 0;
    }

    // Declared after input, so the reader is freed before its descriptor is closed.
    std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
    int code = openArchive(a.get(), input.get(), memoryLimit);
    const Command what = commandOf(command);
    // Tested after opening, so a bad archive is reported ahead of a bad command.
    if (code == SzOk && what == Command::Unknown) {
        printError("incorrect command");
        code = SzErrorFail;
    }

    ItemCommands items(a.get(), outputFolder, what == Command::ExtractWithPaths);
    struct archive_entry *entry = nullptr;
    while (code == SzOk) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // An entry that comes with ARCHIVE_WARN is still usable; only the results below it are
        // failures.
        if (r < ARCHIVE_WARN) {
            code = codeOf(a.get());
            break;
        }
        const Item item = itemOf(entry);
        switch (what) {
        case Command::List:
            listItem(entry, item);
            break;
        case Command::Test:
            code = items.test(item);
            break;
        // Only the two extract commands get here, since an unknown one has already set an error
        // code.
        default:
            code = items.extract(item);
            break;
        }
    }
    std::fflush(stdout);
    return reportResult(code);
}
