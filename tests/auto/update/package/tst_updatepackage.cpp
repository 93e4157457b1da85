/*
 * Writes signed update packages and detached signature lines, damages them or misstates what is
 * expected of them, and compares the result of checking with the exact code for that case. Both
 * kinds are signed with key pairs generated at the start of the run. A package carries its
 * signature in a trailer at its end, which also locates payload and manifest; a detached line
 * accompanies another file and names the purpose it was signed for. The table tests make their
 * files anew for each row, so damage does not carry over, while keys, stub and payload are set
 * once in initTestCase() and shared.
 */
#include "UpdatePackageFuzz.h"
#include "ZelkFuzzReplay.h"
#include "UpdatePackage/ZelkUpdatePackage.h"
#include "ZelkTestEnvironment.h"

#include <QCryptographicHash>

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>
#include <QFile>
#include <QtTest>

using Check = ZelkUpdatePackage::Check;
using Purpose = ZelkUpdatePackage::DetachedPurpose;
Q_DECLARE_METATYPE(Check)

namespace {

Purpose channel(const std::string &name, const std::string &version)
{
    Purpose p;
    p.kind = Purpose::Kind::ChannelPackage;
    p.name = name;
    p.version = version;
    return p;
}

// The name stays empty, because isValidPurpose() refuses an updater purpose that has one.
Purpose updater(const std::string &version)
{
    Purpose p;
    p.kind = Purpose::Kind::UpdaterArchive;
    p.version = version;
    return p;
}

} // namespace

class TestUpdatePackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifyTable_data();
    void verifyTable();
    void everyFlippedByteIsCaught();
    void trailerAndManifestRoundTrip();
    void manifestParse_data();
    void manifestParse();
    void versionShape_data();
    void versionShape();
    void fuzzFixtures_data();
    void fuzzFixtures();
    void detachedSignatureNamesItsPurpose_data();
    void detachedSignatureNamesItsPurpose();
    void detachedPurposesThatCannotBeSigned_data();
    void detachedPurposesThatCannotBeSigned();

private:
    QString makePackage(const QString &name, const ZelkUpdatePackage::PrivateKey &key, const std::string &version);

    ZelkTestEnvironment m_env;
    ZelkUpdatePackage::PrivateKey m_key;
    // Belongs to m_key and is the key the checks are made with. What m_otherKey signs must
    // therefore be refused; its public half is not kept.
    ZelkUpdatePackage::PublicKey m_pub;
    ZelkUpdatePackage::PrivateKey m_otherKey;
    QString m_stub;
    QString m_payload;
};

void TestUpdatePackage::initTestCase()
{
    ZelkUpdatePackage::PublicKey otherPub;
    ZelkUpdatePackage::generateKeyPair(&m_key, &m_pub);
    ZelkUpdatePackage::generateKeyPair(&m_otherKey, &otherPub);
    // With two equal pairs the "other key" rows would pass for the wrong reason or fail without a
    // useful hint.
    QVERIFY(m_pub != otherPub);
    QCOMPARE(ZelkUpdatePackage::publicKeyOf(m_key), m_pub);
    m_stub = m_env.writeFile(QStringLiteral("stub"), QByteArray(3000, 'S'));
    QByteArray payload;
    // The low byte of i * 7 runs through all 256 values before it repeats: 0, 7, 14 and so on,
    // with 3 at i = 37, where 259 wraps. A payload read back from a slightly wrong offset
    // therefore differs from the original.
    for (int i = 0; i < 70000; ++i)
        payload.append(char(i * 7));
    m_payload = m_env.writeFile(QStringLiteral("payload.tar"), payload);
}

// Returns a null string when writing fails, so a caller can test isEmpty(). The manifest's file
// hash is 64 times "a" and does not belong to the payload, and verify() is still expected to
// return Ok: it judges the package as a whole and not the files the manifest lists.
QString TestUpdatePackage::makePackage(const QString &name, const ZelkUpdatePackage::PrivateKey &key,
                                       const std::string &version)
{
    ZelkUpdatePackage::Manifest manifest;
    manifest.version = version;
    manifest.fault = "stop80";
    manifest.files.push_back({"Core/Bin/Zelk", 70000, std::string(64, 'a')});
    const QString out = m_env.path(name);
    std::string error;
    if (!ZelkUpdatePackage::write(m_stub.toStdString(), m_payload.toStdString(), manifest, key, out.toStdString(), &error))
        return QString();
    return out;
}

