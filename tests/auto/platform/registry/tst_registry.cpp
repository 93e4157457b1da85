/*
 * Checks a registry kept in files, through the Qt layer PlatformRegistry, the
 * PlatformRegistryStore below it, and a second process that uses the store directly. The tests
 * write under one spelling of a key and read under another, here or in the peer, so they cover
 * case rules, value types and sharing at once. They also look at the hive files themselves for
 * permissions and leftovers. Each test starts from an empty registry directory, and the exact
 * lists and counts depend on that.
 */
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <vector>


namespace {

// Runs the peer to its end and returns what it printed. Failures come back as text in angle
// brackets, so a comparison with the expected output fails and shows the reason, such as <exit 1>
// for a refused write. The write and dword commands print nothing, so success for them is an empty
// string. Trimming removes the peer's final newline, and would also remove spaces at the end of a
// value.
QString peerRun(const QStringList &args)
{
    ZelkTestProcess p;
    if (!p.start(QStringLiteral(REGISTRY_PEER), args) || !p.waitForFinished(ZelkTestHangMs))
        return QStringLiteral("<no run>");
    if (p.process().exitCode() != 0)
        return QStringLiteral("<exit %1>").arg(p.process().exitCode());
    return QString::fromUtf8(p.output()).trimmed();
}

const QString Root = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk");

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test and again before each data row, so no row sees values of
    // the one before. The directory goes with all its contents, so ZELK_REGISTRY_DIR must name a
    // scratch directory.
    void init() { QDir(registryDir()).removeRecursively(); }

    void sharedAcrossProcessesAndSpellings_data();
    void sharedAcrossProcessesAndSpellings();
    void peerWritesDwordReadHereAsInteger();
    void typedValues();
    void booleansAsTheSettingsLayerKeepsThem_data();
    void booleansAsTheSettingsLayerKeepsThem();
    void textRoundTrip_data();
    void textRoundTrip();
    void firstSpellingKeptForListing();
    void deleteKeyTakesSubKeysOnly();
    void refusesBadPaths_data();
    void refusesBadPaths();
    void hiveFilesArePrivate();
    void concurrentWritersLoseNothing();

private:
    static QString registryDir() { return qEnvironmentVariable("ZELK_REGISTRY_DIR"); }
};

// Each row names one value in two ways. Case must not matter in the key or the value name, HKCU
// means HKEY_CURRENT_USER, slashes count as backslashes, and doubled or trailing separators are
// ignored.
void TestRegistry::sharedAcrossProcessesAndSpellings_data()
{
    QTest::addColumn<QString>("writeKey");
    QTest::addColumn<QString>("writeName");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QString>("readName");

    QTest::newRow("same spelling") << Root << "Path" << Root << "Path";
    QTest::newRow("Software vs SOFTWARE") << "HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Skin" << "Name"
                                         << "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Zelk\\Skin" << "Name";
    QTest::newRow("SOFTWARE vs Software") << "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Zelk\\Channels" << "List"
                                         << "HKEY_CURRENT_USER\\Software\\Velmarch\\Zelk\\Channels" << "list";
    QTest::newRow("short hive, slashes, doubled separators") << "HKCU/software/velmarch/zelk" << "VERSION"
                                                             << "HKEY_CURRENT_USER\\\\Software\\Velmarch\\Zelk\\" << "Version";
}

// Goes both ways: this process writes and the peer reads under the second spelling, then the peer
// overwrites under that spelling and this process reads under the first. The Chinese text, quotes
// and backslashes must survive the trip between processes.
void TestRegistry::sharedAcrossProcessesAndSpellings()
{
    QFETCH(QString, writeKey);
    QFETCH(QString, writeName);
    QFETCH(QString, readKey);
    QFETCH(QString, readName);

    const QString text = QStringLiteral("C:\\Program Files\\Zelk 中文 \"q\"");
    QVERIFY(PlatformRegistry::setString(writeKey, writeName, text));
    QCOMPARE(peerRun({"read", readKey, readName}), QStringLiteral("sz:") + text);

    QCOMPARE(peerRun({"write", readKey, readName, "from peer"}), QString());
    QCOMPARE(PlatformRegistry::value(writeKey, writeName).toString(), QStringLiteral("from peer"));
    // The filter ignores case, so a second entry such as "list" beside "List" would make this 2.
    QCOMPARE(PlatformRegistry::valueNames(writeKey).filter(writeName, Qt::CaseInsensitive).size(), 1);
}

