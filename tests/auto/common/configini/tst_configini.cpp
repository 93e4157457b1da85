/*
 * Checks the settings helpers that read and write config.ini and other INI files: trimming,
 * falling back to defaults, number checks, where the file lives and what a failed write leaves
 * behind. Before each test function or data row, init points ZelkConfigIni at the folder named by
 * ZELK_CONFIG_DIR and deletes config.ini, so nothing stored earlier leaks in. The tests then write
 * raw bytes or go through the setters, and compare what the getters return. The tests share the
 * base folder and the environment; init resets the former but reads the latter, so a test that
 * changes the variable must restore it.
 */
#include "Common/system/ZelkConfigIni.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"
#include "ZelkTestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <limits>

class TestConfigIni : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void valueTrimmedOrDefault_data();
    void valueTrimmedOrDefault();
    void numberOrDefault_data();
    void numberOrDefault();
    void readsChangesOfOtherWriters();
    void writesAtOnce();
    void sameFileFromAnyWorkingFolder();
    void defaultFolderIsTheProgramFolder();
    void cloudWebsite();
    void siteSettingsHaveLoopbackDefaults();
    void anyIniFile();
    void failedWriteIsReportedAndForgotten();
    void mainProgramPath();

private:
    QString m_dir;
};

// Qt Test runs this before each data row too, and a failed QVERIFY here keeps the test itself from
// running. Setting the base folder again undoes a move made by an earlier test.
void TestConfigIni::init()
{
    m_dir = qEnvironmentVariable("ZELK_CONFIG_DIR");
    QVERIFY(!m_dir.isEmpty());
    ZelkConfigIni::setBaseDir(m_dir);
    QFile::remove(QDir(m_dir).filePath("config.ini"));
}

void TestConfigIni::valueTrimmedOrDefault_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("expected");

    // Keys in the [General] section are read without a prefix, so cloudWebsite is looked up by its
    // bare name. The quotes keep the outer blanks, which QSettings would otherwise strip itself,
    // leaving the helper nothing to trim.
    const QByteArray file = "[General]\ncloudWebsite=\"  http://127.0.0.1:9/  \"\nLogLevel=3\n"
                            "[GeneralOptions]\nshowTopToolbar=\" true \"\nshowSuspendToolbar=false\n"
                            "[Network]\nServerTimeout=\"\\t 45 \"\n";
    QTest::newRow("spaces around true") << file << "GeneralOptions/showTopToolbar" << QVariant("x") << "true";
    QTest::newRow("plain value") << file << "GeneralOptions/showSuspendToolbar" << QVariant("true") << "false";
    // The file holds a backslash and a t, which QSettings decodes to a tab; trimming then turns
    // tab, 45, blank into 45.
    QTest::newRow("tab and spaces") << file << "Network/ServerTimeout" << QVariant(30) << "45";
    QTest::newRow("top-level key") << file << "cloudWebsite" << QVariant() << "http://127.0.0.1:9/";
    QTest::newRow("missing key, text default") << file << "GeneralOptions/missing" << QVariant("true") << "true";
    QTest::newRow("missing key, number default") << file << "Network/Missing" << QVariant(30) << "30";
    QTest::newRow("default trimmed too") << file << "Missing" << QVariant("  x  ") << "x";
    QTest::newRow("no default") << file << "Missing" << QVariant() << "";
    // Empty bytes make the test skip writing, so config.ini does not exist when the key is read.
    QTest::newRow("no file") << QByteArray() << "GeneralOptions/showTopToolbar" << QVariant("true") << "true";
}

