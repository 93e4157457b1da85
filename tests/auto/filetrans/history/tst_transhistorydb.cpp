/*
 * Checks the transfer history store through its manager: what a colleague, a transfer and its
 * files become in the tables EmployeeInfo, TransHistory and TransFiles, and what the queries read
 * back. Ids link the steps: storing a colleague gives the empId a transfer is recorded under, and
 * storing the transfer gives the transId its files are filed under. Colleague rows belong to the
 * local user signed in at the time, so some tests switch that user to tell rows apart. The last
 * tests write from several threads at once, where each worker makes its own manager.
 */
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"

#include <QHostAddress>
#include <QSqlQuery>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Makes the user name from the id, so "ME" is named "name ME". Colleague rows are kept per local
// user: a test that switches to another user must switch back before it reads what ME stored.
void setLocalUser(const QString &employeeId)
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY2(option, "login stand-in not found beside the test");
    VekLoginRecord record;
    record.employeeId = employeeId;
    record.userName = "name " + employeeId;
    option->setCurrentUser(record);
}

// The name, organization and phone derive from the id, so expected values can be written down: "S"
// gives "name S", "G-S" and "1380000S". An empty name asks for the derived one.
ST_EmployeeInfo colleague(const QString &id, const QString &name = QString(), quint32 ip = 0)
{
    ST_EmployeeInfo e;
    e.employeeId = id;
    e.realName = name.isEmpty() ? "name " + id : name;
    e.organizationId = "G-" + id;
    e.mobilePhone = "1380000" + id;
    e.lastIpv4 = ip;
    return e;
}

// The path comes from the name and not from the map key the entry is filed under later:
// entry("c.txt", "FILE") has the path "/src/c.txt" even under the key "1".
ZelkTransFileInfo entry(const QString &name, const QString &type)
{
    ZelkTransFileInfo f;
    f.fileName = name;
    f.filePath = "/src/" + name;
    f.fileType = type;
    return f;
}

// Gives -1 when the query yields no row, as for a table that does not exist, so a count of 0 also
// shows that the table is there.
int rowCount(const QString &table)
{
    // The manager is a temporary that is gone before exec() runs, so the query relies on the
    // connection outliving the manager that handed it out.
    QSqlQuery q(ZelkTransHistoryDBManager().database());
    // A table name cannot be bound as a value, so it is joined into the statement.
    q.exec("select count(*) from " + table);
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class tst_TransHistoryDB : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createIsIdempotent();
    void statementLogShowsEachValueByItsColumn_data();
    void statementLogShowsEachValueByItsColumn();
    void colleagueRows_data();
    void colleagueRows();
    void addressAboveSignedRangeRoundTrips();
    void sendWithFilesAndFolder();
    void duplicateNameKeepsOtherRows();
    void historyNewestFirstFilesGroupedAndOrdered();
    void colleaguesListedOnlyWithHistory();
    void workerThreadUsesItsOwnConnection();
    void transfersEndingTogetherAreAllRecorded_data();
    void transfersEndingTogetherAreAllRecorded();

private:
    std::unique_ptr<ZelkTestEnvironment> m_env;
};

// Qt Test calls this before each test function and each data row. The row counts expected below
// start from zero, so every run needs a store of its own. Signing in ME here also undoes a switch
// of user left behind by a test that failed halfway.
void tst_TransHistoryDB::init()
{
    m_env.reset(new ZelkTestEnvironment);
    setLocalUser("ME");
    ZelkTransHistoryDBManager().CreateDB();
}

void tst_TransHistoryDB::cleanup()
{
    // reset(new ...) in init() would construct the next environment before deleting the last one;
    // dropping it here keeps the two from overlapping.
    m_env.reset();
}

