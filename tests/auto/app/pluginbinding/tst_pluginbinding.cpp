/*
 * Runs the binding probe as a separate process from a temporary program folder, with or without a
 * plug-in library beside it, and compares the words it prints with the expected ones. The separate
 * process gives each data row fresh library bindings and lets the lookup start from a folder the
 * test controls. One test has the library in place from the start, the other copies it in while
 * the probe waits on its standard input, to show that a miss is not remembered.
 */
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestPluginBinding : public QObject
{
    Q_OBJECT

private slots:
    void cases_data();
    void cases();
    void libraryCopiedInAfterAMiss_data();
    void libraryCopiedInAfterAMiss();

private:
    // A folder holding a copy of the probe (the lookups start from the
    // program's own folder) and, when given, a library beside it.
    QString layout(const ZelkTestEnvironment &env, const QString &library, const QString &libraryName);
};

QString TestPluginBinding::layout(const ZelkTestEnvironment &env, const QString &library,
                                  const QString &libraryName)
{
    const QString bin = env.path(QStringLiteral("Zelk/Core/Bin"));
    QDir().mkpath(bin);
    const QString probe = bin + QStringLiteral("/binding_probe");
    QFile::copy(qEnvironmentVariable("ZELK_BINDING_PROBE"), probe);
    // The probe is started from this copy, so its owner needs the right to execute it.
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!library.isEmpty())
        QFile::copy(library, bin + QLatin1Char('/') + libraryName);
    return probe;
}

void TestPluginBinding::cases_data()
{
    QTest::addColumn<QString>("probeCase");
    QTest::addColumn<QString>("libraryVar"); // environment variable naming the library, "" for none
    QTest::addColumn<QString>("libraryName");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("pluginLog");

    // The probe calls load twice, but the plug-in log has one create, so the second call keeps the
    // existing object.
    QTest::newRow("file transfer: instance is null before load, release frees")
        << "filetrans" << "ZELK_TEST_FILETRANS" << "libZelkFileTrans.so"
        << QStringList{"null", "bound", "same", "null"}
        << QStringList{"getFileTransferIntf", "create", "release", "destroy"};
    // "same" comes from comparing two null pointers.
    QTest::newRow("file transfer missing") << "filetrans" << "" << "" << QStringList{"null", "null", "same", "null"}
                                           << QStringList();
    // The QPointer is null once the object has been freed, so a newly bound object differs from it
    // and prints "other".
    QTest::newRow("login with release") << "login" << "ZELK_LOGIN_STANDIN" << "libVekLogin.so"
                                        << QStringList{"bound", "freed", "other"} << QStringList();
    QTest::newRow("login without release keeps its object")
        << "login" << "ZELK_LOGIN_STANDIN_NORELEASE" << "libVekLogin.so" << QStringList{"bound", "alive", "same"}
        << QStringList();
    // "freed" is printed because the QPointer was null from the beginning; nothing was released.
    QTest::newRow("login missing") << "login" << "" << "" << QStringList{"null", "freed", "null"} << QStringList();
}

void TestPluginBinding::cases()
{
    QFETCH(QString, probeCase);
    QFETCH(QString, libraryVar);
    QFETCH(QString, libraryName);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, pluginLog);

    ZelkTestEnvironment env;
    const QString log = env.path(QStringLiteral("filetrans.log"));
    // Set before the start, as the probe inherits the environment it finds at that moment.
    env.setEnv("ZELK_FILETRANS_LOG", QFile::encodeName(log));
    const QString library = libraryVar.isEmpty() ? QString() : qEnvironmentVariable(qPrintable(libraryVar));
    const QString probe = layout(env, library, libraryName);

    QProcess p;
    p.start(probe, {probeCase});
    QVERIFY(p.waitForFinished(ZelkTestHangMs));
    // The probe returns 2 for a case name it does not know, so a misspelt row fails here.
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QFile f(log);
    // Without a plug-in no log is written, and the missing file counts as an empty list.
    const QStringList logged =
        f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    : QStringList();
    QCOMPARE(logged, pluginLog);
}

void TestPluginBinding::libraryCopiedInAfterAMiss_data()
{
    QTest::addColumn<QString>("probeCase");
    QTest::addColumn<QString>("libraryVar");
    QTest::addColumn<QString>("libraryName");
    QTest::newRow("login") << "login-late" << "ZELK_LOGIN_STANDIN" << "libVekLogin.so";
    QTest::newRow("file transfer") << "filetrans-late" << "ZELK_TEST_FILETRANS" << "libZelkFileTrans.so";
}

void TestPluginBinding::libraryCopiedInAfterAMiss()
{
    QFETCH(QString, probeCase);
    QFETCH(QString, libraryVar);
    QFETCH(QString, libraryName);

    ZelkTestEnvironment env;
    const QString probe = layout(env, QString(), QString());
    QProcess p;
    p.start(probe, {probeCase});
    QVERIFY(p.waitForStarted(ZelkTestHangMs));
    // A line may already be buffered, so canReadLine is asked first; otherwise the wait takes in
    // output for up to 100 ms a round.
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.waitForReadyRead(100), ZelkTestHangMs);
    QCOMPARE(p.readLine().trimmed(), QByteArray("null"));

    // The order matters: "null" has been read, so the first lookup is over, and the probe looks
    // again after it gets "go".
    QVERIFY(QFile::copy(qEnvironmentVariable(qPrintable(libraryVar)),
                        QFileInfo(probe).absolutePath() + QLatin1Char('/') + libraryName));
    p.write("go\n");
    QVERIFY(p.waitForFinished(ZelkTestHangMs));
    QCOMPARE(p.exitCode(), 0);
    // readLine has already taken the first word, so just the second lookup's answer is left.
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("bound"));
}

ZELK_TEST_MAIN(TestPluginBinding)
#include "tst_pluginbinding.moc"
