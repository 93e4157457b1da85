/*
 * Checks the plain records and helper functions that file transfers share: default values,
 * copying, display texts, size formatting, the data directory and the list of this machine's IPv4
 * addresses. The rest exercises the employee table, which notes who announced which addresses,
 * what the server last said about them, and in which order the announcements came. That table is
 * reached through one shared instance, so each test using it clears it first and again at its end.
 * The functions ending in _data supply rows to the test of the same name, which runs once for each
 * row.
 */
#include "ZelkTestEnvironment.h"

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QtTest>

class tst_FileTransRecords : public QObject
{
    Q_OBJECT

private slots:
    void employeeDefaultsAndCopy();
    void stateText_data();
    void stateText();
    void typeText_data();
    void typeText();
    void statusRecipientKeepsFullAddress();
    void formatFileSize_data();
    void formatFileSize();
    void dataDirectoryIsCreated();
    void localAddressesFromEnvironment();
    void localAddressesFromInterfaces();
    void lanMoveDoesNotQualifyAnAddress();
    void optionTableKeepsLatestAnnouncementLast();
    void optionTableIsBounded();
};

void tst_FileTransRecords::employeeDefaultsAndCopy()
{
    ST_EmployeeInfo e;
    QCOMPARE(e.status, 2);
    QCOMPARE(e.statusMark, 2);
    QCOMPARE(e.sendResult, -1);
    QCOMPARE(e.lastIpv4, 0u);
    // A QString can be null or merely empty. The id starts out non-null while the organisation
    // name starts null, so code testing isNull sees a difference between the two.
    QVERIFY(!e.employeeId.isNull());
    QVERIFY(e.organizationName.isNull());

    e.attached = true;
    e.status = 0;
    e.sendResult = 5;
    e.ipv4List = {1, 2};
    // Each compared field was moved off its default first, so a copy that left one out would show
    // the default and fail.
    const ST_EmployeeInfo copy = e;
    QCOMPARE(copy.attached, true);
    QCOMPARE(copy.status, 0);
    QCOMPARE(copy.sendResult, 5);
    QCOMPARE(copy.ipv4List, (QList<quint32>{1, 2}));
}

void tst_FileTransRecords::stateText_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("未开始");
    QTest::newRow("1") << 1 << QStringLiteral("连接中...");
    QTest::newRow("2") << 2 << QStringLiteral("等待接收");
    QTest::newRow("3") << 3 << QStringLiteral("进行中");
    QTest::newRow("4") << 4 << QStringLiteral("发送完成");
    QTest::newRow("5") << 5 << QStringLiteral("发送失败");
    QTest::newRow("6") << 6 << QStringLiteral("对方拒绝");
    QTest::newRow("7") << 7 << QStringLiteral("校验失败");
    QTest::newRow("8") << 8 << QStringLiteral("传输被终止");
    // There is text for states 0 to 8. 9 and -1 lie just outside either end and must both reach
    // the fallback text.
    QTest::newRow("9") << 9 << QStringLiteral("状态不定");
    QTest::newRow("-1") << -1 << QStringLiteral("状态不定");
}

void tst_FileTransRecords::stateText()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    ZelkTransStatusInfo info;
    info.state = state;
    QCOMPARE(info.stateText(), text);
}

void tst_FileTransRecords::typeText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("FILE") << "FILE" << QStringLiteral("文件");
    QTest::newRow("DIR") << "DIR" << QStringLiteral("文件夹");
    // The type is compared with its case, so a lower-case dir is as unknown as a null string.
    QTest::newRow("dir") << "dir" << QStringLiteral("未知");
    QTest::newRow("null") << QString() << QStringLiteral("未知");
}

void tst_FileTransRecords::typeText()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    ZelkTransFileInfo info;
    QCOMPARE(info.fileFlag, -1);
    info.fileType = type;
    QCOMPARE(info.typeText(), text);
}

void tst_FileTransRecords::statusRecipientKeepsFullAddress()
{
    // Record addresses are keys of the windows; they must not be cut to 32 bits.
    ST_EmployeeInfo employee;
    ZelkTransStatusInfo info;
    // The address travels as an integer inside a QVariant, the form in which signal spies hand
    // records back. The employee is a local that outlives the comparison, and just its address is
    // checked.
    info.recipient = reinterpret_cast<quintptr>(&employee);
    const QVariant travelled = QVariant::fromValue(info);
    QCOMPARE(reinterpret_cast<ST_EmployeeInfo *>(travelled.value<ZelkTransStatusInfo>().recipient), &employee);
}

