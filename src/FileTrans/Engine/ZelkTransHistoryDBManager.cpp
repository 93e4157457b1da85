/*
 * Stores the file-transfer history in a SQLite file with three tables: colleagues, transfers and
 * the files of a transfer. Constructing a manager picks or opens the connection of the calling
 * thread, so the object must be used on the thread that made it. The tables must exist, through
 * CreateDB, before the other methods can work. recordTransfer is the combined write path: in one
 * transaction it passes the empId from the colleague's row to the history row, and the resulting
 * transId to the file rows. Reading follows the same keys, from colleague to transfers and files.
 * An id of 0 means "no row" throughout.
 */
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"

#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {

const char DefaultConnection[] = "TransConnection";

// Nothing in the table forbids two rows with the same curUserId and employeeId; InsertEmployeeInfo
// keeps the pair single by looking before it adds. Generated ids start at 1, which leaves 0 free
// to mean "not found".
const char CreateEmployeeInfo[] =
    "create table IF NOT EXISTS EmployeeInfo (curUserId varchar(128), employeeId varchar(128),  "
    "organizationId varchar(128),  realName varchar(128), mobilePhone varchar(20), lastIpv4 integer,  "
    "empId integer PRIMARY KEY autoincrement )";
// empId refers to EmployeeInfo by convention only: no foreign key is declared, so the caller must
// pass an id that exists.
const char CreateTransHistory[] =
    "create table IF NOT EXISTS TransHistory (empId integer,  createTime datetime,  transType varchar(20), "
    "description varchar(2048), transId integer PRIMARY KEY autoincrement )";
// The key pairs transId with fileName, so a name may recur in different transfers but only once
// within one.
const char CreateTransFiles[] =
    "create table IF NOT EXISTS TransFiles (transId integer,  fileName varchar(128),  filePath varchar(128), "
    "fileType varchar(20) , PRIMARY KEY (transId, fileName) )";

// Removes a worker thread's connection when the thread ends; by then no
// manager of that thread holds a handle any more.
struct ThreadConnections
{
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : qAsConst(names))
            QSqlDatabase::removeDatabase(name);
    }
};

// Built separately in each thread that touches it. The application's thread never adds a name, so
// its connection is not removed here.
thread_local ThreadConnections t_connections;

// Derives a connection name that is distinct for each running thread by adding the thread id in
// hexadecimal: base "TransConnection" on a worker with id 0x1a2c gives "TransConnection@1a2c". The
// application's thread, or a process without an application object, uses the base unchanged.
QString threadConnectionName(const QString &base)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return base;
    const QString name = base + QStringLiteral("@%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    // Managers are created for each use, so the same name comes by many times; it must be listed
    // once, since each entry leads to one removal.
    if (!t_connections.names.contains(name))
        t_connections.names.append(name);
    return name;
}

// Writers of several threads wait for each other this long before a write
// gives up; each transaction takes milliseconds.
constexpr int BusyTimeoutMs = 30000;

void logStatement(const QSqlQuery &query)
{
    // Each value beside its placeholder, in the statement's order (the
    // bound values come sorted by name); every placeholder names its column.
    QStringList values;
    static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    auto it = placeholder.globalMatch(query.lastQuery());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // captured(0) includes the colon, as boundValue needs it, while captured(1) is the bare
        // name for the log: ":empId" bound to 7 is printed as "empId=7".
        values << m.captured(1) + QLatin1Char('=') + query.boundValue(m.captured(0)).toString();
    }
    // A statement that ran is a debug line; one that failed is an error
    // with the database's reason, and only then is there an error to name.
    if (!query.lastError().isValid()) {
        qDebug().noquote() << "history:" << query.lastQuery() << "values" << values.join(QStringLiteral(", "));
        return;
    }
    qWarning().noquote() << "history: statement failed:" << query.lastError().text() << "in"
                         << query.lastQuery().trimmed() << "values" << values.join(QStringLiteral(", "));
}

} // namespace

