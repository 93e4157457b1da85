/*
 * Checks how a kernel release string becomes version numbers and how an os-release file becomes a
 * product name. Both are table-driven with fixed input, so the results don't depend on the
 * machine. Only one test reads the running system, and it asks for no more than success and a
 * major version above zero.
 */
#include "Platform/PlatformOsVersion.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

class TestOsVersion : public QObject
{
    Q_OBJECT
private slots:
    void parseRelease_data();
    void parseRelease();
    void readsThisKernel();
    void productName_data();
    void productName();
};

void TestOsVersion::parseRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("build");

    QTest::newRow("debian") << "6.1.0-18-amd64" << true << 6u << 1u << 0u;
    QTest::newRow("three numbers") << "6.8.12" << true << 6u << 8u << 12u;
    // Only the first three numbers count: 5, 15 and 153 are taken, and the fourth, 1, is dropped
    // with the text after it.
    QTest::newRow("suffix") << "5.15.153.1-microsoft-standard-WSL2" << true << 5u << 15u << 153u;
    QTest::newRow("major only") << "7" << true << 7u << 0u << 0u;
    // The build number keeps its low 16 bits: 70000 - 65536 = 4464.
    QTest::newRow("build above 16 bits") << "6.1.70000" << true << 6u << 1u << 70000u - 65536u;
    QTest::newRow("no number") << "linux" << false << 0u << 0u << 0u;
    QTest::newRow("empty") << "" << false << 0u << 0u << 0u;
}

void TestOsVersion::parseRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, ok);
    PlatformOsVersion::Info info;
    QCOMPARE(PlatformOsVersion::parseRelease(release, &info), ok);
    // After a failed parse the contents of info are not checked, so callers can't rely on them
    // from this test.
    if (!ok)
        return;
    QCOMPARE(info.platformId, 2u);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(uint, build);
    QCOMPARE(info.majorVersion, major);
    QCOMPARE(info.minorVersion, minor);
    QCOMPARE(info.buildNumber, build);
    QVERIFY(info.servicePack.isEmpty());
}

void TestOsVersion::readsThisKernel()
{
    PlatformOsVersion::Info info;
    QVERIFY(PlatformOsVersion::read(&info));
    QVERIFY(info.majorVersion > 0);
}

void TestOsVersion::productName_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // PRETTY_NAME wins although it comes after NAME and VERSION, so the order of lines doesn't
    // decide.
    QTest::newRow("pretty name") << QByteArray("NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
                                               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
                                 << "Debian GNU/Linux 12 (bookworm)";
    // Without PRETTY_NAME, the name and version are joined by a space; the comment line is skipped
    // and single quotes are removed.
    QTest::newRow("name and version") << QByteArray("# c\nNAME='Zelk OS'\nVERSION=1.0\n") << "Zelk OS 1.0";
    QTest::newRow("escaped quote") << QByteArray("PRETTY_NAME=\"A \\\"B\\\"\"\n") << "A \"B\"";
    QTest::newRow("nothing known") << QByteArray("ID=x\n") << "";
}

void TestOsVersion::productName()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    ZelkTestEnvironment env;
    QCOMPARE(PlatformOsVersion::productName(env.writeFile("os-release", content)), expected);
    // A file that can't be found gives an empty name, the same result as one without known keys.
    QCOMPARE(PlatformOsVersion::productName(env.path("missing")), QString());
}

ZELK_TEST_MAIN(TestOsVersion)
#include "tst_osversion.moc"
