/*
 * Checks the zip reader and writer by building archives in memory, saving them to bytes, patching
 * those bytes where a test needs damage, and loading them again. Small helpers carry this path:
 * text makes repeatable content, saved and loaded go between archive and bytes, and failure turns
 * a TVNException into its message so that refusals can be compared like values. Other tests work
 * on files in a temporary folder or compare with the Info-ZIP tools, and skip when those are not
 * installed. Archives and entries are reference counted, and ZipPtr and EntryPtr hold the
 * references the tests work with.
 */
#include "Base/CTVNZipFileEntry.h"
#include "Base/ITVNZipFile.h"
#include "Base/ITVNZipFileEntry.h"
#include "Base/ITVNZipPasswordHandler.h"
#include "Base/TVNException.h"
#include "Base/TVNZipFunctions.h"
#include "Base/TvBaseUtils.h"
#include "Base/TvCrc32.h"
#include "Base/TvDateUtils.h"
#include "Base/TvInterfacePtr.h"
#include "ZelkTestEnvironment.h"
#include "../BaseTestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

using ZipPtr = TvInterfacePtr<ITVNZipFile>;
using EntryPtr = TvInterfacePtr<ITVNZipFileEntry>;

using namespace BaseTestFiles;

// 3 GiB: beyond an int and beyond what an archive is allowed to hold in memory.
static const qint64 Huge = qint64(3) << 30;

namespace {

QByteArray text(int size, int salt = 0)
{
    QByteArray data;
    int i = salt;
    while (data.size() < size)
        data += "line " + QByteArray::number(i++) + " of a package file\n";
    data.truncate(size);
    return data;
}

// Does not catch anything, so a TVNException from saving reaches the calling test.
QByteArray saved(ITVNZipFile *zip)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    zip->saveToDevice(&b);
    return bytes;
}

// The buffer and its bytes are gone when this returns, yet callers go on to read entries, so
// loadFromDevice has to take over what it needs. A load that throws passes through here, which
// lets the tests wrap the call in failure().
ZipPtr loaded(const QByteArray &bytes, const QString &password = QString())
{
    ZipPtr zip(createZipFile(password));
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    zip->loadFromDevice(&b);
    return zip;
}

// The message of the TVNException `fn` raises, or "<none>".
QString failure(const std::function<void()> &fn)
{
    // Nothing but TVNException is caught. A std::bad_alloc goes on to the caller, so a test that
    // expects a refusal cannot mistake running out of memory for one.
    try {
        fn();
    } catch (const TVNException &e) {
        return e.message();
    }
    return QStringLiteral("<none>");
}

// Searches the PATH. Tests ask this first so that a machine without the tool skips them instead of
// failing.
bool haveTool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Gives the exit code, or -1 when the program did not start, did not end within 60 seconds or
// crashed. Callers compare with 0, so these cases count as failures too.
int run(const QString &program, const QStringList &args, const QString &cwd = QString(), QByteArray *out = nullptr)
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Answers with one fixed password and counts how often it was asked. It lives on the test's stack,
// so AddRef and Release keep no count and never delete it.
class FixedPassword : public ITVNZipPasswordHandler
{
public:
    explicit FixedPassword(const QString &p) : m_password(p) {}
    TvResult QueryInterface(const QUuid &, void **) override { return TV_E_NOINTERFACE; }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    void getPassword(ITVNZipFileEntry *, QString &password) override
    {
        ++calls;
        password = m_password;
    }
    int calls = 0;

private:
    QString m_password;
};

// A file of `size` bytes holding `pieces` (offset, bytes) and holes
// elsewhere: gigabytes that take no disk. False when the file system
// allocates the holes after all.
bool writeSparse(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &pieces)
{
    QFile f(path);
    // Resizing first sets the full length, and what is not written afterwards stays a hole.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return false;
    for (const auto &piece : pieces) {
        if (!f.seek(piece.first) || f.write(piece.second) != piece.second.size())
            return false;
    }
    // Closed before the check, so that buffered pieces are written out and counted in the blocks.
    f.close();
    struct stat st;
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Under 16 MiB
    // for a file of 3 GiB means the holes were kept.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && qint64(st.st_blocks) * 512 < 16 * 1024 * 1024;
}

// Zip numbers are stored with the low byte first, and qToLittleEndian gives that order on any
// host. In the 32-bit sister below, 0x04034b50 becomes 50 4b 03 04, the "PK" mark of a local
// header.
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

} // namespace

class TestZipFile : public QObject
{
    Q_OBJECT

private slots:
    void goldenArchive()
    {
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addData("a.txt", "abc", 3));
        // Three records: the local header with name and data takes 30 + 5 + 5 = 40 bytes, the
        // central record 46 + 5 = 51 and the end record 22, together 113. The end record therefore
        // holds 0x33 (51) as the size of the directory and 0x28 (40) as its offset. The date and
        // time fields are zero because no date was set, which keeps the bytes the same on every
        // run.
        const QByteArray expected = QByteArray::fromHex(
            "504b0304" "1400" "0000" "0800" "0000" "0000" "c2412435" "05000000" "03000000" "0500" "0000"
            "612e747874" "4b4c4a0600"
            "504b0102" "1400" "1400" "0000" "0800" "0000" "0000" "c2412435" "05000000" "03000000" "0500" "0000"
            "0000" "0000" "0000" "00000000" "00000000" "612e747874"
            "504b0506" "0000" "0000" "0100" "0100" "33000000" "28000000" "0000");
        QCOMPARE(expected.size(), 113);
        QCOMPARE(saved(zip.get()), expected);

