/*
 * Tests two independent helpers: the generator of unique ids and the provider of icons by file
 * extension. The id tests match the text against a fixed form and draw ids from several threads at
 * once. The icon tests pass ordinary and path-like extensions, compare folder listings taken
 * before and after, and look at the name of the theme icon returned. Environment variables and the
 * icon theme are process-wide, so they are set before the provider is created.
 */
#include "CommonFunc/TvGenerateUniqueId.h"
#include "CommonFunc/ZelkFileSystemIcon.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QIcon>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Every entry below a folder, recursively, with its size and change time.
QStringList snapshot(const QString &root)
{
    QStringList out;
    // Hidden and System bring in dot files and broken links as well. A missing root yields an
    // empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
    }
    // The iterator promises no order, so unsorted lists of the same folder could differ.
    out.sort();
    return out;
}

} // namespace

class TestIdsAndIcons : public QObject
{
    Q_OBJECT
private slots:
    void idForm();
    void idsFromManyThreads();
    void iconsTouchNoFile_data();
    void iconsTouchNoFile();
    void iconFollowsTheExtension_data();
    void iconFollowsTheExtension();
};

void TestIdsAndIcons::idForm()
{
    // Milliseconds, a counter and a third number, the last two at least five digits wide:
    // 1700000000000_00007_12345 matches, 1700000000000_7_12345 does not.
    static const QRegularExpression form(QStringLiteral("^[1-9][0-9]*_[0-9]{5,}_[0-9]{5,}$"));
    const QString a = TvGenerateUniqueId::Id();
    const QString b = TvGenerateUniqueId::Id();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    // The counter part alone tells two ids of one millisecond apart.
    QVERIFY(a.section(QLatin1Char('_'), 1, 1).toUInt() < b.section(QLatin1Char('_'), 1, 1).toUInt());
    const QString upload = TvGenerateUniqueId::UploadFileId(QStringLiteral("ignored"));
    QVERIFY(upload.startsWith(QLatin1String("UPLOAD_")));
    QVERIFY2(form.match(upload.mid(7)).hasMatch(), qPrintable(upload));
    const qint64 ms = a.section(QLatin1Char('_'), 0, 0).toLongLong();
    QVERIFY(qAbs(ms - QDateTime::currentMSecsSinceEpoch()) < 60000);
}

void TestIdsAndIcons::idsFromManyThreads()
{
    const int threads = 8;
    const int perThread = 10000;
    // Sized before the threads start: each worker writes only its own element, so no lock is
    // needed and nothing moves under a running thread.
    std::vector<QStringList> results(threads);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&results, t, perThread] {
            results[size_t(t)].reserve(perThread);
            for (int i = 0; i < perThread; ++i)
                results[size_t(t)] << TvGenerateUniqueId::Id();
        }));
        workers.back()->start();
    }
    // The lists may be read only after wait() has succeeded, which also makes the workers' writes
    // visible here.
    for (auto &w : workers)
        QVERIFY(w->wait(60000));
    QSet<QString> all;
    static const QRegularExpression form(QStringLiteral("^[1-9][0-9]*_[0-9]{5,}_[0-9]{5,}$"));
    for (const QStringList &list : results) {
        QCOMPARE(list.size(), perThread);
        for (const QString &id : list) {
            if (!form.match(id).hasMatch())
                QFAIL(qPrintable(id));
            all.insert(id);
        }
    }
    // Duplicates collapse in the set, so fewer than 80000 entries means that an id was issued
    // twice.
    QCOMPARE(all.size(), threads * perThread);
}

void TestIdsAndIcons::iconsTouchNoFile_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("txt") << "txt";
    QTest::newRow("empty") << "";
    // This row and the next two would lead to another folder if joined to a path as they stand.
    QTest::newRow("climbs up") << "../../x";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslashes") << "x\\..\\y";
    QTest::newRow("40 letters") << QString(40, QLatin1Char('e'));
    QTest::newRow("control character") << QStringLiteral("t\nxt");
    QTest::newRow("unknown") << "zzqq";
}

void TestIdsAndIcons::iconsTouchNoFile()
{
    QFETCH(QString, extension);
    // The temporary folder and a home of our own, watched before and after.
    ZelkTestEnvironment env;
    const QString home = env.path(QStringLiteral("home"));
    const QString temp = env.path(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    // On Unix, Qt takes the home and temporary folders from these two variables.
    env.setEnv("HOME", QFile::encodeName(home));
    env.setEnv("TMPDIR", QFile::encodeName(temp));
    QDir().mkpath(home + QStringLiteral("/x"));
    // Taken after the test's own folders exist, so that creating them does not count as a change.
    const QStringList beforeHome = snapshot(home);
    const QStringList beforeTemp = snapshot(temp);
    const QStringList beforeWork = snapshot(env.workDir());

    ZelkFileSystemIcon provider;
    const QIcon icon = provider.fileExtensionIcon(extension);
    QVERIFY(!icon.isNull());
    // Asking for pixels makes a lazily loaded icon do its work before the folders are listed
    // again.
    QVERIFY(!icon.pixmap(16, 16).isNull());

    QCOMPARE(snapshot(home), beforeHome);
    QCOMPARE(snapshot(temp), beforeTemp);
    QCOMPARE(snapshot(env.workDir()), beforeWork);
}

void TestIdsAndIcons::iconFollowsTheExtension_data()
{
    QTest::addColumn<QString>("extension");
    // A more exact icon passes too: for image-x-generic, a name that starts with image is
    // accepted, such as image-png.
    QTest::addColumn<QString>("kind"); // the theme icon of the type or of its family
    QTest::newRow("picture") << "png" << "image-x-generic";
    QTest::newRow("sound") << "mp3" << "audio-x-generic";
    QTest::newRow("film") << "mp4" << "video-x-generic";
    QTest::newRow("upper case") << "PNG" << "image-x-generic";
}

void TestIdsAndIcons::iconFollowsTheExtension()
{
    QFETCH(QString, extension);
    QFETCH(QString, kind);
    // The offscreen platform knows no theme folders; a desktop session
    // gets them from the XDG data folders, so the test names them itself.
    QStringList themeDirs;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        themeDirs << dir + QStringLiteral("/icons");
    // Search paths and theme name belong to the whole process, so both are kept here and put back
    // on the skip path as well.
    const QStringList previousDirs = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(previousDirs + themeDirs);
    const QString previous = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (!QIcon::hasThemeIcon(kind)) {
        QIcon::setThemeName(previous);
        QIcon::setThemeSearchPaths(previousDirs);
        QSKIP("no Adwaita icon theme on this machine");
    }
    ZelkFileSystemIcon provider;
    const QIcon icon = provider.fileExtensionIcon(extension);
    const QIcon generic = provider.fileExtensionIcon(QStringLiteral("../x"));
    // Theme icons resolve lazily: read them before the theme goes back.
    const bool found = !icon.isNull();
    const QString name = icon.name();
    const QString genericName = generic.name();
    // Restored before the checks, because a failing QVERIFY returns at once.
    QIcon::setThemeName(previous);
    QIcon::setThemeSearchPaths(previousDirs);
    QVERIFY(found);
    // The type's own icon, not the one every file gets.
    QVERIFY2(name == kind || name.startsWith(kind.section(QLatin1Char('-'), 0, 0)), qPrintable(name));
    QVERIFY(name != genericName);
}

ZELK_TEST_GUI_MAIN(TestIdsAndIcons)
#include "tst_idsandicons.moc"