void tst_TransHistoryDB::createIsIdempotent()
{
    QVERIFY(QFile::exists(ZelkTransHistoryDBManager::databasePath()));
    QVERIFY(ZelkTransHistoryDBManager::databasePath().endsWith("/Zelk/FileTrans.db"));
    ST_EmployeeInfo e = colleague("A");
    QVERIFY(ZelkTransHistoryDBManager().InsertEmployeeInfo(&e, false) > 0);
    // A second CreateDB() on a store in use must leave its rows alone: the one colleague stays and
    // the other two tables are still there and empty.
    ZelkTransHistoryDBManager().CreateDB();
    for (const QString &table : {"EmployeeInfo", "TransHistory", "TransFiles"})
        QCOMPARE(rowCount(table), table == "EmployeeInfo" ? 1 : 0);
    // A null colleague gives 0, which cannot be mistaken for a stored row, as success is an id
    // above 0.
    QCOMPARE(ZelkTransHistoryDBManager().InsertEmployeeInfo(nullptr, true), 0);
}

void tst_TransHistoryDB::statementLogShowsEachValueByItsColumn_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("pairs");
    // Columns whose names sort otherwise than they stand in the statement.
    const QString ip = QString::number(QHostAddress("10.0.0.7").toIPv4Address());
    QTest::newRow("insert") << false << "insert into EmployeeInfo"
                            << QStringList{"curUserId=ME", "employeeId=S", "organizationId=G-S", "realName=Sam",
                                           "mobilePhone=1380000S", "lastIpv4=" + ip};
    // An update logs the row's key last. It is 1 because the colleague stored beforehand is the
    // first row of a new table.
    QTest::newRow("update") << true << "update EmployeeInfo"
                            << QStringList{"organizationId=G-S", "realName=Sam", "mobilePhone=1380000S",
                                           "lastIpv4=" + ip, "empId=1"};
}

void tst_TransHistoryDB::statementLogShowsEachValueByItsColumn()
{
    QFETCH(bool, known);
    QFETCH(QString, statement);
    QFETCH(QStringList, pairs);
    ST_EmployeeInfo e = colleague("S", "Sam", QHostAddress("10.0.0.7").toIPv4Address());
    if (known)
        QCOMPARE(ZelkTransHistoryDBManager().InsertEmployeeInfo(&e, false), 1);
    // Capturing starts only after the preparing insert, so the single line expected below can come
    // only from the call under test.
    ZelkMessageCapture log;
    QVERIFY(ZelkTransHistoryDBManager().InsertEmployeeInfo(&e, true) > 0);
    const QStringList lines = log.texts(statement);
    QCOMPARE(lines.size(), 1);
    // Index -1 takes what follows the last " values ", so the same word inside the SQL text does
    // not cut the list short.
    const QString values = lines.first().section(" values ", -1);
    QCOMPARE(values, pairs.join(", "));
}

void tst_TransHistoryDB::colleagueRows_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("secondUser");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("nameAfter");
    QTest::newRow("kept without update") << false << "ME" << 1 << "first";
    QTest::newRow("replaced with update") << true << "ME" << 1 << "second";
    // Even with update set, the second insert must not touch ME's row: YOU gets a row of its own,
    // and ME still reads "first".
    QTest::newRow("other local user gets own row") << true << "YOU" << 2 << "first";
}

// Stores the same employee id twice, the second time perhaps as another local user, then reads the
// row back as ME. The name, address and phone change together or not at all.
void tst_TransHistoryDB::colleagueRows()
{
    QFETCH(bool, update);
    QFETCH(QString, secondUser);
    QFETCH(int, rows);
    QFETCH(QString, nameAfter);

    ST_EmployeeInfo first = colleague("A", "first", 1);
    const int id = ZelkTransHistoryDBManager().InsertEmployeeInfo(&first, true);
    QVERIFY(id > 0);
    setLocalUser(secondUser);
    ST_EmployeeInfo second = colleague("A", "second", 2);
    second.mobilePhone = "999";
    const int id2 = ZelkTransHistoryDBManager().InsertEmployeeInfo(&second, update);
    QCOMPARE(rowCount("EmployeeInfo"), rows);
    // With one row both calls must give the same id, also when the second changed nothing: the id
    // of a row already there is returned, not a failure.
    QCOMPARE(id2 == id, rows == 1);

    setLocalUser("ME");
    ST_EmployeeInfo read;
    // The employee id is the search key; the other fields are filled in through the reference.
    read.employeeId = "A";
    QCOMPARE(ZelkTransHistoryDBManager().QueryEmployeeInfoByEmpId(read), id);
    QCOMPARE(read.realName, nameAfter);
    QCOMPARE(read.lastIpv4, nameAfter == "second" ? 2u : 1u);
    QCOMPARE(read.mobilePhone, nameAfter == "second" ? QString("999") : first.mobilePhone);

    ST_EmployeeInfo unknown;
    unknown.employeeId = "NOBODY";
    unknown.empId = 77;
    // When nobody is found, the empId passed in comes back as it was, here 77. A caller that has
    // to notice a miss should therefore start from a value no row can have.
    QCOMPARE(ZelkTransHistoryDBManager().QueryEmployeeInfoByEmpId(unknown), 77);
}