ZelkTransHistoryDBManager::ZelkTransHistoryDBManager(const QString &connectionName)
{
    const QString name =
        threadConnectionName(connectionName.isEmpty() ? QString::fromLatin1(DefaultConnection) : connectionName);
    // An existing connection must be reused: addDatabase with a name already taken would drop the
    // old connection while other managers of this thread may still hold it.
    if (QSqlDatabase::contains(name))
        m_db = QSqlDatabase::database(name, true);
    else
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    const QString path = databasePath();
    // A new connection has no file name yet and passes through here too. For an existing one the
    // path may have changed since it was opened; a new name takes effect only on the next open,
    // hence the close first.
    if (m_db.databaseName() != path) {
        if (m_db.isOpen())
            m_db.close();
        m_db.setDatabaseName(path);
    }
    if (!m_db.isOpen()) {
        // Connect options are read when the connection opens, so they must be set before open(). A
        // failed open is only logged: the manager still exists, and its statements then fail one
        // by one.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (!m_db.open())
            qWarning() << "history: cannot open" << path << m_db.lastError().text();
    }
}

QString ZelkTransHistoryDBManager::databasePath()
{
    return dataDirectory() + QStringLiteral("/FileTrans.db");
}

// Gives the curUserId that colleague rows are written and filtered by, so users who share one
// history file each see their own colleagues.
QString ZelkTransHistoryDBManager::localUserId()
{
    ST_EmployeeInfoTansfer local;
    ZelkLocalIdentity::current(local);
    return local.employeeId;
}

// Can run at every service start: existing tables are left as they are. For the same reason, a
// column added to a statement above would not reach a file that already has the table.
void ZelkTransHistoryDBManager::CreateDB()
{
    for (const char *statement : {CreateEmployeeInfo, CreateTransHistory, CreateTransFiles}) {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromLatin1(statement)))
            qWarning() << "history: create failed" << query.lastError().text();
    }
}

// Finds or adds the colleague's row for the local user and returns its empId, or 0 for a null
// record or a failed insert. With update false, the details of a row already present stay
// untouched.
int ZelkTransHistoryDBManager::InsertEmployeeInfo(const ST_EmployeeInfo *employee, bool update)
{
    if (!employee)
        return 0;
    const QString local = localUserId();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("select empId from EmployeeInfo where curUserId=:curUserId and employeeId=:employeeId "));
    query.bindValue(QStringLiteral(":curUserId"), local);
    query.bindValue(QStringLiteral(":employeeId"), employee->employeeId);
    query.exec();
    logStatement(query);
    int empId = 0;
    if (query.next())
        empId = query.value(0).toInt();
    if (empId != 0) {
        // The row is addressed by empId, and its identifying pair is never rewritten. A failed
        // update is logged, but the empId is still valid and is returned.
        if (update) {
            QSqlQuery change(m_db);
            change.prepare(QStringLiteral("update EmployeeInfo set organizationId=:organizationId, realName=:realName, "
                                          "mobilePhone=:mobilePhone, lastIpv4=:lastIpv4 where empId=:empId "));
            change.bindValue(QStringLiteral(":organizationId"), employee->organizationId);
            change.bindValue(QStringLiteral(":realName"), employee->realName);
            change.bindValue(QStringLiteral(":mobilePhone"), employee->mobilePhone);
            change.bindValue(QStringLiteral(":lastIpv4"), employee->lastIpv4);
            change.bindValue(QStringLiteral(":empId"), empId);
            change.exec();
            logStatement(change);
        }
        return empId;
    }
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("insert into EmployeeInfo(curUserId, employeeId, organizationId, realName, "
                                  "mobilePhone, lastIpv4) values(:curUserId, :employeeId, :organizationId, "
                                  ":realName, :mobilePhone, :lastIpv4) "));
    insert.bindValue(QStringLiteral(":curUserId"), local);
    insert.bindValue(QStringLiteral(":employeeId"), employee->employeeId);
    insert.bindValue(QStringLiteral(":organizationId"), employee->organizationId);
    insert.bindValue(QStringLiteral(":realName"), employee->realName);
    insert.bindValue(QStringLiteral(":mobilePhone"), employee->mobilePhone);
    insert.bindValue(QStringLiteral(":lastIpv4"), employee->lastIpv4);
    const bool ok = insert.exec();
    logStatement(insert);
    // empId is the table's integer primary key, which SQLite uses as the row id, so lastInsertId
    // is the new empId.
    return ok ? insert.lastInsertId().toInt() : 0;
}