// A file that cannot be opened gives the same empty array as an empty one, so callers must make
// sure that the file exists.
static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating matters when the new content is shorter, or the old end of the file would remain. The
// file is closed on return, so a check that follows reads the full data. A failure in here leaves
// only this helper, not the test that called it.
static void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

void TestUpdatePackage::verifyTable_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expectVersion");
    QTest::addColumn<qint64>("expectSize"); // -1 any, -2 the real size
    QTest::addColumn<QString>("expectMd5");  // "real" for the file's own
    QTest::addColumn<int>("result");

    QTest::newRow("sound, nothing expected") << "" << "" << qint64(-1) << "" << int(Check::Ok);
    QTest::newRow("sound, all expected") << "" << "5.2.0.1" << qint64(-2) << "real" << int(Check::Ok);
    QTest::newRow("other key") << "otherkey" << "" << qint64(-1) << "" << int(Check::BadSignature);
    // The package itself is sound here and in the next two rows; only the caller's expectation is
    // off, and each kind of mismatch has its own code.
    QTest::newRow("signed version differs") << "" << "5.2.0.2" << qint64(-1) << "" << int(Check::VersionMismatch);
    QTest::newRow("wrong size") << "" << "" << qint64(12345) << "" << int(Check::SizeMismatch);
    QTest::newRow("wrong md5") << "" << "" << qint64(-1) << "00000000000000000000000000000000" << int(Check::Md5Mismatch);
    QTest::newRow("no trailer") << "notrailer" << "" << qint64(-1) << "" << int(Check::NoTrailer);
    // The trailer is looked for at the very end of the file. One byte less or more moves it away
    // from there, so this row and the next give NoTrailer and not BadHash.
    QTest::newRow("truncated by one") << "truncate" << "" << qint64(-1) << "" << int(Check::NoTrailer);
    QTest::newRow("byte appended") << "append" << "" << qint64(-1) << "" << int(Check::NoTrailer);
    // The length is unchanged and the trailer intact, so it is found and its signature holds; the
    // changed body then no longer fits the signed hash.
    QTest::newRow("payload byte flipped") << "flip" << "" << qint64(-1) << "" << int(Check::BadHash);
    QTest::newRow("empty file") << "empty" << "" << qint64(-1) << "" << int(Check::NoTrailer);
    QTest::newRow("missing file") << "missing" << "" << qint64(-1) << "" << int(Check::CannotRead);
}

void TestUpdatePackage::verifyTable()
{
    QFETCH(QString, damage);
    QFETCH(QString, expectVersion);
    QFETCH(qint64, expectSize);
    QFETCH(QString, expectMd5);
    QFETCH(int, result);

    const QString path = makePackage(QStringLiteral("p.exe"), damage == "otherkey" ? m_otherKey : m_key, "5.2.0.1");
    QVERIFY(!path.isEmpty());
    // Read before the damage is done, so that -2 and "real" stand for the size and MD5 of the
    // sound package.
    const QByteArray good = readAll(path);
    ZelkUpdatePackage::Expectation expected;
    expected.version = expectVersion.toStdString();
    expected.size = expectSize == -2 ? good.size() : expectSize;
    expected.md5 = expectMd5 == "real" ? QCryptographicHash::hash(good, QCryptographicHash::Md5).toHex().toUpper().toStdString()
                                       : expectMd5.toStdString();
    // Exactly one branch applies, and none for "" and "otherkey". Byte 5000 in the "flip" branch
    // lies in the payload, which covers 3000 to 72999; XOR with 1 changes its lowest bit in a
    // copy, as good must stay as it was.
    if (damage == "notrailer")
        writeAll(path, good.left(good.size() - int(ZelkUpdatePackage::TrailerSize)));
    else if (damage == "truncate")
        writeAll(path, good.left(good.size() - 1));
    else if (damage == "append")
        writeAll(path, good + 'x');
    else if (damage == "flip")
        writeAll(path, QByteArray(good).replace(5000, 1, QByteArray(1, char(good.at(5000) ^ 1))));
    else if (damage == "empty")
        writeAll(path, QByteArray());
    else if (damage == "missing")
        QFile::remove(path);

    ZelkUpdatePackage::Trailer trailer;
    QCOMPARE(int(ZelkUpdatePackage::verify(path.toStdString(), m_pub, expected, &trailer)), result);
    if (result == int(Check::Ok))
        QCOMPARE(trailer.version, std::string("5.2.0.1"));
}