void tst_TransHistoryDB::addressAboveSignedRangeRoundTrips()
{
    const quint32 ip = QHostAddress("192.168.1.1").toIPv4Address();
    ST_EmployeeInfo e = colleague("A", QString(), ip);
    QVERIFY(ZelkTransHistoryDBManager().InsertEmployeeInfo(&e, true) > 0);
    ST_EmployeeInfo read;
    read.employeeId = "A";
    ZelkTransHistoryDBManager().QueryEmployeeInfoByEmpId(read);
    QCOMPARE(QHostAddress(read.lastIpv4).toString(), QString("192.168.1.1"));
}

// Follows one transfer through all three tables, with a folder counted as an entry like any file.
// The Chinese type and description must come back unchanged.
void tst_TransHistoryDB::sendWithFilesAndFolder()
{
    ST_EmployeeInfo e = colleague("A", "张三");
    ZelkTransHistoryDBManager db;
    const int empId = db.InsertEmployeeInfo(&e, false);
    const int transId = db.InsertTransHistory(empId, QDateTime::currentDateTime(), "发送", "季度报告");
    QVERIFY(transId > 0);
    QMap<QString, ZelkTransFileInfo> files;
    files.insert("/src/a.txt", entry("a.txt", "FILE"));
    files.insert("/src/b.txt", entry("b.txt", "FILE"));
    files.insert("/src/文件夹", entry("文件夹", "DIR"));
    QCOMPARE(db.InsertTransFiles(transId, files), 3);
    QCOMPARE(rowCount("TransHistory"), 1);
    QCOMPARE(rowCount("TransFiles"), 3);

    QList<ST_TransHistoryInfo> rows;
    QCOMPARE(db.QueryTransHistory(empId, rows), 1);
    QCOMPARE(rows.first().transType, QString("发送"));
    QCOMPARE(rows.first().description, QString("季度报告"));
    QCOMPARE(rows.first().empId, empId);
}

void tst_TransHistoryDB::duplicateNameKeepsOtherRows()
{
    ZelkTransHistoryDBManager db;
    // The keys differ, so both a.txt entries reach the table, where the second is refused. z.txt
    // has the last key, which shows that a refusal does not end the loop over the entries.
    QMap<QString, ZelkTransFileInfo> files;
    files.insert("/one/a.txt", entry("a.txt", "FILE"));
    files.insert("/two/a.txt", entry("a.txt", "FILE"));
    files.insert("/two/z.txt", entry("z.txt", "FILE"));
    ZelkMessageCapture log;
    // The result counts the entries given, not the rows stored: 3 here against 2 rows in the
    // table.
    QCOMPARE(db.InsertTransFiles(5, files), 3);
    QCOMPARE(rowCount("TransFiles"), 2);
    // The refused row is an error in the log, with the database's reason;
    // the rows taken are logged as statements, naming no error.
    int warned = 0;
    int taken = 0;
    for (const ZelkMessageCapture::Message &m : log.messages()) {
        if (!m.text.startsWith("history:"))
            continue;
        if (m.type == QtWarningMsg) {
            QVERIFY2(m.text.contains("UNIQUE constraint failed"), qPrintable(m.text));
            ++warned;
        } else {
            QVERIFY2(!m.text.contains("error"), qPrintable(m.text));
            taken += m.text.contains("insert into TransFiles") ? 1 : 0;
        }
    }
    QVERIFY2(warned == 1 && taken == 2, qPrintable(log.texts().join('\n')));
}

