/*
 * Drives the skin gallery against a local web service, from the click on a tile through the
 * address request, the download and the unpacking to the skin being applied. initTestCase() lays
 * out the program folder and the service's data before the registry is first used, because that
 * one registry serves all the functions here. Changes to its records and to the current skin
 * therefore carry over from one function to the next, and resetSkin() puts a record back to its
 * unfetched state. What the gallery really asked for is counted in the service's request log.
 */
#include "App/Settings/Skins/VekSingleThread.h"
#include "App/Settings/Skins/VekSkinBody.h"
#include "App/Settings/Skins/VekSkinDownUnzipThread.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkinItemWidget.h"
#include "App/Settings/Skins/VekSkinManager.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Controls/TvClickLabel.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtTest>

namespace {

// The skins of the test's program folder, in the registry's order after
// the default skin: "bay" is installed, "cove" has no thumbnail, the others
// are fetched from the service.
const QStringList Folders{"bay", "cove", "dusk", "rain", "sea", "sky"};

// Pages of the service's skin list and their packages.
enum Page { SkyPage = 1, CorruptPage, WrongMd5Page, NoPicturePage, SeaPage, RainPage };

// Gives the digest as hex text, or an empty string if the file cannot be opened. The entry()
// helper in initTestCase() takes an empty string to mean that the skin is listed without a digest.
QString md5Of(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

// Creates the missing folders first, since QImage::save() does not make them. The picture format
// follows the suffix of the path, so the same helper writes both the JPEG and the PNG files.
bool writeImage(const QString &path, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

class TestSkinGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void placesOfSevenSkins_data();
    void placesOfSevenSkins();
    void addressReplies_data();
    void addressReplies();
    // Qt Test runs the functions in the order declared here. This one needs the "sea" record as
    // the registry scanned it, so it has to stay ahead of entriesNeverLeaveTheSkinFolder(), which
    // resets and refetches that skin.
    void scannedRecordAsksItsOwnPage();
    void clickFetchesAndAppliesTheSkin();
    void failedPackagesAreTriedFourTimes_data();
    void failedPackagesAreTriedFourTimes();
    void entriesNeverLeaveTheSkinFolder();
    void badAddressKeepsTheTileAsking_data();
    void badAddressKeepsTheTileAsking();
    void closingDuringADownloadDoesNotWait();

private:
    VekSkinInfo *skin(const QString &name) const;
    VekSkinItemWidget *tileOf(VekSkinBody *body, const QString &name) const;
    int requests(const QString &path);
    int fetches(const QString &package);
    // Forgets what a fetch left on the record and in the cache.
    void resetSkin(VekSkinInfo *info, int page);

    // Declared before m_services and so destroyed after it: the service's data folder and log lie
    // under paths that this object hands out.
    ZelkTestEnvironment m_env;
    QString m_appDir;
    QString m_files;
    QString m_log;
    // Size of the log when the current test function or data row began. Entries before it belong
    // to earlier ones and are not counted.
    qint64 m_logStart = 0;
    ZelkTestWebServices m_services;
};

void TestSkinGallery::initTestCase()
{
    // The registry is built once per process, from this program folder.
    m_appDir = m_env.path("app");
    m_env.setEnv("ZELK_APP_DIR", m_appDir.toUtf8());
    QVERIFY(writeImage(m_appDir + "/Skin/Common/默认小图.png", Qt::gray));
    const QString desk = m_appDir + "/Skin/Common/DeskSkin/";
    // Only "bay" gets a picture named after its folder. clickFetchesAndAppliesTheSkin() relies on
    // it to apply this skin straight from disk.
    QVERIFY(writeImage(desk + "bay/bay.jpg", Qt::darkBlue));
    for (const QString &name : Folders) {
        if (name != "cove")
            QVERIFY(writeImage(desk + name + "/thumbnail.png", Qt::darkCyan));
    }
    // The folder exists but stays empty, so the registry lists "cove" while the gallery has no
    // tile for it.
    QVERIFY(QDir().mkpath(desk + "cove"));

    const QString world = m_env.path("world");
    m_files = world + "/files/skins/";
    QVERIFY(QDir().mkpath(m_files));
    const QString packages = ZelkTestEnvironment::sourceDir() + "/tests/auto/app/skingallery/packages/";
    for (const char *zip : {"sky.zip", "corrupt.zip", "nopicture.zip", "sea.zip", "rain.zip"})
        QVERIFY(QFile::copy(packages + zip, m_files + zip));
    // Builds one line of the service's skin list. The name is the file name up to its first dot,
    // so "sky.zip" becomes "sky", and the file is given relative to the world's files folder. An
    // empty digest leaves the md5 key out altogether instead of sending an empty one.
    auto entry = [](int page, const char *file, const QString &md5) {
        QJsonObject o{{"page", page}, {"name", QString::fromLatin1(file).section('.', 0, 0)},
                      {"file", QStringLiteral("skins/") + file}};
        if (!md5.isEmpty())
            o.insert("md5", md5);
        return o;
    };
    // The digest in lower case; the check ignores letter case.
    const QJsonArray skins{entry(SkyPage, "sky.zip", md5Of(m_files + "sky.zip").toLower()),
                           entry(CorruptPage, "corrupt.zip", QString()),
                           entry(WrongMd5Page, "sky.zip", QString(32, '0')),
                           entry(NoPicturePage, "nopicture.zip", QString()),
                           entry(SeaPage, "sea.zip", QString()),
                           entry(RainPage, "rain.zip", QString())};
    QFile w(world + "/world.json");
    QVERIFY(w.open(QIODevice::WriteOnly));
    w.write(QJsonDocument(QJsonObject{{"skins", skins}}).toJson());
    w.close();
    m_log = m_env.path("requests.log");
    QVERIFY(m_services.start({"--data", world, "--log", m_log}));
    // Points the gallery at the local service. The port is known only after start(), so this
    // cannot be stored earlier.
    QVERIFY(setConfigIniValue(ZelkSiteSettings::SkinWebsiteKey, m_services.url(QString())));

    QStringList names;
    for (VekSkinInfo *info : VekSkins::instance()->skinList())
        names << info->strName;
    // The exact order matters to other functions: placesOfSevenSkins() uses positions in this list
    // as grid indexes, and scannedRecordAsksItsOwnPage() expects the page number to follow from
    // the folder's position.
    QCOMPARE(names, QStringList{VekSkins::defaultSkinName()} + Folders);
}

// Runs before each data row as well as each plain function, so a fault set for one row is gone
// before the next. The log is measured after the command, which keeps anything written up to then
// out of the counts.
void TestSkinGallery::init()
{
    m_services.control({{"cmd", "clear"}});
    m_logStart = QFileInfo(m_log).size();
}

// Returns the registry's own record, not a copy, so whatever a test changes on it stays changed
// for later functions. Null if no skin has that name.
VekSkinInfo *TestSkinGallery::skin(const QString &name) const
{
    for (VekSkinInfo *info : VekSkins::instance()->skinList()) {
        if (info->strName == name)
            return info;
    }
    return nullptr;
}

// Null if the gallery shows no tile for the skin, which placesOfSevenSkins() uses to check that
// "cove" is left out.
VekSkinItemWidget *TestSkinGallery::tileOf(VekSkinBody *body, const QString &name) const
{
    for (VekSkinItemWidget *tile : body->tiles()) {
        if (tile->skinInfo()->strName == name)
            return tile;
    }
    return nullptr;
}

int TestSkinGallery::requests(const QString &path)
{
    // GET requests of this test function whose target's path is path.
    int count = 0;
    for (const QJsonObject &o : ZelkTestWebServices::logEntries(m_log, m_logStart)) {
        // The query is cut off before comparing, so "/api/v1/skin/4?a=1" counts as
        // "/api/v1/skin/4".
        if (o.value("method").toString() == "GET" && o.value("target").toString().section('?', 0, 0) == path)
            ++count;
    }
    return count;
}

int TestSkinGallery::fetches(const QString &package)
{
    // Each fetch of a small file asks for its size first, then for the data.
    const int gets = requests("/files/skins/" + package);
    // Eight GETs make four fetches. An odd number means a fetch without its pair, and comes back
    // negative, for example 3 as -3, so that no expected count can match it while the failure
    // message still shows the raw number.
    return gets % 2 == 0 ? gets / 2 : -gets;
}

// Leaves the current skin alone, even if it is this record. A test that waits for currentSkin() to
// become the record therefore needs another skin to be current beforehand, or the wait ends at
// once.
void TestSkinGallery::resetSkin(VekSkinInfo *info, int page)
{
    info->nPage = page;
    info->strDownloadUrl.clear();
    info->strMd5.clear();
    info->strSkinFile.clear();
    info->bDownloaded = false;
    QDir(skinCacheDir() + info->strName).removeRecursively();
}

void TestSkinGallery::placesOfSevenSkins_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("span"); // rows and columns; 0: no tile
    // A band is two rows high and four columns wide. In the first one index 0 takes a 2x2 block on
    // the left and indexes 1 to 4 fill columns 2 and 3 of both rows. Index 5 then opens the next
    // band at row 2, which is why seven skins need four rows.
    QTest::newRow("0 large, left") << 0 << 0 << 0 << 2;
    QTest::newRow("1") << 1 << 0 << 2 << 1;
    QTest::newRow("2 without thumbnail") << 2 << 0 << 3 << 0;
    QTest::newRow("3") << 3 << 1 << 2 << 1;
    QTest::newRow("4") << 4 << 1 << 3 << 1;
    QTest::newRow("5 second band") << 5 << 2 << 0 << 1;
    QTest::newRow("6") << 6 << 2 << 1 << 1;
}

void TestSkinGallery::placesOfSevenSkins()
{
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, span);
    VekSkinBody body;
    QGridLayout *grid = body.gridLayout();
    QCOMPARE(VekSkinBody::rowCount(7), 4);
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->columnCount(), 4);
    // Seven skins less "cove", which has no thumbnail.
    QCOMPARE(body.tiles().size(), 6);

    VekSkinInfo *info = VekSkins::instance()->skinList().at(index);
    VekSkinItemWidget *tile = tileOf(&body, info->strName);
    if (span == 0) {
        QVERIFY(!tile);
        // The cell of a skin without a tile stays empty; the tiles after it do not move up, as the
        // rows for indexes 3 to 6 show.
        QVERIFY(!grid->itemAtPosition(row, column));
        return;
    }
    QVERIFY(tile);
    const int at = grid->indexOf(tile);
    // The row and column start at -1, which no data row expects, so a tile that was never placed
    // in the grid fails the comparison below.
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(at, &r, &c, &rs, &cs);
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, span, span}));
    const VekSkinBody::Place p = VekSkinBody::place(index);
    // The static rule must agree with what the layout really holds, so that neither can change
    // without the other.
    QCOMPARE(QList<int>({p.row, p.column, p.rowSpan}), QList<int>({row, column, span}));
    QCOMPARE(tile->isSelectedShown(), info == VekSkins::instance()->currentSkin());
}

