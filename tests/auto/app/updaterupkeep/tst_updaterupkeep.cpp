// The updater upkeep: an installation below a temporary root whose updater
// is older than the one the web-services stand-in offers, downloads through
// the real download library, and what ends in Core/Update.
#include "App/Update/VekUpgradeForUpdateThread.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Base/ZelkConstants.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"
#include "ZelkUpdateTestPackages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// What a loopback connection holds beyond what the client read: the
// socket buffers of both ends.
constexpr qint64 SocketSlack = 8ll * 1024 * 1024;

// An unreadable or missing file gives the same empty array as an empty one. sent() relies on this
// while the site has not yet written its log.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test builds its own World, puts the package below the served folder, calls setUp and then
// runs the upkeep. The upkeep thread is one object for the whole process, so a test must leave it
// ended before its World goes, or the next test would meet a thread still at work on a folder that
// is gone.
class tst_updaterupkeep : public QObject
{
    Q_OBJECT

private:
    // The order of the members matters: they are destroyed in reverse, so the site stops while the
    // folder it serves and logs to still exists. core is empty until setUp fills it, so updater()
    // is good only after setUp; served() depends on env alone and may be used before.
    struct World
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QString core;
        QString updater() const { return core + QStringLiteral("/Update/ZelkUpdate"); }
        QString served(const QString &name) const { return env.path(QStringLiteral("web/files/update/") + name); }
        // Asks the running site for its counters, so it is of use only after setUp. A path nobody
        // has asked for is missing from the answer and counts as 0. The counts grow over the life
        // of the World, so a test with several upkeeps compares against an earlier count.
        int requests(const QString &path)
        {
            const QJsonObject answer = web.control({{QStringLiteral("cmd"), QStringLiteral("requests")}});
            return answer.value(QStringLiteral("requests")).toObject().value(path).toInt();
        }
        // Requests of path that have come and not yet ended.
        int pending(const QString &path) { return requests(path) - sent(path).size(); }
        // Body bytes the site got out for each ended request of target.
        QList<qint64> sent(const QString &target) const
        {
            // The log is read afresh on each call, since the site goes on writing to it. One entry
            // comes out per ended request, so the size of the list is the number of ended
            // requests, which pending() subtracts from those that came.
            QList<qint64> out;
            for (const QByteArray &line : readAll(env.path(QStringLiteral("web.log"))).split('\n')) {
                // The empty piece behind the last line break, or a line caught half written,
                // parses to an empty object. Its target then matches no path a test asks for, and
                // it is passed over.
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.value(QStringLiteral("target")).toString() == target)
                    out << qint64(o.value(QStringLiteral("bytes")).toDouble());
            }
            return out;
        }
    };

    // An installation with updater 1.0.0.0; the service offers entry (its
    // "file" below web/files/update).
    bool setUp(World &w, const QJsonObject &entry, const QStringList &faults = {})
    {
        ZelkConfigIni::setBaseDir(w.env.workDir());
        w.core = w.env.path(QStringLiteral("Zelk/Core"));
        // Only Bin is made here and named to the program as its own folder; the updater is looked
        // for beside it, in Core/Update.
        QDir().mkpath(w.core + QStringLiteral("/Bin"));
        w.env.setEnv("ZELK_APP_DIR", QFile::encodeName(w.core + QStringLiteral("/Bin")));
        if (!ZelkUpdateTestPackages::writeVersionedFile(w.updater(), QStringLiteral("1.0.0.0")))
            return false;
        // Written before the site starts on this folder. The key "1" is the number the upkeep asks
        // for in /api/client/updateFile/info/1, which the tests count.
        w.env.writeFile(QStringLiteral("web/world.json"),
                        QJsonDocument(QJsonObject{{QStringLiteral("updates"), QJsonObject{{QStringLiteral("1"), entry}}}})
                            .toJson());
        QStringList args{QStringLiteral("--data"), w.env.path(QStringLiteral("web")), QStringLiteral("--log"),
                         w.env.path(QStringLiteral("web.log"))};
        // Each fault becomes a pair of arguments: "/files/update/ZelkUpdate=endless" is passed as
        // --fault followed by that text, the path before the equals sign and what goes wrong with
        // it after.
        for (const QString &fault : faults)
            args << QStringLiteral("--fault") << fault;
        // The address is asked for only once the site has started. If the start fails, the setting
        // stays unwritten and the test ends at its QVERIFY.
        return w.web.start(args) && setConfigIniValue(QStringLiteral("cloudWebsite"), w.web.url(QString()));
    }

    // The file is named relative to the site's files folder: offer("updater.zip") gives
    // "update/updater.zip", which lies at served("updater.zip") and is requested as
    // /files/update/updater.zip. No size or checksum is set here; a test that needs one inserts it
    // before setUp writes the offer down.
    static QJsonObject offer(const QString &file, const QString &version = QStringLiteral("1.0.0.1"))
    {
        return {{QStringLiteral("fileVersion"), version}, {QStringLiteral("file"), QStringLiteral("update/") + file}};
    }

    // A signed updater of version as the service serves it.
    bool serveSignedUpdater(World &w, const QString &name, const QString &version = QStringLiteral("1.0.0.1"))
    {
        // The stub lies in the root and not below web, so the site does not serve it. It carries
        // the same version the package is signed for, which lets a test read the version back from
        // the placed updater.
        const QString stub = w.env.path(QStringLiteral("stub"));
        return ZelkUpdateTestPackages::writeVersionedFile(stub, version)
               && ZelkUpdateTestPackages::writePackage(w.served(name), version, QByteArray(3000, 'u'), stub);
    }

    // Runs one upkeep and waits for its outcome.
    static bool runUpkeep(int timeoutMs = 30000)
    {
        // The spy must exist before the thread starts, or a quick upkeep could send its signal
        // with nobody listening.
        QSignalSpy checked(VekUpgradeForUpdateThread::instance(), &VekUpgradeForUpdateThread::sigChecked);
        VekUpgradeForUpdateThread::instance()->start();
        // wait() returns true only for a signal that comes while it waits. One that has already
        // come is seen by the count; without that test the call would sit out the whole timeout
        // and report a failure.
        const bool signalled = checked.count() > 0 || checked.wait(timeoutMs);
        // The signal can come while the thread is still winding up. Waiting for its end lets the
        // caller look at the files and start the next upkeep without meeting the old run.
        VekUpgradeForUpdateThread::instance()->wait(5000);
        return signalled;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, which is right here, as the tests need
        // packages signed with the key the program accepts.
        if (!ZelkUpdateTestPackages::haveSigningKey())
            QSKIP("this build pins a release key; no test packages can be signed");
    }

    void plainUpdaterIsPlacedExecutable()
    {
        World w;
        QVERIFY(serveSignedUpdater(w, QStringLiteral("ZelkUpdate")));
        QVERIFY(setUp(w, offer(QStringLiteral("ZelkUpdate"))));
        QVERIFY(runUpkeep());
        QCOMPARE(readAll(w.updater()), readAll(w.served(QStringLiteral("ZelkUpdate"))));
        // The bytes alone would not do: a downloaded file has no execute permission of its own, so
        // the upkeep has to set it.
        QVERIFY(QFileInfo(w.updater()).isExecutable());
        QCOMPARE(fileVersionNumber(w.updater()), QStringLiteral("1.0.0.1"));
        // Now current: the next upkeep asks and downloads nothing.
        const int downloads = w.requests(QStringLiteral("/files/update/ZelkUpdate"));
        // The end of the thread is awaited here instead of sigChecked, so this step holds whether
        // or not an upkeep with nothing to do sends that signal.
        VekUpgradeForUpdateThread::instance()->start();
        QVERIFY(VekUpgradeForUpdateThread::instance()->wait(ZelkTestHangMs));
        QCOMPARE(w.requests(QStringLiteral("/files/update/ZelkUpdate")), downloads);
        // One question for each of the two upkeeps: the second did ask for the offer and stopped
        // there, since installed and offered version are both 1.0.0.1.
        QCOMPARE(w.requests(QStringLiteral("/api/client/updateFile/info/1")), 2);
    }

    void refusedDownloadsLeaveTheUpdater_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("size differs from the offer") << "size" << true;
        QTest::newRow("checksum differs from the offer") << "md5" << true;
        QTest::newRow("not signed") << "unsigned" << true;
        QTest::newRow("signed with another key") << "otherkey" << true;
        QTest::newRow("signed for another version") << "version" << true;
    }

    void refusedDownloadsLeaveTheUpdater()
    {
        QFETCH(QString, kind);
        QFETCH(bool, downloads);
        World w;
        const QString name = QStringLiteral("ZelkUpdate");
        QJsonObject entry = offer(name);
        // Four thousand equal bytes without a signature. The path is the one served() gives,
        // written out from the root.
        if (kind == QLatin1String("unsigned")) {
            w.env.writeFile(QStringLiteral("web/files/update/ZelkUpdate"), QByteArray(4000, 'n'));
        } else if (kind == QLatin1String("otherkey")) {
            // The version fits the offer and the package is well formed; the last argument has it
            // signed with the other key, so the key is the one thing wrong.
            QVERIFY(ZelkUpdateTestPackages::writePackage(w.served(name), QStringLiteral("1.0.0.1"), QByteArray(3000, 'u'),
                                                         QString(), true));
        } else if (kind == QLatin1String("version")) {
            QVERIFY(serveSignedUpdater(w, name, QStringLiteral("1.0.0.2")));
        } else {
            QVERIFY(serveSignedUpdater(w, name));
        }
        // Read before setUp, because the false size is made from it and setUp writes the offer to
        // disk.
        const QByteArray served = readAll(w.served(name));
        // One byte more than the file has. The package itself is good, so the offered size must be
        // compared exactly for this row to be refused.
        if (kind == QLatin1String("size"))
            entry.insert(QStringLiteral("fileSize"), served.size() + 1);
        if (kind == QLatin1String("md5"))
            entry.insert(QStringLiteral("fileMD5"), QStringLiteral("00112233445566778899aabbccddeeff"));
        QVERIFY(setUp(w, entry));
        // Taken after setUp, which is what writes the installed updater.
        const QByteArray before = readAll(w.updater());

        if (downloads) {
            QVERIFY(runUpkeep());
        } else {
            VekUpgradeForUpdateThread::instance()->start();
            QVERIFY(VekUpgradeForUpdateThread::instance()->wait(ZelkTestHangMs));
        }
        QCOMPARE(readAll(w.updater()), before);
        // The package must have been requested; otherwise an upkeep that passed the offer over
        // would leave the updater alone too and the row would prove nothing.
        QCOMPARE(w.requests(QStringLiteral("/files/update/ZelkUpdate")) > 0, downloads);
        // Hidden files and folders are listed as well, so a temporary file or a half-unpacked
        // package left beside the updater fails the test.
        QCOMPARE(QDir(w.core + QStringLiteral("/Update")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{name});
    }

    // The archive as a whole is signed: with its signature every file of it
    // is placed; without one, or with another key's, nothing is, though the
    // updater inside carries a good signature of its own.
    void zipEntriesArePlacedOnlyWhenTheArchiveIsSigned_data()
    {
        QTest::addColumn<QString>("signing");
        QTest::addColumn<bool>("placed");
        QTest::newRow("signed archive") << "good" << true;
        QTest::newRow("unsigned archive, extra library") << "none" << false;
        QTest::newRow("archive signed with another key") << "other" << false;
        QTest::newRow("archive signed as a channel's package") << "channel" << false;
        QTest::newRow("archive signed for another version") << "version" << false;
    }

    void zipEntriesArePlacedOnlyWhenTheArchiveIsSigned()
    {
        QFETCH(QString, signing);
        QFETCH(bool, placed);
        World w;
        const QString stage = w.env.path(QStringLiteral("zipstage"));
        QDir().mkpath(stage);
        QVERIFY(serveSignedUpdater(w, QStringLiteral("signed")));
        // Made below the served folder by the helper, then moved to the stage, so the archive
        // holds it under its installed name and the site offers the archive alone.
        QVERIFY(QFile::rename(w.served(QStringLiteral("signed")), stage + QStringLiteral("/ZelkUpdate")));
        w.env.writeFile(QStringLiteral("zipstage/libTvDownloadForUpdate.so"), QByteArray(2048, 'd'));
        QProcess zip;
        zip.setWorkingDirectory(stage);
        // zip runs inside the stage and gets bare names, so the entries carry no folder part.
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), w.served(QStringLiteral("updater.zip")),
                                          QStringLiteral("ZelkUpdate"), QStringLiteral("libTvDownloadForUpdate.so")});
        QVERIFY(zip.waitForFinished(ZelkTestHangMs) && zip.exitCode() == 0);
        if (signing != QLatin1String("none"))
            QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(
                w.served(QStringLiteral("updater.zip")),
                signing == QLatin1String("channel")   ? ZelkUpdateTestPackages::channelPurpose(QStringLiteral("ZelkUpdate"),
                                                                                             QStringLiteral("1.0.0.1"))
                : signing == QLatin1String("version") ? ZelkUpdateTestPackages::updaterPurpose(QStringLiteral("1.0.0.2"))
                                                      : ZelkUpdateTestPackages::updaterPurpose(QStringLiteral("1.0.0.1")),
                signing == QLatin1String("other")));
        QVERIFY(setUp(w, offer(QStringLiteral("updater.zip"))));
        const QByteArray before = readAll(w.updater());

        QVERIFY(runUpkeep());
        QStringList present = QDir(w.core + QStringLiteral("/Update")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        // QDir lists names without regard to case, which puts libTvDownloadForUpdate.so first. The
        // plain sort goes by character code, where 'Z' comes before 'l', and so gives the order
        // compared below.
        present.sort();
        if (placed) {
            QCOMPARE(readAll(w.updater()), readAll(stage + QStringLiteral("/ZelkUpdate")));
            QVERIFY(QFileInfo(w.updater()).isExecutable());
            // The library has no signature of its own; that of the archive covers it.
            QCOMPARE(readAll(w.core + QStringLiteral("/Update/libTvDownloadForUpdate.so")), QByteArray(2048, 'd'));
            QCOMPARE(present, (QStringList{QStringLiteral("ZelkUpdate"), QStringLiteral("libTvDownloadForUpdate.so")}));
        } else {
            QCOMPARE(readAll(w.updater()), before);
            QCOMPARE(present, QStringList{QStringLiteral("ZelkUpdate")});
        }
    }

    // The signature is the check: an offer without an MD5 is still fetched
    // and its signed updater placed.
    void offerWithoutChecksumIsPlaced()
    {
        World w;
        QVERIFY(serveSignedUpdater(w, QStringLiteral("ZelkUpdate")));
        QJsonObject entry = offer(QStringLiteral("ZelkUpdate"));
        entry.insert(QStringLiteral("fileMD5"), QString());
        QVERIFY(setUp(w, entry));
        QVERIFY(runUpkeep());
        QCOMPARE(readAll(w.updater()), readAll(w.served(QStringLiteral("ZelkUpdate"))));
    }

    void runningUpdaterIsLeftAlone()
    {
        World w;
        QVERIFY(serveSignedUpdater(w, QStringLiteral("ZelkUpdate")));
        QVERIFY(setUp(w, offer(QStringLiteral("ZelkUpdate"))));
        QProcess holder;
        // A second process holds the updater's mutex under its name, as an updater at work would.
        holder.start(ZelkTestEnvironment::helperProgram(),
                     {QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName, QStringLiteral("30"),
                      QStringLiteral("ZelkUpdate")});
        // The upkeep must not start before the helper has the mutex, so its first output is
        // awaited.
        QVERIFY(holder.waitForReadyRead(ZelkTestHangMs));
        const QByteArray before = readAll(w.updater());
        // An upkeep that backs off still has to send sigChecked, or whoever waits for the outcome
        // would wait in vain.
        QVERIFY(runUpkeep(10000));
        // Not even the offer is asked for: the mutex is looked at before the first request.
        QCOMPARE(w.requests(QStringLiteral("/api/client/updateFile/info/1")), 0);
        QCOMPARE(readAll(w.updater()), before);
        QCOMPARE(holder.state(), QProcess::Running);
        holder.kill();
        holder.waitForFinished(5000);
    }

    // The archive's signature trickles without end: the upkeep's thread
    // waits for it, not the download service's, so other downloads still
    // report; a second start (the timer) and the stop at quit or at an
    // account switch return within the bound, and nothing is placed.
    void stopWhileTheSignatureTrickles()
    {
        World w;
        QTemporaryDir temp;
        // The process gets a temporary folder of its own, so that the check at the end sees
        // whatever the stopped upkeeps left there.
        w.env.setEnv("TMPDIR", QFile::encodeName(temp.path()));
        const QString stage = w.env.path(QStringLiteral("zipstage"));
        QDir().mkpath(stage);
        QVERIFY(serveSignedUpdater(w, QStringLiteral("signed")));
        QVERIFY(QFile::rename(w.served(QStringLiteral("signed")), stage + QStringLiteral("/ZelkUpdate")));
        QProcess zip;
        zip.setWorkingDirectory(stage);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), w.served(QStringLiteral("updater.zip")), QStringLiteral("ZelkUpdate")});
        QVERIFY(zip.waitForFinished(ZelkTestHangMs) && zip.exitCode() == 0);
        QVERIFY(ZelkUpdateTestPackages::writeDetachedSignature(w.served(QStringLiteral("updater.zip")),
                                                               ZelkUpdateTestPackages::updaterPurpose(QStringLiteral("1.0.0.1"))));
        w.env.writeFile(QStringLiteral("web/files/update/other.bin"), QByteArray(70000, 'o'));
        // Only the signature is slowed. The archive arrives as usual, so the upkeep surely gets as
        // far as waiting for its signature.
        QVERIFY(setUp(w, offer(QStringLiteral("updater.zip")),
                      {QStringLiteral("/files/update/updater.zip.sig={\"endless\":true,\"rate\":40}")}));
        const QByteArray before = readAll(w.updater());

        const QString sig = QStringLiteral("/files/update/updater.zip.sig");
        VekUpgradeForUpdateThread *upkeep = VekUpgradeForUpdateThread::instance();
        // Its size is asked first; the signature's transfer then trickles.
        upkeep->start();
        // Two requests came and one has ended: 2 - 1 = 1 pending, which is the transfer itself.
        // Stopping earlier could hit the size query and test something else.
        QTRY_VERIFY_WITH_TIMEOUT(w.requests(sig) >= 2 && w.pending(sig) == 1, ZelkTestHangMs);
        // The timer's next start, then the stop at quit.
        upkeep->start();
        QElapsedTimer clock;
        clock.start();
        upkeep->stopThread();
        // A stop that takes less than its full wait shows that the thread ended by itself and the
        // wait did not merely run out.
        QVERIFY2(clock.elapsed() < VekThread::StopWaitMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!upkeep->isRunning());
        // The stopped fetch ended its request.
        QTRY_COMPARE_WITH_TIMEOUT(w.pending(sig), 0, ZelkTestHangMs);

        // Again, as after an account switch; meanwhile another download of
        // the process gets its reports: it ends while the signature still
        // comes.
        const int asked = w.requests(sig);
        upkeep->start();
        // The counts go on from the first run: with 2 requests before, this waits for 4, with one
        // of them open.
        QTRY_VERIFY_WITH_TIMEOUT(w.requests(sig) >= asked + 2 && w.pending(sig) == 1, ZelkTestHangMs);
        // The report may come on another thread, hence atomic, and the lambda captures nothing,
        // hence static. It also outlives this function should a check fail while the download
        // still runs. Being static, it is set to 0 before use.
        static std::atomic<int> otherEnded;
        otherEnded = 0;
        const QString other = w.env.path(QStringLiteral("other.bin"));
        QVERIFY(ZelkDownloadManager::start(other, w.web.url(QStringLiteral("/files/update/other.bin")),
                                           [](const DOWNLOAD_SOFTWARE_INFO &info) {
                                               if (info.status == DS_FINISHED && info.percent == 100)
                                                   otherEnded = 1;
                                           },
                                           0, QString(), false, 70000));
        QTRY_VERIFY_WITH_TIMEOUT(otherEnded.load() == 1, ZelkTestHangMs);
        // The signature is still open after the other download has ended, so the two did overlap.
        QCOMPARE(w.pending(sig), 1);
        QCOMPARE(readAll(other), QByteArray(70000, 'o'));
        clock.restart();
        upkeep->stopThread();
        QVERIFY2(clock.elapsed() < VekThread::StopWaitMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!upkeep->isRunning());

        QCOMPARE(readAll(w.updater()), before);
        QCOMPARE(QDir(w.core + QStringLiteral("/Update")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ZelkUpdate")});
        // Both upkeeps were stopped in the middle, and neither may leave anything in the temporary
        // folder or a hidden .sig- file among the downloads.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(appDataDir() + QStringLiteral("Update")).entryList({QStringLiteral(".sig-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A package without a length that does not end: the download stops as
    // its bytes pass the offered size, not when the site stops sending.
    void endlessPackageIsCutAtTheOfferedSize()
    {
        World w;
        QVERIFY(serveSignedUpdater(w, QStringLiteral("ZelkUpdate")));
        const qint64 offered = QFileInfo(w.served(QStringLiteral("ZelkUpdate"))).size();
        QVERIFY(setUp(w, offer(QStringLiteral("ZelkUpdate")), {QStringLiteral("/files/update/ZelkUpdate=endless")}));
        const QByteArray before = readAll(w.updater());
        QElapsedTimer clock;
        clock.start();
        // The spy gives up after the hang limit. The outcome must come before that although the
        // site would go on sending.
        QVERIFY(runUpkeep(ZelkTestHangMs));
        QVERIFY2(clock.elapsed() < ZelkTestHangMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readAll(w.updater()), before);
        // Every request of it (the size query, the transfer) took at most the
        // offer and the connection's buffers, not the site's gigabyte.
        QTRY_VERIFY_WITH_TIMEOUT(w.sent(QStringLiteral("/files/update/ZelkUpdate")).size() >= 2, ZelkTestHangMs);
        // The site counts what it handed to the socket, not what the client read, so up to 8388608
        // bytes beyond the offered size may be under way when the client hangs up.
        for (qint64 bytes : w.sent(QStringLiteral("/files/update/ZelkUpdate")))
            QVERIFY2(bytes <= offered + SocketSlack, qPrintable(QString::number(bytes)));
        // Nothing of it is kept to resume.
        QCOMPARE(QDir(appDataDir() + QStringLiteral("Update")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void onlyTheBaseNameOfTheOfferCounts()
    {
        World w;
        QVERIFY(serveSignedUpdater(w, QStringLiteral("ZelkUpdate")));
        QJsonObject entry = offer(QStringLiteral("ZelkUpdate"));
        entry.insert(QStringLiteral("fileName"), QStringLiteral("../../escaped"));
        QVERIFY(setUp(w, entry));
        QVERIFY(runUpkeep());
        QVERIFY(QFileInfo::exists(appDataDir() + QStringLiteral("Update/escaped")));
        // cleanPath resolves the two steps up: from Update they lead out of the data folder, to a
        // file "escaped" beside it. That is where a name used as given would have ended.
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(appDataDir() + QStringLiteral("Update/../../escaped"))));
        // The name in the offer decides how the download is stored; the updater is still placed as
        // ZelkUpdate.
        QCOMPARE(readAll(w.updater()), readAll(w.served(QStringLiteral("ZelkUpdate"))));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its generated meta-object code has to be
// included below.
ZELK_TEST_MAIN(tst_updaterupkeep)
#include "tst_updaterupkeep.moc"
