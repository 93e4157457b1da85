#include "Platform/core/PlatformFileClaim.h"
#include "Platform/core/PlatformNameFit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Every file reported with one owner for the life of a test.
struct ReportedOwner
{
    explicit ReportedOwner(long owner) { PlatformFileClaim::setReportedOwnerForTests(owner); }
    ~ReportedOwner() { PlatformFileClaim::setReportedOwnerForTests(-1); }
};

// What another process does in the instant between the move's look and
// the move: puts a file of its own at path.
QString intruderPath;

void intrude()
{
    if (intruderPath.isEmpty())
        return;
    const QString temp = intruderPath + ".new";
    if (writeFile(temp, "another's"))
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(intruderPath).constData());
}

// Every file system taken for one whose inode numbers last, or not, for
// the life of a test.
struct NumbersLast
{
    explicit NumbersLast(bool lasting) { PlatformFileClaim::setNumbersLastForTests(lasting ? 1 : 0); }
    ~NumbersLast() { PlatformFileClaim::setNumbersLastForTests(-1); }
};

struct BeforeMove
{
    explicit BeforeMove(const QString &path)
    {
        intruderPath = path;
        PlatformFileClaim::setBeforeMoveForTests(&intrude);
    }
    ~BeforeMove()
    {
        PlatformFileClaim::setBeforeMoveForTests(nullptr);
        intruderPath.clear();
    }
};

} // namespace

class TestFileClaim : public QObject
{
    Q_OBJECT
private slots:
    void ownerOfAFileFound_data();
    void ownerOfAFileFound();
    void releaseRemovesOnlyItsOwnFile_data();
    void releaseRemovesOnlyItsOwnFile();
    void moveLeavesNoOtherFileAtTheTarget_data();
    void moveLeavesNoOtherFileAtTheTarget();
    void renewOfALongName_data();
    void renewOfALongName();
    void agreedFileOnADiskThatRenumbers_data();
    void agreedFileOnADiskThatRenumbers();
};

void TestFileClaim::ownerOfAFileFound_data()
{
    // The owner the file is given (-1: left as made), and the one every
    // file, new ones included, is reported with (-1: the real one).
    QTest::addColumn<long>("fileOwner");
    QTest::addColumn<long>("reported");
    QTest::addColumn<bool>("ours");
    QTest::newRow("the user's file") << -1L << -1L << true;
    QTest::newRow("another user's file") << 65533L << -1L << false;
    QTest::newRow("one owner shown for every entry") << -1L << 65534L << true;
}

