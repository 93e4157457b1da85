// The channel update chain (check, download, install) on the channel
// manager's worker thread, in an installation below a temporary root,
// against the web-services stand-in and the real download library.
#include "ChannelServiceFuzz.h"
#include "ZelkFuzzReplay.h"
#include "App/Channels/VekChannelDownload.h"
#include "App/Channels/VekChannelInstaller.h"
#include "App/Channels/VekChannelManager.h"
#include "App/Channels/VekChannelUpdate.h"
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"
#include "ZelkUpdateTestPackages.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A file that cannot be opened gives the same empty array as an empty file. The tests rely on
// this: a missing installed file fails the comparison with its expected text, and a request log
// that is not there yet simply holds no lines.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the tool ended within 30 seconds, did not crash and returned 0. A tool that
// cannot be started counts as a failure too, since waitForFinished() then returns false.
bool runTool(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess p;
    // The archivers are called with "." as input, so the working folder decides the member names:
    // page.txt and sub/more.txt, with no leading folders. It has to be set before start().
    p.setWorkingDirectory(folder);
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every file below folder (relative paths).
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Folders and hidden entries are listed as well, so an empty folder or a dot file left behind
    // shows up in a comparison. A folder that does not exist gives an empty list, which the tests
    // read as nothing left.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the callers compare with lists written out in sorted
    // order.
    out.sort();
    return out;
}

// Kept as UTF-8 here and turned into GBK by setUp(). Sections 1 and 2 have type 0 and are the
// channels the update question names; section 9 has type 3 and a URL, and the first test expects
// the question to name ids 1,2 and not 9.
const QByteArray OldList = "[1]\nid=1\nname=压缩页\ntype=0\nfileName=ZipPage.dll\npath=/Zelk/Channels/ZipPage\n\n"
                           "[2]\nid=2\nname=七页\ntype=0\nfileName=SevenPage.dll\npath=/Zelk/Channels/SevenPage\n\n"
                           "[9]\nid=9\nname=外链\ntype=3\nURL=http://127.0.0.1:1/\npath=/x\n";

} // namespace