void TestRegistry::peerWritesDwordReadHereAsInteger()
{
    // The largest 32-bit value, 2^32 - 1, would show up as -1 if it passed through a signed int on
    // the way.
    QCOMPARE(peerRun({"dword", Root + "\\Debug", "TraceLog", "4294967295"}), QString());
    const QVariant v = PlatformRegistry::value(Root + "\\DEBUG", "tracelog");
    QCOMPARE(int(v.type()), int(QMetaType::UInt));
    QCOMPARE(v.toUInt(), 4294967295u);
}

// The type of the stored value follows the type handed in: the int and the bool can be read as
// unsigned numbers, while the text "7" stays text although it looks like a number.
void TestRegistry::typedValues()
{
    QVERIFY(PlatformRegistry::setValue(Root, "Count", 7));
    QVERIFY(PlatformRegistry::setValue(Root, "Flag", true));
    QVERIFY(PlatformRegistry::setValue(Root, "Text", QStringLiteral("7")));

    QCOMPARE(int(PlatformRegistry::value(Root, "Count").type()), int(QMetaType::UInt));
    QCOMPARE(PlatformRegistry::value(Root, "Flag").toUInt(), 1u);
    QCOMPARE(int(PlatformRegistry::value(Root, "Text").type()), int(QMetaType::QString));

    uint32_t dword = 0;
    QVERIFY(PlatformRegistryStore::readDWord(Root.toStdString(), "Count", &dword));
    QCOMPARE(dword, 7u);
    // The store does not convert: text is refused as a DWORD even when its characters are digits.
    QVERIFY(!PlatformRegistryStore::readDWord(Root.toStdString(), "Text", &dword));

    // A value changes type when rewritten, and the default covers a miss.
    QVERIFY(PlatformRegistry::setString(Root, "count", "seven"));
    QCOMPARE(PlatformRegistry::value(Root, "Count").toString(), QStringLiteral("seven"));
    QCOMPARE(PlatformRegistry::value(Root, "Missing", 42).toInt(), 42);
    QVERIFY(!PlatformRegistry::contains(Root, "Missing"));
}

// Where a stored value decides the result, the default is the opposite of the expected answer, so
// a read that ignored the value would fail. Text counts as false for "false" in either case and
// for "0", while other words such as "yes" count as true.
void TestRegistry::booleansAsTheSettingsLayerKeepsThem_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("read");
    QTest::newRow("missing, default true") << QVariant() << true << true;
    QTest::newRow("missing, default false") << QVariant() << false << false;
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << false << true;
    QTest::newRow("text false") << QVariant(QStringLiteral("false")) << true << false;
    QTest::newRow("text FALSE") << QVariant(QStringLiteral("FALSE")) << true << false;
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << true << false;
    // QVariant(QString()) is null but still valid, so this row does store a value, unlike the two
    // missing rows.
    QTest::newRow("empty text") << QVariant(QString()) << true << true;
    QTest::newRow("other text") << QVariant(QStringLiteral("yes")) << false << true;
    QTest::newRow("dword 0") << QVariant(0u) << true << false;
    QTest::newRow("dword 1") << QVariant(1u) << false << true;
}

void TestRegistry::booleansAsTheSettingsLayerKeepsThem()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, defaultValue);
    QFETCH(bool, read);
    if (stored.type() == QVariant::UInt)
        QVERIFY(PlatformRegistry::setDWord(Root, "Flag", stored.toUInt()));
    else if (stored.isValid())
        QVERIFY(PlatformRegistry::setString(Root, "Flag", stored.toString()));
    QCOMPARE(PlatformRegistry::boolValue(Root, "Flag", defaultValue), read);

    // Written back as the text the settings layer writes.
    QVERIFY(PlatformRegistry::setBool(Root, "Flag", read));
    // setBool replaces whatever was there, so the rows that began as a DWORD end as text too.
    // setValue with a bool differs: it leaves a number.
    QCOMPARE(PlatformRegistry::value(Root, "Flag"), QVariant(read ? QStringLiteral("true") : QStringLiteral("false")));
    // Passing the opposite as default shows that the answer comes from the stored text.
    QCOMPARE(PlatformRegistry::boolValue(Root, "Flag", !read), read);
}