// Expects transfers with the latest first, and the files of each with folders ahead of files and
// then by name. The map keys put the entries in as b.txt, z, a.txt, so neither key order nor name
// order alone would give the expected list.
void tst_TransHistoryDB::historyNewestFirstFilesGroupedAndOrdered()
{
    ST_EmployeeInfo e = colleague("A");
    ZelkTransHistoryDBManager db;
    const int empId = db.InsertEmployeeInfo(&e, false);
    const QDateTime base(QDate(2026, 3, 1), QTime(9, 0));
    const int older = db.InsertTransHistory(empId, base, "接收", "old");
    const int newer = db.InsertTransHistory(empId, base.addSecs(3600), "发送", "new");
    QMap<QString, ZelkTransFileInfo> first;
    first.insert("1", entry("b.txt", "FILE"));
    first.insert("2", entry("z", "DIR"));
    first.insert("3", entry("a.txt", "FILE"));
    db.InsertTransFiles(older, first);
    QMap<QString, ZelkTransFileInfo> second;
    second.insert("1", entry("c.txt", "FILE"));
    db.InsertTransFiles(newer, second);

    QList<ST_TransHistoryInfo> rows;
    QCOMPARE(db.QueryTransHistory(empId, rows), 2);
    QCOMPARE(rows.at(0).transId, newer);
    QCOMPARE(rows.at(1).transId, older);
    QCOMPARE(rows.at(1).createTime, base);

    QMap<int, QList<ZelkTransFileInfo>> files;
    // The result counts transfers that have files, 2 here, not the four files themselves.
    QCOMPARE(db.QueryTransFiles(empId, files), 2);
    QStringList names;
    for (const ZelkTransFileInfo &f : files.value(older)) {
        names << f.fileType + ":" + f.fileName;
        // On reading, fileFlag carries the id of the transfer the file belongs to.
        QCOMPARE(f.fileFlag, older);
    }
    QCOMPARE(names, QStringList({"DIR:z", "FILE:a.txt", "FILE:b.txt"}));
    QCOMPARE(files.value(newer).size(), 1);
    QCOMPARE(files.value(newer).first().filePath, QString("/src/c.txt"));
}

// Three colleagues, one listed: A has a transfer of ME's, B has none, and C's transfer belongs to
// YOU. An empty description is no obstacle to being listed.
void tst_TransHistoryDB::colleaguesListedOnlyWithHistory()
{
    ZelkTransHistoryDBManager db;
    ST_EmployeeInfo a = colleague("A");
    ST_EmployeeInfo b = colleague("B");
    const int idA = db.InsertEmployeeInfo(&a, false);
    db.InsertEmployeeInfo(&b, false);
    db.InsertTransHistory(idA, QDateTime::currentDateTime(), "发送", "");
    setLocalUser("YOU");
    ST_EmployeeInfo c = colleague("C");
    const int idC = ZelkTransHistoryDBManager().InsertEmployeeInfo(&c, false);
    ZelkTransHistoryDBManager().InsertTransHistory(idC, QDateTime::currentDateTime(), "接收", "");

    setLocalUser("ME");
    QList<ST_EmployeeInfo> listed;
    QCOMPARE(ZelkTransHistoryDBManager().QueryEmployeeInfo(listed), 1);
    QCOMPARE(listed.first().employeeId, QString("A"));
    QCOMPARE(listed.first().empId, idA);
    QCOMPARE(listed.first().realName, a.realName);
}

