/*
 * Checks the user-data log from three sides: the debug line a record leaves, the calls a loaded
 * library receives, and the search for that library's path. Records enter through static functions
 * and are read back from a ZelkMessageCapture, which has to exist before the call under test.
 * Library calls are read back from a file named by ZELK_TRACEWELL_LOG, so that variable is set
 * before the library object is built. Registry values steer both the participation setting and the
 * path search, and are written before the code that reads them runs.
 */
#include "Platform/PlatformRegistry.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/log/ZelkUserExperience.h"
#include "Base/ZelkConstants.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestUserDataLog : public QObject
{
    Q_OBJECT

private slots:
    void recordsBecomeDebugLines_data();
    void recordsBecomeDebugLines();
    void libraryIsToldCacheAndSize_data();
    void libraryIsToldCacheAndSize();
    void userExperienceSetting_data();
    void userExperienceSetting();
    void missingLibraryIsNoError();
    void traceLibraryPath_data();
    void traceLibraryPath();

private:
    // Used where a scratch path or file writer is enough; the tests that write the participation
    // setting build an environment of their own for each row.
    ZelkTestEnvironment m_env;
};

// Compared character for character with the function name attached to the first message, whichever
// upload function was called. GCC's own function-name text has neither __cdecl nor the struct
// keyword, so a change of logging macro shows up here.
static const char *const kRecordSignature =
    "void __cdecl VekUserDataLogUtils::uploadUserTraceInfo(const struct VekUserDataLogUtils::VekUserDataLog &)";

void TestUserDataLog::recordsBecomeDebugLines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");

    // Expected only after a manual record, as a second line; the lists are compared in order, so
    // it must follow the record itself.
    const QString manualDone = QStringLiteral("VekUserDataLogUtils::uploadManualTraceInfo");
    QTest::newRow("manual") << "manual" << QString()
                            << QStringList{QStringLiteral("\"打开 窗口\" \"数据\""), manualDone};
    QTest::newRow("automatic") << "auto" << QString() << QStringList{QStringLiteral("\"打开 窗口\" \"数据\"")};
    // Remark and Tags are accepted but leave no trace in the line, which holds just the name and
    // the data, each in quotes.
    QTest::newRow("json full") << "json"
                               << QStringLiteral("{\"FuncName\":\"点击\",\"FuncData\":\"x=1\",\"Remark\":\"r\",\"Tags\":\"t;\"}")
                               << QStringList{QStringLiteral("\"点击\" \"x=1\"")};
    QTest::newRow("json missing members") << "json" << QStringLiteral("{\"Remark\":\"r\"}")
                                          << QStringList{QStringLiteral("\"\" \"\"")};
    // A number is not converted: FuncName 5 gives an empty name, not "5", while the valid FuncData
    // beside it is kept.
    QTest::newRow("json non-string member") << "json" << QStringLiteral("{\"FuncName\":5,\"FuncData\":\"d\"}")
                                            << QStringList{QStringLiteral("\"\" \"d\"")};
    QTest::newRow("json invalid") << "json" << QStringLiteral("{\"FuncName\":") << QStringList();
    QTest::newRow("json empty") << "json" << QString() << QStringList();
    // JSON that is no object still makes a record, an empty one.
    QTest::newRow("json array") << "json" << QStringLiteral("[1,2]") << QStringList{QStringLiteral("\"\" \"\"")};
    QTest::newRow("json text") << "json" << QStringLiteral("\"FuncName\"") << QStringList{QStringLiteral("\"\" \"\"")};
    QTest::newRow("json number") << "json" << QStringLiteral(" 5 ") << QStringList{QStringLiteral("\"\" \"\"")};
    // Both this row and the next guard against accepting bare values by wrapping the text in
    // brackets. "1,2" would become the valid array [1,2] with two elements, and "{}],[{}" would
    // become "[{}],[{}]", which is two arrays; neither may leave a record.
    QTest::newRow("two json values") << "json" << QStringLiteral("1,2") << QStringList();
    QTest::newRow("a value and more") << "json" << QStringLiteral("{}],[{}") << QStringList();
}