void TestConfigIni::valueTrimmedOrDefault()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, expected);
    if (!file.isEmpty()) {
        // The file object lives only in this block; its destructor closes it, so the bytes are
        // written out before the helper reads.
        QFile f(ZelkConfigIni::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QCOMPARE(configIniValue(key, defaultValue), expected);
}

void TestConfigIni::numberOrDefault_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("expected");

    // The default is 700; a line of "" leaves the key out.
    QTest::newRow("missing") << QByteArray() << 1 << 700;
    QTest::newRow("empty") << QByteArray("Ms=") << 1 << 700;
    QTest::newRow("blanks only") << QByteArray("Ms=\"  \"") << 1 << 700;
    QTest::newRow("zero, positive wanted") << QByteArray("Ms=0") << 1 << 700;
    QTest::newRow("zero allowed") << QByteArray("Ms=0") << 0 << 0;
    QTest::newRow("negative") << QByteArray("Ms=-5") << 0 << 700;
    QTest::newRow("negative allowed") << QByteArray("Ms=-5") << std::numeric_limits<int>::min() << -5;
    // A value below the minimum is replaced by the default, not raised to the limit: 2 with
    // minimum 3 gives 700, not 3.
    QTest::newRow("below a minimum") << QByteArray("Ms=2") << 3 << 700;
    QTest::newRow("at a minimum") << QByteArray("Ms=3") << 3 << 3;
    QTest::newRow("not a number") << QByteArray("Ms=fast") << 1 << 700;
    // The whole text must be a number; the leading 12 is not salvaged.
    QTest::newRow("number and text") << QByteArray("Ms=12ms") << 1 << 700;
    QTest::newRow("fraction") << QByteArray("Ms=1.5") << 1 << 700;
    QTest::newRow("beyond int") << QByteArray("Ms=99999999999") << 1 << 700;
    QTest::newRow("largest int") << QByteArray("Ms=2147483647") << 1 << 2147483647;
    QTest::newRow("valid") << QByteArray("Ms=250") << 1 << 250;
    QTest::newRow("valid in blanks") << QByteArray("Ms=\" 250 \"") << 1 << 250;
}

void TestConfigIni::numberOrDefault()
{
    QFETCH(QByteArray, line);
    QFETCH(int, minimum);
    QFETCH(int, expected);
    QFile f(ZelkConfigIni::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The second key keeps the Timers section present even in the row that leaves Ms out.
    f.write("[Timers]\n" + line + "\nOther=9\n");
    // Rows of one size written within the file system's clock step look
    // unchanged to the reader's cache; each row gets a time of its own.
    static qint64 row = 0;
    // Flushing comes first because buffered bytes written at close would stamp the file with the
    // current time again.
    QVERIFY(f.flush());
    QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++row), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(configIniNumber(QStringLiteral("Timers/Ms"), 700, minimum), expected);
}

void TestConfigIni::readsChangesOfOtherWriters()
{
    setConfigIniValue("LogLevel", 1);
    QCOMPARE(configIniValue("LogLevel", 0), QStringLiteral("1"));
    {
        // A separate QSettings stands in for another writer; its destructor at the end of the
        // block saves the change before the next read.
        QSettings other(ZelkConfigIni::filePath(), QSettings::IniFormat);
        other.setValue("LogLevel", 4);
    }
    QCOMPARE(configIniValue("LogLevel", 0), QStringLiteral("4"));
}

void TestConfigIni::writesAtOnce()
{
    setConfigIniValue("SuspendedToolbar/position_X", 120);
    setConfigIniValue("GeneralOptions/showTopToolbar", "false");
    QSettings reader(ZelkConfigIni::filePath(), QSettings::IniFormat);
    QCOMPARE(reader.value("SuspendedToolbar/position_X").toInt(), 120);
    QCOMPARE(reader.value("GeneralOptions/showTopToolbar").toString(), QStringLiteral("false"));
}

void TestConfigIni::sameFileFromAnyWorkingFolder()
{
    setConfigIniValue("LogLevel", 2);
    ZelkTestEnvironment elsewhere; // another working folder
    // Without a different working folder the checks below would prove nothing about relative
    // paths.
    QVERIFY(QDir::currentPath() != m_dir);
    QCOMPARE(configIniValue("LogLevel", 0), QStringLiteral("2"));
    setConfigIniValue("LogLevel", 5);
    QVERIFY(!QFile::exists(QDir::current().filePath("config.ini")));
    QCOMPARE(ZelkConfigIni::filePath(), QDir(m_dir).filePath("config.ini"));
    QCOMPARE(QSettings(QDir(m_dir).filePath("config.ini"), QSettings::IniFormat).value("LogLevel").toInt(), 5);
}