void TestSkinGallery::addressReplies_data()
{
    // An empty url marks a reply that has to be refused. An address is taken only when result is
    // the JSON value true, not the text "true", and the address is text with a full http or https
    // scheme.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("md5");
    QTest::newRow("address and digest")
        << R"({"result":true,"skins":[{"name":"a","download_url":"http://h/x.zip","md5":"AB"}]})"
        << "http://h/x.zip" << "AB";
    QTest::newRow("https, no digest") << R"({"result":true,"skins":[{"download_url":"https://h/x.zip"}]})"
                                      << "https://h/x.zip" << "";
    QTest::newRow("result false") << R"({"result":false,"skins":[{"download_url":"http://h/x.zip"}]})" << ""
                                  << "";
    QTest::newRow("result as text") << R"({"result":"true","skins":[{"download_url":"http://h/x.zip"}]})" << ""
                                    << "";
    QTest::newRow("no skins") << R"({"result":true,"skins":[]})" << "" << "";
    QTest::newRow("address not text") << R"({"result":true,"skins":[{"download_url":5}]})" << "" << "";
    QTest::newRow("file address") << R"({"result":true,"skins":[{"download_url":"file:///etc/passwd"}]})" << ""
                                   << "";
    QTest::newRow("relative address") << R"({"result":true,"skins":[{"download_url":"/files/x.zip"}]})" << ""
                                      << "";
    QTest::newRow("not JSON") << "Error" << "" << "";
    QTest::newRow("array") << "[1,2]" << "" << "";
}

