/*
 * Tests where the login library is looked for on disk, and how the records exchanged with it
 * behave when copied, assigned and read from several threads. The lookup tests build small folder
 * trees in temporary folders, write registry values, and compare the path that dllPath() returns
 * for a given program folder. The later tests need a loadable library beside the test program, and
 * one needs the probe library named in the environment. Registry values outlive a single test, so
 * they are cleared before each test function and each data row.
 */
#include "Platform/PlatformRegistry.h"
#include "Interfaces/TvUserInfo.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/login/VekLoginRecordLock.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Makes a placeholder file together with its parent folders. The content cannot be loaded, so a
// test that expects this path rests on the file's place and name alone. A failing QVERIFY here
// marks the test as failed but returns from this helper only; the caller carries on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not really a library");
}

// Gives each listed text its own value, built from the tag, its position in the list and 64 filler
// characters: with tag "a", text0 starts with "a-0-" and token with "a-8-". Two records with
// different tags therefore share no text, which makes a mix of both recognisable.
VekLoginRecord filledRecord(const QString &tag, qint32 number)
{
    VekLoginRecord r;
    QString *texts[] = {&r.text0, &r.cloudAccountId, &r.userName, &r.text3, &r.text4, &r.accountLine, &r.text6,
                        &r.text7, &r.token, &r.text9, &r.text10, &r.loginCode, &r.signOnText, &r.text13,
                        &r.avatarFile, &r.companyId, &r.companyLine, &r.text17, &r.text18, &r.text19,
                        &r.employeeId, &r.text21, &r.text22, &r.text23, &r.messageServerHost,
                        &r.messageServerPort, &r.text29};
    int i = 0;
    // Each arg() works on the result of the one before, so the tag must not itself contain a place
    // marker such as %2.
    for (QString *t : texts)
        *t = QStringLiteral("%1-%2-%3").arg(tag).arg(i++).arg(QString(64, QLatin1Char('x')));
    // The numbers follow from one value: 7 gives user number 7, company number 8, role 1 (7 % 3)
    // and flags that are all 7.
    r.onlineUserNumber = number;
    r.onlineCompanyNumber = number + 1;
    r.role = number % 3;
    r.flags.fill(quint8(number));
    return r;
}

// Compares the named fields, the numbers and the flags; of the numbered texts it looks at text0
// and text29. A field added to the record counts in these tests once it is both filled in
// filledRecord() and compared here.
bool sameRecord(const VekLoginRecord &a, const VekLoginRecord &b)
{
    return a.text0 == b.text0 && a.cloudAccountId == b.cloudAccountId && a.userName == b.userName
        && a.accountLine == b.accountLine && a.token == b.token && a.loginCode == b.loginCode
        && a.signOnText == b.signOnText && a.avatarFile == b.avatarFile && a.companyId == b.companyId
        && a.companyLine == b.companyLine && a.employeeId == b.employeeId
        && a.messageServerHost == b.messageServerHost && a.messageServerPort == b.messageServerPort
        && a.text29 == b.text29 && a.onlineUserNumber == b.onlineUserNumber
        && a.onlineCompanyNumber == b.onlineCompanyNumber && a.role == b.role && a.flags == b.flags;
}

} // namespace

class TestLoginLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lookup_data();
    void lookup();
    void libraryCopiedInLaterIsFound();
    void recordStartsEmptyAndCopiesWhole();
    void userInfoCopiesAreDeep();
    void standinFoundBesideTheProgram();
    void eightThreadsReadTheCurrentUser();
    void loadedLibrariesShareTheRecordLock();

private:
    void clearRegistry();
};

void TestLoginLibrary::clearRegistry()
{
    PlatformRegistry::removeValue(ZelkRegPaths::Root, QStringLiteral("Version"));
    PlatformRegistry::removeValue(ZelkRegPaths::Root, QStringLiteral("Path"));
}

// Qt Test calls this before every test function and every data row. Without it the version "../1"
// of one lookup row would still be set in the next, which expects folder 1.
void TestLoginLibrary::init()
{
    clearRegistry();
}