void TestUserDataLog::recordsBecomeDebugLines()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QStringList, expected);

    ZelkMessageCapture capture;
    if (kind == QLatin1String("manual"))
        VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("打开 窗口"), QStringLiteral("数据"), QStringLiteral("备注"));
    else if (kind == QLatin1String("auto"))
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("打开 窗口"), QStringLiteral("数据"));
    else
        VekUserDataLogUtils::uploadTraceInfoFromJson(input);

    const auto messages = capture.messages();
    QStringList texts;
    for (const auto &m : messages) {
        QCOMPARE(m.type, QtDebugMsg);
        texts << m.text;
    }
    QCOMPARE(texts, expected);
    // Rows that expect no line leave the list empty, and first() needs an element. Only the
    // record's own line is held to the signature; the second line of a manual record is not.
    if (!messages.isEmpty())
        QCOMPARE(messages.first().function, QString::fromLatin1(kRecordSignature));
}

void TestUserDataLog::libraryIsToldCacheAndSize_data()
{
    QTest::addColumn<QString>("inUserExperience");
    QTest::addColumn<QStringList>("expected");
    const QString cache = QStringLiteral("SetCacheFileName tst_userdatalogDataLog.db");
    const QString size = QStringLiteral("SetCacheItemMaxCount 300");
    // Every row ends in four calls. With the setting off, the place of the wait is taken by an
    // extra stop, so the explicit terminate at the end gives the second one.
    const QString wait = QStringLiteral("WaitForUpLoadUserTraceLog");
    const QString stop = QStringLiteral("TerminateUpLoadTraceLog");
    QTest::newRow("option missing") << QString() << QStringList{cache, size, wait, stop};
    QTest::newRow("option on") << "true" << QStringList{cache, size, wait, stop};
    // Outside the programme the library is stopped at once and never asked to upload.
    QTest::newRow("option off") << "false" << QStringList{cache, size, stop, stop};
}

void TestUserDataLog::libraryIsToldCacheAndSize()
{
    QFETCH(QString, inUserExperience);
    QFETCH(QStringList, expected);
    ZelkTestEnvironment env;
    // An empty column leaves the value unwritten, which is how the "option missing" row differs
    // from "true".
    if (!inUserExperience.isEmpty())
        PlatformRegistry::setString(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value,
                                    inUserExperience);
    const QString calls = env.path(QStringLiteral("tracewell-calls.log"));
    env.setEnv("ZELK_TRACEWELL_LOG", QFile::encodeName(calls));
    const QString library = qEnvironmentVariable("ZELK_TRACEWELL_LIBRARY");
    // Stops the row here if the variable is unset or the library is not there; otherwise a failed
    // load would only show as missing calls further down.
    QVERIFY(QFile::exists(library));

    ZelkMessageCapture capture;
    VekUserDataLogUtils utils(library);
    utils.waitForUploadTraceLog();
    // None of the expected call lists has an entry for this record, so it is checked through the
    // message capture instead.
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("设置/参加用户体验计划"), QStringLiteral("关闭"));
    utils.terminateUploadTraceLog();

    QFile f(calls);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Each call ends up on a line of its own; skipping empty parts keeps a final newline from
    // counting as a fifth entry.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, expected);
    // The program log gets the record either way.
    QVERIFY(capture.texts().contains(QStringLiteral("\"设置/参加用户体验计划\" \"关闭\"")));
}

void TestUserDataLog::userExperienceSetting_data()
{
    // A QVariant column keeps the stored type, so text and DWORD values both reach the registry as
    // such. An invalid QVariant stands for a value that is not written at all, whereas a null
    // QString is still a valid QVariant and is written as empty text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("missing") << QVariant() << true;
    QTest::newRow("true") << QVariant(QStringLiteral("true")) << true;
    QTest::newRow("false") << QVariant(QStringLiteral("false")) << false;
    QTest::newRow("False, any case") << QVariant(QStringLiteral("False")) << false;
    QTest::newRow("DWORD 0") << QVariant(0u) << false;
    QTest::newRow("DWORD 1") << QVariant(1u) << true;
    QTest::newRow("empty text") << QVariant(QString()) << true;
}

void TestUserDataLog::userExperienceSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    ZelkTestEnvironment env;
    if (stored.isValid())
        QVERIFY(PlatformRegistry::setValue(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value, stored));
    QCOMPARE(isUserExperienceEnabled(), enabled);
}

// Neither a path to nothing nor an empty path may produce a message. The whole captured list is
// compared, so a single loader warning would fail the test, and the one line allowed proves that
// records are still logged without a library.
void TestUserDataLog::missingLibraryIsNoError()
{
    ZelkMessageCapture capture;
    VekUserDataLogUtils none(m_env.path(QStringLiteral("nowhere/libTracewell.so")));
    none.waitForUploadTraceLog();
    none.terminateUploadTraceLog();
    // Braces are needed: with parentheses this would declare a function named empty instead of an
    // object.
    VekUserDataLogUtils empty{QString()};
    empty.waitForUploadTraceLog();
    empty.terminateUploadTraceLog();
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("a"), QStringLiteral("b"));
    QCOMPARE(capture.texts(), QStringList{QStringLiteral("\"a\" \"b\"")});
}