// The signature and the hash together cover every byte of the file: a
// change anywhere (program, payload, manifest, header, signature, end
// marker) is refused.
void TestUpdatePackage::everyFlippedByteIsCaught()
{
    const QString path = makePackage(QStringLiteral("flip.exe"), m_key, "5.2.0.1");
    const QByteArray good = readAll(path);
    const ZelkUpdatePackage::Expectation none;
    for (int i = 0; i < good.size(); i += (i < good.size() - 300 ? 997 : 1)) {
        QByteArray bad = good;
        // XOR with a value other than zero changes the byte whatever it held, so bad cannot equal
        // good.
        bad[i] = char(bad.at(i) ^ 0x20);
        writeAll(path, bad);
        // Which code comes back depends on the part that was hit, so the test asks just for a
        // refusal. The message gives the offset.
        QVERIFY2(ZelkUpdatePackage::verify(path.toStdString(), m_pub, none) != Check::Ok, qPrintable(QString::number(i)));
    }
    // The counterpart: the same path with the sound bytes passes, so the refusals above came from
    // the flips.
    writeAll(path, good);
    QCOMPARE(ZelkUpdatePackage::verify(path.toStdString(), m_pub, none), Check::Ok);
}

void TestUpdatePackage::trailerAndManifestRoundTrip()
{
    const QString path = makePackage(QStringLiteral("rt.exe"), m_key, "5.2.0.1");
    ZelkUpdatePackage::Trailer t;
    QVERIFY(ZelkUpdatePackage::readTrailer(path.toStdString(), &t));
    // The parts follow each other without gaps: 3000 bytes of stub, then 70000 of payload, so the
    // manifest starts at 73000.
    QCOMPARE(t.payloadOffset, uint64_t(3000));
    QCOMPARE(t.payloadSize, uint64_t(70000));
    QCOMPARE(t.manifestOffset, uint64_t(73000));
    // The body is all that precedes the trailer: stub, payload and manifest.
    QCOMPARE(t.bodySize, uint64_t(QFileInfo(path).size()) - ZelkUpdatePackage::TrailerSize);
    QCOMPARE(readAll(path).mid(int(t.payloadOffset), int(t.payloadSize)), readAll(m_payload));
    ZelkUpdatePackage::Manifest m;
    std::string error;
    QVERIFY(ZelkUpdatePackage::readManifest(path.toStdString(), t, &m, &error));
    QCOMPARE(m.version, std::string("5.2.0.1"));
    QCOMPARE(m.fault, std::string("stop80"));
    QCOMPARE(int(m.files.size()), 1);
    QCOMPARE(m.files[0].path, std::string("Core/Bin/Zelk"));
    QCOMPARE(m.files[0].size, uint64_t(70000));
}

void TestUpdatePackage::manifestParse_data()
{
    const QByteArray hash(64, 'A');
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("minimal") << QByteArray("ZelkSetupManifest 1\nversion 5.2\n") << true;
    // The path is the last field and runs to the end of the line, so blanks in it need no quoting.
    QTest::newRow("path with blanks") << ("ZelkSetupManifest 1\nversion 5.2.0.1\nfile 3 " + hash + " Core/Bin/a b\n") << true;
    QTest::newRow("no magic") << QByteArray("version 5.2\n") << false;
    QTest::newRow("no version") << QByteArray("ZelkSetupManifest 1\nfault none\n") << false;
    QTest::newRow("bad version") << QByteArray("ZelkSetupManifest 1\nversion 5.x\n") << false;
    QTest::newRow("short hash") << QByteArray("ZelkSetupManifest 1\nversion 5.2\nfile 3 abc x\n") << false;
    QTest::newRow("negative size") << ("ZelkSetupManifest 1\nversion 5.2\nfile -3 " + hash + " x\n") << false;
    // Twenty nines exceed 18446744073709551615, the largest 64-bit number. The parser must refuse
    // them and not let the size wrap to a smaller one.
    QTest::newRow("huge size") << ("ZelkSetupManifest 1\nversion 5.2\nfile 99999999999999999999 " + hash + " x\n") << false;
    QTest::newRow("no path") << ("ZelkSetupManifest 1\nversion 5.2\nfile 3 " + hash + "\n") << false;
    // A line the parser does not know makes the manifest invalid; it is not skipped.
    QTest::newRow("unknown line") << QByteArray("ZelkSetupManifest 1\nversion 5.2\nrun /bin/sh\n") << false;
}