void tst_FileTransRecords::formatFileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0B";
    QTest::newRow("999") << qint64(999) << "999B";
    // A negative size gets no larger unit; it is printed as plain bytes.
    QTest::newRow("negative") << qint64(-5) << "-5B";
    // The unit changes at 1000 although the divisor is 1024: 999 stays in bytes, while 1000 / 1024
    // = 0.977 is shown as 0.98K. This keeps the number before the unit to three digits.
    QTest::newRow("1000") << qint64(1000) << "0.98K";
    QTest::newRow("1023") << qint64(1023) << "1.00K";
    // The same step one unit up: 1024000 bytes are 1000 K, which is already shown as M, and
    // 1024000 / 1048576 = 0.977 gives 0.98M.
    QTest::newRow("1024000") << qint64(1024000) << "0.98M";
    QTest::newRow("1048576") << qint64(1048576) << "1.00M";
    QTest::newRow("1GiB") << (qint64(1) << 30) << "1.00G";
    QTest::newRow("1TiB") << (qint64(1) << 40) << "1.00T";
    // T is the last unit, so the number before it simply grows instead of moving on.
    QTest::newRow("huge") << (qint64(2000) << 40) << "2000.00T";
}

void tst_FileTransRecords::formatFileSize()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    // The leading colons are needed: inside the class the plain name means the test slot, which
    // hides the free function.
    QCOMPARE(::formatFileSize(size), text);
}