class tst_channelupdate : public QObject
{
    Q_OBJECT

private:
    // Everything one test needs, made anew for each data row. Members are destroyed in reverse
    // order, so the web service goes before the environment whose folder holds its data and its
    // log.
    struct World
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QString root;
        QString bin;
        QByteArray newList;
        QString web_(const QString &relative) const { return env.path(QStringLiteral("web/") + relative); }
        // Parses the log anew at each call, so it can be polled while the service is still
        // writing. One line becomes for example "POST /api/v1/channel?dbid=5"; the empty piece
        // after the last newline, or a line only half written, parses to an empty object and is
        // skipped.
        QStringList requestTargets() const
        {
            QStringList out;
            for (const QByteArray &line : readAll(env.path(QStringLiteral("web.log"))).split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (!o.isEmpty())
                    out << o.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                               + o.value(QStringLiteral("target")).toString();
            }
            return out;
        }
        // A prefix match over the whole log since the service started. The question mark in "POST
        // /api/v1/channel?" keeps longer paths such as /api/v1/channel/info out of the count,
        // while "GET /files/channels/1.zip" also counts requests for 1.zip.sig.
        int count(const QString &prefix) const
        {
            int n = 0;
            for (const QString &t : requestTargets())
                n += t.startsWith(prefix) ? 1 : 0;
            return n;
        }
    };

    // An installation whose list is localList (GBK) and a service that has a
    // new list (stamp 202601010101, dbid 5) and the given packages. Package
    // files: "1.zip" (a zip) and "2.7z" (a 7z) are made here.
    // signing: "good" signs both packages with the build's key, "none"
    // leaves 1.zip unsigned, "other" signs it with another key.
    void setUp(World &w, const QJsonArray &packages, const QByteArray &localList = OldList, bool newList = true,
               const QStringList &faults = {}, const QString &signing = QStringLiteral("good"))
    {
        // The QVERIFYs in this method leave only this method, not the test that called it. Callers
        // therefore check QTest::currentTestFailed() straight afterwards, or they would go on with
        // half an installation.
        ZelkConfigIni::setBaseDir(w.env.workDir());
        w.root = w.env.path(QStringLiteral("root"));
        w.bin = w.root + QStringLiteral("/Zelk/Core/Bin");
        QVERIFY(QDir().mkpath(w.bin));
        w.env.setEnv("ZELK_APP_DIR", QFile::encodeName(w.bin));
        w.env.writeFile(QStringLiteral("root/Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(QString::fromUtf8(localList)));

        // The offered list is derived from OldList whatever localList is. It differs from it in
        // the name of channel 2 alone, so ids and paths stay the same and a comparison of the
        // bytes still tells which list is in place.
        w.newList = PlatformCodec::toGbk(QString::fromUtf8(OldList).replace(QStringLiteral("七页"), QStringLiteral("七页新")));
        w.env.writeFile(QStringLiteral("web/files/channels/channel.ini"), w.newList);
        const QString stage = w.env.path(QStringLiteral("stage"));
        w.env.writeFile(QStringLiteral("stage/zip/page.txt"), "zip page");
        // A file in a subfolder, larger than the other one, so that the test sees nested folders
        // and a longer content unpacked too.
        w.env.writeFile(QStringLiteral("stage/zip/sub/more.txt"), QByteArray(5000, 'm'));
        w.env.writeFile(QStringLiteral("stage/7z/page.txt"), "7z page");
        QDir().mkpath(w.web_(QStringLiteral("files/channels")));
        QVERIFY(runTool(QStringLiteral("zip"), {QStringLiteral("-qr"), w.web_(QStringLiteral("files/channels/1.zip")), QStringLiteral(".")},
                        stage + QStringLiteral("/zip")));
        QVERIFY(runTool(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-bso0"),
                                                w.web_(QStringLiteral("files/channels/2.7z")), QStringLiteral(".")},
                        stage + QStringLiteral("/7z")));
        // Each package is signed for the channel and version it is offered as
        // (versions no signature can name are refused before it is asked).
        for (const QJsonValue &entry : packages) {
            const QJsonObject o = entry.toObject();
            const QString file = o.value(QStringLiteral("file")).toString();
            // The file name decides the channel: "channels/1.zip" belongs to ZipPage, any other
            // file to SevenPage. A new package file in a test would need its own case here to be
            // signed for the right channel.
            const QString name = file.endsWith(QLatin1String("1.zip")) ? QStringLiteral("ZipPage") : QStringLiteral("SevenPage");
            const auto purpose = ZelkUpdateTestPackages::channelPurpose(name, o.value(QStringLiteral("version")).toString());
            if (!ZelkUpdatePackage::isValidPurpose(purpose) || (name == QLatin1String("ZipPage") && signing == QLatin1String("none")))
                continue;
            // The last argument is true for ZipPage in mode "other" alone. SevenPage gets a good
            // signature in all three modes, so a test can expect it to be installed beside a
            // refused ZipPage.
            QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(w.web_(QStringLiteral("files/") + file), purpose,
                                                                   name == QLatin1String("ZipPage") && signing == QLatin1String("other")));
        }

        QJsonObject channels{{QStringLiteral("dbid"), 5}, {QStringLiteral("packages"), packages}};
        // Without a new list the answer has neither stamp nor file, so no list is committed and no
        // report with dbid 5 is to be expected. The counts passed to runChain() depend on this.
        if (newList) {
            channels.insert(QStringLiteral("updated_at"), QStringLiteral("202601010101"));
            channels.insert(QStringLiteral("file"), QStringLiteral("channels/channel.ini"));
        }
        w.env.writeFile(QStringLiteral("web/world.json"),
                        QJsonDocument(QJsonObject{{QStringLiteral("channels"), channels}}).toJson());
        QStringList args{QStringLiteral("--data"), w.env.path(QStringLiteral("web")), QStringLiteral("--log"),
                         w.env.path(QStringLiteral("web.log"))};
        for (const QString &fault : faults)
            args << QStringLiteral("--fault") << fault;
        // The data folder is complete before the service starts, and the address is taken from the
        // started service, so the setting that leads the code under test to it is written last.
        QVERIFY(w.web.start(args));
        QVERIFY(setConfigIniValue(ZelkSiteSettings::CompanionWebsiteKey, w.web.url(QString())));
    }

    // One entry of the service's package table. The file name gets the folder in front, so "1.zip"
    // is served as /files/channels/1.zip and read from web/files/channels/1.zip. The dbid comes
    // back in the report of an installation, as in "POST /api/v1/channel?dbid=11".
    static QJsonObject package(const QString &id, const QString &version, const QString &file, int dbid)
    {
        return {{QStringLiteral("c_id"), id}, {QStringLiteral("version"), version},
                {QStringLiteral("file"), QStringLiteral("channels/") + file}, {QStringLiteral("dbid"), dbid}};
    }

    // The zip has to stay the first entry, as failures() changes entry 0 to give it a wrong
    // checksum. The dbids 11 and 12 differ from the list's 5, so each report can be told apart in
    // the log.
    static QJsonArray bothPackages()
    {
        return {package(QStringLiteral("1"), QStringLiteral("1.2.0.0"), QStringLiteral("1.zip"), 11),
                package(QStringLiteral("2"), QStringLiteral("2.0.0.1"), QStringLiteral("2.7z"), 12)};
    }

    // Body bytes the site got out for the last ended request of the
    // signature (-1 while none ended).
    static qint64 sigBytes(const World &w)
    {
        qint64 bytes = -1;
        for (const QByteArray &line : readAll(w.env.path(QStringLiteral("web.log"))).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Compares the whole target, so the requests for the package itself are not taken.
            // Later lines overwrite earlier ones, which leaves the last request's number; JSON
            // numbers are doubles, exact far beyond the sizes seen here.
            if (o.value(QStringLiteral("target")).toString() == QLatin1String("/files/channels/1.zip.sig"))
                bytes = qint64(o.value(QStringLiteral("bytes")).toDouble());
        }
        return bytes;
    }
    // A signature's length and the socket buffers of a loopback connection.
    static constexpr qint64 SigSlack = 8ll * 1024 * 1024;

    // An absent value gives an empty string, which is how the tests recognise a channel that is
    // not installed.
    static QString version(const QString &name)
    {
        return PlatformRegistry::value(ZelkRegKeys::Channels + QLatin1Char('\\') + name, QStringLiteral("Version")).toString();
    }

    // Runs the chain and waits until the service has seen `reports` reports
    // (or, with 0, until the chain had time to end), then stops the thread.
    static void runChain(World &w, int reports)
    {
        // The report count covers the whole log, not this run alone. A test that runs the chain
        // twice passes the total: after two reports, one more is awaited with 3.
        VekChannelManager::instance()->startChannelUpdates();
        if (reports > 0)
            QTRY_COMPARE_WITH_TIMEOUT(w.count(QStringLiteral("POST /api/v1/channel?")), reports, 60000);
        // With an expected count the short wait lets one report too many arrive before the thread
        // stops. With 0 there is no event to wait for, so a fixed 4 seconds stands for the end of
        // the chain; a test that expects a refusal is therefore slow.
        QTest::qWait(reports > 0 ? 300 : 4000);
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates());
    }