void TestFileClaim::ownerOfAFileFound()
{
    // A file found at the name is taken when its owner is the user, or the
    // owner its file system shows for a file the user makes beside it. The
    // folder is left as it was, and a file refused keeps its bytes.
    QFETCH(long, fileOwner);
    QFETCH(long, reported);
    QFETCH(bool, ours);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("f.bin.part");
    QVERIFY(writeFile(path, "left by a broken run"));
    if (fileOwner >= 0) {
        if (::geteuid() != 0)
            QSKIP("giving a file away needs root");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(fileOwner), gid_t(-1)), 0);
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const ReportedOwner shown(reported);

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(PlatformFileClaim::isUsers(st, AT_FDCWD, local(path)), ours);

    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    PlatformFileClaim claim;
    QCOMPARE(claim.claim(folder, "f.bin.part"), ours ? PlatformFileClaim::Claimed : PlatformFileClaim::Refused);
    ::close(folder);
    QVERIFY(!claim.created());
    QCOMPARE(claim.held(), ours);
    if (ours) {
        char bytes[64] = {};
        QCOMPARE(::pread(claim.descriptor(), bytes, sizeof bytes, 0), ssize_t(20));
        QCOMPARE(QByteArray(bytes), QByteArray("left by a broken run"));
    }
    claim.release();
    QCOMPARE(readFile(path), QByteArray("left by a broken run"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestFileClaim::releaseRemovesOnlyItsOwnFile_data()
{
    QTest::addColumn<bool>("found");    // a file lay at the name before
    QTest::addColumn<bool>("written");  // the holder wrote to it
    QTest::addColumn<bool>("replaced"); // another file took the name since
    QTest::addColumn<int>("removal");
    QTest::addColumn<bool>("gone");
    const int ifEmpty = PlatformFileClaim::RemoveIfMadeEmpty;
    const int always = PlatformFileClaim::RemoveAlways;
    QTest::newRow("made, left empty") << false << false << false << ifEmpty << true;
    QTest::newRow("made, written to") << false << true << false << ifEmpty << false;
    QTest::newRow("found empty") << true << false << false << ifEmpty << false;
    QTest::newRow("made, replaced since") << false << false << true << ifEmpty << false;
    QTest::newRow("lock file found") << true << false << false << always << true;
    QTest::newRow("lock file replaced since") << true << false << true << always << false;
}

void TestFileClaim::releaseRemovesOnlyItsOwnFile()
{
    // Letting go removes a file only while the name still leads to the one
    // held: what another put at the name stays with its bytes.
    QFETCH(bool, found);
    QFETCH(bool, written);
    QFETCH(bool, replaced);
    QFETCH(int, removal);
    QFETCH(bool, gone);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("f.lock");
    if (found)
        QVERIFY(writeFile(path, QByteArray()));
    PlatformFileClaim claim;
    QCOMPARE(claim.claim(AT_FDCWD, local(path)), PlatformFileClaim::Claimed);
    QCOMPARE(claim.created(), !found);
    if (written)
        QCOMPARE(::write(claim.descriptor(), "x", 1), ssize_t(1));
    if (replaced) {
        QVERIFY(writeFile(path + ".new", "another's"));
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    }
    claim.release(PlatformFileClaim::Removal(removal));
    QCOMPARE(!QFileInfo::exists(path), gone);
    if (replaced)
        QCOMPARE(readFile(path), QByteArray("another's"));
}

void TestFileClaim::moveLeavesNoOtherFileAtTheTarget_data()
{
    QTest::addColumn<bool>("agreed");    // an agreed file lies at the target
    QTest::addColumn<QString>("intrude"); // where a file is put before the move
    QTest::addColumn<int>("error");
    QTest::newRow("to a free name") << false << QString() << 0;
    QTest::newRow("over the agreed file") << true << QString() << 0;
    QTest::newRow("to a free name, partial file swapped") << false << "f.part" << int(ESTALE);
    QTest::newRow("over the agreed file, partial file swapped") << true << "f.part" << int(ESTALE);
    QTest::newRow("to a free name taken meanwhile") << false << "f" << int(EEXIST);
    QTest::newRow("over the agreed file, replaced meanwhile") << true << "f" << int(EEXIST);
}

void TestFileClaim::moveLeavesNoOtherFileAtTheTarget()
{
    // The target ends up holding the claim's file, or what it held: never
    // a file put at either name in the instant before the move, and never
    // a file other than the agreed one is replaced. What was put there
    // stays with its bytes.
    QFETCH(bool, agreed);
    QFETCH(QString, intrude);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("f");
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    PlatformFileClaim claim;
    QCOMPARE(claim.claim(folder, "f.part"), PlatformFileClaim::Claimed);
    QCOMPARE(::write(claim.descriptor(), "ours", 4), ssize_t(4));
    struct stat there;
    if (agreed) {
        QVERIFY(writeFile(target, "agreed"));
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &there), 0);
    }
    {
        const BeforeMove before(intrude.isEmpty() ? QString() : dir.filePath(intrude));
        QCOMPARE(claim.moveTo(folder, "f", agreed ? &there : nullptr), error);
    }
    ::close(folder);
    if (error == 0) {
        QCOMPARE(readFile(target), QByteArray("ours"));
        QVERIFY(!QFileInfo::exists(dir.filePath("f.part")));
    } else if (intrude == "f") {
        QCOMPARE(readFile(target), QByteArray("another's"));
        QVERIFY(claim.stillNamed());
    } else {
        QCOMPARE(readFile(target), agreed ? QByteArray("agreed") : QByteArray());
        QCOMPARE(QFileInfo::exists(target), agreed);
        QCOMPARE(readFile(dir.filePath("f.part")), QByteArray("another's"));
    }
}