void tst_FileTransRecords::dataDirectoryIsCreated()
{
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Zelk").absolutePath();
    // Deletes the directory with all it holds, so that the next call has to create it and cannot
    // pass by finding an old one. Mind where DocumentsLocation points when running this.
    QDir(expected).removeRecursively();
    QCOMPARE(dataDirectory(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QVERIFY(QDir::isAbsolutePath(dataDirectory()));
}

void tst_FileTransRecords::localAddressesFromEnvironment()
{
    ZelkTestEnvironment env;
    // Four entries, one with a space before it. The IPv6 address and the word that is no address
    // are skipped, and the two IPv4 addresses come back in the order given.
    env.setEnv("ZELK_LOCAL_IPV4", "127.0.0.2, ::1,10.1.2.3,bogus");
    QCOMPARE(getIPv4IP(), (QList<unsigned int>{QHostAddress("127.0.0.2").toIPv4Address(),
                                                QHostAddress("10.1.2.3").toIPv4Address()}));
    env.setEnv("ZELK_LOCAL_IPV4", "");
    QVERIFY(getIPv4IP().isEmpty());
}

void tst_FileTransRecords::localAddressesFromInterfaces()
{
    // Without the variable: the interfaces' addresses, never a loopback one
    // (which is what a host-name lookup gives on most Linux machines).
    ZelkTestEnvironment env;
    qunsetenv("ZELK_LOCAL_IPV4");
    const QList<unsigned int> list = getIPv4IP();
    QCOMPARE(list, interfaceIPv4Addresses());
    // The expected list is built here from Qt's interface list rather than taken from the helper,
    // so that both functions compared above are checked against something independent.
    QList<unsigned int> expected;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (!(nic.flags() & QNetworkInterface::IsUp) || (nic.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            // An address found on two interfaces counts once, at its first place. The comparison
            // below is sensitive to order, so this loop and the helper must walk the interfaces
            // alike.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !expected.contains(entry.ip().toIPv4Address()))
                expected << entry.ip().toIPv4Address();
        }
    }
    QCOMPARE(list, expected);
    for (unsigned int a : list) {
        QVERIFY(!QHostAddress(a).isLoopback());
        QVERIFY(isOwnIPv4(a));
    }
    // Loopback addresses lead back here; a documentation address does not.
    QVERIFY(isOwnIPv4(QHostAddress("127.0.1.1").toIPv4Address()));
    QVERIFY(!isOwnIPv4(QHostAddress("192.0.2.77").toIPv4Address()));
    // With the variable, only what it names is ours.
    env.setEnv("ZELK_LOCAL_IPV4", "127.0.0.2");
    QVERIFY(isOwnIPv4(QHostAddress("127.0.0.2").toIPv4Address()));
    QVERIFY(!isOwnIPv4(QHostAddress("127.0.0.3").toIPv4Address()));
}

// Follows one employee through sign-out and sign-in. A changed address learned from an
// announcement may be tried for a connection, but it does not become a known address until the
// server names it.
void tst_FileTransRecords::lanMoveDoesNotQualifyAnAddress()
{
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    table->clearEmployees();
    // The server's answers are held apart from the announcements and need their own clearing; a
    // leftover one for A would override what is announced below.
    table->clearServerAddresses();
    const quint32 real = QHostAddress("10.0.0.5").toIPv4Address();
    const quint32 forged = QHostAddress("10.0.0.66").toIPv4Address();
    ST_EmployeeInfoTansfer a;
    a.employeeId = "A";
    a.ipv4List = {real};
    QVERIFY(table->addEmployee(a));
    QVERIFY(table->isKnownAddress("A", real));
    // Anyone on the network signs him out and in again from elsewhere.
    QVERIFY(table->removeEmployee("A"));
    a.ipv4List = {forged};
    QVERIFY(table->addEmployee(a));
    QVERIFY(table->hasMovedOnLan("A"));
    QVERIFY(!table->isKnownAddress("A", forged));
    // The new address is still the one to try first, which is a separate question from whether it
    // is known.
    QCOMPARE(table->preferredAddresses("A"), QList<quint32>{forged});
    // The server's last answer wins over the announcement, both ways.
    table->setServerAddresses("A", {real});
    QVERIFY(table->isKnownAddress("A", real));
    QVERIFY(!table->isKnownAddress("A", forged));
    QCOMPARE(table->preferredAddresses("A"), QList<quint32>{real});
    table->setServerAddresses("A", {forged});
    QVERIFY(table->isKnownAddress("A", forged));
    // Coming back under an address he had is no move.
    table->clearServerAddresses();
    QVERIFY(table->removeEmployee("A"));
    a.ipv4List = {forged, QHostAddress("10.0.0.67").toIPv4Address()};
    QVERIFY(table->addEmployee(a));
    QVERIFY(!table->hasMovedOnLan("A"));
    QVERIFY(table->isKnownAddress("A", forged));
    table->clearEmployees();
}

void tst_FileTransRecords::optionTableKeepsLatestAnnouncementLast()
{
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    table->clearEmployees();
    ST_EmployeeInfoTansfer a;
    a.employeeId = "A";
    a.ipv4List = {1};
    ST_EmployeeInfoTansfer b;
    b.employeeId = "B";
    QVERIFY(table->addEmployee(a));
    QVERIFY(table->addEmployee(b));
    a.ipv4List = {2};
    // Announcing A again replaces his entry and moves it to the end. The order A, B, A therefore
    // leaves two announcements, B and then A, with A holding the later address 2.
    QVERIFY(table->addEmployee(a));
    QCOMPARE(table->employees().size(), 2);
    QCOMPARE(table->employees().value("A").ipv4List, (QList<quint32>{2}));
    const auto list = table->announcements();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.last()->employeeId, QString("A"));
    QCOMPARE(list.first()->employeeId, QString("B"));

    QVERIFY(table->removeEmployee("A"));
    // A second removal finds nobody and reports it by returning false.
    QVERIFY(!table->removeEmployee("A"));
    QVERIFY(!table->containsEmployee("A"));
    // The list keeps the departed colleague's entry.
    QCOMPARE(table->announcements().size(), 2);
    table->clearEmployees();
}

void tst_FileTransRecords::optionTableIsBounded()
{
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    table->clearEmployees();
    ST_EmployeeInfoTansfer e;
    // Fills the table to its limit with the ids 0, 1, 2 and so on, each of them new.
    for (int i = 0; i < ZelkFileTransferOptionIntf::MaxEmployees; ++i) {
        e.employeeId = QString::number(i);
        QVERIFY(table->addEmployee(e));
    }
    e.employeeId = "one too many";
    QVERIFY(!table->addEmployee(e));
    // A known colleague still refreshes.
    e.employeeId = "7";
    // Id 7 was added in the loop, so this replaces an entry and needs no free place. The count
    // stays at the limit.
    QVERIFY(table->addEmployee(e));
    QCOMPARE(table->employees().size(), ZelkFileTransferOptionIntf::MaxEmployees);
    QVERIFY(table->announcements().size() <= ZelkFileTransferOptionIntf::MaxEmployees);
    // Leaves the shared instance empty; a full one would refuse new employees in whatever runs
    // next.
    table->clearEmployees();
}

ZELK_TEST_MAIN(tst_FileTransRecords)
#include "tst_filetransrecords.moc"
