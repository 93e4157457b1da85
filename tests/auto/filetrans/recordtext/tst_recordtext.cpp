/*
 * Holds ZelkRecordText against QSettings in its INI format, which serves as the reference for both
 * directions. For writing, the same keys go through both and the bytes must be equal; for reading,
 * the same text goes through both and the keys and the success flag must be equal. Each test gets
 * a fresh temporary directory, and the two helpers put every text into a newly numbered file
 * there. Fixed rows cover the known turns of the format, and a seeded random run covers
 * combinations of them.
 */
#include "FileTrans/Engine/ZelkRecordText.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Records are read and written by earlier versions through the settings
// parser: what ZelkRecordText writes is compared byte for byte with what
// the parser writes, and what it reads with what the parser reads.
class tst_RecordText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row.
    void init();
    void writtenAsTheSettingsParserWrites_data();
    void writtenAsTheSettingsParserWrites();
    void progressRecordAsEarlierVersionsWroteIt();
    void readAsTheSettingsParserReads_data();
    void readAsTheSettingsParserReads();
    void randomTextsReadAlike();

private:
    QVariantMap readBySettings(const QByteArray &text, bool *ok);
    QByteArray writtenBySettings(const QVariantMap &keys);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Counts on across tests and is not reset with the directory, so no file name comes up twice
    // in one run.
    int m_files = 0;
};

