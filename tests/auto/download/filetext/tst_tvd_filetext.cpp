/*
 * Checks the text helpers, MD5 sums and two file wrappers of the download code against fixed
 * answers. Slots ending in _data fill a table, and Qt Test runs the slot of the same name without
 * that ending once per row; QFETCH finds a value by its column name, so the names and types must
 * agree in both. The file tests work inside a ZelkTestEnvironment and look at the outcome through
 * QFile or QCryptographicHash, so that an error in a wrapper cannot hide itself.
 */
#include "Download/CFileHandle.h"
#include "Download/CFileIO.h"
#include "Download/CMD5Checksum.h"
#include "Download/TvText.h"
#include "ZelkTestEnvironment.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace tvd;

// The class has no fields, so one test cannot lean on what another left behind, and the slots may
// be reordered freely. A failing check returns from its slot at once, which ends just the current
// row.
class TestTvdFileText : public QObject
{
    Q_OBJECT

private slots:
    void escapeUrl_data();
    void escapeUrl();
    void decodeBase64_data();
    void decodeBase64();
    void paths_data();
    void paths();
    void conversions();
    void md5_data();
    void md5();
    void md5OfFiles();
    void fileHandle();
    void fileHandleRefusals();
    void fileIoModes_data();
    void fileIoModes();
};

static std::wstring w(const QString &s) { return s.toStdWString(); }

void TestTvdFileText::escapeUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "http://example.com:8080/a/b.zip" << "http://example.com:8080/a/b.zip";
    QTest::newRow("blank") << "http://h/a b.zip" << "http://h/a%20b.zip";
    QTest::newRow("query kept") << "http://h/f?id=1&x=y" << "http://h/f?id=1&x=y";
    QTest::newRow("existing escape kept") << "http://h/a%20b?q=%E4%B8%AD" << "http://h/a%20b?q=%E4%B8%AD";
    // A percent sign survives when two hex digits follow it, as in the row above; otherwise it is
    // itself escaped as %25. So "100%" becomes "100%25" and "a%zz" becomes "a%25zz".
    QTest::newRow("lone percent") << "http://h/100%" << "http://h/100%25";
    QTest::newRow("percent without hex") << "http://h/a%zz" << "http://h/a%25zz";
    // One character gives one escape for each of its UTF-8 bytes: here E4 B8 AD becomes %e4%b8%ad.
    // Escapes made by the function are lower case, while those already in the URL keep their case.
    QTest::newRow("chinese") << QString::fromUtf8("http://h/中.zip") << "http://h/%e4%b8%ad.zip";
    QTest::newRow("quotes and braces") << "http://h/a\"b{c}|d^" << "http://h/a%22b%7bc%7d%7cd%5e";
    QTest::newRow("unreserved and sub-delims") << "http://h/~a-b_c.d!$'()*+,;=:@" << "http://h/~a-b_c.d!$'()*+,;=:@";
    QTest::newRow("control") << QString("http://h/a") + QChar(0x01) << "http://h/a%01";
}

void TestTvdFileText::escapeUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, escaped);
    QCOMPARE(QString::fromStdWString(tvd::escapeUrl(w(url))), escaped);
}

void TestTvdFileText::decodeBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("YWJj") << 16 << true << QByteArray("abc");
    QTest::newRow("line break skipped") << QByteArray("YW\r\nJj") << 16 << true << QByteArray("abc");
    QTest::newRow("eight chars with ==") << QByteArray("YWJjZA==") << 16 << true << QByteArray("abcd");
    // The eight characters decode to four bytes, so a capacity of 3 is refused and 4, in the next
    // row, is just enough. The two == signs must not count towards the space needed.
    QTest::newRow("capacity too small") << QByteArray("YWJjZA==") << 3 << false << QByteArray();
    QTest::newRow("exact capacity") << QByteArray("YWJjZA==") << 4 << true << QByteArray("abcd");
    QTest::newRow("outside alphabet skipped") << QByteArray("Y*W J.j") << 16 << true << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << 0 << true << QByteArray();
}

void TestTvdFileText::decodeBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(int, capacity);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QByteArray out(capacity + 1, '#'); // the guard byte must survive
    // Starts at a value no row expects, so the empty row proves that the decoder itself stores 0.
    size_t written = 99;
    QCOMPARE(tvd::decodeBase64(text.toStdString(), reinterpret_cast<unsigned char *>(out.data()), size_t(capacity), &written), ok);
    QCOMPARE(out.at(capacity), '#');
    // After a refusal only the guard byte is checked; the count and the bytes before the guard are
    // left open.
    if (ok) {
        QCOMPARE(int(written), bytes.size());
        QCOMPARE(out.left(int(written)), bytes);
    }
}