void TestSkinGallery::addressReplies()
{
    QFETCH(QString, body);
    QFETCH(QString, url);
    QFETCH(QString, md5);
    // Starts with a leftover value, so the rows without a digest prove that the function clears
    // the output instead of leaving it untouched.
    QString digest = "stale";
    QCOMPARE(VekSingleThread::downloadUrlFromReply(body, &digest), url);
    QCOMPARE(digest, md5);
}

void TestSkinGallery::scannedRecordAsksItsOwnPage()
{
    // As the registry scanned it, untouched: "sea" is the fifth folder, so
    // the service's fifth page holds it.
    VekSkinInfo *info = skin("sea");
    QCOMPARE(info->nPage, int(SeaPage));
    QVERIFY(!info->bDownloaded);
    QVERIFY(info->strDownloadUrl.isEmpty());
    VekSkinManager gallery;
    VekSkinItemWidget *tile = tileOf(gallery.body(), "sea");
    tile->slotOnItemClicked();
    QTRY_VERIFY_WITH_TIMEOUT(VekSkins::instance()->currentSkin() == info, ZelkTestHangMs);
    // The path of the address request is the same whichever skin is asked for. It is the fetch of
    // sea.zip on the next line that shows the record's own page was sent.
    QCOMPARE(requests("/api/v1/skin/4"), 1);
    QCOMPARE(fetches("sea.zip"), 1);
    QCOMPARE(info->strSkinFile, skinCacheDir() + "sea/sea.png");
    QVERIFY(QFileInfo(info->strSkinFile).isFile());
}