void TestLoginLibrary::lookup_data()
{
    QTest::addColumn<QStringList>("libraries"); // relative to the temporary root
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("version");       // "-" leaves the value unset
    QTest::addColumn<QString>("registryPath");  // "@root", "@outside", or relative
    QTest::addColumn<QString>("expected");      // "" for nothing found

    const QString lib = VekLoginLibrary::fileName();
    // A null path matches neither "@root" nor "@outside", so lookup() leaves the registry's Path
    // unset for these rows.
    const QString none;

    // Both places hold a library here, so the row settles the order: the program's own folder
    // comes before the sibling Service folder.
    QTest::newRow("beside the program wins")
        << QStringList{"Core/Bin/" + lib, "Core/Service/" + lib} << QStringList() << "Core/Bin" << "-" << none
        << "Core/Bin/" + lib;
    QTest::newRow("sibling Service of Bin") << QStringList{"Core/Service/" + lib} << QStringList() << "Core/Bin"
                                            << "-" << none << "Core/Service/" + lib;
    QTest::newRow("sibling Service of Common") << QStringList{"Core/Service/" + lib} << QStringList()
                                               << "Core/Common" << "-" << none << "Core/Service/" + lib;
    // From inst/apps/tool/Bin, three levels up is inst; the library is expected below it in
    // Core/<version>/Service, with 1 standing in for a version that is unset or, in the next row,
    // empty.
    QTest::newRow("no version: folder 1") << QStringList{"inst/Core/1/Service/" + lib} << QStringList()
                                          << "inst/apps/tool/Bin" << "-" << none
                                          << "inst/Core/1/Service/" + lib;
    QTest::newRow("empty version: folder 1") << QStringList{"inst/Core/1/Service/" + lib} << QStringList()
                                             << "inst/apps/tool/Bin" << "" << none << "inst/Core/1/Service/" + lib;
    // Folder 1 holds a library too, so finding the one in 2.5 shows that the registry's version
    // replaces the default and is not merely tried after it.
    QTest::newRow("registry version")
        << QStringList{"inst/Core/1/Service/" + lib, "inst/Core/2.5/Service/" + lib} << QStringList()
        << "inst/apps/tool/Bin" << "2.5" << none << "inst/Core/2.5/Service/" + lib;
    // Joined as it is, "../1" would lead from inst/Core to inst/1/Service, where a library does
    // lie. The folder inst/Core/x makes inst/Core exist, so the path could be resolved on disk;
    // the empty result has to come from refusing the version.
    QTest::newRow("version that climbs out")
        << QStringList{"inst/1/Service/" + lib} << QStringList{"inst/Core/x"} << "inst/apps/tool/Bin" << "../1"
        << none << "";
    // The relative folder inst/Core/1/Service exists but is empty, so the search goes on to the
    // registry's Path. That root contains the program folder, and the library is found below it in
    // Core/1/Service.
    QTest::newRow("registry root holding the program")
        << QStringList{"Core/1/Service/" + lib} << QStringList{"inst/Core/1/Service"} << "inst/apps/tool/Bin"
        << "-" << "@root" << "Core/1/Service/" + lib;
    // Same layout, but Path names the second temporary folder, which does not contain the program.
    // The library there is expected to be passed over.
    QTest::newRow("registry root outside the tree")
        << QStringList{"@outside/Core/1/Service/" + lib} << QStringList{"inst/Core/1/Service"}
        << "inst/apps/tool/Bin" << "-" << "@outside" << "";
    // Path is valid and a library lies below it, yet nothing is expected: the registry's root
    // counts only when the relative Service folder exists. The next row stops one step short, with
    // inst/Core/1 present and Service missing.
    QTest::newRow("relative folders missing: registry not consulted")
        << QStringList{"Core/1/Service/" + lib} << QStringList{"inst/apps/tool/Bin"} << "inst/apps/tool/Bin"
        << "-" << "@root" << "";
    QTest::newRow("relative Service missing: registry not consulted")
        << QStringList{"Core/1/Service/" + lib} << QStringList{"inst/Core/1", "inst/apps/tool/Bin"}
        << "inst/apps/tool/Bin" << "-" << "@root" << "";
    QTest::newRow("nothing anywhere") << QStringList() << QStringList{"Core/Bin", "Core/Service"} << "Core/Bin"
                                      << "-" << none << "";
    // Three levels up from this Bin is already above the temporary folder, so the climb leaves the
    // tree the row sets up and must end in an empty result.
    QTest::newRow("too close to the root") << QStringList() << QStringList{"Bin"} << "Bin" << "-" << none << "";
}