        ZipPtr back = loaded(expected);
        QCOMPARE(back->count(), 1);
        EntryPtr a(back->item(0));
        QCOMPARE(a->name(), QString("a.txt"));
        QCOMPARE(a->data(), QByteArray("abc"));
        QCOMPARE(a->size(), 3);
        QCOMPARE(a->compressedSize(), 5);
        // The same value as the bytes c2 41 24 35 above, read with the low byte first. The cast
        // makes the comparison unsigned.
        QCOMPARE(quint32(a->crc32()), 0x352441C2u);
        QCOMPARE(a->attributes(), 0);
        QVERIFY(back->header().isEmpty());
        // Written again, the same bytes.
        QCOMPARE(saved(back.get()), expected);
    }

    void headerBlockOffsets()
    {
        ZipPtr zip(createZipFile(QString()));
        zip->setHeader("abc");
        EntryPtr e(zip->addData("a.txt", "abc", 3));
        const QByteArray bytes = saved(zip.get());
        // The block is "TVN ", a 32-bit length of 3 and the three header bytes, 11 in all. The
        // literal is split before "abc" because a hex escape would otherwise swallow those
        // letters, and the explicit length keeps the zero bytes.
        QVERIFY(bytes.startsWith(QByteArray("TVN \x03\x00\x00\x00" "abcPK\x03\x04", 15)));
        QCOMPARE(bytes.size(), 113 + 11);
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        // The 11 bytes of the block, then the 40 of the only local record, as in goldenArchive.
        const int central = 11 + 40;
        QCOMPARE(qFromLittleEndian<quint32>(p + central), 0x02014b50u);
        // Offsets count from the start of the file and not from the end of the block, so the first
        // entry sits at 11 and the end record names 51 for the directory.
        QCOMPARE(qFromLittleEndian<quint32>(p + central + 42), 11u); // local header offset
        QCOMPARE(qFromLittleEndian<quint32>(p + bytes.size() - 22 + 16), quint32(central));
        ZipPtr back = loaded(bytes);
        QCOMPARE(back->header(), QByteArray("abc"));
        QCOMPARE(back->entryData("a.txt"), QByteArray("abc"));
    }

    void bytesInFrontBecomeTheHeader_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("header");
        const QByteArray junk(100, 'j');
        QTest::newRow("foreign bytes") << junk << junk;
        // A header block whose length runs past the end is not accepted: the
        // bytes after its length field are the header instead.
        QTest::newRow("overlong block") << QByteArray("TVN \xff\xff\x00\x00" "xyz", 11) << QByteArray("xyz");
    }
    void bytesInFrontBecomeTheHeader()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, header);
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addData("f.txt", "data", 4));
        // The offsets inside the saved archive know nothing of the prefix, so they are too small
        // by its length, 100 or 11 bytes. Loading has to make up for that to find the entry.
        const QByteArray bytes = prefix + saved(zip.get());
        ZipPtr back = loaded(bytes);
        QCOMPARE(back->header(), header);
        QCOMPARE(back->entryData("f.txt"), QByteArray("data"));
        // Written again, they go into a header block.
        const QByteArray again = saved(back.get());
        QVERIFY(again.startsWith("TVN "));
        QCOMPARE(loaded(again)->header(), header);
    }

    void emptyArchives()
    {
        ZipPtr zip(createZipFile(QString()));
        const QByteArray bytes = saved(zip.get());
        // Just the end record of 22 bytes, with all counts and offsets zero.
        QCOMPARE(bytes, QByteArray::fromHex("504b0506000000000000000000000000000000000000"));
        QCOMPARE(failure([&] { loaded(bytes); }),
                 QString("Compressed file formats are illegal.We can not read file header information"));
        // With a header block in front the same empty archive does load, so having no entries is
        // not in itself an error.
        zip->setHeader("h");
        ZipPtr back = loaded(saved(zip.get()));
        QCOMPARE(back->count(), 0);
        QCOMPARE(back->header(), QByteArray("h"));
        QCOMPARE(failure([&] { loaded("just some text, no archive at all"); }),
                 QString("Compressed file formats are illegal.We can not read file header information"));
    }

    void commentsNamesAndDates()
    {
        ZipPtr zip(createZipFile(QString()));
        zip->setComment(QString::fromUtf8("包 comment"));
        EntryPtr e(zip->addData(QString::fromUtf8("目录\\文件.txt"), "x", 1));
        // DOS times count in steps of two seconds. The even 10 seconds survive the round trip
        // exactly, while an odd value could not.
        const double when = daysFromDateTime(QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10)));
        e->setDateTime(when);
        EntryPtr old(zip->addData("old.txt", "y", 1));
        // DOS dates begin in 1980. A date before that is written as zero, which the last check of
        // this test reads back.
        old->setDateTime(daysFromDateTime(QDateTime(QDate(1979, 6, 1), QTime(0, 0))));
        const QByteArray bytes = saved(zip.get());
        // Names are GBK in the file; "\" became "/".
        QVERIFY(bytes.contains(QByteArray::fromHex("c4bfc2bc2fcec4bcfe2e747874")));
        ZipPtr back = loaded(bytes);
        QCOMPARE(back->comment(), QString::fromUtf8("包 comment"));
        EntryPtr b(back->item(0));
        QCOMPARE(b->name(), QString::fromUtf8("目录/文件.txt"));
        QCOMPARE(dateTimeFromDays(b->dateTime()), QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10)));
        EntryPtr o(back->item(1));
        QCOMPARE(dateTimeToDosDateTime(o->dateTime()), 0u);
    }

    void namesAndIndexes()
    {
        ZipPtr zip(createZipFile(QString()));
        EntryPtr first(zip->addData("a.txt", "first", 5));
        EntryPtr second(zip->addData("a.txt", "second", 6));
        EntryPtr other(zip->addEntry("b.txt"));
        // Two entries share this name, and the lookup gives the later one: index 1, and "second"
        // as its data below. Names are compared with case.
        QCOMPARE(zip->indexOf("a.txt"), 1);
        QCOMPARE(zip->indexOf("A.TXT"), -1);
        QCOMPARE(zip->entryData("a.txt"), QByteArray("second"));
        QCOMPARE(zip->entryData("missing"), QByteArray());
        QCOMPARE(failure([&] { EntryPtr x(zip->item(3)); }), QString("Access index out of bounds"));
        QCOMPARE(failure([&] { EntryPtr x(zip->item(-1)); }), QString("Access index out of bounds"));
        // An index past the end, here 3 with valid ones from 0 to 2, is ignored by remove, whereas
        // item() throws for it.
        zip->remove(3);
        QCOMPARE(zip->count(), 3);
        zip->remove(0);
        QCOMPARE(zip->count(), 2);
        // The caller's reference keeps a removed entry alive.
        QCOMPARE(first->data(), QByteArray("first"));
        // zipFile() hands out a reference of its own, so the caller has to give it back with
        // Release.
        ITVNZipFile *owner = second->zipFile();
        QCOMPARE(owner, zip.get());
        owner->Release();
        void *iface = nullptr;
        // A successful query adds a reference, which the Release after the check gives back. The
        // refused query below adds none and needs no Release.
        QCOMPARE(zip->QueryInterface(QUuid("{0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}"), &iface), TV_S_OK);
        QCOMPARE(iface, static_cast<void *>(zip.get()));
        zip->Release();
        QCOMPARE(zip->QueryInterface(QUuid("{F96F15DA-C9CE-4466-B64F-06DE79642F30}"), &iface), TV_E_NOINTERFACE);
        QCOMPARE(second->QueryInterface(QUuid("{5090E978-509E-43F6-8C97-32B9A49B6E3B}"), &iface), TV_S_OK);
        QVERIFY(iface);
        second->Release();
        // The IUnknown answer is a working interface of its own.
        void *unknown = nullptr;
        QCOMPARE(second->QueryInterface(QUuid("{00000000-0000-0000-C000-000000000046}"), &unknown), TV_S_OK);
        void *again = nullptr;
        // The void pointer is used as an ITvUnknown, so the answer must point at that very base.
        // Asking it for the entry's interface has to lead back to the same object.
        QCOMPARE(static_cast<ITvUnknown *>(unknown)->QueryInterface(
                     QUuid("{F96F15DA-C9CE-4466-B64F-06DE79642F30}"), &again), TV_S_OK);
        QCOMPARE(again, static_cast<void *>(second.get()));
        static_cast<ITvUnknown *>(again)->Release();
        static_cast<ITvUnknown *>(unknown)->Release();
        zip->clear();
        QCOMPARE(zip->count(), 0);
    }

    void extractToBuffer()
    {
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addData("t", "0123456789", 10));
        char small[4];
        // A buffer smaller than the entry gets just its first bytes, and nothing is written past
        // the given size.
        zip->extractToBuffer("t", small, 4);
        QCOMPARE(QByteArray(small, 4), QByteArray("0123"));
        char big[16];
        memset(big, 'x', sizeof big);
        // A larger buffer is filled up with zeros behind the data. The x bytes put there
        // beforehand show that the zeros were really written.
        zip->extractToBuffer("t", big, 16);
        QCOMPARE(QByteArray(big, 16), QByteArray("0123456789\0\0\0\0\0\0", 16));
        memset(big, 'x', sizeof big);
        // An unknown name leaves the buffer as it was, without zeros and without an exception. A
        // caller that must tell the cases apart has to look the name up first.
        zip->extractToBuffer("none", big, 16);
        QCOMPARE(QByteArray(big, 16), QByteArray(16, 'x'));
    }

    void devicesAndOpenTo()
    {
        // A device is taken whole from its start, wherever it stands.
        QByteArray content = text(5000);
        QBuffer source(&content);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Moved away from the start on purpose: an entry that began here would have 4900 bytes
        // instead of 5000.
        QVERIFY(source.seek(100));
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addDevice("d.txt", &source));
        QCOMPARE(e->size(), 5000);
        QCOMPARE(e->data(), content);

        // Unpacked data goes to the device at its current position.
        QByteArray target("head:tail");
        QBuffer out(&target);
        QVERIFY(out.open(QIODevice::ReadWrite));
        // Position 5 is just behind "head:", so the data overwrites "tail" and then makes the
        // array grow to 5005 bytes.
        QVERIFY(out.seek(5));
        zip->extractToDevice("d.txt", &out);
        QCOMPARE(target, QByteArray("head:") + content);
        // A missing name writes nothing, so the target keeps its length.
        zip->extractToDevice("missing", &out);
        QCOMPARE(target.size(), 5 + content.size());

        QTemporaryDir dir;
        zip->saveToFile(dir.filePath("d.zip"));
        ITVNZipFile *opened = nullptr;
        openZipFileTo(opened, dir.filePath("d.zip"), QString());
        ZipPtr back(opened);
        QVERIFY(back);
        QCOMPARE(back->entryData("d.txt"), content);

        // The archive reaches the caller before the load, so a failed load
        // still hands it over to be given back.
        QVERIFY(writeFile(dir.filePath("plain.txt"), text(300)));
        // Starts as null, so a pointer that is set after the failure can only come from the call.
        ITVNZipFile *failed = nullptr;
        QCOMPARE(failure([&] { openZipFileTo(failed, dir.filePath("plain.txt"), "pw"); }),
                 QString("Compressed file formats are illegal.We can not read file header information"));
        // Takes charge of the archive that the failed call left behind, so it is released at the
        // end of the test. It already has its password but no entries.
        ZipPtr held(failed);
        QVERIFY(held);
        QCOMPARE(held->password(), QString("pw"));
        QCOMPARE(held->count(), 0);
    }

    void deflateOptionFlagsDoNotChangeTheData_data()
    {
        QTest::addColumn<quint16>("flags");
        QTest::newRow("maximum") << quint16(2);
        QTest::newRow("fast") << quint16(4);
        QTest::newRow("super fast") << quint16(6);
    }

    void deflateOptionFlagsDoNotChangeTheData()
    {
        // Other writers record their deflate option in flag bits 1 and 2;
        // the data inflates the same whatever they say.
        QFETCH(quint16, flags);
        ZipPtr zip(createZipFile(QString()));
        const QByteArray data = text(7000);
        EntryPtr e(zip->addData("o.txt", data.constData(), data.size()));
        QByteArray bytes = saved(zip.get());
        const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(central > 0);
        // The flags are stored twice, at byte 6 of the local header and at byte 8 of the central
        // record. The local header starts at 0 because this archive has no header block. Both
        // copies are patched so that they agree.
        qToLittleEndian(flags, reinterpret_cast<uchar *>(bytes.data()) + 6);
        qToLittleEndian(flags, reinterpret_cast<uchar *>(bytes.data()) + central + 8);
        ZipPtr back = loaded(bytes);
        QCOMPARE(back->entryData("o.txt"), data);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("o.zip"), bytes));
        // unzipFile returns the number of entries unpacked, so 1 is full success here.
        QCOMPARE(unzipFile(dir.filePath("o.zip"), dir.filePath("out"), QString()), 1);
        QCOMPARE(readFile(dir.filePath("out/o.txt")), data);
    }

    void passwords()
    {
        ZipPtr zip(createZipFile(QString()));
        zip->setPassword(QString(80, 'p'));
        // 80 characters is the last accepted length. The refused call must leave the earlier
        // password in place, as the next check shows.
        QCOMPARE(failure([&] { zip->setPassword(QString(81, 'p')); }),
                 QString("Compression password longer than 80 characters"));
        QCOMPARE(zip->password(), QString(80, 'p'));
        QCOMPARE(failure([] { createZipFile(QString(81, 'x')); }), QString("Compression password longer than 80 characters"));

        zip->setPassword("right");
        const QByteArray plain = text(5000);
        // Added after the password was set, so this entry is encrypted, while its twin in plainZip
        // is not.
        EntryPtr e(zip->addData("s.txt", plain.constData(), plain.size()));
        ZipPtr plainZip(createZipFile(QString()));
        EntryPtr p(plainZip->addData("s.txt", plain.constData(), plain.size()));
        // Zip encryption puts a header of 12 bytes in front of the packed data, and it counts as
        // part of the compressed size.
        QCOMPARE(e->compressedSize(), p->compressedSize() + 12);
        QVERIFY(e->isEncrypted());
        const QByteArray bytes = saved(zip.get());
        QCOMPARE(loaded(bytes, "right")->entryData("s.txt"), plain);
        QCOMPARE(failure([&] { loaded(bytes)->entryData("s.txt"); }), QString("Incorrect extraction password"));
        // Every wrong password fails: most at the check byte, the rest at the
        // CRC. None reads as data.
        for (int i = 0; i < 300; ++i) {
            const QString why = failure([&] { loaded(bytes, QString("wrong%1").arg(i))->entryData("s.txt"); });
            QVERIFY2(why == "Incorrect extraction password" || why == "File s.txt CRC32 check error"
                         || why == "File s.txt size check error",
                     qPrintable(why));
        }
        // A handler may supply the password.
        ZipPtr handled = loaded(bytes);
        FixedPassword handler("right");
        handled->setPasswordHandler(&handler);
        QCOMPARE(handled->entryData("s.txt"), plain);
        // Asked once for the one entry that was read.
        QCOMPARE(handler.calls, 1);
    }

    void emptyEntryUnderAPasswordStaysReadable()
    {
        ZipPtr zip(createZipFile("pw"));
        // An entry without data, in an archive that has a password. Attribute 16 is the DOS mark
        // for a folder.
        EntryPtr folder(zip->addEntry("dir/"));
        folder->setAttributes(16);
        EntryPtr file(zip->addData("dir/f", "x", 1));
        ZipPtr back = loaded(saved(zip.get()), "pw");
        EntryPtr f(back->item(0));
        // Nothing was packed, so there is no encryption header either. Were the entry marked as
        // encrypted, reading it would look for 12 bytes that are not there.
        QVERIFY(!f->isEncrypted());
        QCOMPARE(f->data(), QByteArray());
        QCOMPARE(back->entryData("dir/f"), QByteArray("x"));
    }

    void corruptedInput_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        // No fixed message: what a flipped bit leads to depends on where it falls in the deflate
        // stream. The test asks just for an error that names the file.
        QTest::newRow("flipped deflate byte") << "flip" << "";
        QTest::newRow("huge declared size") << "huge" << "File t size check error";
        QTest::newRow("beyond memory") << "beyond" << "File t is too large to unpack in memory";
        QTest::newRow("method 12") << "method12" << "Unknown compression method 12";
        QTest::newRow("method 99") << "method99" << "Unknown compression method 99";
        QTest::newRow("sizes beyond the data") << "packed" << "File t is truncated";
    }
    void corruptedInput()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        ZipPtr zip(createZipFile(QString()));
        const QByteArray data = text(3000);
        EntryPtr e(zip->addData("t", data.constData(), data.size()));
        QByteArray bytes = saved(zip.get());
        // These write into bytes at a fixed offset. The local header starts at 0, so its field
        // offsets serve as they are, and those of the central record are added to central. Each
        // field is patched in both places so that the damage is not a mere mismatch between the
        // two.
        auto patch16 = [&](int at, quint16 v) { qToLittleEndian(v, reinterpret_cast<uchar *>(bytes.data()) + at); };
        auto patch32 = [&](int at, quint32 v) { qToLittleEndian(v, reinterpret_cast<uchar *>(bytes.data()) + at); };
        const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        if (damage == "flip") {
            // The data starts at 31, behind the 30 bytes of the local header and the one-byte name
            // "t". Half the packed size further on is the middle of the stream.
            bytes[31 + e->compressedSize() / 2] = char(bytes[31 + e->compressedSize() / 2] ^ 0x10);
        } else if (damage == "huge" || damage == "beyond") {
            // 0x30000000 is 768 MiB, which fits an int, so it fails because the data unpacks to
            // 3000 bytes. 0xFFFFFFF0 is almost 4 GiB, more than a byte array holds, and is refused
            // for its size.
            const quint32 size = damage == "huge" ? 0x30000000u : 0xFFFFFFF0u;
            patch32(22, size);
            patch32(central + 24, size);
        } else if (damage == "method12" || damage == "method99") {
            const quint16 method = damage == "method12" ? 12 : 99;
            patch16(8, method);
            patch16(central + 10, method);
        } else if (damage == "packed") {
            // The largest 32-bit int as packed size: an offset added to it in int arithmetic would
            // overflow.
            patch32(18, 0x7FFFFFFFu);
            patch32(central + 20, 0x7FFFFFFFu);
        }
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("bad.zip"), bytes));
        const QString why = failure([&] {
            ZipPtr z(openZipFile(dir.filePath("bad.zip"), QString()));
            z->entryData("t");
        });
        if (message.isEmpty())
            QVERIFY2(why.startsWith("File t "), qPrintable(why));
        else
            QCOMPARE(why, message);
        // The same damage through the unpacking call, which reports 0 instead of throwing.
        QCOMPARE(unzipFile(dir.filePath("bad.zip"), dir.filePath("out"), QString()), 0);
        // Nothing half-written is left behind.
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    void storedEntryWithAFlippedByte()
    {
        // An Info-ZIP stored entry: the flip lands in the data as it is.
        if (!haveTool("zip"))
            QSKIP("Info-ZIP zip is not installed");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/s.bin"), text(4000)));
        // -0 stores without compressing, so the text can be found in the archive by searching for
        // it, and -X leaves out extra file attributes.
        QCOMPARE(run("zip", {"-q", "-0", "-X", dir.filePath("s.zip"), "s.bin"}, dir.filePath("src")), 0);
        QByteArray bytes = readFile(dir.filePath("s.zip"));
        const int at = bytes.indexOf("line 10 ");
        QVERIFY(at > 0);
        // One letter changes and the length does not, so the CRC is the check that has to notice.
        bytes[at] = 'L';
        QVERIFY(writeFile(dir.filePath("s.zip"), bytes));
        ZipPtr zip(openZipFile(dir.filePath("s.zip"), QString()));
        QCOMPARE(failure([&] { zip->entryData("s.bin"); }), QString("File s.bin CRC32 check error"));
        QCOMPARE(unzipFile(dir.filePath("s.zip"), dir.filePath("out"), QString()), 0);
        QVERIFY(!QFile::exists(dir.filePath("out/s.bin")));
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    void truncatedArchives()
    {
        ZipPtr zip(createZipFile(QString()));
        for (int i = 0; i < 5; ++i) {
            // The loop index as salt gives each entry different content.
            const QByteArray d = text(20000, i);
            EntryPtr e(zip->addData(QString("f%1").arg(i), d.constData(), d.size()));
        }
        const QByteArray bytes = saved(zip.get());
        QTemporaryDir dir;
        // Without the last byte the end record is incomplete; without 30 bytes it is gone, along
        // with the end of the directory. With names of two bytes the local header takes 32, so 40
        // leaves eight bytes of data, 10 ends inside the header and 3 is shorter than its
        // signature.
        for (int cut : {bytes.size() - 1, bytes.size() - 30, bytes.size() / 2, 40, 10, 3}) {
            QVERIFY(writeFile(dir.filePath("cut.zip"), bytes.left(cut)));
            // The error may come from opening or from reading an entry, so both happen inside the
            // one call.
            const QString why = failure([&] {
                ZipPtr z(openZipFile(dir.filePath("cut.zip"), QString()));
                for (int i = 0; i < z->count(); ++i) {
                    EntryPtr e(z->item(i));
                    e->data();
                }
            });
            QVERIFY2(why != "<none>", qPrintable(QString::number(cut)));
            QCOMPARE(unzipFile(dir.filePath("cut.zip"), dir.filePath("out"), QString()), 0);
        }
    }

    void addFolderAndUnzip()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/one.txt"), "one"));
        QVERIFY(writeFile(dir.filePath("src/sub/two.txt"), "two"));
        ZipPtr zip(createZipFile(QString()));
        // The folder entry counts too: one.txt, sub/ and sub/two.txt make 3. The unpacking below
        // counts the same way.
        QCOMPARE(zip->addFolder(dir.filePath("src"), QString(), true, QString()), 3);
        QStringList names;
        for (int i = 0; i < zip->count(); ++i) {
            EntryPtr e(zip->item(i));
            names << e->name() + ":" + QString::number(e->attributes());
        }
        QCOMPARE(names, (QStringList{"one.txt:0", "sub/:16", "sub/two.txt:0"}));
        zip->saveToFile(dir.filePath("p.zip"));
        QCOMPARE(unzipFile(dir.filePath("p.zip"), dir.filePath("out/"), QString()), 3);
        QCOMPARE(readFile(dir.filePath("out/one.txt")), QByteArray("one"));
        QCOMPARE(readFile(dir.filePath("out/sub/two.txt")), QByteArray("two"));
        QCOMPARE(failure([&] { zip->addFolder(dir.filePath("nope"), QString(), true, QString()); }),
                 QString("The directory %1 does not exist").arg(dir.filePath("nope")));
        // Name filters apply to folder names too.
        ZipPtr filtered(createZipFile(QString()));
        // "sub" does not match *.txt, so the folder is neither added nor entered, and two.txt
        // inside it is left out although its own name matches.
        QCOMPARE(filtered->addFolder(dir.filePath("src"), QString(), true, "*.txt"), 1);
        QCOMPARE(unzipFile(dir.filePath("missing.zip"), dir.filePath("out2"), QString()), 0);
        // A file that is not there gives a null entry instead of an exception, and the archive
        // still has its three entries.
        EntryPtr none(zip->addFile("x", dir.filePath("nothing-here")));
        QVERIFY(!none);
        QCOMPARE(zip->count(), 3);
    }

    void addFolderOptions_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<bool>("baseAbove");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("everything") << true << false << QString()
                                    << QStringList{"a.bin", "one.txt", "sub/", "sub/three.bin", "sub/two.txt"};
        // Without recursion the subfolder still gets its own entry, but nothing from inside it.
        QTest::newRow("one level") << false << false << QString() << QStringList{"a.bin", "one.txt", "sub/"};
        // "sub" is listed so that the folder passes the filter and is entered. The pattern *.bin
        // then applies inside it as well.
        QTest::newRow("filters split at a bar") << true << false << QString("*.bin|sub")
                                                << QStringList{"a.bin", "sub/", "sub/three.bin"};
        QTest::newRow("names from a base above") << true << true << QString("*.txt|sub")
                                                 << QStringList{"src/one.txt", "src/sub/", "src/sub/two.txt"};
    }

    void addFolderOptions()
    {
        QFETCH(bool, recursive);
        QFETCH(bool, baseAbove);
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/one.txt"), "one"));
        QVERIFY(writeFile(dir.filePath("src/a.bin"), "a"));
        QVERIFY(writeFile(dir.filePath("src/sub/two.txt"), "two"));
        QVERIFY(writeFile(dir.filePath("src/sub/three.bin"), "three"));
        ZipPtr zip(createZipFile(QString()));
        // Names are taken relative to the second argument. With dir as the base they start with
        // "src/", and with an empty string they start inside the added folder.
        const int added = zip->addFolder(dir.filePath("src"), baseAbove ? dir.path() : QString(), recursive, filter);
        QStringList got;
        for (int i = 0; i < zip->count(); ++i) {
            EntryPtr e(zip->item(i));
            got << e->name();
            const bool folder = e->name().endsWith('/');
            // 16 marks a folder. The trailing slash of the name and the attribute must agree.
            QCOMPARE(e->attributes(), folder ? 16 : 0);
            if (!folder) {
                QCOMPARE(e->dateTime(), 0.0);
                // The entry names are relative to a different folder in the two cases, so "src/"
                // is put in front where the name does not have it.
                QCOMPARE(e->data(), readFile(dir.filePath(QString(baseAbove ? "" : "src/") + e->name())));
            }
        }
        // Compared as a list, so the order counts: the files of a folder by name, then its
        // subfolder with its content.
        QCOMPARE(got, names);
        QCOMPARE(added, names.size());
    }

    void sizesBeyondWhatMemoryHolds_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("loadError"); // empty: the file loads

        const QString block = QStringLiteral("Archive block of %1 bytes is too large to read into memory");
        // Huge is 3221225472, which still fits the unsigned 32-bit fields of a zip file but not an
        // int. These rows thus need no 64-bit extension of the format.
        QTest::newRow("header block of 3 GiB") << "header" << block.arg(Huge);
        QTest::newRow("3 GiB in front of the archive") << "front" << block.arg(Huge);
        QTest::newRow("stored entry of 3 GiB") << "stored" << QString();
    }
    void sizesBeyondWhatMemoryHolds()
    {
        // Every length here is read from the archive and is more than a
        // byte array or an int holds: each gives a TVNException, none a
        // bad_alloc, a crash or a negative size. Nothing reads or writes
        // the gigabytes.
        QFETCH(QString, layout);
        QFETCH(QString, loadError);
        QTemporaryDir dir;
        const QString path = dir.filePath("huge.zip");
        ZipPtr small(createZipFile(QString()));
        EntryPtr a(small->addData("a.txt", "abc", 3));
        const QByteArray smallZip = saved(small.get());
        bool sparse = false;
        if (layout == "header") {
            // The 8 bytes are "TVN " and the length field. The small archive follows the 3 GiB
            // that the field announces.
            sparse = writeSparse(path, 8 + Huge + smallZip.size(),
                                 {{0, QByteArray("TVN ") + le32(quint32(Huge))}, {8 + Huge, smallZip}});
        } else if (layout == "front") {
            sparse = writeSparse(path, Huge + smallZip.size(), {{Huge, smallZip}});
        } else {
            // One stored entry "z.bin" of 3 GiB, its directory and end record.
            const QByteArray name("z.bin");
            // The run of 26 bytes that a local and a central record have in common: version,
            // flags, method 0 for stored, time, date, CRC, both sizes, and the lengths of name and
            // extra field. Sharing it keeps the two records in agreement.
            const QByteArray body = le16(20) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0) + le32(quint32(Huge))
                                    + le32(quint32(Huge)) + le16(quint16(name.size())) + le16(0);
            const QByteArray local = le32(0x04034b50) + body + name;
            // The central record adds the writer's version in front of the shared run. Behind it
            // come the comment length, disk number, attributes and the offset of the local header,
            // which is 0.
            const QByteArray central = le32(0x02014b50) + le16(20) + body + le16(0) + le16(0) + le16(0) + le32(0)
                                       + le32(0) + name;
            // Computed in 64 bits: 35 bytes of local header and name plus 3 GiB, which the 32-bit
            // field of the end record can still hold.
            const qint64 centralAt = local.size() + Huge;
            const QByteArray end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1)
                                   + le32(quint32(central.size())) + le32(quint32(centralAt)) + le16(0);
            sparse = writeSparse(path, centralAt + central.size() + end.size(), {{0, local}, {centralAt, central + end}});
        }
        if (!sparse)
            QSKIP("the file system here does not keep holes in files");

        QCOMPARE(::isZipFile(path), layout != "front"); // the test looks at the first 68 bytes only
        ZipPtr zip(createZipFile(QString()));
        // The stored row loads although its data would not fit in memory, because an archive
        // opened by path can leave the bytes in the file. The failures come later, when a size or
        // the data is asked for.
        QCOMPARE(failure([&] { zip->loadFromFile(path); }), loadError.isEmpty() ? QString("<none>") : loadError);
        if (!loadError.isEmpty())
            return;

        QCOMPARE(zip->count(), 1);
        EntryPtr e(zip->item(0));
        QCOMPARE(e->name(), QString("z.bin"));
        const QString beyondInt("File z.bin is larger than 2 GiB; its size cannot be given as a 32-bit number");
        // size() and compressedSize() return an int. They throw instead of giving a negative
        // number for 3 GiB.
        QCOMPARE(failure([&] { e->size(); }), beyondInt);
        QCOMPARE(failure([&] { e->compressedSize(); }), beyondInt);
        QCOMPARE(failure([&] { zip->entryData("z.bin"); }), QString("File z.bin is too large to unpack in memory"));

        // From a device the archive does not keep, the stored bytes would
        // have to be copied into memory: refused.
        QFile device(path);
        QVERIFY(device.open(QIODevice::ReadOnly));
        ZipPtr fromDevice(createZipFile(QString()));
        QCOMPARE(failure([&] { fromDevice->loadFromDevice(&device); }), QString("File z.bin is too large to unpack in memory"));
    }

    void largeFilesStream()
    {
        QTemporaryDir dir;
        // The five extra bytes keep the length from being a multiple of a round block size, so the
        // last piece of a copy in blocks is a short one.
        const QByteArray big = text(3 * 1024 * 1024 + 5);
        QVERIFY(writeFile(dir.filePath("big.txt"), big));
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addEntry("big.txt"));
        // Packs straight from the file into the entry, and decompressToFile goes the other way.
        // The size and CRC must come out as if the data had been handed over whole.
        e->compressFile(dir.filePath("big.txt"));
        QCOMPARE(e->size(), big.size());
        QCOMPARE(quint32(e->crc32()), crc32Bytes(big));
        e->decompressToFile(dir.filePath("back.txt"));
        QCOMPARE(readFile(dir.filePath("back.txt")), big);
        zip->saveToFile(dir.filePath("big.zip"));
        // Loaded from its file and saved over the same file: the entries
        // still read their bytes from the old one.
        ZipPtr again(openZipFile(dir.filePath("big.zip"), QString()));
        again->saveToFile(dir.filePath("big.zip"));
        QCOMPARE(again->entryData("big.txt"), big);
        // Opened afresh, so this reads the new file alone and shows that it is complete.
        QCOMPARE(ZipPtr(openZipFile(dir.filePath("big.zip"), QString()))->entryData("big.txt"), big);

        // The calls that work file to file do not handle encryption, so under a password they
        // refuse instead of going ahead without it.
        ZipPtr locked(createZipFile("pw"));
        EntryPtr l(locked->addData("l", "abc", 3));
        QVERIFY(failure([&] { l->compressFile(dir.filePath("big.txt")); }).startsWith("Algorithm can only be the ZLIB"));
        QVERIFY(failure([&] { l->decompressToFile(dir.filePath("x")); }).startsWith("Decompress algorithm only is the ZLIB"));
    }

    void isZipFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("expected");
        QTest::newRow("local header") << QByteArray("PK\x03\x04rest", 8) << true;
        // The block holds "hi", so the signature is looked for at 4 + 4 + 2 = 10.
        QTest::newRow("after a block") << QByteArray("TVN \x02\x00\x00\x00hiPK\x03\x04", 14) << true;
        QTest::newRow("block then junk") << QByteArray("TVN \x02\x00\x00\x00hiXXXX", 14) << false;
        // The length of 255 points past the two bytes that follow, and must not make the check
        // read beyond the end.
        QTest::newRow("block past the end") << QByteArray("TVN \xff\x00\x00\x00hi", 10) << false;
        // The signature takes bytes 60 to 63, inside the 68 that are looked at. In the next row it
        // takes 65 to 68, so its last byte falls just outside.
        QTest::newRow("within 68 bytes") << QByteArray(60, 'x') + QByteArray("PK\x03\x04", 4) << true;
        QTest::newRow("beyond 68 bytes") << QByteArray(65, 'x') + QByteArray("PK\x03\x04", 4) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("short") << QByteArray("PK") << false;
    }
    void isZipFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f"), bytes));
        // The leading :: picks the global function, since the slot of the same name hides it here.
        QCOMPARE(::isZipFile(dir.filePath("f")), expected);
        QVERIFY(!::isZipFile(dir.filePath("missing")));
    }

    void zipSlip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("landsAt"); // empty: not written
        QTest::newRow("parent") << "../x" << "";
        QTest::newRow("parent, backslash") << "..\\x" << "";
        // OUTSIDE is replaced in the test by the real path of a folder next to the target. An
        // absolute name loses its leading slash and lands at that path below the target.
        QTest::newRow("absolute") << "/OUTSIDE/x" << "OUTSIDE/x";
        QTest::newRow("drive") << "C:\\x" << "x";
        QTest::newRow("drive, slash") << "C:/d/x" << "d/x";
        // The server and share names are dropped together with the backslashes, leaving the bare
        // file name.
        QTest::newRow("unc") << "\\\\server\\share\\x" << "x";
        // Goes down one folder and up two, so it ends above the target. Such a name is refused
        // whole and not shortened to "x".
        QTest::newRow("climbing out") << "a/../../x" << "";
        QTest::newRow("dots and doubles") << "a/./b//x" << "a/b/x";
        QTest::newRow("backslash folders") << "a\\b\\x" << "a/b/x";
        QTest::newRow("root only") << "/" << "";
        // A path handed to the system ends at a zero character, so this name would be ".." there.
        // Names that contain one are not written at all.
        QTest::newRow("zero after dots") << QString("..") + QChar(0) + "z/x" << "";
        QTest::newRow("zero in a name") << QString("a") + QChar(0) + "b/x" << "";
    }
    void zipSlip()
    {
        QFETCH(QString, name);
        QFETCH(QString, landsAt);
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QString entryName = name;
        // mid(1) cuts off the leading slash, since the row already has one in front of OUTSIDE.
        // This comes before the placeholder is sized, because the real path is longer than the
        // word.
        entryName.replace("OUTSIDE", outside.mid(1));
        landsAt.replace("OUTSIDE", outside.mid(1));
        // The writer turns "\" into "/" and drops prefixes, so the raw name is
        // put into the bytes afterwards, at the same length.
        const QString placeholder(entryName.toUtf8().size(), QLatin1Char('q'));
        ZipPtr zip(createZipFile(QString()));
        EntryPtr e(zip->addData(placeholder, "payload", 7));
        QByteArray bytes = saved(zip.get());
        // Replaces the name in the local header and in the central record alike. The equal length
        // keeps the name lengths and offsets of the archive valid.
        bytes.replace(placeholder.toLatin1(), entryName.toUtf8());
        QVERIFY(writeFile(dir.filePath("slip.zip"), bytes));
        // The result is not compared, because some rows unpack and others do not. What counts is
        // where files turn up on disk.
        unzipFile(dir.filePath("slip.zip"), dir.filePath("target"), QString());
        QCOMPARE(filesBelow(outside), QStringList());
        // This is where "../x" would land, seen from the target folder.
        QVERIFY(!QFile::exists(dir.filePath("x")));
        if (landsAt.isEmpty()) {
            QCOMPARE(filesBelow(dir.filePath("target")), QStringList());
        } else {
            QCOMPARE(readFile(dir.filePath("target/" + landsAt)), QByteArray("payload"));
        }
    }

    void zipSlipThroughALink()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(dir.filePath("target")));
        // A link to a folder that leads out of the target. The entry "link/x" has a harmless name,
        // so the refusal has to come from looking at the disk.
        QVERIFY(QFile::link(outside, dir.filePath("target/link")));
        // This link points to a file that does not exist. Writing through it would create that
        // file, which the check for an empty outside folder would show.
        QVERIFY(QFile::link(dir.filePath("outside/file"), dir.filePath("target/filelink")));
        ZipPtr zip(createZipFile(QString()));
        EntryPtr a(zip->addData("link/x", "payload", 7));
        zip->saveToFile(dir.filePath("a.zip"));
        QCOMPARE(unzipFile(dir.filePath("a.zip"), dir.filePath("target"), QString()), 0);
        // A file entry over a link replaces the link, never writes through it.
        ZipPtr zip2(createZipFile(QString()));
        EntryPtr b(zip2->addData("filelink", "payload", 7));
        zip2->saveToFile(dir.filePath("b.zip"));
        QCOMPARE(unzipFile(dir.filePath("b.zip"), dir.filePath("target"), QString()), 1);
        QCOMPARE(filesBelow(outside), QStringList());
        QVERIFY(!QFileInfo(dir.filePath("target/filelink")).isSymLink());
        QCOMPARE(readFile(dir.filePath("target/filelink")), QByteArray("payload"));
    }

    void readsInfoZipArchives_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("password");
        QTest::newRow("-r -9") << QStringList{"-r", "-9"} << "";
        QTest::newRow("-r -0") << QStringList{"-r", "-0"} << "";
        // The password contains a space. It reaches zip as a single argument because no shell is
        // involved.
        QTest::newRow("-r -P") << QStringList{"-r", "-P", "zip pw"} << "zip pw";
    }
    void readsInfoZipArchives()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, password);
        if (!haveTool("zip"))
            QSKIP("Info-ZIP zip is not installed");
        QTemporaryDir dir;
        // The four files cover a larger text, a small one two levels down in path terms, a run of
        // zero bytes in a nested folder, and a file without content.
        QVERIFY(writeFile(dir.filePath("src/top.txt"), text(70000)));
        QVERIFY(writeFile(dir.filePath("src/docs/a.txt"), text(100, 1)));
        QVERIFY(writeFile(dir.filePath("src/docs/deep/b.bin"), QByteArray(5000, '\0')));
        QVERIFY(writeFile(dir.filePath("src/empty.txt"), QByteArray()));
        QCOMPARE(run("zip", QStringList{"-q"} + options + QStringList{dir.filePath("in.zip"), "."}, dir.filePath("src")), 0);
        ZipPtr zip(openZipFile(dir.filePath("in.zip"), password));
        QCOMPARE(zip->entryData("top.txt"), text(70000));
        QCOMPARE(zip->entryData("docs/deep/b.bin"), QByteArray(5000, '\0'));
        zip->extractAll(dir.filePath("out"), QString());
        // The same list of files on both sides shows that none was lost, the empty one included,
        // and that none was added.
        QCOMPARE(filesBelow(dir.filePath("out")), filesBelow(dir.filePath("src")));
        QCOMPARE(readFile(dir.filePath("out/docs/a.txt")), text(100, 1));
        QCOMPARE(readFile(dir.filePath("out/empty.txt")), QByteArray());
    }

    void readsAPipedInfoZipArchive()
    {
        // Written to a pipe, every entry is streamed: flag bit 3, sizes and
        // CRC in the data descriptor and the central record only.
        if (!haveTool("zip"))
            QSKIP("Info-ZIP zip is not installed");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/a.txt"), text(50000)));
        QVERIFY(writeFile(dir.filePath("src/b.txt"), text(10, 3)));
        // Output to a pipe cannot be rewound, so zip has no way to go back and fill in the sizes.
        // The cat makes sure that it is a pipe and not a file, and -fz- keeps zip from using its
        // 64-bit format for the stream.
        QCOMPARE(run("sh", {"-c", "zip -q -fz- - a.txt b.txt | cat > ../piped.zip"}, dir.filePath("src")), 0);
        const QByteArray bytes = readFile(dir.filePath("piped.zip"));
        // Byte 6 holds the low half of the flags. Without bit 3 the archive was not streamed and
        // the rest would prove nothing.
        QVERIFY(quint8(bytes.at(6)) & 0x08);
        ZipPtr z(openZipFile(dir.filePath("piped.zip"), QString()));
        QCOMPARE(z->entryData("a.txt"), text(50000));
        QCOMPARE(z->entryData("b.txt"), text(10, 3));
        // Without its directory, the forward scan still finds the sizes.
        const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        // Cut just before the first central record, so local headers, data and data descriptors
        // are all that is left.
        ZipPtr scanned = loaded(bytes.left(central));
        QCOMPARE(scanned->entryData("a.txt"), text(50000));
        QCOMPARE(scanned->entryData("b.txt"), text(10, 3));
        // Saved again, Info-ZIP still reads it.
        z->saveToFile(dir.filePath("again.zip"));
        if (haveTool("unzip"))
            QCOMPARE(run("unzip", {"-tq", dir.filePath("again.zip")}), 0);
    }

    void infoZipReadsOurs_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("plain") << "" << QByteArray();
        QTest::newRow("password") << "s3cret" << QByteArray();
        // The bytes in front must not upset another reader. This works because the offsets written
        // count from the start of the file, header block included.
        QTest::newRow("header block") << "" << QByteArray("channel package header");
    }
    void infoZipReadsOurs()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, header);
        if (!haveTool("unzip"))
            QSKIP("Info-ZIP unzip is not installed");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/a.txt"), text(40000)));
        QVERIFY(writeFile(dir.filePath("src/sub/b.txt"), text(10, 7)));
        ZipPtr zip(createZipFile(password));
        zip->setHeader(header);
        zip->addFolder(dir.filePath("src"), QString(), true, QString());
        zip->saveToFile(dir.filePath("ours.zip"));
        QStringList args{"-q"};
        if (!password.isEmpty())
            args << "-P" << password;
        // -t unpacks in memory and compares the CRCs. unzip exits with 1 even for a mere warning,
        // so 0 also rules out complaints about extra bytes or offsets.
        QCOMPARE(run("unzip", args + QStringList{"-t", dir.filePath("ours.zip")}), 0);
        QCOMPARE(run("unzip", args + QStringList{"-d", dir.filePath("out"), dir.filePath("ours.zip")}), 0);
        QCOMPARE(readFile(dir.filePath("out/a.txt")), text(40000));
        QCOMPARE(readFile(dir.filePath("out/sub/b.txt")), text(10, 7));
    }

    void replaysFuzzInputs()
    {
        // Seeds and every input the fuzzer ever found: no crash, no escape;
        // a TVNException is a fine answer.
        const QString root = ZelkTestEnvironment::sourceDir() + "/tests/fuzz/zipreader";
        QStringList inputs;
        for (const QString &sub : {QString("corpus"), QString("regressions")}) {
            QDirIterator it(root + "/" + sub, QDir::Files);
            // A folder that does not exist gives no files and no error, so the count below keeps
            // the test from passing without any input.
            while (it.hasNext())
                inputs << it.next();
        }
        QVERIFY(inputs.size() >= 4);
        QTemporaryDir dir;
        for (const QString &input : qAsConst(inputs)) {
            const QByteArray bytes = readFile(input);
            // The message is dropped, since any TVNException will do. Other exceptions are not
            // caught by failure() and still break the test.
            failure([&] {
                ZipPtr zip = loaded(bytes, "fuzz");
                for (int i = 0; i < zip->count(); ++i) {
                    EntryPtr e(zip->item(i));
                    // Has its own failure() so that one unreadable entry does not end the loop,
                    // and the entries after it and extractAll still get their turn.
                    failure([&] { e->data(); });
                }
                zip->extractAll(dir.filePath("out"), QString());
            });
            QVERIFY(filesBelow(dir.path()).join(' ').indexOf("..") < 0);
            // Removed after each input, so that files from one archive cannot influence how the
            // next one unpacks.
            QDir(dir.filePath("out")).removeRecursively();
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included here, after the class.
ZELK_TEST_MAIN(TestZipFile)
#include "tst_zipfile.moc"
