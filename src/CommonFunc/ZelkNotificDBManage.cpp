/*
 * Opens one SQLite connection per employee id and adds notification rows through it. The
 * constructor does all the set-up: it checks the id, finds or registers the named connection,
 * opens the file and creates the table. Objects are cheap to make again, because Qt keeps the
 * connection under its name and a later object picks it up already open. Failures are logged, not
 * thrown, and show up as a false result from Insert.
 */
#include "CommonFunc/ZelkNotificDBManage.h"

#include "CommonFunc/ZelkNotification.h"
#include "Common/system/ZelkFolderUtils.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The primary key on id is what makes a second insert of the same notification fail. SQLite does
// not enforce the varchar lengths.
const char CreateTable[] =
    "create table IF NOT EXISTS Notification (id varchar(64) primary key, type varchar(64), title varchar(128),  "
    "content varchar(512), summary varchar(256), isNeedLogin bool, source varchar(64), createTime datetime  )";
const char InsertRow[] =
    "insert into Notification(id, type, title, content, summary, isNeedLogin, source, createTime) values(:id, :type, "
    ":title, :content, :summary, :isNeedLogin, :source, :createTime) ";

} // namespace

bool ZelkNotificDBManage::isValidEmployeeId(const QString &employeeId)
{
    // The star lets an empty id through; the database then lies directly in the application-data
    // folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]*$"));
    return employeeId.size() <= 64 && plain.match(employeeId).hasMatch();
}

QString ZelkNotificDBManage::connectionName(const QString &employeeId)
{
    return QStringLiteral("NotificationConnection:") + employeeId;
}

ZelkNotificDBManage::ZelkNotificDBManage(const QString &employeeId)
{
    // Must come before the id is used in a path. m_db stays invalid here, so isOpen() and Insert()
    // return false.
    if (!isValidEmployeeId(employeeId)) {
        qCritical("ZelkNotificDBManage: employee id is no folder name; notifications are not stored");
        return;
    }
    const QString name = connectionName(employeeId);
    // The false keeps database() from opening the connection by itself; a connection whose earlier
    // open failed is tried again below.
    m_db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (m_db.isOpen())
        return;
    const QString folder = appDataDir() + employeeId;
    QDir().mkpath(folder);
    m_db.setDatabaseName(QDir(folder).absolutePath() + QStringLiteral("/Notification.db"));
    if (!m_db.open()) {
        qCritical("ZelkNotificDBManage: cannot open %s: %s", qUtf8Printable(m_db.databaseName()),
                  qUtf8Printable(m_db.lastError().text()));
        return;
    }
    QSqlQuery query(m_db);
    // Written-ahead log with normal syncs: a crash loses no committed row.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    if (!query.exec(QString::fromLatin1(CreateTable)))
        qCritical("ZelkNotificDBManage: %s", qUtf8Printable(query.lastError().text()));
}

bool ZelkNotificDBManage::Insert(const ZelkNotification &n)
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QString::fromLatin1(InsertRow));
    query.bindValue(QStringLiteral(":id"), n.id);
    query.bindValue(QStringLiteral(":type"), n.type);
    query.bindValue(QStringLiteral(":title"), n.title);
    query.bindValue(QStringLiteral(":content"), n.content);
    query.bindValue(QStringLiteral(":summary"), n.summary);
    query.bindValue(QStringLiteral(":isNeedLogin"), n.isNeedLogin);
    query.bindValue(QStringLiteral(":source"), n.source);
    query.bindValue(QStringLiteral(":createTime"), n.createTime);
    const bool ok = query.exec();
    qDebug() << query.executedQuery() << query.boundValues() << query.lastError().text();
    return ok;
}