void TestSkinGallery::clickFetchesAndAppliesTheSkin()
{
    VekSkinInfo *info = skin("sky");
    resetSkin(info, SkyPage);
    // Gives the record a new badge and names the skin in the registry as forced, so that the
    // checks after the click can show that both are cleared.
    info->bNew = true;
    PlatformRegistry::setString(ZelkRegPaths::Skin, VekSkins::forceSkinValue(), "sky");
    VekSkinManager gallery;
    QCOMPARE(gallery.windowTitle(), QStringLiteral("Zelk皮肤"));
    QCOMPARE(gallery.size(), QSize(900, 589));
    VekSkinItemWidget *tile = tileOf(gallery.body(), "sky");
    QVERIFY(tile);
    QVERIFY(!tile->isSelectedShown());
    QSignalSpy changed(VekSkins::instance(), &VekSkins::signalCurSkinChanged);

    tile->slotOnItemClicked();
    // These three checks run before the event loop turns again, so the busy state, the badge and
    // the forced value must all be dealt with inside the click itself, not when the download ends.
    QVERIFY(tile->isBusy());
    QVERIFY(!tile->isNewBadgeShown());
    QVERIFY(!PlatformRegistry::contains(ZelkRegPaths::Skin, VekSkins::forceSkinValue()));
    QTRY_VERIFY_WITH_TIMEOUT(VekSkins::instance()->currentSkin() == info, ZelkTestHangMs);

    const QString folder = skinCacheDir() + "sky/";
    QCOMPARE(info->strSkinFile, folder + "sky.png");
    QVERIFY(info->bDownloaded);
    QVERIFY(QFileInfo(folder + "sky.png").isFile());
    // The package is removed once it is unpacked; only its contents stay in the cache.
    QVERIFY(!QFileInfo::exists(folder + "skin.zip"));
    QVERIFY(tile->isSelectedShown());
    QVERIFY(!tile->isBusy());
    QCOMPARE(changed.count(), 1);
    // What is stored is the picture's file name, neither the skin's name nor the full path.
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Skin, ZelkSkinValues::Name).toString(), QString("sky.png"));
    QCOMPARE(requests("/api/v1/skin/4"), 1);
    QCOMPARE(fetches("sky.zip"), 1);

    // Applied from disk from now on; the other tiles lose their mark.
    VekSkinItemWidget *bay = tileOf(gallery.body(), "bay");
    bay->slotOnItemClicked();
    // No waiting here: a skin already on disk is applied within the click. The same holds for
    // going back to "sky" below, where the fetch count stays at one.
    QCOMPARE(VekSkins::instance()->currentSkin(), skin("bay"));
    QVERIFY(!tile->isSelectedShown());
    QVERIFY(bay->isSelectedShown());
    QVERIFY(!bay->isBusy());
    tile->slotOnItemClicked();
    QCOMPARE(VekSkins::instance()->currentSkin(), info);
    QCOMPARE(fetches("sky.zip"), 1);
}