private slots:
    // Qt Test calls this after every test function and data row, failed ones included. A failed
    // check returns before the test's own stop, and the worker would otherwise run on into the
    // next row. The row's World is already destroyed at this point.
    void cleanup() { VekChannelManager::instance()->stopChannelUpdates(); }
    void fuzzFixtures_data();
    void fuzzFixtures();

    void newListAndBothPackagesAreInstalled()
    {
        World w;
        setUp(w, bothPackages());
        // Checked before the reader thread exists: returning from this function with a thread that
        // is still joinable would end the program. For the same reason no check stands between the
        // start of the thread and its join().
        QVERIFY(!QTest::currentTestFailed());
        const QString live = w.bin + QStringLiteral("/channel.ini");
        const QByteArray oldBytes = readAll(live);
        // A reader that never may see the list missing or partial.
        std::atomic<bool> stop{false};
        // Counted in the thread and compared after the join, because a Qt Test check made in the
        // reader would return from the lambda alone.
        std::atomic<int> bad{0};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!stop) {
                const QByteArray now = readAll(live);
                // Just two contents are allowed at any moment, the complete old list or the
                // complete new one. As readAll() gives an empty array for a missing file, a gap
                // between removing the old list and placing the new one is counted like a partly
                // written file.
                if (now != oldBytes && now != w.newList)
                    ++bad;
                ++reads;
            }
        });
        // Three reports: package 11, package 12 and the list with dbid 5. A failed wait inside
        // runChain() returns from there only, so the thread is still stopped and joined below.
        runChain(w, 3);
        stop = true;
        reader.join();
        QCOMPARE(bad.load(), 0);
        // Without a single read the count of bad reads would be 0 and prove nothing.
        QVERIFY(reads > 0);

        QCOMPARE(readAll(w.root + QStringLiteral("/Zelk/Channels/ZipPage/1.2.0.0/page.txt")), QByteArray("zip page"));
        QCOMPARE(readAll(w.root + QStringLiteral("/Zelk/Channels/ZipPage/1.2.0.0/sub/more.txt")), QByteArray(5000, 'm'));
        QCOMPARE(readAll(w.root + QStringLiteral("/Zelk/Channels/SevenPage/2.0.0.1/page.txt")), QByteArray("7z page"));
        QCOMPARE(version(QStringLiteral("ZipPage")), QStringLiteral("1.2.0.0"));
        QCOMPARE(version(QStringLiteral("SevenPage")), QStringLiteral("2.0.0.1"));
        QCOMPARE(readAll(live), w.newList);
        // The stamp is saved beside the list. The second run below sends it back as updated_at,
        // which is why the service then has no newer list to offer.
        QCOMPARE(settingsValue(w.bin + QStringLiteral("/channelinfo.ini"), QStringLiteral("config/updateAt"), QString()),
                 QStringLiteral("202601010101"));
        // Staged packages and lists are gone; no temporary folder is left.
        QCOMPARE(filesBelow(VekChannelUpdate::stagingDir()).filter(QRegularExpression(QStringLiteral("\\.(zip|ini)$"))),
                 QStringList());
        // Besides the two packed files the version folder holds .zelk-channel, which is not in the
        // archive. The full listing also shows that no other version folder or temporary folder
        // stays beside it.
        QCOMPARE(filesBelow(w.root + QStringLiteral("/Zelk/Channels/ZipPage")),
                 (QStringList{QStringLiteral("1.2.0.0"), QStringLiteral("1.2.0.0/.zelk-channel"), QStringLiteral("1.2.0.0/page.txt"),
                              QStringLiteral("1.2.0.0/sub"), QStringLiteral("1.2.0.0/sub/more.txt")}));

        const QStringList targets = w.requestTargets();
        // With no stamp saved yet, the first question goes out with 200001010101, which is older
        // than the service's 202601010101, so the new list is offered.
        QVERIFY2(targets.first().contains(QStringLiteral("updated_at=200001010101")), qPrintable(targets.first()));
        // Channels without a registry version are sent as 0.0.0.0. Ids and versions are two lists
        // in the same order, so the first version belongs to id 1 and the second to id 2.
        QVERIFY(targets.filter(QStringLiteral("check_for_upgrade")).first().contains(QStringLiteral("c_id=1,2&&c_version=0.0.0.0,0.0.0.0")));
        for (const char *dbid : {"dbid=11", "dbid=12", "dbid=5"})
            QVERIFY2(targets.contains(QStringLiteral("POST /api/v1/channel?") + QLatin1String(dbid)), dbid);

        // A second run: nothing new, nothing asked beyond the two questions.
        const int before = targets.size();
        // Started directly and not through runChain(), as this run makes no report that could be
        // waited for. It waits for two more log lines, then a second longer, so that a surplus
        // request would make the exact count of 2 below fail.
        VekChannelManager::instance()->startChannelUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(w.requestTargets().size() >= before + 2, ZelkTestHangMs);
        QTest::qWait(1000); // a third would come now
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates());
        const QStringList again = w.requestTargets().mid(before);
        QCOMPARE(again.size(), 2);
        QVERIFY(again.first().contains(QStringLiteral("updated_at=202601010101")));
        // Both versions now come from the registry, where the first run's installations put them.
        QVERIFY(again.last().contains(QStringLiteral("c_version=1.2.0.0,2.0.0.1")));
    }

    void failures_data()
    {
        // In the three zip rows SevenPage still arrives, so the new list goes in although ZipPage
        // failed. In the last row both packages are installed and the list alone is refused.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("zipInstalled");
        QTest::addColumn<bool>("listCommitted");
        QTest::newRow("zip cut short") << "/files/channels/1.zip=truncate" << "" << false << true;
        QTest::newRow("zip connection reset") << "/files/channels/1.zip={\"reset\":true}" << "" << false << true;
        // The checksum has the right form, 32 hex digits, but is not that of the archive, so the
        // transfer succeeds and the comparison is what fails.
        QTest::newRow("zip md5 differs") << "" << "0123456789abcdef0123456789abcdef" << false << true;
        // The body is JSON inside the JSON of the fault, hence the two levels of escapes. It
        // replaces the service's answer with one that offers a list at a file address; the old
        // list must stay byte for byte.
        QTest::newRow("list address not http")
            << "/api/v1/channel/info={\"body\":\"{\\\"has_info\\\":true,\\\"url\\\":\\\"file:///etc/hostname\\\",\\\"updated_at\\\":\\\"1\\\",\\\"dbid\\\":5}\"}"
            << "" << true << false;
    }

    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, md5);
        QFETCH(bool, zipInstalled);
        QFETCH(bool, listCommitted);
        World w;
        QJsonArray packages = bothPackages();
        if (!md5.isEmpty()) {
            // at() and toObject() give copies, so the changed entry has to be put back into the
            // array with replace().
            QJsonObject zip = packages.at(0).toObject();
            zip.insert(QStringLiteral("md5"), md5);
            packages.replace(0, zip);
        }
        setUp(w, packages, OldList, true, fault.isEmpty() ? QStringList() : QStringList{fault});
        QVERIFY(!QTest::currentTestFailed());
        const QByteArray oldBytes = readAll(w.bin + QStringLiteral("/channel.ini"));
        // The zip rows give 1 + 1 = 2 reports, SevenPage and the list. The row with the bad list
        // address gives 2 + 0 = 2, both packages and no list.
        runChain(w, (zipInstalled ? 2 : 1) + (listCommitted ? 1 : 0));

        QCOMPARE(QFileInfo::exists(w.root + QStringLiteral("/Zelk/Channels/ZipPage/1.2.0.0/page.txt")), zipInstalled);
        QCOMPARE(version(QStringLiteral("ZipPage")), zipInstalled ? QStringLiteral("1.2.0.0") : QString());
        // The other package is installed either way.
        QCOMPARE(version(QStringLiteral("SevenPage")), QStringLiteral("2.0.0.1"));
        QCOMPARE(readAll(w.bin + QStringLiteral("/channel.ini")), listCommitted ? w.newList : oldBytes);
        // A failed download leaves no partial file behind.
        if (!zipInstalled)
            QCOMPARE(filesBelow(VekChannelUpdate::stagingDir() + QStringLiteral("/ZipPage")), QStringList());
    }

    // A new list whose packages cannot be fetched at all (their addresses
    // answer 404, so no download starts) stays staged: the old list stays
    // in place, nothing is reported, and the next run takes both. When one
    // of them starts, the list goes in with it.
    void newListWaitsForItsPackages_data()
    {
        QTest::addColumn<bool>("bothOffered");
        QTest::addColumn<QStringList>("missing"); // package files answering 404 in the first run
        QTest::newRow("the only package answers 404") << false << QStringList{QStringLiteral("1.zip")};
        QTest::newRow("both packages answer 404") << true << QStringList{QStringLiteral("1.zip"), QStringLiteral("2.7z")};
        QTest::newRow("one of two answers 404") << true << QStringList{QStringLiteral("1.zip")};
    }

    void newListWaitsForItsPackages()
    {
        QFETCH(bool, bothOffered);
        QFETCH(QStringList, missing);
        World w;
        // The size of this array is used below twice: to decide whether the list has to wait, and
        // to know how many reports both runs make together.
        const QJsonArray packages = bothOffered ? bothPackages()
                                                : QJsonArray{package(QStringLiteral("1"), QStringLiteral("1.2.0.0"),
                                                                     QStringLiteral("1.zip"), 11)};
        QStringList faults;
        for (const QString &file : missing)
            faults << QStringLiteral("/files/channels/") + file + QStringLiteral("=status:404");
        setUp(w, packages, OldList, true, faults);
        QVERIFY(!QTest::currentTestFailed());
        const QString live = w.bin + QStringLiteral("/channel.ini");
        const QByteArray oldBytes = readAll(live);
        // True when no package at all can be fetched: 1 of 1 and 2 of 2 wait, 1 of 2 does not.
        const bool listWaits = missing.size() == packages.size();

        VekChannelManager::instance()->startChannelUpdates();
        // In the waiting rows no report ever comes, so the requests for the missing files are the
        // sign that the run got that far. The leading space in the filter ties the path to the
        // start of the target, right behind the method.
        for (const QString &file : missing) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.requestTargets().filter(QStringLiteral(" /files/channels/") + file).isEmpty(),
                                     ZelkTestHangMs);
        }
        // The two reports are SevenPage with dbid 12 and the list with dbid 5. ZipPage answers 404
        // and is not reported.
        if (!listWaits)
            QTRY_COMPARE_WITH_TIMEOUT(w.count(QStringLiteral("POST /api/v1/channel?")), 2, ZelkTestHangMs);
        // The run's last steps are queued on the worker: let them all run.
        for (int i = 0; i < 2; ++i)
            QMetaObject::invokeMethod(VekChannelDownload::instance(), [] {}, Qt::BlockingQueuedConnection);
        // Stopped only after both blocking calls have come back from the worker. An earlier stop
        // could cut the run short, and the old list would then be in place for the wrong reason.
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates());
        QCOMPARE(readAll(live), listWaits ? oldBytes : w.newList);
        QCOMPARE(w.count(QStringLiteral("POST /api/v1/channel?dbid=5")), listWaits ? 0 : 1);
        QCOMPARE(version(QStringLiteral("ZipPage")), QString());
        // SevenPage goes in during the first run in one row alone, where it is offered and just
        // 1.zip is missing.
        QCOMPARE(version(QStringLiteral("SevenPage")), bothOffered && !listWaits ? QStringLiteral("2.0.0.1") : QString());

        // The packages are back: the next run asks for the list again when
        // it waited, and takes everything.
        QCOMPARE(w.web.control({{QStringLiteral("cmd"), QStringLiteral("clear")}}).value(QStringLiteral("ok")).toBool(), true);
        // The log keeps the first run's lines, so the second run's requests are those from this
        // index on.
        const int before = w.requestTargets().size();
        // The total is the same in all rows. When the list waited, the first run made no report
        // and this one makes them all: 1 + 1 or 2 + 1. With one of two missing, the first run made
        // 2 and this one adds ZipPage, which is 3 again.
        runChain(w, packages.size() + 1);
        QVERIFY(!QTest::currentTestFailed());
        const QStringList second = w.requestTargets().mid(before);
        // The stamp belongs to the committed list. As long as the list waits, the old stamp is
        // sent again, and that is what makes the service offer the list a second time.
        QVERIFY2(second.first().contains(listWaits ? QStringLiteral("updated_at=200001010101")
                                                   : QStringLiteral("updated_at=202601010101")),
                 qPrintable(second.first()));
        QCOMPARE(readAll(live), w.newList);
        // Counted over both runs: a list committed in the first run is not reported again, and one
        // that waited is reported now.
        QCOMPARE(w.count(QStringLiteral("POST /api/v1/channel?dbid=5")), 1);
        QCOMPARE(version(QStringLiteral("ZipPage")), QStringLiteral("1.2.0.0"));
        QCOMPARE(readAll(w.root + QStringLiteral("/Zelk/Channels/ZipPage/1.2.0.0/page.txt")), QByteArray("zip page"));
        if (bothOffered)
            QCOMPARE(version(QStringLiteral("SevenPage")), QStringLiteral("2.0.0.1"));
    }

    void newListWithoutPackagesIsCommitted()
    {
        World w;
        setUp(w, QJsonArray{package(QStringLiteral("1"), QStringLiteral("0.0.0.0"), QStringLiteral("1.zip"), 11)});
        QVERIFY(!QTest::currentTestFailed());
        runChain(w, 1);
        QCOMPARE(readAll(w.bin + QStringLiteral("/channel.ini")), w.newList);
        QVERIFY(w.requestTargets().contains(QStringLiteral("POST /api/v1/channel?dbid=5")));
        QCOMPARE(version(QStringLiteral("ZipPage")), QString());
    }

    void unsafePathsAndVersionsStayInsideTheRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("installedAt"); // below the root; empty: refused
        // The target folder is the root, the path and the version joined. This one leads one level
        // above the root.
        QTest::newRow("path up and out") << "../x" << "1.2.0.0" << "";
        // Goes down before it goes up: "a/../../b" comes out as "../b", also one level above the
        // root, so a check of the beginning alone would not notice it.
        QTest::newRow("path with inner ..") << "a/../../b" << "1.2.0.0" << "";
        // In the list the text has two backslashes at each place where the literal shows four.
        QTest::newRow("backslash path up") << "\\\\..\\\\..\\\\b" << "1.2.0.0" << "";
        QTest::newRow("path from the root") << "/abs" << "1.2.0.0" << "";
        // This target lies inside the root, at Documents/Work. It is refused all the same, so
        // staying below the root is not enough.
        QTest::newRow("a user's folder beside the product") << "/Documents" << "Work" << "";
        // Path and version together name the very folder that holds channel.ini.
        QTest::newRow("the product folder itself") << "/Zelk/Core" << "Bin" << "";
        // The one accepted row. It shows that the list and package built here can be installed at
        // all, so the refusals in the other rows are due to their path or version.
        QTest::newRow("below Channels") << "/Zelk/Channels/ZipPage" << "1.2.0.0" << "Zelk/Channels/ZipPage/1.2.0.0";
        // Here the path is fine and the version climbs: ZipPage/1.0/../.. comes out as the
        // Channels folder itself, which holds every channel.
        QTest::newRow("version up and out") << "/Zelk/Channels/ZipPage" << "1.0/../.." << "";
        QTest::newRow("version ..") << "/Zelk/Channels/ZipPage" << ".." << "";
    }

    void unsafePathsAndVersionsStayInsideTheRoot()
    {
        QFETCH(QString, path);
        QFETCH(QString, version);
        QFETCH(QString, installedAt);
        World w;
        // A list with one section, so nothing but the tested entry can leave traces. setUp() is
        // told not to offer a new list, and the package's report is then the only one that can
        // come.
        const QByteArray list = "[1]\nid=1\nname=压缩页\ntype=0\nfileName=ZipPage.dll\npath=" + path.toUtf8() + "\n";
        setUp(w, QJsonArray{package(QStringLiteral("1"), version, QStringLiteral("1.zip"), 11)}, list, false);
        QVERIFY(!QTest::currentTestFailed());
        const QString outside = w.env.root();
        // Taken after setUp(), when its own folders already exist, so that a later difference
        // comes from the run.
        const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        runChain(w, installedAt.isEmpty() ? 0 : 1);

        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(QDir::cleanPath(w.root + QStringLiteral("/.."))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
        // Zelk is there from the start, as setUp() put the local list below it. The accepted row
        // adds its first path part, which is Zelk again, and the duplicate is removed.
        QStringList expected{QStringLiteral("Zelk")};
        if (!installedAt.isEmpty())
            expected << installedAt.section(QLatin1Char('/'), 0, 0);
        expected.removeDuplicates();
        QStringList atRoot = QDir(w.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        atRoot.sort();
        expected.sort();
        QCOMPARE(atRoot, expected);
        if (!installedAt.isEmpty())
            QCOMPARE(readAll(w.root + QLatin1Char('/') + installedAt + QStringLiteral("/page.txt")), QByteArray("zip page"));
        // The fetched column hides the static method of the same name, hence the explicit this.
        QCOMPARE(this->version(QStringLiteral("ZipPage")), installedAt.isEmpty() ? QString() : version);
        // A refused entry is dropped before anything is fetched: neither the package nor its
        // signature is asked for.
        QCOMPARE(w.count(QStringLiteral("GET /files/")) > 0, !installedAt.isEmpty());
    }

    void teardownWhileTheServiceIsSilent();

    // Folders the installer did not make stay as they are: a user's folder
    // the entry aims at, a hand-made version folder below Channels, a link
    // below Channels that leads out.
    void foldersItDidNotMakeAreLeftAlone_data()
    {
        // "plain" puts a real folder at the target; "link" makes the channel folder a symbolic
        // link to a folder outside the root. Each target already holds a file before the chain
        // runs.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("kind");
        QTest::newRow("user folder beside the product") << "/Documents" << "Work" << "plain";
        QTest::newRow("hand-made version folder") << "/Zelk/Channels/ZipPage" << "1.2.0.0" << "plain";
        QTest::newRow("channel folder is a link out") << "/Zelk/Channels/ZipPage" << "1.2.0.0" << "link";
    }

    void foldersItDidNotMakeAreLeftAlone()
    {
        QFETCH(QString, path);
        QFETCH(QString, version);
        QFETCH(QString, kind);
        World w;
        const QByteArray list = "[1]\nid=1\nname=压缩页\ntype=0\nfileName=ZipPage.dll\npath=" + path.toUtf8() + "\n";
        setUp(w, QJsonArray{package(QStringLiteral("1"), version, QStringLiteral("1.zip"), 11)}, list, false);
        QVERIFY(!QTest::currentTestFailed());
        QString kept;
        if (kind == QLatin1String("link")) {
            w.env.writeFile(QStringLiteral("outside/1.2.0.0/keep.txt"), "mine");
            QVERIFY(QDir().mkpath(w.root + QStringLiteral("/Zelk/Channels")));
            QVERIFY(QFile::link(w.env.path(QStringLiteral("outside")), w.root + QStringLiteral("/Zelk/Channels/ZipPage")));
            kept = w.env.path(QStringLiteral("outside/1.2.0.0"));
        } else {
            kept = w.root + path + QLatin1Char('/') + version;
            // writeFile() takes a path relative to the environment's root, so that root and its
            // slash are cut off. The rest is for example root/Documents/Work, followed by the file
            // name.
            w.env.writeFile(kept.mid(w.env.root().size() + 1) + QStringLiteral("/keep.txt"), "mine");
        }
        const QStringList before = filesBelow(kept);
        runChain(w, 0);
        // The listing shows files added or removed, and the next comparison shows a file that was
        // overwritten.
        QCOMPARE(filesBelow(kept), before);
        QCOMPARE(readAll(kept + QStringLiteral("/keep.txt")), QByteArray("mine"));
        QCOMPARE(this->version(QStringLiteral("ZipPage")), QString());
        QCOMPARE(w.count(QStringLiteral("POST /api/v1/channel?dbid=11")), 0);
    }

    // A channel package is a library the loader runs: unsigned or signed
    // with another key, nothing of it is unpacked or kept; the signed one
    // beside it is installed.
    void unsignedPackagesAreRefused_data()
    {
        QTest::addColumn<QString>("signing");
        QTest::newRow("no signature") << "none";
        QTest::newRow("another key") << "other";
    }

    void unsignedPackagesAreRefused()
    {
        QFETCH(QString, signing);
        World w;
        // No new list is offered, so the single report awaited below is SevenPage's. Its arrival
        // also shows that the run did not end at the refused package.
        setUp(w, bothPackages(), OldList, false, {}, signing);
        QVERIFY(!QTest::currentTestFailed());
        runChain(w, 1);
        // Not even the channel folder may exist: the refusal has to come before the installer
        // creates anything.
        QVERIFY(!QFileInfo::exists(w.root + QStringLiteral("/Zelk/Channels/ZipPage")));
        QCOMPARE(version(QStringLiteral("ZipPage")), QString());
        QCOMPARE(filesBelow(VekChannelUpdate::stagingDir() + QStringLiteral("/ZipPage")), QStringList());
        QCOMPARE(readAll(w.root + QStringLiteral("/Zelk/Channels/SevenPage/2.0.0.1/page.txt")), QByteArray("7z page"));
        QCOMPARE(version(QStringLiteral("SevenPage")), QStringLiteral("2.0.0.1"));
    }

    // A version folder the installer made is replaced by the next package.
    void itsOwnFolderIsReplaced()
    {
        World w;
        setUp(w, bothPackages(), OldList, false);
        QVERIFY(!QTest::currentTestFailed());
        runChain(w, 2);
        const QString folder = w.root + QStringLiteral("/Zelk/Channels/ZipPage/1.2.0.0");
        // Put into the folder after the first installation. If the new package were unpacked over
        // the old folder instead of replacing it, this file would survive.
        w.env.writeFile(folder.mid(w.env.root().size() + 1) + QStringLiteral("/stale.txt"), "old");
        PlatformRegistry::setString(ZelkRegKeys::Channels + QStringLiteral("\\ZipPage"), QStringLiteral("Version"),
                                    QStringLiteral("1.0.0.0"));
        // SevenPage is held at the version offered, so this run has just one package to install.
        PlatformRegistry::setString(ZelkRegKeys::Channels + QStringLiteral("\\SevenPage"), QStringLiteral("Version"),
                                    QStringLiteral("2.0.0.1"));
        // Two reports are in the log by now, so the run below waits for a total of 3.
        const int before = w.count(QStringLiteral("POST /api/v1/channel?"));
        runChain(w, before + 1);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/stale.txt")));
        QCOMPARE(readAll(folder + QStringLiteral("/page.txt")), QByteArray("zip page"));
        QCOMPARE(version(QStringLiteral("ZipPage")), QStringLiteral("1.2.0.0"));
    }

    // A package is installed only as what its signature names, and never
    // over a newer installed version: whatever the reply says.
    void installedOnlyAsSignedAndNeverBackwards_data()
    {
        QTest::addColumn<QString>("signedAs");  // "channel NAME VERSION", "updater VERSION", "bare"
        QTest::addColumn<QString>("offered");   // the version the reply names
        QTest::addColumn<QString>("installed"); // the registry's version before; empty: none
        QTest::addColumn<bool>("installs");
        QTest::newRow("as signed") << "channel ZipPage 1.2.0.0" << "1.2.0.0" << "" << true;
        QTest::newRow("newer than the installed") << "channel ZipPage 1.2.0.0" << "1.2.0.0" << "1.0.0.0" << true;
        // An equal version is accepted; only an older one is turned down. A channel can thus be
        // installed again over itself.
        QTest::newRow("the installed version again") << "channel ZipPage 1.2.0.0" << "1.2.0.0" << "1.2.0.0" << true;
        QTest::newRow("another channel's package") << "channel SevenPage 1.2.0.0" << "1.2.0.0" << "" << false;
        QTest::newRow("offered higher than signed") << "channel ZipPage 1.2.0.0" << "9.9.9.9" << "" << false;
        QTest::newRow("another channel's package, higher") << "channel SevenPage 2.0.0.1" << "9.9.9.9" << "" << false;
        // Signed with the right key, but for another purpose: the purpose is part of what the
        // signature covers.
        QTest::newRow("the updater's archive") << "updater 1.2.0.0" << "1.2.0.0" << "" << false;
        QTest::newRow("first form of signature") << "bare" << "1.2.0.0" << "" << false;
        QTest::newRow("older than the installed") << "channel ZipPage 1.2.0.0" << "1.2.0.0" << "1.5.0.0" << false;
        QTest::newRow("older than the installed, written shorter") << "channel ZipPage 1.2.0.0" << "1.2.0.0" << "1.5"
                                                                    << false;
    }

    void installedOnlyAsSignedAndNeverBackwards()
    {
        QFETCH(QString, signedAs);
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(bool, installs);
        World w;
        // Used for its folders, archives and service only. With no packages nothing is signed, and
        // the installer is called directly below, without the check and download steps that would
        // otherwise turn some of these offers away first.
        setUp(w, QJsonArray(), OldList, false);
        QVERIFY(!QTest::currentTestFailed());
        const QString served = w.web_(QStringLiteral("files/channels/1.zip"));
        const QStringList claim = signedAs.split(QLatin1Char(' '));
        if (claim.first() == QLatin1String("channel")) {
            QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(
                served, ZelkUpdateTestPackages::channelPurpose(claim.at(1), claim.at(2))));
        } else if (claim.first() == QLatin1String("updater")) {
            QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(served, ZelkUpdateTestPackages::updaterPurpose(claim.at(1))));
        } else {
            // Only the signature of a good line, as the first form was.
            QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(
                served, ZelkUpdateTestPackages::channelPurpose(QStringLiteral("ZipPage"), offered)));
            // The signature is the last word of the line. The text is trimmed first, so that the
            // search for the last space is not misled by white space at the end.
            const QByteArray line = readAll(served + QStringLiteral(".sig")).trimmed();
            w.env.writeFile(QStringLiteral("web/files/channels/1.zip.sig"), line.mid(line.lastIndexOf(' ') + 1) + '\n');
        }
        if (!installed.isEmpty())
            PlatformRegistry::setString(ZelkRegKeys::Channels + QStringLiteral("\\ZipPage"), QStringLiteral("Version"),
                                        installed);

        VekChannelUpdateItem item;
        item.cId = 1;
        item.dbid = 11;
        item.name = QStringLiteral("ZipPage");
        item.path = QStringLiteral("/Zelk/Channels/ZipPage");
        item.version = offered;
        // The archive is staged by hand below, but its signature lies only on the site, so the
        // installer still needs an address to get it from.
        item.url = w.web.url(QStringLiteral("/files/channels/1.zip"));
        VekChannelsUpdateInfo info;
        info.canUpdate = true;
        info.channels << item;
        const QString package = VekChannelDownload::packagePath(item);
        // QFile::copy() creates no folders and does not overwrite, so the target folder is made
        // first. The copy takes the place of a finished download.
        QVERIFY(QDir().mkpath(QFileInfo(package).absolutePath()));
        QVERIFY(QFile::copy(served, package));
        VekChannelsDownloadPathMap paths;
        // The key is the item's cId, which ties the staged file to its entry in the version info.
        paths.insert(1, package);
        VekChannelInstaller *installer = VekChannelInstaller::instance();
        // The installer is a single instance that earlier tests have used and stopped, so its
        // cancel state is reset first. The version info has to be set before the start, because
        // the start itself is given nothing but the paths.
        installer->resetCancel();
        installer->setVersionInfoSlot(info);
        // A direct call runs on the test's own thread, so the folder and the registry can be
        // checked as soon as it returns. Only the report is waited for.
        installer->startInstallSlot(paths);

        const QString folder = w.root + QStringLiteral("/Zelk/Channels/ZipPage/") + offered;
        QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/page.txt")), installs);
        QCOMPARE(version(QStringLiteral("ZipPage")), installs ? offered : installed);
        // The site logs a request once it has answered it.
        QTRY_COMPARE_WITH_TIMEOUT(w.count(QStringLiteral("POST /api/v1/channel?dbid=11")), installs ? 1 : 0, ZelkTestHangMs);
        // A refused package is not kept for a later try.
        QVERIFY(!QFileInfo::exists(package));
        if (!installs)
            QVERIFY(!QFileInfo::exists(w.root + QStringLiteral("/Zelk/Channels/ZipPage")));
    }

    // The signature of a package is fetched while the worker runs: a site
    // that trickles it for ever, or sends it without end, neither holds the
    // teardown nor fills the disk, and nothing is installed.
    void teardownWhileTheSignatureComesSlowly_data()
    {
        // The trickling transfer can only be ended by the stop. The flood reaches the length limit
        // by itself, so that row can watch the refusal before the stop.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("endsByItself");
        QTest::newRow("trickles without end") << "/files/channels/1.zip.sig={\"endless\":true,\"rate\":40}" << false;
        QTest::newRow("floods without end") << "/files/channels/1.zip.sig=endless" << true;
    }

    void teardownWhileTheSignatureComesSlowly()
    {
        QFETCH(QString, fault);
        QFETCH(bool, endsByItself);
        World w;
        QTemporaryDir temp;
        // Points temporary files at a folder of this test's own, so that anything the download
        // library leaves there can be seen at the end. It has to be set before the chain starts.
        w.env.setEnv("TMPDIR", QFile::encodeName(temp.path()));
        setUp(w, QJsonArray{package(QStringLiteral("1"), QStringLiteral("1.2.0.0"), QStringLiteral("1.zip"), 11)}, OldList,
              false, {fault});
        QVERIFY(!QTest::currentTestFailed());
        VekChannelManager::instance()->startChannelUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(w.count(QStringLiteral("GET /files/channels/1.zip.sig")) > 0, ZelkTestHangMs);
        if (endsByItself) {
            // Cut off at a signature's length: refused at once, not after
            // the gigabyte the site would send.
            QTRY_VERIFY_WITH_TIMEOUT(filesBelow(VekChannelUpdate::stagingDir() + QStringLiteral("/ZipPage")).isEmpty(),
                                     ZelkTestHangMs);
            // The site notes the byte count when the request has ended, which may be a moment
            // after the staging folder is empty, so this is waited for as well.
            QTRY_VERIFY_WITH_TIMEOUT(sigBytes(w) >= 0, ZelkTestHangMs);
            // The site counts what it handed to the connection, including bytes still in socket
            // buffers that the client never read. The limit is therefore 8 MiB and not a
            // signature's few bytes, yet far below what an unchecked flood would reach.
            QVERIFY2(sigBytes(w) <= SigSlack, qPrintable(QString::number(sigBytes(w))));
        }
        QElapsedTimer clock;
        clock.start();
        // The return value says whether the worker ended within the bound. The time is measured
        // separately, so that a wait which used up the whole bound fails too.
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates(VekChannelManager::StopWaitMs));
        QVERIFY(clock.elapsed() < VekChannelManager::StopWaitMs);
        QVERIFY(!VekChannelManager::instance()->workerThread()->isRunning());
        QVERIFY(!QFileInfo::exists(w.root + QStringLiteral("/Zelk/Channels/ZipPage")));
        QCOMPARE(version(QStringLiteral("ZipPage")), QString());
        QCOMPARE(w.count(QStringLiteral("POST /api/v1/channel?dbid=11")), 0);
        // Neither the library's temporary file nor the staged signature stays.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // Looks for the piece ".sig-" anywhere in a staged name, whatever follows it.
        QCOMPARE(filesBelow(VekChannelUpdate::stagingDir()).filter(QStringLiteral(".sig-")), QStringList());
    }

    void teardownDuringASlowDownloadIsBounded()
    {
        World w;
        // The packages are a few hundred bytes: at 20 B/s the second is
        // still coming for seconds after the first is in, however busy the
        // machine.
        setUp(w, bothPackages(), OldList, true, {QStringLiteral("/files/channels/=rate:20")});
        QVERIFY(!QTest::currentTestFailed());
        VekChannelManager::instance()->startChannelUpdates();
        // Stopping right after the start might catch the chain before any download. A request for
        // the zip in the log shows that it is in the middle of its transfers.
        QTRY_VERIFY_WITH_TIMEOUT(w.count(QStringLiteral("GET /files/channels/1.zip")) > 0, ZelkTestHangMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates(VekChannelManager::StopWaitMs));
        QVERIFY(clock.elapsed() < VekChannelManager::StopWaitMs);
        QVERIFY(!VekChannelManager::instance()->workerThread()->isRunning());
        // On a slow machine the other package may be in and reported before
        // the stop; nothing may be installed or reported after it.
        const int reported = w.count(QStringLiteral("POST /api/v1/channel?"));
        // Time for a step that was still under way to show itself as one report more than the
        // number just taken.
        QTest::qWait(500);
        QCOMPARE(version(QStringLiteral("ZipPage")), QString());
        QCOMPARE(w.count(QStringLiteral("POST /api/v1/channel?")), reported);
    }
};