void TestUpdatePackage::manifestParse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    ZelkUpdatePackage::Manifest m;
    std::string error;
    QCOMPARE(ZelkUpdatePackage::Manifest::parse(text.toStdString(), &m, &error), ok);
    if (ok) {
        // Compares the two serialized forms and not the input, since the input may write the same
        // content differently. What serialize() makes must parse again and come out unchanged.
        std::string again;
        ZelkUpdatePackage::Manifest m2;
        QVERIFY(ZelkUpdatePackage::Manifest::parse(m.serialize(), &m2, &again));
        QCOMPARE(m2.serialize(), m.serialize());
    }
}

void TestUpdatePackage::versionShape_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("ok");
    QTest::newRow("four parts") << "5.2.0.1" << true;
    QTest::newRow("one part") << "5" << true;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("empty part") << "5..1" << false;
    QTest::newRow("trailing dot") << "5.2." << false;
    QTest::newRow("letters") << "5.2a" << false;
    QTest::newRow("path") << "../5" << false;
    QTest::newRow("empty") << "" << false;
    // Three parts of digits would be a good shape; the 32 characters in all are too many.
    QTest::newRow("too long") << "1234567890.1234567890.1234567890" << false;
}

void TestUpdatePackage::versionShape()
{
    QFETCH(QString, version);
    QFETCH(bool, ok);
    QCOMPARE(ZelkUpdatePackage::isValidVersion(version.toStdString()), ok);
}

void TestUpdatePackage::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("updatepackage"));
}

void TestUpdatePackage::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // For inputs that are not seeds nothing is compared: they pass if run() comes back from them.
    const int read = UpdatePackageFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a signed package or its manifest, made by the package
    // tool.
    if (seed)
        QVERIFY(read > 0);
}

void TestUpdatePackage::detachedSignatureNamesItsPurpose_data()
{
    QTest::addColumn<QString>("text");   // how the signature line is made (see the test)
    QTest::addColumn<Check>("expected");
    // Signed for channel "ZipPage" at 1.2.0.0 unless the row says otherwise;
    // checked as channel "ZipPage" at 1.2.0.0.
    QTest::newRow("as signed") << "good" << Check::Ok;
    QTest::newRow("another channel's package") << "name:SevenPage" << Check::PurposeMismatch;
    QTest::newRow("name differs in case") << "name:zippage" << Check::PurposeMismatch;
    QTest::newRow("the updater's archive") << "updater" << Check::PurposeMismatch;
    QTest::newRow("offered at a higher version") << "version:9.9.9.9" << Check::VersionMismatch;
    QTest::newRow("offered at a lower version") << "version:1.0.0.0" << Check::VersionMismatch;
    // Versions are compared as written, so 1.2 does not stand for 1.2.0.0.
    QTest::newRow("same version written shorter") << "version:1.2" << Check::VersionMismatch;
    QTest::newRow("another key") << "otherkey" << Check::BadSignature;
    QTest::newRow("claims edited after signing") << "edited" << Check::BadSignature;
    QTest::newRow("file changed after signing") << "changed" << Check::BadSignature;
    QTest::newRow("first form: bare signature over size and hash") << "first" << Check::BadSignature;
    QTest::newRow("only the signature of the line") << "bare" << Check::BadSignature;
    QTest::newRow("a field too many") << "extra" << Check::BadSignature;
    QTest::newRow("longer than a signature") << "long" << Check::BadSignature;
}