void tst_TransHistoryDB::workerThreadUsesItsOwnConnection()
{
    ZelkTransHistoryDBManager gui;
    ST_EmployeeInfo a = colleague("A");
    const int idA = gui.InsertEmployeeInfo(&a, false);

    // The worker writes these locals by reference. They are read only once wait() has returned,
    // when the worker can no longer change them.
    QString workerConnection;
    int workerTrans = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        ZelkTransHistoryDBManager db;
        // Only the name leaves the thread, since Qt allows a connection to be used only in the
        // thread that created it.
        workerConnection = db.database().connectionName();
        for (int i = 0; i < 20; ++i)
            workerTrans = db.InsertTransHistory(idA, QDateTime::currentDateTime(), "发送", QString::number(i));
    }));
    worker->start();
    // Runs while the worker inserts, so both connections write to the same file. The worker keeps
    // just its last id; the total of 40 rows is what shows that no insert was lost.
    for (int i = 0; i < 20; ++i)
        gui.InsertTransHistory(idA, QDateTime::currentDateTime(), "接收", QString::number(i));
    QVERIFY(worker->wait(ZelkTestHangMs));
    QVERIFY(workerTrans > 0);
    QVERIFY(workerConnection != gui.database().connectionName());
    QCOMPARE(gui.database().connectionName(), QString("TransConnection"));
    // The worker's connection goes as its thread exits, just after wait().
    QTRY_VERIFY_WITH_TIMEOUT(!QSqlDatabase::contains(workerConnection), ZelkTestHangMs);
    QCOMPARE(rowCount("TransHistory"), 40);
}

// With 6 threads of 20 transfers the store must hold 120 transfers and 240 files.
void tst_TransHistoryDB::transfersEndingTogetherAreAllRecorded_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("each");
    QTest::newRow("2 threads") << 2 << 20;
    QTest::newRow("6 threads") << 6 << 20;
}

void tst_TransHistoryDB::transfersEndingTogetherAreAllRecorded()
{
    // Each recipient's worker records the Send on its own thread; they end
    // together. Half the threads share one colleague, the others have one
    // each, so both the found and the added colleague row race.
    QFETCH(int, threads);
    QFETCH(int, each);
    ZelkMessageCapture log;
    // A starting gate: each worker releases ready once its manager and files are set up, then
    // waits on go. Taking all the ready permits before releasing go makes the first writes collide
    // instead of running one after another as the threads start.
    QSemaphore ready;
    QSemaphore go;
    // Counted up from several threads, hence atomic. Relaxed order is enough because it is read
    // after every worker has been waited for.
    QAtomicInt failed = 0;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them.
        workers.emplace_back(QThread::create([&, t] {
            ZelkTransHistoryDBManager db;
            const ST_EmployeeInfo peer = colleague(t % 2 ? QString("shared") : QString("P%1").arg(t));
            QMap<QString, ZelkTransFileInfo> files;
            files.insert("/src/a.txt", entry("a.txt", "FILE"));
            files.insert("/src/dir", entry("dir", "DIR"));
            ready.release();
            go.acquire();
            for (int i = 0; i < each; ++i) {
                // A result of 0 or less means the transfer was not recorded. The same file names
                // go into each transfer, so a name may repeat across transfers though not within
                // one.
                if (db.recordTransfer(&peer, "发送", QString("%1-%2").arg(t).arg(i), files) <= 0)
                    failed.fetchAndAddRelaxed(1);
            }
        }));
        workers.back()->start();
    }
    ready.acquire(threads);
    go.release(threads);
    for (auto &w : workers)
        QVERIFY(w->wait(ZelkTestHangMs));
    QCOMPARE(int(failed), 0);
    QCOMPARE(rowCount("TransHistory"), threads * each);
    QCOMPARE(rowCount("TransFiles"), 2 * threads * each);
    // One row per colleague, however many threads added it at once.
    QCOMPARE(rowCount("EmployeeInfo"), (threads + 1) / 2 + 1);
    QCOMPARE(log.texts("not recorded"), QStringList());
}

ZELK_TEST_MAIN(tst_TransHistoryDB)
#include "tst_transhistorydb.moc"