void TestSkinGallery::failedPackagesAreTriedFourTimes_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("package");
    QTest::newRow("corrupt") << int(CorruptPage) << "corrupt.zip";
    QTest::newRow("wrong MD5") << int(WrongMd5Page) << "sky.zip";
    QTest::newRow("no background picture") << int(NoPicturePage) << "nopicture.zip";
}

// Each package arrives whole but is refused for a different reason, and each refusal must lead to
// another download until the tries are used up. Afterwards the record, the cache and the current
// skin have to look as if nothing had been clicked, except that the address stays known.
void TestSkinGallery::failedPackagesAreTriedFourTimes()
{
    QFETCH(int, page);
    QFETCH(QString, package);
    VekSkinInfo *info = skin("dusk");
    resetSkin(info, page);
    VekSkinInfo *before = VekSkins::instance()->currentSkin();
    VekSkinManager gallery;
    VekSkinItemWidget *tile = tileOf(gallery.body(), "dusk");

    tile->slotOnItemClicked();
    QVERIFY(tile->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!tile->isBusy(), ZelkTestHangMs);
    QCOMPARE(tile->retryCount(), VekSkinItemWidget::MaxTries);
    // Every try downloads the package anew. With four tries, each asking for the size and then the
    // data, the log holds eight GETs, which fetches() turns back into four.
    QCOMPARE(fetches(package), VekSkinItemWidget::MaxTries);
    QCOMPARE(VekSkins::instance()->currentSkin(), before);
    QVERIFY(!info->bDownloaded);
    QVERIFY(info->strSkinFile.isEmpty());
    QVERIFY(!QFileInfo::exists(skinCacheDir() + "dusk/skin.zip"));
    QVERIFY(!tile->isSelectedShown());
    // After giving up, the tile must still show a picture in its preview.
    QVERIFY(!tile->preview()->pixmap(Qt::ReturnByValue).isNull());

    // A later click starts a new series with the known address.
    QVERIFY(!info->strDownloadUrl.isEmpty());
    tile->slotOnItemClicked();
    // Read straight after the click, before any result can be delivered, so it shows the count
    // starting over and not carrying on from the first series.
    QCOMPARE(tile->retryCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!tile->isBusy(), ZelkTestHangMs);
    QCOMPARE(fetches(package), 2 * VekSkinItemWidget::MaxTries);
    // Still the single request of the first series: the second click used the address kept on the
    // record, although the fetches doubled.
    QCOMPARE(requests("/api/v1/skin/4"), 1);
}