// The search key is employee.employeeId together with the local user; the empId is a result.
// Without a match the record is left unchanged, so the return value is whatever empId the caller
// passed in.
int ZelkTransHistoryDBManager::QueryEmployeeInfoByEmpId(ST_EmployeeInfo &employee)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("select empId, employeeId, organizationId, realName, mobilePhone, lastIpv4  from "
                                 "EmployeeInfo where curUserId=:curUserId and employeeId=:employeeId  "));
    query.bindValue(QStringLiteral(":curUserId"), localUserId());
    query.bindValue(QStringLiteral(":employeeId"), employee.employeeId);
    query.exec();
    logStatement(query);
    while (query.next()) {
        employee.empId = query.value(0).toInt();
        employee.organizationId = query.value(2).toString();
        employee.realName = query.value(3).toString();
        employee.mobilePhone = query.value(4).toString();
        // Read as 64 bits before narrowing, because an unsigned address can exceed the signed
        // 32-bit limit: 3232235786 is above 2147483647.
        employee.lastIpv4 = quint32(query.value(5).toLongLong());
    }
    return employee.empId;
}

// Returns the new transId, which the file rows need, or 0 when the insert failed.
int ZelkTransHistoryDBManager::InsertTransHistory(int empId, const QDateTime &createTime, const QString &transType,
                                                  const QString &description)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("insert into TransHistory(empId, createTime, transType, description) "
                                 "values(:empId, :createTime, :transType, :description) "));
    query.bindValue(QStringLiteral(":empId"), empId);
    query.bindValue(QStringLiteral(":createTime"), createTime);
    query.bindValue(QStringLiteral(":transType"), transType);
    query.bindValue(QStringLiteral(":description"), description);
    const bool ok = query.exec();
    logStatement(query);
    return ok ? query.lastInsertId().toInt() : 0;
}

// Returns the number of entries given, not of rows stored: three entries, two of them with the
// same fileName, store two rows and return 3. Of such a pair, the one with the lower map key is
// kept.
int ZelkTransHistoryDBManager::InsertTransFiles(int transId, const QMap<QString, ZelkTransFileInfo> &files)
{
    // One row at a time: a row the table refuses (two entries of one
    // transfer with the same name) must not cost the others.
    QSqlQuery query(m_db);
    // Prepared once and run for each file; binding again replaces the previous row's values.
    query.prepare(QStringLiteral("insert into TransFiles(transId, fileName, filePath, fileType) "
                                 "values(:transId, :fileName, :filePath, :fileType) "));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        query.bindValue(QStringLiteral(":transId"), transId);
        query.bindValue(QStringLiteral(":fileName"), it->fileName);
        query.bindValue(QStringLiteral(":filePath"), it->filePath);
        query.bindValue(QStringLiteral(":fileType"), it->fileType);
        query.exec();
        logStatement(query);
    }
    return files.size();
}