void TestTvdFileText::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("file") << "/home/u/d/a.zip" << "/home/u/d";
    QTest::newRow("backslashes") << "C:\\d\\a.zip" << "C:\\d";
    // The folder of a file directly under the root keeps its slash, since an empty result already
    // stands for a path with no folder part.
    QTest::newRow("root file") << "/a.zip" << "/";
    QTest::newRow("bare name") << "a.zip" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTvdFileText::paths()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(QString::fromStdWString(folderOf(w(path))), folder);
    QCOMPARE(QString::fromStdWString(tmpPathOf(w(path))), path + ".tmp");
    // The configuration name builds on the temporary one: "/a.zip" gives "/a.zip.tmp" and then
    // "/a.zip.tmp.cfg".
    QCOMPARE(QString::fromStdWString(cfgPathOf(tmpPathOf(w(path)))), path + ".tmp.cfg");
    // The empty path is left out because its temporary name is a bare ".tmp", and what stripTmp
    // makes of that is not laid down here.
    if (!path.isEmpty())
        QCOMPARE(QString::fromStdWString(stripTmp(tmpPathOf(w(path)))), path);
    QCOMPARE(QString::fromStdWString(joinText(w(path), L"x")), path + "x");
}

void TestTvdFileText::conversions()
{
    const QString text = QString::fromUtf8("下载 abc");
    const std::string gbk = wideToAnsi(w(text));
    // GBK holds each of the two Chinese characters in two bytes, CF C2 and D4 D8, and leaves the
    // ASCII part unchanged. The expected bytes do not depend on the locale, so the conversion has
    // to give GBK wherever the test runs.
    QCOMPARE(QByteArray::fromStdString(gbk), QByteArray("\xCF\xC2\xD4\xD8 abc"));
    QCOMPARE(QString::fromStdWString(ansiToWide(gbk)), text);
    QCOMPARE(QByteArray::fromStdString(utf8ToAnsi(text.toUtf8().toStdString())), QByteArray::fromStdString(gbk));
    QCOMPARE(QString::fromStdWString(utf8ToWide(text.toUtf8().toStdString())), text);
    // Failures give empty text: broken UTF-8, a character GBK lacks.
    QVERIFY(utf8ToWide("\xE4\xB8").empty());
    QVERIFY(utf8ToWide("\xC0\xAF").empty()); // overlong
    // One wchar_t can hold this code point only where wchar_t has 32 bits, as on Linux.
    QVERIFY(wideToAnsi(std::wstring(1, wchar_t(0x1F600))).empty());
}

void TestTvdFileText::md5_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
    // 80 bytes are more than MD5's 64-byte block, so this row alone makes the sum carry on from
    // one block into a second.
    QTest::newRow("80 digits")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << "57edf4a22be3c955ac49da2e2107b67a";
}

void TestTvdFileText::md5()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, digest);
    ZelkTestEnvironment env;
    const QString path = env.writeFile("f.bin", data);
    QCOMPARE(QString::fromStdString(CMD5Checksum::ofFile(w(path))), digest);
    // Fed in uneven pieces.
    CMD5Checksum sum;
    // Pieces of seven bytes do not line up with MD5's blocks, so addBytes has to keep a remainder
    // between calls. The 80 digits arrive as eleven pieces of 7 and one of 3. With no data the
    // loop is skipped, and finishHex must still give the digest of nothing.
    for (int i = 0; i < data.size(); i += 7)
        sum.addBytes(data.constData() + i, size_t(qMin(7, data.size() - i)));
    QCOMPARE(QString::fromStdString(sum.finishHex()), digest);
}