void TestConfigIni::defaultFolderIsTheProgramFolder()
{
    const QByteArray saved = qgetenv("ZELK_CONFIG_DIR");
    qunsetenv("ZELK_CONFIG_DIR");
    ZelkConfigIni::setBaseDir(QString());
    const QString dir = ZelkConfigIni::baseDir();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the variable unset for later tests.
    qputenv("ZELK_CONFIG_DIR", saved);
    QCOMPARE(dir, QCoreApplication::applicationDirPath());

    // An empty base folder selects the variable if it is set, otherwise the program's folder.
    ZelkConfigIni::setBaseDir(QString());
    QCOMPARE(ZelkConfigIni::baseDir(), QString::fromLocal8Bit(saved));
}

void TestConfigIni::cloudWebsite()
{
    QCOMPARE(cloudWebsiteSetting(), ZelkSiteSettings::CloudWebsiteDefault);
    setConfigIniValue("cloudWebsite", "  http://127.0.0.1:4321 ");
    QCOMPARE(cloudWebsiteSetting(), QStringLiteral("http://127.0.0.1:4321"));
    QCOMPARE(cloudWebsiteUrl(), cloudWebsiteSetting());
}

void TestConfigIni::siteSettingsHaveLoopbackDefaults()
{
    // No config.ini exists yet, so these are the built-in defaults; a host anywhere in 127.x.x.x
    // passes.
    for (const QString &site : {cloudWebsiteSetting(), companionWebsiteSetting(), onlineServiceSiteSetting()}) {
        const QUrl url(site);
        QVERIFY2(url.isValid() && url.host().startsWith("127."), qPrintable(site));
    }
    setConfigIniValue("companionWebsite", "http://127.0.0.2:80");
    setConfigIniValue("onlineServiceSite", "http://127.0.0.3:80");
    QCOMPARE(companionWebsiteSetting(), QStringLiteral("http://127.0.0.2:80"));
    QCOMPARE(onlineServiceSiteSetting(), QStringLiteral("http://127.0.0.3:80"));
}

void TestConfigIni::anyIniFile()
{
    ZelkTestEnvironment env;
    const QString ini = env.path("channel/channel.ini");
    QCOMPARE(settingsValue(ini, "Channel1/Name", "none"), QStringLiteral("none"));
    setSettingsValue(ini, "Channel1/Name", "  项目 ");
    QCOMPARE(settingsValue(ini, "Channel1/Name", "none"), QStringLiteral("项目"));
    // The same key asked of config.ini yields the default, which shows that the two files are kept
    // apart.
    QCOMPARE(configIniValue("Channel1/Name", "other file"), QStringLiteral("other file"));
}

void TestConfigIni::failedWriteIsReportedAndForgotten()
{
    QVERIFY(setConfigIniValue("LogLevel", 2));
    // A folder below a plain file cannot be made, not even by root.
    const QString blocker = QDir(m_dir).filePath("blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ZelkConfigIni::setBaseDir(blocker + "/sub");
    // The write must return false, and the 5 must not linger in memory: the next read has to give
    // its default.
    QVERIFY(!setConfigIniValue("LogLevel", 5));
    QCOMPARE(configIniValue("LogLevel", "none"), QStringLiteral("none"));
    QVERIFY(!setSettingsValue(blocker + "/sub/config.ini", "LogLevel", 5));
    ZelkConfigIni::setBaseDir(m_dir);
    // Back in the usual folder the earlier 2 is still there, untouched by the failed writes.
    QCOMPARE(configIniValue("LogLevel", 0), QStringLiteral("2"));
}

void TestConfigIni::mainProgramPath()
{
    // Compared as text, so the ".." must stay in the path unresolved.
    QCOMPARE(mainProgramExePath(), QCoreApplication::applicationDirPath() + "/../Bin/Zelk");
}

ZELK_TEST_MAIN(TestConfigIni)
#include "tst_configini.moc"