void tst_RecordText::init()
{
    // The new directory is created before the old one is deleted, so the two paths differ.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Returns the keys of the General section as QSettings sees them. When the file can't be written
// the result is empty and ok is left as it was, so callers set it to false beforehand.
QVariantMap tst_RecordText::readBySettings(const QByteArray &text, bool *ok)
{
    // A fresh name each time: the parser caches what it read by file name.
    const QString path = m_dir->filePath(QString::number(++m_files) + ".ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    QVariantMap keys;
    // QSettings lists General keys by their bare name and keys of other sections as section/key.
    // Leaving out names with a slash therefore keeps the General section alone.
    for (const QString &key : settings.allKeys()) {
        // An empty key reads as nothing.
        if (!key.isEmpty() && !key.contains('/'))
            keys.insert(key, settings.value(key));
    }
    *ok = settings.status() == QSettings::NoError;
    return keys;
}

QByteArray tst_RecordText::writtenBySettings(const QVariantMap &keys)
{
    const QString path = m_dir->filePath(QString::number(++m_files) + ".ini");
    {
        // The block matters: QSettings writes its file at the latest when it is destroyed, so it
        // has to be gone before the file is read below.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QFile file(path);
    // The marker text can't equal a real record, so a failed write shows up as a difference rather
    // than as an empty record.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not written>");
}

void tst_RecordText::writtenAsTheSettingsParserWrites_data()
{
    QTest::addColumn<QString>("name");
    // Names with characters the format quotes, escapes or gives a meaning to. Some literals are
    // split in two because a hex escape in C++ takes in all hex digits after it: without the
    // split, the 0bad after the é would become part of the escape. The written record faces the
    // same question, which is why hex digits follow there.
    const QStringList names{
        "report.xlsx",
        "a|b.txt",
        "50%|7C%25.txt",
        QStringLiteral("季度报告（终稿）.docx"),
        "say \"hi\".txt",
        "a=b.txt",
        "a;b.txt",
        "a,b.txt",
        " leading.txt",
        "trailing.txt ",
        "  ",
        "@Variant(x).txt",
        "@@twice",
        "@",
        "@ByteArray(x)",
        "back\\slash",
        "tab\there",
        "line\nbreak\r",
        QString::fromUtf8("caf\xc3\xa9" "0bad.txt"),
        QString::fromUtf8("\xf0\x9f\x98\x80" "1.txt"),
        QString(QChar(0x7f)) + "del",
        QString(QChar(0x1c)) + "ctl",
        QString(QChar(0)) + "12",
        "?'\a\b\f\v",
        "",
    };
    // The name goes in as an argument of the format string, as several names contain percent signs
    // that would otherwise be taken for conversions. The encoding keeps row names printable.
    for (const QString &name : names)
        QTest::addRow("%s", qPrintable(name.toUtf8().toPercentEncoding(" |\"=;,@\\%()'?"))) << name;
}

void tst_RecordText::writtenAsTheSettingsParserWrites()
{
    // Each name alone and among others (a names record joins them with
    // "|", escaped or not), under keys of both cases and one the parser
    // escapes.
    QFETCH(QString, name);
    const QVariantMap keys{{"namelst", name},
                           {"realNamelst", "x|" + name + "|" + name + "|"},
                           {"namesEscaped", true},
                           {"TargetFile", name},
                           {"total Bytes", qint64(1) << 40},
                           {QStringLiteral("键"), name}};
    const QByteArray ours = ZelkRecordText::format(keys);
    // The order of the keys counts too, as the comparison is over the whole text.
    QCOMPARE(ours, writtenBySettings(keys));
    // Read back by either, the same keys.
    bool settingsOk = false;
    // Our text is read by both readers, so a mistake shared by our writer and our reader would
    // still show.
    const QVariantMap bySettings = readBySettings(ours, &settingsOk);
    QVERIFY(settingsOk);
    QVariantMap byUs;
    QVERIFY(ZelkRecordText::parse(ours, &byUs));
    QCOMPARE(byUs, bySettings);
    // Compared with the original values as well, since two readers could agree on the same wrong
    // one.
    QCOMPARE(byUs.value("namelst").toString(), name);
    QCOMPARE(byUs.value("realNamelst").toString(), "x|" + name + "|" + name + "|");
    QVERIFY(byUs.value("namesEscaped").toBool());
    // 1 shifted by 40 does not fit in 32 bits, so a narrowing on the way would be seen.
    QCOMPARE(byUs.value("total Bytes").toLongLong(), qint64(1) << 40);
}

void tst_RecordText::progressRecordAsEarlierVersionsWroteIt()
{
    // Earlier versions wrote the progress record from a pattern; the same
    // keys give the same bytes.
    const QString md5 = "0123456789ABCDEF0123456789abcdef";
    const QString record = "0f1e2d3c4b5a69788796a5b4c3d2e1f0-00112233445566778899aabbccddeeff-0123456789abcdef.ini";
    for (const QString &targetWas : {QString("none"), QString("2049:1234567:100000:1766030000.123456789:1766030000.5"),
                                     QString("64768:-:5:1766030000.000000001:-")}) {
        // Each arg call fills the lowest marker still left, in all its places, so the calls follow
        // the marker numbers and not the order of the lines: the record name comes last for %5
        // though its line is third, and the size for %2 appears twice.
        const QByteArray expected =
            QStringLiteral("[General]\nFileMD5=%1\nFileTotalSize=%2\nNamesRecord=%5\nTargetFile=%4\nrecentBytes=%3\n"
                           "totalBytes=%2\n")
                .arg(md5)
                .arg(qint64(5000000000))
                .arg(qint64(1048576))
                .arg(targetWas)
                .arg(record)
                .toUtf8();
        // The map sorts its keys by character code, capitals before small letters, which is the
        // order of the lines in the pattern. Numbers are given as text, as the pattern wrote them.
        const QVariantMap keys{{"FileMD5", md5},
                               {"FileTotalSize", "5000000000"},
                               {"NamesRecord", record},
                               {"TargetFile", targetWas},
                               {"recentBytes", "1048576"},
                               {"totalBytes", "5000000000"}};
        QCOMPARE(ZelkRecordText::format(keys), expected);
    }
}

void tst_RecordText::readAsTheSettingsParserReads_data()
{
    // Rows carry the input alone. What should come out is asked of QSettings when the test runs,
    // so a row name describes the case and is not itself checked.
    QTest::addColumn<QByteArray>("text");
    // Records as earlier versions and hands wrote them, and the odd turns
    // of the format.
    QTest::newRow("plain") << QByteArray("[General]\nnamelst=a.txt|\nrealNamelst=a(20261218050000).txt|\n");
    QTest::newRow("no section") << QByteArray("FileMD5=abc\nFileTotalSize=200000\n");
    QTest::newRow("section in other case") << QByteArray("[GENERAL]\nk=1\n[general]\nj=2\n");
    QTest::newRow("other sections left out")
        << QByteArray("[Other]\nnamelst=x\n[General]\nnamelst=y\n[%General]\nk=z\n");
    // k is set in General to 1, 3 and 4 and in x to 2. The second General section continues the
    // first, so 4 remains.
    QTest::newRow("the last of a key holds") << QByteArray("[General]\nk=1\n[x]\nk=2\n[General]\nk=3\nk=4\n");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[General]\nk=1\n");
    QTest::newRow("raw UTF-8 read as Latin-1") << QByteArray("[General]\nk=\xe4\xb8\xad\n\xe4\xb8\xad=v\n");
    QTest::newRow("CRLF and CR") << QByteArray("[General]\r\nk=1\r\nj=2\rl=3\n\r");
    QTest::newRow("comments") << QByteArray(";first\n[General]\n;c=1\nk=1 ; after\n;c\r  j = 2\n\t m\t=\t3\t\n");
    QTest::newRow("spaces kept in quotes") << QByteArray("k=\"  a  \"\nj=  a  \nl= \"a\" b \"c \"\n");
    // Backslashes are doubled for C++; the text itself has one before each letter or digit.
    QTest::newRow("escapes")
        << QByteArray("k=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\\q\\x\\xG\\x4e2d\\x41g\\101\\0\\7777\n");
    // The text stops right behind the last escape, without a line break, so the reader must notice
    // the end in the middle of decoding.
    QTest::newRow("escape at the end") << QByteArray("k=ab\\\nj=\\x\nl=\\x41\nm=\\101");
    QTest::newRow("long hex escape") << QByteArray("k=\\x123456789abcdef\n");
    QTest::newRow("continued lines") << QByteArray("k=a\\\nb\\\r\nc\\\n\rd\nj=x\n");
    // The line breaks, the equals sign and the section name all stand inside the quotes and belong
    // to the value of k.
    QTest::newRow("quote over lines") << QByteArray("k=\"a\nb=c\n[x]\"\nj=1\n");
    QTest::newRow("unterminated quote") << QByteArray("j=1\nk=\"abc\n");
    QTest::newRow("lists") << QByteArray("k=a,b\nj= a , \"b \" ,c\nl=\"a,b\"\nm=,\nn=@@a,@@b\no=@x,y\n");
    QTest::newRow("at signs") << QByteArray("k=@@a\nj=@\nl=@x\nm=@ByteArray(\xe4\xb8\xad)\nn=@Invalid()\n"
                                            "o=@Invalid(1)\np=@String(a\\0b)\nq=@String(x\n");
    QTest::newRow("escaped keys") << QByteArray("k%20x=1\n%U4E2D=2\nk%=3\nk%4=4\nk%zz=5\nk%U12=6\na\\b=7\n k =8\n");
    QTest::newRow("line without =") << QByteArray("[General]\nk=1\njunk\nj=2\n");
    QTest::newRow("section without ]") << QByteArray("[General\nk=1\n");
    QTest::newRow("= in a quoted key") << QByteArray("\"a=b\"=1\nk=\"x\"=2\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\n\n  \n\t\nk=\n");
    QTest::newRow("comments in a row") << QByteArray(";a\n;b\r\n  ;c=1\n\t k=1;d\n;\n");

}

void tst_RecordText::readAsTheSettingsParserReads()
{
    QFETCH(QByteArray, text);
    bool settingsOk = false;
    const QVariantMap expected = readBySettings(text, &settingsOk);
    QVariantMap keys;
    const bool ok = ZelkRecordText::parse(text, &keys);
    // Compared whatever the success flag says: a text with a faulty line must still give the same
    // remaining keys.
    QCOMPARE(keys, expected);
    QCOMPARE(ok, settingsOk);
}

void tst_RecordText::randomTextsReadAlike()
{
    // Texts made of what the format gives a meaning to, and a little else.
    const QByteArray alphabet = "[]=;,\"\\ \t\r\nkx%U4e@()0719G\xe4";
    // The fixed seed gives the same 3000 texts in every run, so a failure can be repeated.
    QRandomGenerator random(98);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // Lengths run from 0 to 47, which takes in the empty text.
        const int size = random.bounded(48);
        for (int i = 0; i < size; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        bool settingsOk = false;
        const QVariantMap expected = readBySettings(text, &settingsOk);
        QVariantMap keys;
        const bool ok = ZelkRecordText::parse(text, &keys);
        // The text is percent-encoded in the message, as it may hold line breaks and bytes that
        // would not print.
        if (keys != expected || ok != settingsOk)
            QFAIL(qPrintable("read otherwise: " + text.toPercentEncoding()));
    }
}

QTEST_GUILESS_MAIN(tst_RecordText)
#include "tst_recordtext.moc"