void tst_channelupdate::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("channelservice"));
}

void tst_channelupdate::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // Found inputs need not form a valid pair of answers, so for them the check is that the run
    // returns at all. A seed must also give a result that is not negative.
    const int offered = ChannelServiceFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a pair of answers the service gives.
    if (seed)
        QVERIFY(offered >= 0);
}

void tst_channelupdate::teardownWhileTheServiceIsSilent()
{
    // A service that takes the connection and never answers: the check's
    // request is cancelled and the worker thread ends within the bound, at
    // each of several rounds (as at every account switch).
    ZelkTestEnvironment env;
    // No World here, as its service answers. The same folders and list are set up by hand, and a
    // bare TCP server takes the place of the web service.
    ZelkConfigIni::setBaseDir(env.workDir());
    const QString bin = env.path(QStringLiteral("root/Zelk/Core/Bin"));
    QVERIFY(QDir().mkpath(bin));
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(bin));
    env.writeFile(QStringLiteral("root/Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(QString::fromUtf8(OldList)));
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which is read back for the setting below.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // The sockets are kept and never read, answered or closed, so the client sees an open
    // connection with no data. They belong to the server object and are deleted with it.
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    QVERIFY(setConfigIniValue(ZelkSiteSettings::CompanionWebsiteKey,
                              QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    for (int round = 1; round <= 3; ++round) {
        VekChannelManager::instance()->startChannelUpdates();
        // The list only grows, so after round 2 it holds 2 sockets. The wait makes sure that the
        // request is really hanging before the stop; without it the thread might end before it had
        // anything to cancel.
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), round, ZelkTestHangMs);
        QVERIFY(VekChannelManager::instance()->stopChannelUpdates(VekChannelManager::StopWaitMs));
        // The next round starts the same manager again, so this also checks that a stop in the
        // middle of a request leaves it able to start and connect anew.
        QVERIFY(!VekChannelManager::instance()->workerThread()->isRunning());
    }
}

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it is
// included at the end, where the class is complete.
ZELK_TEST_MAIN(tst_channelupdate)
#include "tst_channelupdate.moc"