// Names and texts with characters that could be taken for file syntax if they were written out
// raw.
void TestRegistry::textRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "Empty" << "";
    QTest::newRow("line breaks and tabs") << "Lines" << "a\nb\r\nc\td";
    QTest::newRow("quotes and backslashes") << "Quote\"d\\" << "\"x\"=sz:\"y\"\\";
    // Written raw, this text would close its own line and then open a key in another hive with a
    // value in it. The test looks for that key afterwards.
    QTest::newRow("looks like a key line") << "Key]" << "]\n[HKEY_LOCAL_MACHINE\\Evil]\n\"a\"=dword:1";
    QTest::newRow("control characters") << "Ctl" << QString::fromLatin1("\x01\x1f\x7f", 3);
    QTest::newRow("chinese") << "名字" << "全屏工具条";
}

void TestRegistry::textRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QVERIFY(PlatformRegistry::setString(Root, name, text));
    // A second write with the awkward value already in the key shows that an update keeps both
    // values intact.
    QVERIFY(PlatformRegistry::setString(Root, "After", "kept"));
    QCOMPARE(PlatformRegistry::value(Root, name).toString(), text);
    QCOMPARE(PlatformRegistry::value(Root, "After").toString(), QStringLiteral("kept"));
    // Nothing leaked into another key or hive.
    QVERIFY(!PlatformRegistry::keyExists("HKEY_LOCAL_MACHINE\\Evil"));
    // The comparison includes the order: names are listed as they were first written, not sorted,
    // since sorting would put After before Empty.
    QCOMPARE(PlatformRegistry::valueNames(Root), QStringList({name, "After"}));
}

// A later write under another spelling changes the data but not the listed names, so Skin and Name
// stay while the value turns red.
void TestRegistry::firstSpellingKeptForListing()
{
    QVERIFY(PlatformRegistry::setString(Root + "\\Skin", "Name", "blue"));
    QVERIFY(PlatformRegistry::setString("HKEY_CURRENT_USER\\SOFTWARE\\VELMARCH\\ZELK\\SKIN", "NAME", "red"));
    QCOMPARE(PlatformRegistry::subKeys(Root), QStringList({"Skin"}));
    QCOMPARE(PlatformRegistry::valueNames(Root + "\\skin"), QStringList({"Name"}));
    QCOMPARE(PlatformRegistry::value(Root + "\\Skin", "Name").toString(), QStringLiteral("red"));
    // No value was written to this key itself; it exists because keys below it do.
    QVERIFY(PlatformRegistry::keyExists("hkcu\\software"));
}

// SkinX begins with the same letters as Skin, so a removal that compared plain text prefixes would
// take it too. Skin holds no value of its own here, only the sub key Old, and can still be
// removed.
void TestRegistry::deleteKeyTakesSubKeysOnly()
{
    QVERIFY(PlatformRegistry::setString(Root + "\\Skin\\Old", "A", "1"));
    QVERIFY(PlatformRegistry::setString(Root + "\\SkinX", "B", "2"));
    QVERIFY(PlatformRegistry::setString(Root, "C", "3"));
    QVERIFY(PlatformRegistry::removeKey(Root + "\\SKIN"));
    QVERIFY(!PlatformRegistry::keyExists(Root + "\\Skin"));
    QVERIFY(!PlatformRegistry::keyExists(Root + "\\Skin\\Old"));
    QCOMPARE(PlatformRegistry::value(Root + "\\SkinX", "B").toString(), QStringLiteral("2"));
    QCOMPARE(PlatformRegistry::value(Root, "C").toString(), QStringLiteral("3"));
    // Removing a key that is already gone reports false, and so does trying to remove a whole
    // hive.
    QVERIFY(!PlatformRegistry::removeKey(Root + "\\Skin"));
    QVERIFY(!PlatformRegistry::removeKey("HKEY_CURRENT_USER"));
    QVERIFY(PlatformRegistry::removeValue(Root, "c"));
    QVERIFY(!PlatformRegistry::removeValue(Root, "C"));
}