void TestSkinGallery::entriesNeverLeaveTheSkinFolder()
{
    VekSkinInfo *info = skin("sea");
    resetSkin(info, SeaPage);
    const QString root = m_env.root();
    const QString folder = skinCacheDir() + "sea/";
    // Entries named to escape, found anywhere but in the skin's folder
    // (where what is left of a refused name may land).
    auto escaped = [root, folder] {
        QStringList found;
        // Hidden files are searched too, as an entry's name may begin with a dot. Both paths start
        // at the environment's root, which holds the cache as well as the program folder.
        QDirIterator it(root, {"*escaped*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.startsWith(folder))
                found << file;
        }
        return found;
    };
    // Nothing of that name may exist beforehand, otherwise a later find would not tell whether
    // this unpacking wrote it.
    QVERIFY(escaped().isEmpty());
    VekSkinManager gallery;
    VekSkinItemWidget *tile = tileOf(gallery.body(), "sea");
    tile->slotOnItemClicked();
    QTRY_VERIFY_WITH_TIMEOUT(VekSkins::instance()->currentSkin() == info, ZelkTestHangMs);
    // A refused entry does not spoil the package: the picture beside it is still unpacked and
    // applied.
    QVERIFY(QFileInfo(folder + "sea.png").isFile());
    // Not in the cache, not beside it, nowhere in the test's world.
    QCOMPARE(escaped(), QStringList());
    // A file with an absolute name would lie outside the root searched above, so it is looked for
    // by itself.
    QVERIFY(QFileInfo::exists(QDir::rootPath()) && !QFileInfo::exists("/abs-escaped.txt"));
}

void TestSkinGallery::badAddressKeepsTheTileAsking_data()
{
    // Holds just the keys that describe the fault. The test copies them into the control command,
    // so the second row sends cmd, path and a status of 500 together.
    QTest::addColumn<QJsonObject>("fault");
    QTest::newRow("broken JSON") << QJsonObject{{"badjson", true}};
    QTest::newRow("status 500") << QJsonObject{{"status", 500}};
    QTest::newRow("empty") << QJsonObject{{"empty", true}};
    QTest::newRow("no skins") << QJsonObject{{"body", R"({"result":true,"skins":[]})"}};
    QTest::newRow("result false")
        << QJsonObject{{"body", R"({"result":false,"skins":[{"download_url":"http://127.0.0.1:1/x.zip"}]})"}};
    QTest::newRow("file address")
        << QJsonObject{{"body", R"({"result":true,"skins":[{"download_url":"file:///etc/hostname"}]})"}};
}

void TestSkinGallery::badAddressKeepsTheTileAsking()
{
    QFETCH(QJsonObject, fault);
    VekSkinInfo *info = skin("rain");
    resetSkin(info, RainPage);
    QJsonObject command{{"cmd", "fault"}, {"path", "/api/v1/skin/4"}};
    for (auto it = fault.begin(); it != fault.end(); ++it)
        command.insert(it.key(), it.value());
    QCOMPARE(m_services.control(command).value("ok").toBool(), true);

    VekSkinManager gallery;
    VekSkinItemWidget *tile = tileOf(gallery.body(), "rain");
    tile->slotOnItemClicked();
    QTRY_COMPARE_WITH_TIMEOUT(requests("/api/v1/skin/4"), 1, ZelkTestHangMs);
    // The answer has come; give its queued result time to arrive.
    QTest::qWait(300);
    // Unlike a bad package, a bad address is not retried: the tile stays busy after one request,
    // and the empty address on the record is what makes the next click ask again.
    QVERIFY(tile->isBusy());
    QVERIFY(info->strDownloadUrl.isEmpty());

    // The next click asks again; a good answer then fetches the skin.
    m_services.control({{"cmd", "clear"}, {"path", "/api/v1/skin/4"}});
    // The tile is still busy at this point, so a click on a busy tile must not be ignored when no
    // address is known.
    tile->slotOnItemClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!tile->isBusy(), ZelkTestHangMs);
    QCOMPARE(requests("/api/v1/skin/4"), 2);
    QCOMPARE(fetches("rain.zip"), 1);
    QCOMPARE(VekSkins::instance()->currentSkin(), info);
}

void TestSkinGallery::closingDuringADownloadDoesNotWait()
{
    VekSkinInfo *info = skin("dusk");
    resetSkin(info, RainPage);
    // With the address already on the record the click goes straight to the download, so the
    // worker exists as soon as the slot returns.
    info->strDownloadUrl = m_services.url("/files/skins/rain.zip");
    // The package trickles in over about three seconds.
    QCOMPARE(m_services.control({{"cmd", "fault"}, {"path", "/files/skins/rain.zip"}, {"rate", 600}})
                 .value("ok")
                 .toBool(),
             true);
    VekSkinInfo *before = VekSkins::instance()->currentSkin();

    auto *gallery = new VekSkinManager;
    VekSkinItemWidget *tile = tileOf(gallery->body(), "dusk");
    tile->slotOnItemClicked();
    // The QPointer turns null when the worker is deleted, which lets the test watch it after the
    // tile that started it is gone.
    QPointer<VekSkinDownUnzipThread> worker = tile->downloadWorker();
    QVERIFY(worker);
    // Closing must hit a download in progress, so the test waits until the service has logged a
    // request for the package and then checks that the thread still runs.
    QTRY_VERIFY_WITH_TIMEOUT(requests("/files/skins/rain.zip") >= 1, ZelkTestHangMs);
    QVERIFY(worker->isRunning());

    QElapsedTimer closing;
    closing.start();
    delete gallery;
    // The limit is about half the time the package needs, so a destructor that waited for the
    // worker would exceed it.
    QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));

    // The worker ends on its own and goes; the skin stays as it was.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), ZelkTestHangMs);
    QCOMPARE(VekSkins::instance()->currentSkin(), before);
    QVERIFY(!info->bDownloaded);
}

ZELK_TEST_GUI_MAIN(TestSkinGallery)
#include "tst_skingallery.moc"