void TestLoginLibrary::lookup()
{
    QFETCH(QStringList, libraries);
    QFETCH(QStringList, folders);
    QFETCH(QString, appDir);
    QFETCH(QString, version);
    QFETCH(QString, registryPath);
    QFETCH(QString, expected);

    QTemporaryDir rootDir;
    QTemporaryDir outsideDir;
    const QString root = rootDir.path();
    // Maps a row's path to a real one. The prefix "@outside/" is 9 characters long, so
    // "@outside/Core/1" becomes Core/1 in the second temporary folder; anything else goes below
    // the first.
    auto place = [&](const QString &rel) {
        return rel.startsWith(QLatin1String("@outside/")) ? outsideDir.filePath(rel.mid(9)) : rootDir.filePath(rel);
    };
    for (const QString &l : libraries)
        touch(place(l));
    for (const QString &f : folders)
        QVERIFY(QDir().mkpath(place(f)));
    QVERIFY(QDir().mkpath(place(appDir)));
    // "-" skips the write, whereas an empty string is written as an empty value; the rows tell
    // these two cases apart.
    if (version != QLatin1String("-"))
        PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Version"), version);
    if (registryPath == QLatin1String("@root"))
        PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Path"), root);
    else if (registryPath == QLatin1String("@outside"))
        PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Path"), outsideDir.path());

    const QString found = VekLoginLibrary::dllPath(place(appDir));
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(found, QFileInfo(place(expected)).absoluteFilePath());
}

// Asks twice for the same program folder, with the file created in between. An empty answer
// remembered from the first call would make the second one fail.
void TestLoginLibrary::libraryCopiedInLaterIsFound()
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("Core/Bin"));
    QVERIFY(QDir().mkpath(bin));
    QCOMPARE(VekLoginLibrary::dllPath(bin), QString());
    touch(root.filePath(QStringLiteral("Core/Service/") + VekLoginLibrary::fileName()));
    QCOMPARE(VekLoginLibrary::dllPath(bin),
             root.filePath(QStringLiteral("Core/Service/") + VekLoginLibrary::fileName()));
}

void TestLoginLibrary::recordStartsEmptyAndCopiesWhole()
{
    const VekLoginRecord empty;
    QVERIFY(empty.token.isEmpty() && empty.loginCode.isEmpty() && empty.text29.isEmpty());
    QCOMPARE(empty.onlineUserNumber, 0);
    QCOMPARE(empty.onlineCompanyNumber, 0);
    QCOMPARE(empty.role, 0);
    for (quint8 b : empty.flags)
        QCOMPARE(int(b), 0);

    const VekLoginRecord a = filledRecord(QStringLiteral("a"), 7);
    VekLoginRecord copy(a);
    QVERIFY(sameRecord(copy, a));
    // The target is filled with other values first, so a field that assignment skipped would keep
    // its "b" text or its 9 and show up in the comparison.
    VekLoginRecord assigned = filledRecord(QStringLiteral("b"), 9);
    assigned = a;
    QVERIFY(sameRecord(assigned, a));
    QCOMPARE(int(assigned.flags[VekLoginRecord::ProgressControlFlag]), 7);
}

