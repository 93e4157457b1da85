/*
 * Checks how Windows-style file names are turned into the names used on this platform. A table
 * feeds one input to three conversions: the program name drops a final .exe, the library name
 * drops a final .dll, and the native path also turns backslashes into slashes. A last test loads a
 * real library, so the mapping is held against what QLibrary finds on disk and not only against
 * expected strings.
 */
#include "Platform/PlatformNames.h"
#include "ZelkTestEnvironment.h"

#include <QFileInfo>
#include <QLibrary>
#include <QtTest>

class TestNames : public QObject
{
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void libraryNameIsWhatQLibraryLoads();
};

void TestNames::mapping_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("path");

    QTest::newRow("program") << "Zelk.exe" << "Zelk" << "Zelk.exe" << "Zelk";
    QTest::newRow("program, upper-case suffix") << "ZelkUpdate.EXE" << "ZelkUpdate" << "ZelkUpdate.EXE" << "ZelkUpdate";
    QTest::newRow("library") << "ZelkFileTrans.dll" << "ZelkFileTrans.dll" << "ZelkFileTrans" << "libZelkFileTrans.so";
    QTest::newRow("library, mixed case") << "TvDownload.Dll" << "TvDownload.Dll" << "TvDownload" << "libTvDownload.so";
    QTest::newRow("other file") << "config.ini" << "config.ini" << "config.ini" << "config.ini";
    // With nothing before the suffix there is no base name to keep, so all three conversions leave
    // it whole.
    QTest::newRow("suffix only") << ".exe" << ".exe" << ".exe" << ".exe";
    QTest::newRow("suffix inside") << "a.exe.txt" << "a.exe.txt" << "a.exe.txt" << "a.exe.txt";
    QTest::newRow("windows path") << "C:\\Zelk\\Core\\Bin\\Zelk.exe" << "C:\\Zelk\\Core\\Bin\\Zelk" << "C:\\Zelk\\Core\\Bin\\Zelk.exe"
                                  << "C:/Zelk/Core/Bin/Zelk";
    // The ".." stays: separators and the last component are converted, but the path is not
    // normalised.
    QTest::newRow("native path, library") << "/opt/x/../Bin/ZelkFileTrans.dll" << "/opt/x/../Bin/ZelkFileTrans.dll"
                                          << "/opt/x/../Bin/ZelkFileTrans" << "/opt/x/../Bin/libZelkFileTrans.so";
    // Only the end of the whole string counts as a suffix, so the .exe of a folder survives.
    QTest::newRow("folder named like a program") << "a.exe\\b.txt" << "a.exe\\b.txt" << "a.exe\\b.txt" << "a.exe/b.txt";
}

void TestNames::mapping()
{
    QFETCH(QString, windows);
    QFETCH(QString, program);
    QFETCH(QString, library);
    QFETCH(QString, path);
    QCOMPARE(PlatformNames::programName(windows), program);
    QCOMPARE(PlatformNames::libraryName(windows), library);
    QCOMPARE(PlatformNames::nativePath(windows), path);
}

void TestNames::libraryNameIsWhatQLibraryLoads()
{
    const QString dir = QStringLiteral(PROBE_DIR);
    QLibrary lib(dir + "/" + PlatformNames::libraryName("ZelkNameProbe.dll"));
    QVERIFY2(lib.load(), qPrintable(lib.errorString()));
    // Canonical paths make two spellings of one file equal. They are empty for a missing file, so
    // the successful load above must come first.
    QCOMPARE(QFileInfo(lib.fileName()).canonicalFilePath(),
             QFileInfo(PlatformNames::nativePath(dir + "\\ZelkNameProbe.dll")).canonicalFilePath());
    QCOMPARE(PlatformNames::libraryFileName("ZelkNameProbe.dll"), QStringLiteral("libZelkNameProbe.so"));
    lib.unload();
}

ZELK_TEST_MAIN(TestNames)
#include "tst_names.moc"