void TestUpdatePackage::detachedSignatureNamesItsPurpose()
{
    QFETCH(QString, text);
    QFETCH(Check, expected);
    const QString file = m_env.writeFile(QStringLiteral("channel.zip"), QByteArray(9000, 'z'));
    // The name, version and updater rows change the purpose before signing. Their signatures are
    // genuine, and only the comparison with the purpose asked for at the end can refuse them.
    Purpose signedFor = channel("ZipPage", "1.2.0.0");
    if (text.startsWith(QLatin1String("name:")))
        signedFor.name = text.mid(5).toStdString();
    else if (text.startsWith(QLatin1String("version:")))
        signedFor.version = text.mid(8).toStdString();
    else if (text == QLatin1String("updater"))
        signedFor = updater("1.2.0.0");
    std::string line;
    std::string error;
    QVERIFY(ZelkUpdatePackage::signDetached(file.toStdString(), text == QLatin1String("otherkey") ? m_otherKey : m_key,
                                            signedFor, &line, &error));
    QCOMPARE(line.back(), '\n');
    if (text == QLatin1String("edited")) {
        // The version stands between two blanks, nine characters with them. The replacement has
        // the same length and a valid shape, so nothing but the signature gives the change away.
        const size_t at = line.find(" 1.2.0.0 ");
        QVERIFY(at != std::string::npos);
        line.replace(at, 9, " 9.9.9.9 ");
    } else if (text == QLatin1String("changed")) {
        writeAll(file, QByteArray(9000, 'y'));
    } else if (text == QLatin1String("first")) {
        // The first form: 128 hex digits over magic, size and SHA-256 only.
        const QByteArray bytes = readAll(file);
        QByteArray message("ZLKDSIG1");
        // Appends the size as eight bytes, lowest first: 9000 is 0x2328 and gives 0x28, 0x23 and
        // six zeros. With eight bytes of magic and 32 of hash the message has 48 bytes.
        for (int i = 0; i < 8; ++i)
            message.append(char(quint64(bytes.size()) >> (8 * i)));
        message.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        uint8_t signature[ZelkUpdatePackage::SignatureSize];
        // Signs with the right key, so the line is refused for its form and not for its signer.
        CryptoPP::ed25519::Signer signer(m_key.data());
        CryptoPP::AutoSeededRandomPool rng;
        signer.SignMessage(rng, reinterpret_cast<const uint8_t *>(message.constData()), size_t(message.size()), signature);
        line = ZelkUpdatePackage::toHex(signature, sizeof signature) + "\n";
    } else if (text == QLatin1String("bare")) {
        // Keeps what follows the last blank: the hex signature and the line break.
        line = line.substr(line.rfind(' ') + 1);
    } else if (text == QLatin1String("extra")) {
        // Puts the extra field before the signature, which stays last and unchanged.
        line.insert(line.rfind(' '), " x");
    } else if (text == QLatin1String("long")) {
        // Appending as many blanks as the limit allows in all puts the line over it, however long
        // it was.
        line.append(ZelkUpdatePackage::MaxSignatureText, ' ');
    }
    QCOMPARE(ZelkUpdatePackage::verifyDetached(file.toStdString(), line, m_pub, channel("ZipPage", "1.2.0.0")), expected);
}

void TestUpdatePackage::detachedPurposesThatCannotBeSigned_data()
{
    QTest::addColumn<int>("kind"); // 0 channel, 1 updater
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");
    QTest::newRow("channel") << 0 << "ZipPage" << "1.2.0.0" << true;
    QTest::newRow("channel, non-ASCII name") << 0 << QString::fromUtf8("压缩页") << "1" << true;
    QTest::newRow("updater") << 1 << "" << "5.2.0.1" << true;
    QTest::newRow("channel without a name") << 0 << "" << "1.2.0.0" << false;
    QTest::newRow("channel named -") << 0 << "-" << "1.2.0.0" << false;
    // Blanks separate the fields of a signature line, so a name that holds one could not be read
    // back as a single field.
    QTest::newRow("name with a blank") << 0 << "Zip Page" << "1.2.0.0" << false;
    QTest::newRow("name with a line break") << 0 << "Zip\nPage" << "1.2.0.0" << false;
    QTest::newRow("name too long") << 0 << QString(65, QLatin1Char('n')) << "1.2.0.0" << false;
    QTest::newRow("updater with a name") << 1 << "ZelkUpdate" << "5.2.0.1" << false;
    QTest::newRow("no version") << 0 << "ZipPage" << "" << false;
    QTest::newRow("version with a blank") << 0 << "ZipPage" << "1.2 3" << false;
}

void TestUpdatePackage::detachedPurposesThatCannotBeSigned()
{
    // What a signature line cannot carry is refused when signing, so every
    // line that is made can be read back.
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, valid);
    Purpose p = kind == 0 ? channel(name.toStdString(), version.toStdString()) : updater(version.toStdString());
    // updater() takes no name, so it is set here; otherwise the "updater with a name" row would
    // test a valid purpose. For a channel this changes nothing.
    p.name = name.toStdString();
    QCOMPARE(ZelkUpdatePackage::isValidPurpose(p), valid);
    const QString file = m_env.writeFile(QStringLiteral("purpose.bin"), QByteArray(100, 'p'));
    std::string line;
    std::string error;
    // Signing must reach the same verdict as isValidPurpose() by itself, so a caller that skips
    // that check still gets no line for an invalid purpose.
    QCOMPARE(ZelkUpdatePackage::signDetached(file.toStdString(), m_key, p, &line, &error), valid);
    if (valid)
        QCOMPARE(ZelkUpdatePackage::verifyDetached(file.toStdString(), line, m_pub, p), Check::Ok);
}

ZELK_TEST_MAIN(TestUpdatePackage)
#include "tst_updatepackage.moc"