int ZelkTransHistoryDBManager::recordTransfer(const ST_EmployeeInfo *peer, const QString &transType,
                                              const QString &description,
                                              const QMap<QString, ZelkTransFileInfo> &files)
{
    // The transaction takes the write lock at its start, waiting for other
    // writers: a deferred one that reads first cannot take it later while
    // another connection writes (SQLite answers busy at once, no wait).
    QSqlQuery begin(m_db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qWarning() << "history: transfer with" << (peer ? peer->employeeId : QString()) << "not recorded:"
                   << begin.lastError().text();
        return 0;
    }
    // A row refused inside the transaction costs only its own statement.
    int transId = 0;
    // False keeps the stored details of a known peer. A null peer gives 0 here, which skips both
    // inserts below.
    const int empId = InsertEmployeeInfo(peer, false);
    if (empId)
        transId = InsertTransHistory(empId, QDateTime::currentDateTime(), transType, description);
    if (transId)
        InsertTransFiles(transId, files);
    // Runs even when no history row was made, because the transaction must end to release the
    // write lock. A peer row added just before is then kept.
    QSqlQuery commit(m_db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        qWarning() << "history: transfer with" << (peer ? peer->employeeId : QString()) << "not recorded, commit failed:"
                   << commit.lastError().text();
        // A commit that fails can leave the transaction open. This connection is reused by later
        // managers of the thread, whose BEGIN would be refused inside an open transaction.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return 0;
    }
    if (!transId)
        qWarning() << "history: transfer with" << (peer ? peer->employeeId : QString()) << "not recorded";
    return transId;
}

int ZelkTransHistoryDBManager::QueryEmployeeInfo(QList<ST_EmployeeInfo> &out)
{
    QSqlQuery query(m_db);
    // The subquery leaves out colleagues without any transfer, such as a peer whose history row
    // failed. lastIpv4 is not selected, so it keeps its default in the results.
    query.prepare(QStringLiteral("select empId, employeeId, organizationId, realName, mobilePhone  from EmployeeInfo "
                                 "where curUserId=:curUserId and empid in (select empid from transhistory)"));
    query.bindValue(QStringLiteral(":curUserId"), localUserId());
    query.exec();
    logStatement(query);
    while (query.next()) {
        ST_EmployeeInfo employee;
        employee.empId = query.value(0).toInt();
        employee.employeeId = query.value(1).toString();
        employee.organizationId = query.value(2).toString();
        employee.realName = query.value(3).toString();
        employee.mobilePhone = query.value(4).toString();
        out.append(employee);
    }
    // Rows are appended, so the count includes whatever the list held before the call.
    return out.size();
}

// Needs no filter on the local user, because an empId already belongs to one user's row.
int ZelkTransHistoryDBManager::QueryTransHistory(int empId, QList<ST_TransHistoryInfo> &out)
{
    QSqlQuery query(m_db);
    // The SQLite driver stores a QDateTime as ISO text, which sorts by date and then time, so
    // descending order puts the newest first.
    query.prepare(QStringLiteral("select transId, createTime, transType, description from  TransHistory   "
                                 "where empId=:empId order by createTime desc "));
    query.bindValue(QStringLiteral(":empId"), empId);
    query.exec();
    while (query.next()) {
        ST_TransHistoryInfo row;
        row.transId = query.value(0).toInt();
        row.empId = empId;
        row.createTime = query.value(1).toDateTime();
        row.transType = query.value(2).toString();
        row.description = query.value(3).toString();
        out.append(row);
    }
    return out.size();
}

// Groups a colleague's files by transfer and returns the number of transfers in the map, not of
// files: two files under transfer 5 and one under 6 give 2. A transfer without file rows has no
// entry.
int ZelkTransHistoryDBManager::QueryTransFiles(int empId, QMap<int, QList<ZelkTransFileInfo>> &out)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("select a.transId, a.fileName, a.filePath, a.fileType from TransFiles a,  "
                                 "TransHistory b   where  a.transid=b.transid and b.empId=:empId order by "
                                 "a.fileType,a.fileName "));
    query.bindValue(QStringLiteral(":empId"), empId);
    query.exec();
    while (query.next()) {
        ZelkTransFileInfo file;
        // fileFlag carries the transId here and serves as the map key. Appending in query order
        // keeps each list sorted by type, then name.
        file.fileFlag = query.value(0).toInt();
        file.fileName = query.value(1).toString();
        file.filePath = query.value(2).toString();
        file.fileType = query.value(3).toString();
        out[file.fileFlag].append(file);
    }
    return out.size();
}