void TestRegistry::refusesBadPaths_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown hive") << "HKEY_NOWHERE\\Software";
    QTest::newRow("no hive") << "Software\\Velmarch";
    QTest::newRow("empty") << "";
    QTest::newRow("parent part") << "HKEY_CURRENT_USER\\Software\\..\\..\\x";
    QTest::newRow("dot part") << "HKEY_CURRENT_USER\\.\\x";
}

void TestRegistry::refusesBadPaths()
{
    QFETCH(QString, key);
    QVERIFY(!PlatformRegistry::setString(key, "A", "1"));
    QVERIFY(!PlatformRegistry::contains(key, "A"));
    const QStringList files = QDir(registryDir()).entryList(QDir::Files);
    // The filter matches ".reg" anywhere in the name, so a refused write must not leave even a
    // .reg.lock file behind.
    QVERIFY2(files.filter(".reg").isEmpty(), qPrintable(files.join(',')));
}

void TestRegistry::hiveFilesArePrivate()
{
    QVERIFY(PlatformRegistry::setString(Root, "A", "1"));
    QVERIFY(PlatformRegistry::setString("HKEY_LOCAL_MACHINE\\Software\\Velmarch", "B", "2"));
    const QFileInfoList files = QDir(registryDir()).entryInfoList({"*.reg"}, QDir::Files);
    // Each hive has its own file, so writing to two hives gives two. The "*.reg" pattern leaves
    // out the lock files.
    QCOMPARE(files.size(), 2);
    for (const QFileInfo &f : files) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.filePath()).constData(), &st), 0);
        // The mask keeps the nine permission bits; 0600 means read and write for the owner and
        // nothing for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    // No temporary file is left behind by the replace.
    QStringList leftovers = QDir(registryDir()).entryList({"*.reg.*"}, QDir::Files);
    // The lookahead drops names ending in .reg.lock, which may stay, and keeps other endings:
    // x.reg.lock goes, x.reg.tmp would be reported.
    leftovers = leftovers.filter(QRegularExpression("\\.reg\\.(?!lock$)"));
    QCOMPARE(leftovers, QStringList());
}

// Four peers and this process update one key at the same time. If an update read the hive and
// wrote it back without a lock around both steps, it could wipe out a value another process had
// just added.
void TestRegistry::concurrentWritersLoseNothing()
{
    const int writers = 4;
    const int perWriter = 40;
    std::vector<std::unique_ptr<ZelkTestProcess>> peers;
    for (int w = 0; w < writers; ++w) {
        peers.push_back(std::make_unique<ZelkTestProcess>());
        // Half of the writers spell the key differently; it is one key.
        const QString key = (w % 2) ? Root + "\\Install\\Progress" : "HKCU\\SOFTWARE\\Velmarch\\Zelk\\install\\progress";
        QVERIFY(peers.back()->start(QStringLiteral(REGISTRY_PEER), {"burst", key, QStringLiteral("w%1-").arg(w),
                                                                       QString::number(perWriter)}));
    }
    // This loop runs before the peers are waited for, so that its writes overlap with theirs.
    for (int i = 0; i < perWriter; ++i)
        QVERIFY(PlatformRegistry::setDWord(Root + "\\Install\\Progress", QStringLiteral("main-%1").arg(i), quint32(i)));
    for (auto &p : peers) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->process().exitCode(), 0);
    }
    const QStringList names = PlatformRegistry::valueNames(Root + "\\Install\\Progress");
    // (4 + 1) * 40 = 200 names. The prefixes w0- to w3- and main- keep the writers from
    // overwriting each other, so a smaller count means a lost update.
    QCOMPARE(names.size(), (writers + 1) * perWriter);
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < perWriter; ++i)
            QCOMPARE(PlatformRegistry::value(Root + "\\Install\\Progress", QStringLiteral("w%1-%2").arg(w).arg(i)).toUInt(),
                     uint(i));
    }
    // One key, whichever spelling came first.
    const QStringList keys = PlatformRegistry::subKeys(Root + "\\Install");
    QCOMPARE(keys.size(), 1);
    // Which process writes first is a matter of timing, so the kept spelling may be either one and
    // the check ignores case.
    QCOMPARE(keys.first().toLower(), QStringLiteral("progress"));
}

ZELK_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"