void TestTvdFileText::md5OfFiles()
{
    ZelkTestEnvironment env;
    // Several read blocks and a partial one.
    QByteArray big(3 * 8192 + 123, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const QString path = env.writeFile("big.bin", big);
    // The file has 24699 bytes, and Qt's own MD5 supplies the expected digest.
    QCOMPARE(QString::fromStdString(CMD5Checksum::ofFile(w(path))),
             QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()));
    // A missing file gives the digest of empty input rather than an error, so a caller cannot tell
    // it from an empty file by the digest.
    QCOMPARE(QString::fromStdString(CMD5Checksum::ofFile(w(env.path("missing")))),
             QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

void TestTvdFileText::fileHandle()
{
    ZelkTestEnvironment env;
    const std::wstring path = w(env.path("data.tmp"));
    CFileHandle f;
    // OpenAlways creates the file when it is absent, unlike OpenExisting further down.
    QVERIFY(f.open(path, CFileHandle::Write, CFileHandle::ShareWrite, CFileHandle::OpenAlways));
    QVERIFY(f.setLength(1000));
    QCOMPARE(f.seek(CFileHandle::FromStart, 500), qint64(500));
    QVERIFY(f.write("abc", 3));
    // Writing three bytes at 500 leaves the length at 1000. This seek also sets the position for
    // the "d" written below, which therefore lands at offset 1000.
    QCOMPARE(f.seek(CFileHandle::FromEnd, 0), qint64(1000));
    // A second open on an open wrapper is refused and the file stays open.
    QVERIFY(!f.open(w(env.path("other")), CFileHandle::Write, 0, CFileHandle::OpenAlways));
    QVERIFY(f.isOpen());
    QVERIFY(f.write("d", 1));
    QVERIFY(f.close());
    // Closing reports whether there was something to close, so the second call gives false.
    QVERIFY(!f.close());

    // A second writer on the same file (as segments do).
    CFileHandle a;
    CFileHandle b;
    QVERIFY(a.open(path, CFileHandle::Write, CFileHandle::ShareWrite, CFileHandle::OpenExisting));
    QVERIFY(b.open(path, CFileHandle::Write, CFileHandle::ShareWrite, CFileHandle::OpenExisting));
    // Each handle keeps its own position: moving b to 10 must not shift where a writes, or the two
    // pairs of letters would land in the wrong places.
    a.seek(CFileHandle::FromStart, 0);
    b.seek(CFileHandle::FromStart, 10);
    QVERIFY(a.write("AA", 2));
    QVERIFY(b.write("BB", 2));
    a.close();
    b.close();

    QFile check(QString::fromStdWString(path));
    QVERIFY(check.open(QIODevice::ReadOnly));
    const QByteArray bytes = check.readAll();
    // The 1000 bytes set by setLength plus the one appended; the later writers overwrite in place
    // and add nothing.
    QCOMPARE(bytes.size(), 1001);
    QCOMPARE(bytes.mid(500, 3), QByteArray("abc"));
    QCOMPARE(bytes.mid(1000, 1), QByteArray("d"));
    QCOMPARE(bytes.mid(0, 2), QByteArray("AA"));
    QCOMPARE(bytes.mid(10, 2), QByteArray("BB"));
    check.close();

    CFileHandle r;
    QVERIFY(r.open(path, CFileHandle::ReadWrite, 0, CFileHandle::OpenExisting));
    char buf[4] = {};
    QCOMPARE(int(r.read(buf, 2)), 2);
    QCOMPARE(QByteArray(buf, 2), QByteArray("AA"));
    // The file is removed while the handle is still open on it, with no close before.
    QVERIFY(r.deleteFile());
    QVERIFY(!QFile::exists(QString::fromStdWString(path)));
}

void TestTvdFileText::fileHandleRefusals()
{
    ZelkTestEnvironment env;
    CFileHandle f;
    // Has to come before any open call, because the refusal depends on the wrapper having no path
    // yet.
    QVERIFY(!f.deleteFile()); // never opened: no path
    QVERIFY(!f.open(std::wstring(), CFileHandle::Write, 0, CFileHandle::OpenAlways));
    QVERIFY(!f.write("x", 1));
    // On a closed wrapper read and seek report failure as 0, which for seek is also a valid
    // position.
    QCOMPARE(int(f.read(nullptr, 1)), 0);
    QCOMPARE(f.seek(CFileHandle::FromStart, 5), qint64(0));
    QVERIFY(!f.setLength(5));
    // A segment's file must already exist.
    QVERIFY(!f.open(w(env.path("absent.tmp")), CFileHandle::Write, CFileHandle::ShareWrite, CFileHandle::OpenExisting));
    QVERIFY(!QFile::exists(env.path("absent.tmp")));
    // From here the wrapper is open, so the two refusals below come from the arguments: a null
    // buffer and a length of zero.
    QVERIFY(f.open(w(env.path("x")), CFileHandle::Write, 0, CFileHandle::OpenAlways));
    QVERIFY(!f.write(nullptr, 1));
    QVERIFY(!f.write("x", 0));
}

void TestTvdFileText::fileIoModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("afterwards"); // content once closed
    QTest::newRow("rb existing") << "rb" << true << true << QByteArray("hello");
    QTest::newRow("rb missing") << "rb" << false << false << QByteArray();
    QTest::newRow("r+b missing") << "r+b" << false << false << QByteArray();
    QTest::newRow("wb empties") << "wb" << true << true << QByteArray("");
    QTest::newRow("w+b creates") << "w+b" << false << true << QByteArray("");
    QTest::newRow("a+b keeps") << "a+b" << true << true << QByteArray("hello");
    // A mode that is not supported is refused before it touches the file, so the content stays.
    QTest::newRow("other mode") << "rt" << true << false << QByteArray("hello");
}

void TestTvdFileText::fileIoModes()
{
    QFETCH(QString, mode);
    QFETCH(bool, exists);
    QFETCH(bool, opens);
    QFETCH(QByteArray, afterwards);
    ZelkTestEnvironment env;
    const QString path = env.path("f.bin");
    if (exists)
        env.writeFile("f.bin", "hello");
    {
        // The inner block destroys the wrapper before the file is read back, so the check sees the
        // content after closing.
        CFileIO io;
        QCOMPARE(io.open(w(path), mode.toStdString()), opens);
        QCOMPARE(io.isOpen(), opens);
    }
    if (opens || exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), afterwards);
    } else {
        // A failed open in a reading mode must not leave a new, empty file behind.
        QVERIFY(!QFile::exists(path));
    }
}

ZELK_TEST_MAIN(TestTvdFileText)
#include "tst_tvd_filetext.moc"
