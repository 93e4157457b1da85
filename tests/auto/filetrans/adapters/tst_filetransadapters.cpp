/*
 * Feeds encoded frames to the login, transfer and presence adapters and checks which Qt signal, if
 * any, comes out of each. The table test decodes the same bytes for all three adapters and
 * compares the signal names that a SignalRecorder has caught. The file data request has a test of
 * its own, because there the pointer and length passed along matter. The last test sends
 * announcements and departures to the presence adapter and follows the shared employee table; its
 * steps build on the entries left by earlier ones, so their order matters.
 */
#include "ZelkTestEnvironment.h"

#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkTCPLoginClientEvents.h"
#include "FileTrans/Connection/ZelkTCPTransferClientEvents.h"
#include "FileTrans/Connection/ZelkUDPLoginClientEvents.h"

#include <QMetaMethod>
#include <QtTest>

#include <functional>

// Records the name of every signal its watched objects emit.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    // Works from the meta object, so a signal added to an adapter is watched without a change
    // here. Call it before the frames are decoded, since earlier signals are not seen.
    void watch(QObject *object)
    {
        const QMetaObject *mo = object->metaObject();
        // A slot without parameters can be connected to a signal with any parameters, so one slot
        // serves them all.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        // Starting behind QObject's own methods leaves out destroyed() and objectNameChanged(),
        // which would otherwise mix with the adapter's signals.
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Signal)
                connect(object, m, this, slot);
        }
    }
    QStringList names;
    int lastLength = -1;

public slots:
    void record()
    {
        // sender() and senderSignalIndex() are valid only while a signal is calling this slot, so
        // do not call it directly. The index belongs to the sender's meta object, which is why the
        // name is looked up there.
        names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()));
    }
};

using Build = std::function<ZelkByteArrayPtr()>;
// Lets a Build be stored in a QVariant, as a test data column requires.
Q_DECLARE_METATYPE(Build)

template <typename M>
static Build frameOf(Zelk::MSGType type, int payload = 0)
{
    // The values are captured by copy because the lambda outlives this call. Each run builds a new
    // message M with no field set, followed by a payload of that many 'x' bytes. The caller has to
    // pass the M that belongs to the type.
    return [type, payload] {
        const QByteArray data(payload, 'x');
        return ZelkFrame::build(ZelkMessagePtr(new M), type, data.constData(), payload);
    };
}

class tst_FileTransAdapters : public QObject
{
    Q_OBJECT

private slots:
    void serverAndPeerAdapters_data();
    void serverAndPeerAdapters();
    void dataRequestCarriesPayload();
    void presenceAdapterKeepsTheTable();
};