void TestLoginLibrary::userInfoCopiesAreDeep()
{
    TvUserInfo original;
    original.setLoginCode(QStringLiteral("wangfang"));
    original.groupBList.append(new TvUserInfo::GroupB{{QStringLiteral("b0")}, true});
    original.pairList.append(new TvUserInfo::TextPair{QStringLiteral("C1"), QStringLiteral("公司")});

    {
        TvUserInfo copy(original);
        QCOMPARE(copy.loginCode(), QStringLiteral("wangfang"));
        QCOMPARE(copy.groupBList.size(), 1);
        // The lists hold pointers, so equal sizes prove little; different addresses show that the
        // entry itself was duplicated.
        QVERIFY(copy.groupBList.first() != original.groupBList.first());
        copy.pairList.first()->second = QStringLiteral("changed");

        TvUserInfo assigned;
        // An entry is already present, so a size of 1 afterwards shows that assignment replaces
        // the list and does not append to it.
        assigned.pairList.append(new TvUserInfo::TextPair{QStringLiteral("old"), QStringLiteral("old")});
        assigned = copy;
        QCOMPARE(assigned.pairList.size(), 1);
        QCOMPARE(assigned.pairList.first()->second, QStringLiteral("changed"));
        // Self-assignment: clearing the target before copying from the source would leave the list
        // empty here.
        assigned = assigned;
        QCOMPARE(assigned.pairList.size(), 1);
    }
    // The copies are gone; the original's records are untouched.
    QCOMPARE(original.pairList.first()->second, QStringLiteral("公司"));
    QCOMPARE(original.groupBList.first()->texts[0], QStringLiteral("b0"));

    // Through a queued signal argument, as the title band receives it.
    QVariant v = QVariant::fromValue(original);
    QCOMPARE(v.value<TvUserInfo>().loginCode(), QStringLiteral("wangfang"));
}

// Needs a library of the expected name next to the test executable. Asking for the interface twice
// must give the same pointer.
void TestLoginLibrary::standinFoundBesideTheProgram()
{
    const QString path = VekLoginLibrary::cachedDllPath();
    QCOMPARE(path, QDir(QCoreApplication::applicationDirPath()).filePath(VekLoginLibrary::fileName()));
    QVERIFY(VekLoginLibrary::loginOptionIntf());
    QCOMPARE(VekLoginLibrary::loginOptionIntf(), VekLoginLibrary::loginOptionIntf());
}

void TestLoginLibrary::eightThreadsReadTheCurrentUser()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY(option);
    const VekLoginRecord a = filledRecord(QStringLiteral("甲"), 1);
    const VekLoginRecord b = filledRecord(QStringLiteral("乙"), 2);
    // Set before any reader starts, so that a or b is the only valid answer from the first read
    // on.
    option->setCurrentUser(a);

    QAtomicInt torn;
    QAtomicInt copies;
    QAtomicInt stop;
    std::vector<std::unique_ptr<QThread>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back(QThread::create([&] {
            for (int n = 0; n < 3000; ++n) {
                VekLoginRecord copy;
                // A failed copy counts as torn too, as does a record that mixes both users, such
                // as the token of one with the role of the other.
                if (!VekLoginLibrary::copyCurrentUser(&copy) || !(sameRecord(copy, a) || sameRecord(copy, b)))
                    torn.ref();
                copies.ref();
            }
        }));
        readers.back()->start();
    }
    std::unique_ptr<QThread> w(QThread::create([&] {
        // Switches between b (even n) and a (odd n) until told to stop, which happens after the
        // readers have finished.
        for (int n = 0; !stop.loadAcquire(); ++n)
            VekLoginLibrary::loginOptionIntf()->setCurrentUser(n % 2 ? a : b);
    }));
    w->start();
    for (auto &t : readers)
        QVERIFY(t->wait(60000));
    stop.storeRelease(1);
    QVERIFY(w->wait(60000));
    QCOMPARE(copies.loadAcquire(), 8 * 3000);
    QCOMPARE(torn.loadAcquire(), 0);
    // Leaves an empty user behind, since the library's current user outlasts this test function.
    option->setCurrentUser(VekLoginRecord());
}

// The probe has its own compiled copy of the lock code. If each copy returned a lock of its own,
// code in the program and in a plug-in could hold "the" lock at the same time, so both must get
// one address.
void TestLoginLibrary::loadedLibrariesShareTheRecordLock()
{
    QLibrary probe(qEnvironmentVariable("ZELK_LOCK_PROBE"));
    QVERIFY2(probe.load(), qPrintable(probe.errorString()));
    auto lockOfProbe = reinterpret_cast<void *(*)()>(probe.resolve("probeLoginRecordLock"));
    QVERIFY(lockOfProbe);
    QCOMPARE(lockOfProbe(), static_cast<void *>(vekLoginRecordLock()));
}

ZELK_TEST_MAIN(TestLoginLibrary)
#include "tst_loginlibrary.moc"