void TestFileClaim::renewOfALongName_data()
{
    QTest::addColumn<QByteArray>("name");
    const QByteArray zhong = QStringLiteral("中").toUtf8();
    for (int bytes : {240, 247, 248, 255}) {
        QTest::addRow("ASCII, %d bytes", bytes) << QByteArray(bytes, 'p');
        QTest::addRow("Chinese, %d bytes", bytes) << QByteArray(bytes % 3, 'p') + zhong.repeated(bytes / 3);
    }
}

void TestFileClaim::renewOfALongName()
{
    // A new file takes the place of the one held whatever the length of its
    // name: the name it is made under first fits beside it.
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    QVERIFY(PlatformNameFit::nameLimitAt(local(dir.path() + "/not/made")) == PlatformNameFit::nameLimit(folder));
    PlatformFileClaim claim;
    QCOMPARE(claim.claim(folder, name.toStdString()), PlatformFileClaim::Claimed);
    QCOMPARE(::write(claim.descriptor(), "old", 3), ssize_t(3));
    QVERIFY(claim.renew());
    ::close(folder);
    QVERIFY(claim.stillNamed());
    const QString path = dir.filePath(QFile::decodeName(name));
    QCOMPARE(QFileInfo(path).size(), qint64(0));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFile::decodeName(name)});
}

void TestFileClaim::agreedFileOnADiskThatRenumbers_data()
{
    // Whether the file system keeps inode numbers; what lies at the target
    // at the move in place of the agreed file: a copy of it, under a new
    // number as a disk that renumbers its files shows it, or one that
    // differs in its time or size.
    QTest::addColumn<bool>("numbersLast");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("error");
    QTest::newRow("numbers last: a copy is another file") << true << "same" << int(EEXIST);
    QTest::newRow("numbers do not last: size and time tell") << false << "same" << 0;
    QTest::newRow("numbers do not last: another time") << false << "time" << int(EEXIST);
    QTest::newRow("numbers do not last: another size") << false << "size" << int(EEXIST);
}

void TestFileClaim::agreedFileOnADiskThatRenumbers()
{
    // Where numbers do not last, the agreed file is the one at its name
    // with its size and time as agreed; elsewhere it is its number.
    QFETCH(bool, numbersLast);
    QFETCH(QString, copy);
    QFETCH(int, error);
    const NumbersLast lasting(numbersLast);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("f");
    const QByteArray target8 = QFile::encodeName(target);
    QVERIFY(writeFile(target, "agreed"));
    const struct timespec agreedTimes[2] = {{1500000000, 0}, {1500000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, target8.constData(), agreedTimes, 0), 0);
    struct stat agreed;
    QCOMPARE(::lstat(target8.constData(), &agreed), 0);

    const QString renumbered = dir.filePath("f.copy");
    QVERIFY(writeFile(renumbered, copy == "size" ? "agreed, longer" : "agreed"));
    const struct timespec copyTimes[2] = {{1500000000, 0}, {copy == "time" ? 1500000002 : 1500000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(renumbered).constData(), copyTimes, 0), 0);
    QCOMPARE(::rename(QFile::encodeName(renumbered).constData(), target8.constData()), 0);
    struct stat there;
    QCOMPARE(::lstat(target8.constData(), &there), 0);
    QVERIFY(there.st_ino != agreed.st_ino);

    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    PlatformFileClaim claim;
    QCOMPARE(claim.claim(folder, "f.part"), PlatformFileClaim::Claimed);
    QCOMPARE(::write(claim.descriptor(), "ours", 4), ssize_t(4));
    QCOMPARE(claim.moveTo(folder, "f", &agreed), error);
    ::close(folder);
    if (error == 0) {
        QCOMPARE(readFile(target), QByteArray("ours"));
        QVERIFY(!QFileInfo::exists(dir.filePath("f.part")));
    } else {
        QCOMPARE(readFile(target), copy == "size" ? QByteArray("agreed, longer") : QByteArray("agreed"));
        QVERIFY(claim.stillNamed());
    }
}

QTEST_GUILESS_MAIN(TestFileClaim)
#include "tst_fileclaim.moc"