void TestUserDataLog::traceLibraryPath_data()
{
    // Folders below a fresh root; files listed are created; "%root" stands
    // for the root in the registry value and the expected path.
    QTest::addColumn<QString>("exeFolder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("regVersion");
    QTest::addColumn<QString>("regPath");
    QTest::addColumn<QString>("expected");

    const QString lib = QStringLiteral("libTracewell.so");
    // This folder also fits the Core rule of the next row, so the row shows that a file beside the
    // executable comes first.
    QTest::newRow("beside the executable")
        << "inst/Core/Bin" << QStringList{"inst/Core/Bin/" + lib} << "" << "" << "%root/inst/Core/Bin/" + lib;
    // No file exists here, yet a path is returned. Paths are compared as text, so the ".." has to
    // stay in the result uncleaned.
    QTest::newRow("under Core, not checked")
        << "inst/Core/Bin" << QStringList() << "" << "" << "%root/inst/Core/Bin/../Service/" + lib;
    QTest::newRow("under core, any case")
        << "inst/core/bin" << QStringList() << "" << "" << "%root/inst/core/bin/../Service/" + lib;
    QTest::newRow("under Apps with version")
        << "inst/Apps/Tool" << QStringList{"inst/Core/2.5/Service/" + lib} << "2.5" << ""
        << "%root/inst/Core/2.5/Service/" + lib;
    // Without the file in Core/2.5/Service the version is dropped and Core/Service is returned,
    // although nothing exists there either.
    QTest::newRow("under APPS, versioned file missing")
        << "inst/APPS/Tool" << QStringList() << "2.5" << "" << "%root/inst/Core/Service/" + lib;
    QTest::newRow("under Apps, no version gives 1")
        << "inst/Apps/Tool" << QStringList{"inst/Core/1/Service/" + lib} << "" << ""
        << "%root/inst/Core/1/Service/" + lib;
    // The cut is made at the last Apps: a/Apps/b/Apps/c becomes a/Apps/b, and Core/Service is
    // added to that.
    QTest::newRow("last Apps wins")
        << "a/Apps/b/Apps/c" << QStringList() << "" << "" << "%root/a/Apps/b/Core/Service/" + lib;
    QTest::newRow("under Channels")
        << "inst/Channels/One" << QStringList() << "3" << "" << "%root/inst/Core/Service/" + lib;
    QTest::newRow("registry path")
        << "elsewhere/bin" << QStringList{"reg/Core/7/Service/" + lib} << "7" << "%root/reg"
        << "%root/reg/Core/7/Service/" + lib;
    // Backslashes turn into slashes and the trailing one is dropped, so no double slash appears
    // before Core.
    QTest::newRow("registry path with backslashes")
        << "elsewhere/bin" << QStringList() << "" << "%root\\reg\\" << "%root/reg/Core/Service/" + lib;
    QTest::newRow("registry path missing") << "elsewhere/bin" << QStringList() << "" << "" << "";
    // Unlike the library file, the registry folder has to exist: reg is created for every row,
    // none never is, and the result is then empty.
    QTest::newRow("registry path not a folder") << "elsewhere/bin" << QStringList() << "" << "%root/none" << "";
}

void TestUserDataLog::traceLibraryPath()
{
    QFETCH(QString, exeFolder);
    QFETCH(QStringList, files);
    QFETCH(QString, regVersion);
    QFETCH(QString, regPath);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + exeFolder));
    QVERIFY(QDir().mkpath(root + QLatin1String("/reg")));
    for (const QString &f : files)
        QVERIFY(!m_env.writeFile(root + QLatin1Char('/') + f, "x").isEmpty());
    // Clears what an earlier row stored, since rows with an empty version or path rely on the
    // value being absent.
    PlatformRegistry::removeKey(ZelkRegPaths::Root);
    if (!regVersion.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Version"), regVersion));
    if (!regPath.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, QStringLiteral("Path"),
                                            QString(regPath).replace(QLatin1String("%root"), root)));

    QCOMPARE(VekUserDataLogUtils::traceLibraryPath(root + QLatin1Char('/') + exeFolder),
             QString(expected).replace(QLatin1String("%root"), root));
}

ZELK_TEST_MAIN(TestUserDataLog)
#include "tst_userdatalog.moc"
