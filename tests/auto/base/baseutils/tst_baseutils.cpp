/*
 * Checks the base library's free helpers for paths, text, numbers, dates, files and exceptions by
 * fixed input and expected output. Many tests come in pairs: Qt Test calls the slot ending in
 * _data to fill a table, then runs the slot of the same name once per row, where QFETCH reads the
 * columns by name. A new case is therefore often just a new row. Tests that touch the disk work
 * inside their own QTemporaryDir, so they share no state and need no order among themselves.
 */
#include "Platform/PlatformPaths.h"
#include "Base/TVNException.h"
#include "Base/TvBaseUtils.h"
#include "Base/TvDateUtils.h"
#include "Base/TvPathUtils.h"
#include "ZelkTestEnvironment.h"
#include "../BaseTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

using namespace BaseTestFiles;

// Qt Test finds the tests as private slots. Some slots bear the name of the helper they check and
// hide it inside the class, so those calls need the leading :: to reach the free function.
class TestBaseUtils : public QObject
{
    Q_OBJECT

private slots:
    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("fileDir");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("windows") << "C:\\a\\b.txt" << "C:\\a\\" << "C:\\a" << "b.txt";
        // The folder of a drive root keeps its backslash, since "C:" alone means the current
        // folder of that drive.
        QTest::newRow("drive root") << "C:\\" << "C:\\" << "C:\\" << "";
        QTest::newRow("drive file") << "C:\\x" << "C:\\" << "C:\\" << "x";
        // The delimiters stand at 2 and 4. The one at 4 wins although it is the other kind, so the
        // split falls before "b.txt".
        QTest::newRow("mixed, later wins") << "C:\\a/b.txt" << "C:\\a/" << "C:\\a" << "b.txt";
        QTest::newRow("mixed, backslash later") << "/home/u\\f" << "/home/u\\" << "/home/u" << "f";
        QTest::newRow("no delimiter") << "b.txt" << "" << "" << "b.txt";
        QTest::newRow("unix") << "/usr/lib/x.so" << "/usr/lib/" << "/usr/lib" << "x.so";
        QTest::newRow("unix root") << "/x" << "/" << "/" << "x";
        // A path ending in a delimiter has an empty file name, and its folder is the path without
        // that delimiter.
        QTest::newRow("trailing") << "/usr/lib/" << "/usr/lib/" << "/usr/lib" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void pathParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, filePath);
        QFETCH(QString, fileDir);
        QFETCH(QString, fileName);
        QCOMPARE(extractFilePath(path), filePath);
        QCOMPARE(extractFileDir(path), fileDir);
        QCOMPARE(extractFileName(path), fileName);
    }

    void trailingDelimiter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("included");
        QTest::addColumn<QString>("excluded");
        QTest::newRow("no delimiter") << "/srv/dir" << "/srv/dir/" << "/srv/dir";
        QTest::newRow("slash") << "/srv/dir/" << "/srv/dir/" << "/srv/dir";
        QTest::newRow("backslash") << "C:\\dir\\" << "C:\\dir\\" << "C:\\dir";
        // The delimiter added is a slash even when the path itself uses backslashes.
        QTest::newRow("windows, no delimiter") << "C:\\dir" << "C:\\dir/" << "C:\\dir";
        // An empty path turns into "/", which is the root on Unix, so a caller must test for empty
        // before adding the delimiter.
        QTest::newRow("empty") << "" << "/" << "";
        // The first character never counts as a delimiter.
        QTest::newRow("lone slash") << "/" << "//" << "/";
        QTest::newRow("lone backslash") << "\\" << "\\/" << "\\";
    }
    void trailingDelimiter()
    {
        QFETCH(QString, path);
        QFETCH(QString, included);
        QFETCH(QString, excluded);
        QCOMPARE(includeTrailingPathDelimiter(path), included);
        QCOMPARE(excludeTrailingPathDelimiter(path), excluded);
    }

    void reversePos_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        // Positions count from 0 and n counts matches from the end, starting at 1. The backslashes
        // stand at 2 and 4, so n = 2 gives 2 and n = 3 gives -1.
        QTest::newRow("second delimiter from the end") << "\\" << "C:\\a\\b" << 2 << 2;
        QTest::newRow("last") << "\\" << "C:\\a\\b" << 1 << 4;
        QTest::newRow("too few") << "\\" << "C:\\a\\b" << 3 << -1;
        QTest::newRow("empty sub") << "" << "abc" << 1 << -1;
        QTest::newRow("empty text") << "a" << "" << 1 << -1;
        QTest::newRow("case-sensitive") << "A" << "aaa" << 1 << -1;
        // Matches start at 0, 3 and 6, so the third from the end is 0, a valid result that must
        // not be taken for "not found".
        QTest::newRow("multi-char") << "ab" << "abxabxab" << 3 << 0;
        // After the match at 0 the search has to stop. QString::lastIndexOf takes a start of -1 as
        // the last character and would find the same match again.
        QTest::newRow("at start only") << "ab" << "abc" << 2 << -1;
    }
    void reversePos()
    {
        QFETCH(QString, sub);
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(::reversePos(sub, text, n), expected);
        // The character variant takes a single QChar, so rows with an empty or longer sub skip it.
        if (sub.size() == 1)
            QCOMPARE(reversePosChar(sub.at(0), text, n), expected);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<quint64>("uint64Value");
        // The casts are needed because Qt Test checks each value's type against its column, and a
        // bare 42 is an int.
        QTest::newRow("plain") << "42" << 42 << quint64(42);
        QTest::newRow("trailing letter") << "12a" << 7 << quint64(7);
        // Only the signed conversion accepts a minus sign; the unsigned one falls back to the
        // default instead of wrapping round.
        QTest::newRow("negative") << "-5" << -5 << quint64(7);
        QTest::newRow("empty") << "" << 7 << quint64(7);
        QTest::newRow("hex is not decimal") << "0x10" << 7 << quint64(7);
        // One above INT_MAX: too large for int, still fine for 64 bits.
        QTest::newRow("int overflow") << "2147483648" << 7 << quint64(2147483648ULL);
        QTest::newRow("uint64 max") << "18446744073709551615" << 7 << quint64(18446744073709551615ULL);
        QTest::newRow("uint64 overflow") << "18446744073709551616" << 7 << quint64(7);
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, intValue);
        QFETCH(quint64, uint64Value);
        // No row's text stands for 7, so a 7 in the result proves that the default was used.
        QCOMPARE(strToIntDef(text, 7), intValue);
        QCOMPARE(strToUInt64Def(text, 7), uint64Value);
    }

    void intToHex_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("byte") << qint64(10) << 2 << "0A";
        QTest::newRow("full byte") << qint64(255) << 2 << "FF";
        QTest::newRow("zero") << qint64(0) << 2 << "00";
        // The width is a minimum: longer values keep all their digits.
        QTest::newRow("wider than width") << qint64(0x1ABC) << 2 << "1ABC";
        QTest::newRow("padded to width") << qint64(1) << 4 << "0001";
        // A negative value gives the 8 digits of its 32-bit form, although it is passed as 64
        // bits.
        QTest::newRow("negative 32-bit") << qint64(-1) << 2 << "FFFFFFFF";
    }
    void intToHex()
    {
        QFETCH(qint64, value);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(::intToHex(value, width), expected);
    }

    void textHelpers()
    {
        // A negative start becomes 0 and the count stays 2. Shortening the count by the 3 skipped
        // places would leave nothing.
        QCOMPARE(midStr("abcdef", -3, 2), QString("ab"));
        // Start plus count would overflow an int here, yet the result is simply the rest of the
        // text.
        QCOMPARE(midStr("abcdef", 2, INT_MAX), QString("cdef"));
        QCOMPARE(midStr("abcdef", 4, 10), QString("ef"));
        // A negative count gives an empty text, unlike QString::mid, where -1 means everything up
        // to the end.
        QCOMPARE(midStr("abcdef", 1, -1), QString());
        QCOMPARE(replaceText("a.b.c", ".", "::"), QString("a::b::c"));
        QCOMPARE(replaceText("aAa", "A", "x"), QString("axa"));
        QCOMPARE(replaceSlashes("a/b/c"), QString("a\\b\\c"));
        // An empty text gives no parts, where QString::split would give one empty part. Empty
        // parts inside or at the end of other texts are kept.
        QCOMPARE(splitText("", ","), QStringList());
        QCOMPARE(splitText("a,,b,", ","), (QStringList{"a", "", "b", ""}));
        QCOMPARE(splitText("aXbxc", "X"), (QStringList{"a", "bxc"}));
        QCOMPARE(intToStr(-12), QString("-12"));
    }

    void formatOrArg_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("expected");
        QTest::newRow("marker, first only") << "%s and %s" << "%s" << "V and %s";
        // Without the marker in the format, the value goes into a numbered place holder as with
        // QString::arg.
        QTest::newRow("place holder") << "dir %1 missing" << "%s" << "dir V missing";
        QTest::newRow("lowest place holder") << "%2 then %1" << "%s" << "%2 then V";
        QTest::newRow("neither") << "plain" << "%s" << "plain";
        QTest::newRow("other marker") << "a{}b" << "{}" << "aVb";
    }
    void formatOrArg()
    {
        QFETCH(QString, format);
        QFETCH(QString, marker);
        QFETCH(QString, expected);
        QCOMPARE(::formatOrArg(format, "V", marker), expected);
    }

    void bstrRoundTrip()
    {
        QCOMPARE(stringToBstr(QString()), BSTR(nullptr));
        QCOMPARE(bstrToString(nullptr), QString());
        // The length comes from the prefix, so an embedded zero survives.
        const QString text = QString::fromUtf8("中文") + QChar(0) + "tail";
        // The text has 2 + 1 + 4 = 7 UTF-16 units. The closing zero at index 7 is not part of the
        // length.
        BSTR b = stringToBstr(text);
        QVERIFY(b);
        QCOMPARE(sysStringLen(b), quint32(text.size()));
        QCOMPARE(b[text.size()], char16_t(0));
        QCOMPARE(bstrToString(b), text);
        // The string from stringToBstr belongs to the caller, who has to free it.
        sysFreeString(b);
    }

    void comparisons()
    {
        QVERIFY(sameByteArray("abc", "abc"));
        QVERIFY(!sameByteArray("abc", "abd"));
        // Three bytes against two: a comparison that stopped at the zero byte would call them
        // equal.
        QVERIFY(!sameByteArray(QByteArray("ab\0", 3), "ab"));
        const QUuid a("{0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}");
        QVERIFY(sameGuid(a, QUuid(a.toString())));
        QVERIFY(!sameGuid(a, QUuid::createUuid()));
    }

    void roundHalfEven_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("expected");
        // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while std::round would give
        // 3 and 4.
        QTest::newRow("2.5") << 2.5 << qint64(2);
        QTest::newRow("3.5") << 3.5 << qint64(4);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("-3.5") << -3.5 << qint64(-4);
        QTest::newRow("2.4999") << 2.4999 << qint64(2);
        QTest::newRow("2.5001") << 2.5001 << qint64(3);
        QTest::newRow("0.5") << 0.5 << qint64(0);
    }
    void roundHalfEven()
    {
        QFETCH(double, x);
        QFETCH(qint64, expected);
        QCOMPARE(::roundHalfEven(x), expected);
        // Truncation goes towards zero, where floor would give -3. The fraction keeps the sign:
        // -2.75 less -2 is -0.75.
        QCOMPARE(truncDouble(-2.7), qint64(-2));
        QCOMPARE(fracDouble(-2.75), -0.75);
    }

    void dayCounts_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::newRow("noon 2000") << 36526.5 << QDateTime(QDate(2000, 1, 1), QTime(12, 0));
        QTest::newRow("day zero") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        // Day 2 is 1 January 1900, and 0.25 of 24 hours is 06:00.
        QTest::newRow("quarter past six") << 2.25 << QDateTime(QDate(1900, 1, 1), QTime(6, 0));
        // Near 45000 a double resolves less than a microsecond of a day, but 123 ms has no exact
        // value, so the conversion must round to the nearest millisecond rather than cut.
        QTest::newRow("milliseconds") << 45000.0 + 1.0 / 86400000.0 * 123
                                      << QDateTime(QDate(2023, 3, 15), QTime(0, 0, 0, 123));
        QTest::newRow("end of day") << 45000.0 + 86399999.0 / 86400000.0
                                    << QDateTime(QDate(2023, 3, 15), QTime(23, 59, 59, 999));
    }
    void dayCounts()
    {
        QFETCH(double, days);
        QFETCH(QDateTime, dateTime);
        QCOMPARE(dateTimeFromDays(days), dateTime);
        // The tolerance of 1e-9 day is about 0.09 ms, well below the one millisecond that has to
        // survive.
        QVERIFY(qAbs(daysFromDateTime(dateTime) - days) < 1e-9);
        QCOMPARE(yearOfDays(days), dateTime.date().year());
        // Round trip through the day count keeps the millisecond.
        QCOMPARE(dateTimeFromDays(daysFromDateTime(dateTime)), dateTime);
    }

    void dayFractionNeverGivesAnInvalidTime()
    {
        // A fraction a hair below 1 rounds up to a whole day.
        const QDateTime dt = dateTimeFromDays(100.0 + 0.99999999999);
        QVERIFY(dt.isValid());
        // Day 100 is 9 April 1900. The fraction is under a microsecond short of midnight, so the
        // carry must reach the date and give 10 April.
        QCOMPARE(dt, QDateTime(QDate(1900, 4, 10), QTime(0, 0)));
        // QTime has no 24:00, so a fraction that rounds up to a full day must still give a time
        // within the day.
        QVERIFY(qTimeFromDayFraction(0.99999999999).isValid());
    }

    void dosDateTime_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<quint32>("dos");
        QTest::addColumn<QDateTime>("readBack");
        const QDateTime noon(QDate(2000, 1, 1), QTime(12, 0));
        // The date is the high word: (2000 - 1980) << 9 | 1 << 5 | 1 = 0x2821. The time is the low
        // word: 12 << 11 = 0x6000. Seconds are stored halved, so 1 becomes 0.
        QTest::newRow("odd second dropped") << QDateTime(QDate(2000, 1, 1), QTime(12, 0, 1)) << 0x28216000u << noon;
        // Years outside 1980 to 2107 do not fit the format and give 0, which reads back as day
        // zero at midnight.
        QTest::newRow("before 1980") << QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)) << 0u
                                     << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("after 2107") << QDateTime(QDate(2108, 1, 1), QTime(0, 0)) << 0u
                                    << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        // The year offset 127 fills its 7 bits. The 58 seconds are stored as 29; a day fraction
        // cut to 57 would give 28 and read back as 56.
        QTest::newRow("last year") << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)) << 0xFF9FBF7Du
                                   << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    }
    void dosDateTime()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(quint32, dos);
        QFETCH(QDateTime, readBack);
        QCOMPARE(dateTimeToDosDateTime(daysFromDateTime(dateTime)), dos);
        QCOMPARE(dateTimeFromDays(dosDateTimeToDateTime(dos)), readBack);
    }

    void impossibleDosDateKeepsTheTime()
    {
        // Month 0: only the time of day is left.
        const quint32 dos = 0x00006000u; // 12:00:00, date 0
        // 0x6000 >> 11 is hour 12, and 12 / 24 is exactly 0.5, so a plain comparison is enough.
        QCOMPARE(dosDateTimeToDateTime(dos), 0.5);
    }

    void filesAndFolders()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("f.bin");
        QVERIFY(!fileExists(file));
        // A missing file has size 0, just as an empty one, so the size alone does not tell whether
        // a file exists.
        QCOMPARE(fileSize(file), qint64(0));
        QVERIFY(!deleteFile(file));
        QVERIFY(writeFile(file, QByteArray(1234, 'x')));
        QVERIFY(fileExists(file));
        // A folder does not count as a file here, unlike with QFile::exists.
        QVERIFY(!fileExists(dir.path()));
        QVERIFY(!fileExists(QString()));
        QCOMPARE(fileSize(file), qint64(1234));
        QVERIFY(deleteFile(file));
        QVERIFY(!QFile::exists(file));
        // deleteFile never removes a folder.
        QVERIFY(!deleteFile(dir.path()));

        QVERIFY(!forceDirectories(QString()));
        const QString deep = dir.filePath("a/b/c/");
        QVERIFY(forceDirectories(deep));
        QVERIFY(QFileInfo(dir.filePath("a/b/c")).isDir());
        // A folder that is already there counts as success, so callers may repeat the call.
        QVERIFY(forceDirectories(deep));
        QVERIFY(writeFile(dir.filePath("plain"), "x"));
        // A plain file stands where a parent folder is needed, so the call must report failure.
        QVERIFY(!forceDirectories(dir.filePath("plain/sub")));
    }

    void copyFile_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("failIfExists");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("targetAfter");
        QTest::newRow("new target") << true << false << true << true << QByteArray("new");
        QTest::newRow("replace") << true << true << false << true << QByteArray("new");
        QTest::newRow("fail if exists") << true << true << true << false << QByteArray("old");
        // A failed copy must not have destroyed the old target first.
        QTest::newRow("missing source keeps target") << false << true << false << false << QByteArray("old");
        QTest::newRow("missing source, no target") << false << false << false << false << QByteArray("<missing>");
    }
    void copyFile()
    {
        QFETCH(bool, sourceExists);
        QFETCH(bool, targetExists);
        QFETCH(bool, failIfExists);
        QFETCH(bool, result);
        QFETCH(QByteArray, targetAfter);
        // Each row gets a fresh folder, so the count of entries at the end sees only this row's
        // files.
        QTemporaryDir dir;
        const QString source = dir.filePath("source");
        const QString target = dir.filePath("target");
        if (sourceExists)
            QVERIFY(writeFile(source, "new"));
        if (targetExists)
            QVERIFY(writeFile(target, "old"));
        QCOMPARE(::copyFile(source, target, failIfExists), result);
        // readFile gives "<missing>" for an absent target, so rows without a target use the same
        // comparison.
        QCOMPARE(readFile(target), targetAfter);
        if (sourceExists)
            QCOMPARE(readFile(source), QByteArray("new"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 int(sourceExists) + int(targetAfter != "<missing>"));
    }

    void copyFileOntoFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("source"), "new"));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // Even with failIfExists off, only a file may be replaced; a folder in the way stays.
        QVERIFY(!::copyFile(dir.filePath("source"), dir.filePath("folder"), false));
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    }

    void programPaths()
    {
        const QString exe = exeFileName();
        // Both sides are made canonical, so a symbolic link in either path does not cause a
        // mismatch.
        QCOMPARE(QFileInfo(exe).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        // The program folder is the platform's, override included.
        QCOMPARE(exeDir(), PlatformPaths::applicationDir());
        QCOMPARE(exeDirWithDelimiter(), exeDir() + "/");
    }

    void exceptionCarriesMessageAndCode()
    {
        try {
            // The non-ASCII characters show whether the message survives the way through what() as
            // UTF-8.
            raiseTVNException(QString::fromUtf8("Access index out of bounds 下标"));
            QFAIL("no exception");
        } catch (const TVNException &e) {
            // Raising with a message alone sets the code to -1.
            QCOMPARE(e.code(), -1);
            QCOMPARE(e.message(), QString::fromUtf8("Access index out of bounds 下标"));
            // what() returns a bare pointer, so a copied exception has to give the full message as
            // well.
            const TVNException copy = e;
            QCOMPARE(QString::fromUtf8(copy.what()), e.message());
        }
    }
};

ZELK_TEST_MAIN(TestBaseUtils)
#include "tst_baseutils.moc"