// An empty name means that the frame is decoded but raises no signal. Replies and notices from the
// server concern the login adapter alone, while most file transfer messages raise the same signal
// in both adapters, as they may arrive over either link.
void tst_FileTransAdapters::serverAndPeerAdapters_data()
{
    QTest::addColumn<Build>("frame");
    QTest::addColumn<QString>("login");    // signal of the server link's adapter
    QTest::addColumn<QString>("transfer"); // signal of a peer link's adapter

    QTest::newRow("verify client request") << frameOf<Zelk::VerifyClient_Request>(Zelk::TYPE_VERIFYCLIENT_REQUEST)
                                           << "sigVerifyClientRequest" << "";
    QTest::newRow("verify client response2")
        << frameOf<Zelk::VerifyClient_Response2>(Zelk::TYPE_VERIFYCLIENT_RESPONSE_2) << "sigVerifyClientResponse2" << "";
    QTest::newRow("login response") << frameOf<Zelk::Login_Response>(Zelk::TYPE_LOGIN_RESPONSE) << "sigLoginResponse"
                                    << "";
    QTest::newRow("logout response") << frameOf<Zelk::Logout_Response>(Zelk::TYPE_LOGOUT_RESPONSE)
                                     << "sigLogoutResponse" << "";
    QTest::newRow("status response") << frameOf<Zelk::Status_Response>(Zelk::TYPE_STATUS_RESPONSE)
                                     << "sigStatusResponse" << "";
    QTest::newRow("ip response") << frameOf<Zelk::IP_Response>(Zelk::TYPE_IP_RESPONSE) << "sigIpResponse" << "";
    QTest::newRow("kickout") << frameOf<Zelk::Kickout_Response>(Zelk::TYPE_KICKOUT) << "sigKickout" << "";
    QTest::newRow("msg push response") << frameOf<Zelk::MsgPush_Response>(Zelk::TYPE_MSGPUSH_RESPONSE) << "sigMsgPush"
                                       << "";
    QTest::newRow("exchange error") << frameOf<Zelk::ExchangeError_Response>(Zelk::TYPE_EXCHANGEERROR_RESPONSE)
                                    << "sigExchangeErrorResponse" << "";
    // The only row with a payload, four bytes long; the others use the default of 0.
    QTest::newRow("data exchange response")
        << frameOf<Zelk::DataExchange_Response>(Zelk::TYPE_EXCHANGE_RESPONSE, 4) << "sigDataExchangeResponse" << "";
    QTest::newRow("login request") << frameOf<Zelk::Login_Request>(Zelk::TYPE_LOGIN_REQUEST) << "" << "";
    QTest::newRow("keepalive request") << frameOf<Zelk::Keepalive_Request>(Zelk::TYPE_KEEPALIVE_REQUEST)
                                       << "sigKeepaliveRequest" << "";
    // From here on both adapters answer alike, down to the last two rows, which neither of them
    // reports.
    QTest::newRow("verify request") << frameOf<Zelk::p2p_verify_Request>(Zelk::TYPE_VERIFY_REQUEST)
                                    << "sigVerifyRequest" << "sigVerifyRequest";
    QTest::newRow("send file request") << frameOf<Zelk::p2p_SendFile_Request>(Zelk::TYPE_SENDFILE_REQUEST)
                                       << "sigSendFileRequest" << "sigSendFileRequest";
    QTest::newRow("start file response")
        << frameOf<Zelk::p2p_StartTransferFile_Reponse>(Zelk::TYPE_STARTTRANSFERFILE_RESPONSE)
        << "sigStartTransferFileResponse" << "sigStartTransferFileResponse";
    QTest::newRow("data response") << frameOf<Zelk::p2p_TransferFileData_Response>(Zelk::TYPE_TRANSFERFILEDATA_RESPONSE)
                                   << "sigTransferFileDataResponse" << "sigTransferFileDataResponse";
    QTest::newRow("success request")
        << frameOf<Zelk::p2p_TransferFileSuccess_Request>(Zelk::TYPE_TRANSFERFILESUCCESS_REQUEST)
        << "sigTransferFileSuccessRequest" << "sigTransferFileSuccessRequest";
    QTest::newRow("broken request") << frameOf<Zelk::p2p_TransferFileBroken_Request>(Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST)
                                    << "sigTransferFileBrokenRequest" << "sigTransferFileBrokenRequest";
    QTest::newRow("broken response")
        << frameOf<Zelk::p2p_TransferFileBroken_Response>(Zelk::TYPE_TRANSFERFILEBROKEN_RESPONSE) << "" << "";
    QTest::newRow("msg push request") << frameOf<Zelk::MsgPush_Request>(Zelk::TYPE_MSGPUSH_REQUEST) << "" << "";
}

void tst_FileTransAdapters::serverAndPeerAdapters()
{
    QFETCH(Build, frame);
    QFETCH(QString, login);
    QFETCH(QString, transfer);
    const ZelkByteArrayPtr bytes = frame();
    QVERIFY(bytes);

    ZelkTCPLoginClientEvents loginEvents;
    ZelkTCPTransferClientEvents transferEvents;
    ZelkUDPLoginClientEvents presenceEvents;
    SignalRecorder recorder;
    // One recorder watches all three adapters, so a signal from the wrong one shows up in the list
    // as well.
    recorder.watch(&loginEvents);
    recorder.watch(&transferEvents);
    recorder.watch(&presenceEvents);

    // decode() must return true for an ignored message too. That separates a frame nobody reports
    // from one that could not be read.
    QVERIFY(ZelkFrame::decode(&loginEvents, 1, bytes->data(), bytes->length()));
    // The whole list is compared, so a second signal or a repeated one fails the row.
    QCOMPARE(recorder.names, login.isEmpty() ? QStringList() : QStringList{login});
    recorder.names.clear();
    QVERIFY(ZelkFrame::decode(&transferEvents, 1, bytes->data(), bytes->length()));
    QCOMPARE(recorder.names, transfer.isEmpty() ? QStringList() : QStringList{transfer});
    recorder.names.clear();
    // The presence reacts to announcements only; nothing here is one of
    // its own company (the local identity is empty, the login request too,
    // whose empty id is refused).
    QVERIFY(ZelkFrame::decode(&presenceEvents, 1, bytes->data(), bytes->length()));
    QCOMPARE(recorder.names, QStringList());
}

void tst_FileTransAdapters::dataRequestCarriesPayload()
{
    const ZelkByteArrayPtr bytes = frameOf<Zelk::p2p_TransferFileData_Request>(Zelk::TYPE_TRANSFERFILEDATA_REQUEST, 1000)();
    // The first pass tests the login adapter and the second the transfer adapter, each with new
    // objects so that no result carries over.
    for (int which = 0; which < 2; ++which) {
        ZelkTCPLoginClientEvents loginEvents;
        ZelkTCPTransferClientEvents transferEvents;
        const char *data = nullptr;
        int length = -1;
        // Keeps the bare pointer without copying, so the address can be checked after decode() has
        // returned. The frame in bytes outlives both passes.
        auto take = [&](const char *d, int n) {
            data = d;
            length = n;
        };
        connect(&loginEvents, &ZelkTCPLoginClientEvents::sigTransferFileDataRequest, take);
        connect(&transferEvents, &ZelkTCPTransferClientEvents::sigTransferFileDataRequest, take);
        // The two adapters are different types, so one branch needs the cast to give the
        // conditional expression the common type IZelkEvents.
        IZelkEvents *listener = which == 0 ? static_cast<IZelkEvents *>(&loginEvents) : &transferEvents;
        QVERIFY(ZelkFrame::decode(listener, 1, bytes->data(), bytes->length()));
        QCOMPARE(length, 1000);
        // The payload must be the last 1000 bytes of the frame itself and not a copy. A receiver
        // may therefore use the pointer only as long as the frame exists.
        QVERIFY(data >= bytes->data() && data + 1000 == bytes->data() + bytes->length());
        QCOMPARE(QByteArray(data, length), QByteArray(1000, 'x'));
    }
}

void tst_FileTransAdapters::presenceAdapterKeepsTheTable()
{
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    // The table is a single shared instance, so it is emptied before the test and again at its
    // end.
    table->clearEmployees();
    ZelkUDPLoginClientEvents events;
    ST_EmployeeInfoTansfer local;
    local.employeeId = "ME";
    local.customerId = "C1";
    // The identity must be set before the first announcement: company C1 decides whom the adapter
    // keeps, and the id ME marks its own announcement.
    events.setLocalIdentity(local);
    SignalRecorder recorder;
    recorder.watch(&events);

    auto announce = [&](const char *id, const char *company, QList<qint32> ips) {
        Zelk::Login_Request *m = new Zelk::Login_Request;
        m->set_employeeid(id);
        m->set_quorlorgid(company);
        m->set_logincode("code");
        for (qint32 ip : ips)
            m->add_clientip(ip);
        // The message pointer takes over the object created above, so nothing is deleted here.
        const ZelkByteArrayPtr f = ZelkFrame::build(ZelkMessagePtr(m), Zelk::TYPE_LOGIN_REQUEST);
        ZelkFrame::decode(&events, 1, f->data(), f->length());
    };
    auto leave = [&](const char *id, const char *company) {
        Zelk::Logout_Request *m = new Zelk::Logout_Request;
        m->set_userid(id);
        // With a null company the field stays unset, which is a different case from naming another
        // company.
        if (company)
            m->set_quorlorgid(company);
        const ZelkByteArrayPtr f = ZelkFrame::build(ZelkMessagePtr(m), Zelk::TYPE_LOGOUT_REQUEST);
        ZelkFrame::decode(&events, 1, f->data(), f->length());
    };

    announce("B", "C1", {-1, 5});
    // A new colleague raises both signals, and sigUserEnter comes first.
    QCOMPARE(recorder.names, (QStringList{"sigUserEnter", "sigUserNew"}));
    // Addresses are signed in the message and unsigned in the table, so -1 is kept as 0xffffffff.
    // Their order is preserved.
    QCOMPARE(table->employees().value("B").ipv4List, (QList<quint32>{0xffffffffu, 5u}));
    QCOMPARE(table->employees().value("B").loginCode, QString("code"));
    recorder.names.clear();

    // Known colleague: nothing refreshes.
    announce("B", "C1", {7});
    QCOMPARE(recorder.names, QStringList());
    QCOMPARE(table->employees().value("B").ipv4List, (QList<quint32>{0xffffffffu, 5u}));

    // Our own announcement, even from a shared address list: kept, not answered.
    announce("ME", "C1", {-1, 5});
    // Only sigUserNew is raised, without the sigUserEnter that a colleague's first announcement
    // brings.
    QCOMPARE(recorder.names, QStringList{"sigUserNew"});
    recorder.names.clear();

    // Another company's or an anonymous announcement is not ours to keep.
    announce("X", "OTHER", {1});
    announce("", "C1", {1});
    QCOMPARE(recorder.names, QStringList());
    // B and ME; the two refused announcements added nothing.
    QCOMPARE(table->employees().size(), 2);

    // A departure naming another company must not remove B, although the id matches. One for an
    // unknown id raises nothing, and one without any company counts by id alone.
    leave("B", "OTHER");
    QVERIFY(table->containsEmployee("B"));
    leave("NOBODY", "C1");
    QCOMPARE(recorder.names, QStringList());
    leave("B", nullptr);
    QCOMPARE(recorder.names, QStringList{"sigUserLeft"});
    QVERIFY(!table->containsEmployee("B"));
    table->clearEmployees();
}

ZELK_TEST_MAIN(tst_FileTransAdapters)
#include "tst_filetransadapters.moc"
