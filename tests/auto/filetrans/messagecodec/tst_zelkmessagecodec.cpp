/*
 * Checks that typed protobuf messages survive the trip through envelope, frame and listener, and
 * pins the exact bytes on the wire. Messages are mostly made by name and filled through
 * reflection, so one test body can serve a whole table of types. A message is wrapped by
 * ZelkMessageCodec::encode, framed by ZelkFrame::build, cut out again by ZelkFrameReader, and
 * decoded into a ZelkRecordingListener whose recorded deliveries are then compared with what was
 * sent. Further tests feed damaged or sparse headers, check schema defaults and unknown fields,
 * and cover refused encodings and a listener that overrides nothing.
 */
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "FileTrans/ProtoClass/ZelkMessageRegistry.h"
#include "ZelkRecordingListener.h"
#include "ZelkTestEnvironment.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <QtTest>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Lets the enum serve as a column of a test table, since addColumn and QFETCH store values through
// Qt's meta-type system.
Q_DECLARE_METATYPE(Zelk::MSGType)

namespace {

// Looks the type up among the messages compiled into the program, so the name must carry its
// package, as in "Zelk.Login_Request". New() hands ownership to the caller, which the shared
// pointer takes over. An unknown name gives a null pointer, which callers check before use.
std::shared_ptr<Message> newMessage(const QString &fullName)
{
    const Descriptor *d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
        fullName.toStdString());
    if (!d)
        return {};
    return std::shared_ptr<Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Sets every field (two rows of repeated ones) to a value that differs from
// its default, with texts that are not ASCII and numbers that use the high
// bits, so a lost or misplaced field shows.
void fill(Message *m, int depth = 0)
{
    const Descriptor *d = m->GetDescriptor();
    const Reflection *r = m->GetReflection();
    // Walks the descriptor instead of naming fields, so a field added to the schema is covered
    // without a change here, as long as its type has a case below.
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        const int rows = f->is_repeated() ? 2 : 1;
        for (int row = 0; row < rows; ++row) {
            // Makes the value depend on field number and row, so swapped fields or rows are
            // noticed. Field 3 gets 31 in its first row and 32 in its second.
            const int n = f->number() * 10 + row + 1;
            switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_STRING: {
                // Bytes fields get a NUL and a 0xff, which is not valid UTF-8, while string fields
                // must stay valid UTF-8. The explicit length 3 is needed because a plain literal
                // would end at the NUL.
                const std::string text = f->type() == FieldDescriptor::TYPE_BYTES
                    ? std::string("\0\xff\x01", 3) + std::to_string(n)
                    : "文件-" + std::to_string(n);
                f->is_repeated() ? r->AddString(m, f, text) : r->SetString(m, f, text);
                break;
            }
            case FieldDescriptor::CPPTYPE_INT32:
                // Negative values exercise sign extension: n = 31 gives -31000093. The product
                // stays within 32 bits up to n = 2147, that is for field numbers up to 214.
                f->is_repeated() ? r->AddInt32(m, f, -n * 1000003) : r->SetInt32(m, f, -n * 1000003);
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                // Sets the four top bits, so a value squeezed through a signed or shorter type
                // would show.
                f->is_repeated() ? r->AddUInt32(m, f, 0xF0000000u + n) : r->SetUInt32(m, f, 0xF0000000u + n);
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                // Bit 40 is set, so cutting the value to 32 bits would lose it.
                f->is_repeated() ? r->AddUInt64(m, f, (quint64(1) << 40) + n)
                                 : r->SetUInt64(m, f, (quint64(1) << 40) + n);
                break;
            case FieldDescriptor::CPPTYPE_ENUM: {
                const auto *e = f->enum_type();
                // Takes the last declared value, because the first one is the default of an enum
                // field that declares none, and a default could not be told from a lost field.
                const auto *v = e->value(e->value_count() - 1);
                f->is_repeated() ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
                break;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE:
                // Stops the recursion for message types that contain themselves. Nesting goes down
                // to depth 3, where message fields stay unset.
                if (depth < 3)
                    fill(f->is_repeated() ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1);
                break;
            default:
                // A field type without a case above fails the test instead of passing unfilled.
                // QFAIL leaves this call of fill, not the test function that called it, but the
                // failure is recorded.
                QFAIL(qPrintable(QStringLiteral("no sample value for %1").arg(QString::fromStdString(f->full_name()))));
            }
        }
    }
}

// The descriptors are compared first because the differencer expects two messages of the same
// type. With the check in front, a delivery of the wrong class is reported as a plain mismatch.
bool sameMessage(const Message &a, const Message &b)
{
    return a.GetDescriptor() == b.GetDescriptor()
        && google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// Copies by length, not up to a terminator, since headers and frames contain zero bytes.
QByteArray bytesOf(const ZelkByteArray &b)
{
    return QByteArray(b.data(), b.length());
}

// Uses the partial form, which does not insist on required fields, so envelopes and messages with
// nearly everything unset can still be turned into bytes.
QByteArray serialized(const Message &m)
{
    std::string s;
    m.SerializePartialToString(&s);
    return QByteArray(s.data(), int(s.size()));
}

} // namespace

// QTest runs the private slots as tests in the order declared here, and a slot ending in _data
// fills the table for the slot of the same name without that ending.
class TestZelkMessageCodec : public QObject
{
    Q_OBJECT

private slots:
    void workedExamples();
    void dataHeaderAndFullDataFrame();
    void everyTypeHasOneHandler();
    void roundTrip_data();
    void roundTrip();
    void decodeOddHeaders_data();
    void decodeOddHeaders();
    void fieldDefaults_data();
    void fieldDefaults();
    void unknownFieldsArePreserved();
    void negativeClientAddressIsTenByteVarint();
    void encodeRefusesAMessageOfAnotherClass();
    void defaultListenerTakesEveryType();
};

void TestZelkMessageCodec::workedExamples()
{
    // Break-off request, FileFlag 1, no payload.
    auto broken = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    broken->set_fileflag(1);
    const ZelkByteArrayPtr header = ZelkMessageCodec::encode(broken, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    QVERIFY(header);
    // Read byte by byte: 08 is field 1 as a varint, and ab 9c 01 is 43 + 28 * 128 + 16384 = 20011.
    // Then 1a 06, 0a 04 and 32 02 open three nested messages with their lengths, and 08 01 is the
    // file flag. The blank is for the reader; fromHex skips it.
    QCOMPARE(bytesOf(*header), QByteArray::fromHex("08ab9c011a060a04320208 01"));
    const ZelkByteArrayPtr frame = ZelkFrame::build(*header);
    QVERIFY(frame);
    // The first four bytes, high byte first, count what follows them: 2 + 12 = 14, or 0x0e. The
    // next two bytes give the header length, 12, and the header follows. With no payload the whole
    // frame is 18 bytes.
    QCOMPARE(bytesOf(*frame), QByteArray::fromHex("0000000e000c 08ab9c011a060a0432020801"));

    ZelkRecordingListener listener;
    QVERIFY(ZelkFrame::decode(&listener, 42, frame->data(), frame->length()));
    QCOMPARE(listener.deliveries.size(), 1);
    QCOMPARE(listener.deliveries[0].operation, QStringLiteral("onTransferFileBrokenRequest"));
    QCOMPARE(listener.messageAs<Zelk::p2p_TransferFileBroken_Request>(0).fileflag(), 1u);
    QCOMPARE(listener.deliveries[0].context, qint64(42));

    // The bare envelope: msgtype 10001 and nothing else.
    Zelk::CP_Message bare;
    // The type reads as 10001 before it is set, because that is the schema's default. Setting it
    // explicitly makes it present, so the bytes compared below are not empty.
    QCOMPARE(bare.msgtype(), Zelk::TYPE_LOGIN_REQUEST);
    QVERIFY(!bare.has_immessage() && !bare.has_p2pmessage());
    bare.set_msgtype(Zelk::TYPE_LOGIN_REQUEST);
    // 91 4e decodes to 17 + 78 * 128 = 10001.
    QCOMPARE(serialized(bare), QByteArray::fromHex("08914e"));
}

void TestZelkMessageCodec::dataHeaderAndFullDataFrame()
{
    auto data = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    // Both fields are set to zero on purpose. An explicitly set field is written even when it
    // holds zero, which is why the expected bytes end in 08 00 10 00.
    data->set_fileflag(0);
    data->set_fileaddr(0);
    const ZelkByteArrayPtr header = ZelkMessageCodec::encode(data, Zelk::TYPE_TRANSFERFILEDATA_REQUEST);
    QVERIFY(header);
    // The type varint a7 9c 01 is 39 + 3584 + 16384 = 20007. The header comes to 14 bytes, a
    // length the next computation depends on.
    QCOMPARE(bytesOf(*header), QByteArray::fromHex("08a79c011a080a062204080010 00"));

    // A full data frame is exactly 1 MiB and passes every reader.
    const int fileBytes = 1048576 - 6 - header->length();
    // 1048576 less 6 bytes of frame prefix and 14 bytes of header leaves 1048556 for the file. If
    // the header grows, this fails and points at the chunk size.
    QCOMPARE(fileBytes, 1048556);
    QByteArray file(fileBytes, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 31);
    // The pattern filled in above steps by 31, which is odd, so it runs through all 256 byte
    // values before repeating, and a payload shifted by a few bytes would not compare equal.
    const ZelkByteArrayPtr frame = ZelkFrame::build(*header, file.constData(), file.size());
    QVERIFY(frame);
    QCOMPARE(frame->length(), 1048576);

    ZelkFrameReader reader;
    reader.append(frame->data(), frame->length());
    ZelkByteArray got;
    QCOMPARE(reader.next(&got), ZelkFrameReader::FrameReady);
    ZelkRecordingListener listener;
    QVERIFY(ZelkFrame::decode(&listener, 7, got.data(), got.length()));
    QCOMPARE(listener.deliveries.size(), 1);
    QCOMPARE(listener.deliveries[0].operation, QStringLiteral("onTransferFileDataRequest"));
    QCOMPARE(listener.deliveries[0].length, fileBytes);
    // Compared with QVERIFY and not QCOMPARE, so a mismatch does not try to print two arrays of
    // about a megabyte.
    QVERIFY(listener.deliveries[0].payload == file);
}

void TestZelkMessageCodec::everyTypeHasOneHandler()
{
    // Takes the types from the enum's descriptor, so a type added to the schema without a handler
    // is caught. The fixed count of 31 makes such an addition a deliberate step here, and in
    // roundTrip_data, which lists its rows by hand.
    const auto *types = Zelk::MSGType_descriptor();
    QCOMPARE(types->value_count(), 31);
    QCOMPARE(int(ZelkMessageRegistry::handlers().size()), types->value_count());
    for (int i = 0; i < types->value_count(); ++i)
        QVERIFY2(ZelkMessageRegistry::handler(types->value(i)->number()),
                 types->value(i)->name().c_str());
    // Numbers that are not declared types must find no handler. decodeOddHeaders uses 30000 again,
    // as a type number inside an envelope.
    QVERIFY(!ZelkMessageRegistry::handler(0));
    QVERIFY(!ZelkMessageRegistry::handler(30000));
}

void TestZelkMessageCodec::roundTrip_data()
{
    // level1, level2 and field are the names to follow from the envelope to the typed message, for
    // example p2pmessage, request, brokRequest. takesData tells whether the listener operation is
    // given the frame's payload.
    QTest::addColumn<Zelk::MSGType>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("level1");
    QTest::addColumn<QString>("level2");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("takesData");

    // Names each row after its enum value, so one type can be run or found by name, and adds the
    // package that newMessage needs for its lookup.
    const auto row = [](Zelk::MSGType type, const char *message, const char *level1, const char *level2,
                        const char *field, const char *operation, bool takesData) {
        QTest::newRow(Zelk::MSGType_Name(type).c_str())
            << type << QStringLiteral("Zelk.") + QLatin1String(message) << QString::fromLatin1(level1)
            << QString::fromLatin1(level2) << QString::fromLatin1(field) << QString::fromLatin1(operation)
            << takesData;
    };
    using namespace Zelk;
    // Spellings such as statusReqeust, Kickout or p2p_StartTransferFile_Reponse must stay as the
    // schema has them, because roundTrip looks messages up by these names and compares them with
    // field names read through reflection.
    row(TYPE_LOGIN_REQUEST, "Login_Request", "immessage", "request", "loginRequest", "onLoginRequest", false);
    row(TYPE_LOGIN_RESPONSE, "Login_Response", "immessage", "response", "loginResponse", "onLoginResponse", false);
    row(TYPE_LOGOUT_REQUEST, "Logout_Request", "immessage", "request", "logoutRequest", "onLogoutRequest", false);
    row(TYPE_LOGOUT_RESPONSE, "Logout_Response", "immessage", "response", "logoutResponse", "onLogoutResponse", false);
    row(TYPE_STATUS_REQUEST, "Status_Request", "immessage", "request", "statusReqeust", "onStatusRequest", false);
    row(TYPE_STATUS_RESPONSE, "Status_Response", "immessage", "response", "statusResponse", "onStatusResponse", false);
    row(TYPE_KEEPALIVE_REQUEST, "Keepalive_Request", "immessage", "request", "keepaliveRequest", "onKeepaliveRequest", false);
    row(TYPE_IP_RESPONSE, "IP_Response", "immessage", "response", "ipResponse", "onIpResponse", false);
    row(TYPE_IP_REQUEST, "IP_Request", "immessage", "request", "ipRequest", "onIpRequest", false);
    row(TYPE_VERIFYCLIENT_REQUEST, "VerifyClient_Request", "immessage", "request", "verifyRequest", "onVerifyClientRequest", false);
    row(TYPE_VERIFYCLIENT_RESPONSE, "VerifyClient_Response", "immessage", "response", "verifyResponse", "onVerifyClientResponse", false);
    row(TYPE_VERIFYCLIENT_RESPONSE_2, "VerifyClient_Response2", "immessage", "response", "verifyResponse2", "onVerifyClientResponse2", false);
    row(TYPE_KICKOUT, "Kickout_Response", "immessage", "response", "Kickout", "onKickout", false);
    row(TYPE_EXCHANGE_REQUEST, "DataExchange_Request", "immessage", "request", "DatachangeRequest", "onDataExchangeRequest", true);
    row(TYPE_EXCHANGE_RESPONSE, "DataExchange_Response", "immessage", "response", "DatachangeResponse", "onDataExchangeResponse", true);
    row(TYPE_OFFLINEREMINDER_REQUEST, "OfflineReminder_Request", "immessage", "request", "offlineReminderRequest", "onOfflineReminderRequest", false);
    row(TYPE_VERIFY_REQUEST, "p2p_verify_Request", "p2pmessage", "request", "verRequest", "onVerifyRequest", false);
    row(TYPE_VERIFY_RESPONSE, "p2p_verify_Response", "p2pmessage", "response", "verResponse", "onVerifyResponse", false);
    row(TYPE_SENDFILE_REQUEST, "p2p_SendFile_Request", "p2pmessage", "request", "sendRequest", "onSendFileRequest", true);
    row(TYPE_SENDFILE_RESPONSE, "p2p_SendFile_Response", "p2pmessage", "response", "sendResponse", "onSendFileResponse", false);
    row(TYPE_STARTTRANSFERFILE_REQUEST, "p2p_StartTransferFile_Request", "p2pmessage", "request", "startRequest", "onStartTransferFileRequest", true);
    row(TYPE_STARTTRANSFERFILE_RESPONSE, "p2p_StartTransferFile_Reponse", "p2pmessage", "response", "startResponse", "onStartTransferFileResponse", false);
    row(TYPE_TRANSFERFILEDATA_REQUEST, "p2p_TransferFileData_Request", "p2pmessage", "request", "transRequest", "onTransferFileDataRequest", true);
    row(TYPE_TRANSFERFILEDATA_RESPONSE, "p2p_TransferFileData_Response", "p2pmessage", "response", "transResponse", "onTransferFileDataResponse", false);
    row(TYPE_TRANSFERFILESUCCESS_REQUEST, "p2p_TransferFileSuccess_Request", "p2pmessage", "request", "succRequest", "onTransferFileSuccessRequest", false);
    row(TYPE_TRANSFERFILESUCCESS_RESPONSE, "p2p_TransferFileSuccess_Response", "p2pmessage", "response", "succResponse", "onTransferFileSuccessResponse", false);
    row(TYPE_TRANSFERFILEBROKEN_REQUEST, "p2p_TransferFileBroken_Request", "p2pmessage", "request", "brokRequest", "onTransferFileBrokenRequest", false);
    row(TYPE_TRANSFERFILEBROKEN_RESPONSE, "p2p_TransferFileBroken_Response", "p2pmessage", "response", "brokResponse", "onTransferFileBrokenResponse", false);
    row(TYPE_MSGPUSH_REQUEST, "MsgPush_Request", "immessage", "request", "msgpushRequest", "onMsgPushRequest", false);
    row(TYPE_MSGPUSH_RESPONSE, "MsgPush_Response", "immessage", "response", "msgpushResponse", "onMsgPushResponse", false);
    row(TYPE_EXCHANGEERROR_RESPONSE, "ExchangeError_Response", "immessage", "response", "exchangeErrorResponse", "onExchangeErrorResponse", false);
}

void TestZelkMessageCodec::roundTrip()
{
    QFETCH(Zelk::MSGType, type);
    QFETCH(QString, message);
    QFETCH(QString, level1);
    QFETCH(QString, level2);
    QFETCH(QString, field);
    QFETCH(QString, operation);
    QFETCH(bool, takesData);

    const std::shared_ptr<Message> original = newMessage(message);
    QVERIFY2(original, qPrintable(message));
    fill(original.get());
    // Encodes a copy and keeps the original apart, so a change made to the sent message on its way
    // would show in the comparisons below.
    const ZelkMessagePtr sent(original->New());
    sent->CopyFrom(*original);
    // The payload holds a NUL, so treating it as text would cut it short, and it ends in the type
    // number, so payloads differ from row to row.
    const QByteArray payload = QByteArrayLiteral("payload\0bytes-") + QByteArray::number(int(type));

    // The envelope holds msgtype and exactly the one path of this type.
    const ZelkByteArrayPtr header = ZelkMessageCodec::encode(sent, type);
    QVERIFY(header);
    Zelk::CP_Message envelope;
    QVERIFY(envelope.ParseFromArray(header->data(), header->length()));
    QCOMPARE(envelope.msgtype(), type);
    std::vector<const FieldDescriptor *> fields;
    // ListFields returns the fields that are set, ordered by field number. Entry 0 is therefore
    // msgtype, field 1, and entry 1 is the branch, immessage or p2pmessage.
    envelope.GetReflection()->ListFields(envelope, &fields);
    QCOMPARE(int(fields.size()), 2);
    QCOMPARE(QString::fromStdString(fields[1]->name()), level1);
    const Message *at = &envelope.GetReflection()->GetMessage(envelope, fields[1]);
    // Goes down one level per name and requires a single set field at each, so a message stored on
    // two paths fails. After the loop, at points to the typed message inside envelope, which must
    // outlive it.
    for (const QString &name : {level2, field}) {
        fields.clear();
        at->GetReflection()->ListFields(*at, &fields);
        QCOMPARE(int(fields.size()), 1);
        QCOMPARE(QString::fromStdString(fields[0]->name()), name);
        at = &at->GetReflection()->GetMessage(*at, fields[0]);
    }
    QVERIFY(sameMessage(*at, *original));

    // Direct: frame, bounded reader, registry, listener.
    const ZelkByteArrayPtr frame = ZelkFrame::build(*header, payload.constData(), payload.size());
    QVERIFY(frame);
    ZelkFrameReader reader;
    reader.append(frame->data(), frame->length());
    ZelkByteArray got;
    QCOMPARE(reader.next(&got), ZelkFrameReader::FrameReady);
    ZelkRecordingListener listener;
    // Uses the reader's address as a context value, which must come back unchanged with each
    // delivery.
    const qint64 context = IZelkEvents::contextOf(&reader);
    QVERIFY(ZelkFrame::decode(&listener, context, got.data(), got.length()));
    QCOMPARE(listener.deliveries.size(), 1);
    const ZelkRecordingListener::Delivery &d = listener.deliveries[0];
    QCOMPARE(d.operation, operation);
    QCOMPARE(d.context, context);
    QVERIFY(sameMessage(*d.message, *original));
    if (takesData) {
        QCOMPARE(d.payload, payload);
        // The payload is handed over in place, not copied.
        QCOMPARE(d.data, got.data() + 6 + header->length());
    } else {
        // The frame did carry a payload here too, but the operation has no parameter for it. The
        // listener marks that with a length of -1, distinct from an empty payload of length 0.
        QCOMPARE(d.length, -1);
    }

    // Relayed: the same frame as the inner frame of an exchange response.
    if (level1 != QLatin1String("p2pmessage"))
        return;
    const ZelkByteArrayPtr inner = ZelkFrame::buildInner(sent, type, payload.constData(), payload.size());
    QVERIFY(inner);
    auto exchange = QSharedPointer<Zelk::DataExchange_Response>::create();
    // A recognisable user id lets the test tell that the outer message arrived intact, apart from
    // the inner one.
    exchange->set_userid("sender");
    const ZelkByteArrayPtr outer = ZelkFrame::build(exchange, Zelk::TYPE_EXCHANGE_RESPONSE,
                                                    inner->data(), inner->length());
    QVERIFY(outer);
    ZelkRecordingListener relay;
    // Decodes the relayed bytes into the same listener, from within the outer delivery. The list
    // then holds the exchange response first and the peer message second, both with the same
    // context. QVERIFY returns from the lambda alone, so the count checked after the outer decode
    // also guards against a failure in here.
    relay.onExchangePayload = [&relay](qint64 ctx, const char *data, int length) {
        QVERIFY(ZelkFrame::decodeInner(&relay, ctx, data, length));
    };
    QVERIFY(ZelkFrame::decode(&relay, context, outer->data(), outer->length()));
    QCOMPARE(relay.deliveries.size(), 2);
    QCOMPARE(relay.deliveries[0].operation, QStringLiteral("onDataExchangeResponse"));
    QCOMPARE(relay.messageAs<Zelk::DataExchange_Response>(0).userid(), std::string("sender"));
    QCOMPARE(relay.deliveries[1].operation, operation);
    QCOMPARE(relay.deliveries[1].context, context);
    QVERIFY(sameMessage(*relay.deliveries[1].message, *original));
    if (takesData)
        QCOMPARE(relay.deliveries[1].payload, payload);
}

void TestZelkMessageCodec::decodeOddHeaders_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("operation"); // empty: nothing delivered
    QTest::addColumn<QByteArray>("message"); // serialized typed message delivered

    Zelk::CP_Message withLogin;
    // Builds the nested path immessage, request, loginrequest without setting msgtype, so the
    // serialized form can be used alone or behind a type field of the caller's choice.
    withLogin.mutable_immessage()->mutable_request()->mutable_loginrequest()->set_employeeid("e1");
    const QByteArray loginBody = serialized(withLogin);
    Zelk::Login_Request login;
    login.set_employeeid("e1");

    // With no type present the schema default 10001 applies, so even an empty header is delivered,
    // as a login request with nothing set.
    QTest::newRow("empty header") << QByteArray() << "onLoginRequest" << QByteArray();
    QTest::newRow("bare envelope") << QByteArray::fromHex("08914e") << "onLoginRequest" << QByteArray();
    // The lengths 06, 04 and 02 promise one byte more than there is: the innermost message stops
    // after the tag 08.
    QTest::newRow("ends inside a field") << QByteArray::fromHex("08ab9c011a060a04320208") << QString() << QByteArray();
    // ab has its continuation bit set, but no further byte follows. The single ff below breaks off
    // in the same way, inside a tag.
    QTest::newRow("ends inside the type") << QByteArray::fromHex("08ab") << QString() << QByteArray();
    QTest::newRow("not a message") << QByteArray::fromHex("ff") << QString() << QByteArray();
    // A tag of 00 means field number zero, which protobuf does not allow, so parsing fails.
    QTest::newRow("field number zero") << QByteArray::fromHex("0001") << QString() << QByteArray();
    QTest::newRow("no type, a login path") << loginBody << "onLoginRequest" << serialized(login);
    // b0 ea 01 is 48 + 106 * 128 + 16384 = 30000. The parser sets aside an undeclared enum number
    // as an unknown field, so msgtype reads as its default and the login path is used.
    QTest::newRow("unknown type number") << QByteArray::fromHex("08b0ea01") + loginBody << "onLoginRequest"
                                         << serialized(login);
    // 0d is field 1 with four fixed bytes in place of a varint. The parser treats it as unknown,
    // so the login type comes from the default and not from the 10001 these bytes happen to spell.
    QTest::newRow("type with the wrong wire type") << QByteArray::fromHex("0d11270000") << "onLoginRequest"
                                                   << QByteArray();
    // The type number decides, not the path: 20011 with a login body delivers a break-off request
    // with nothing set, and the login content is left out.
    QTest::newRow("path of another type") << QByteArray::fromHex("08ab9c01") + loginBody
                                          << "onTransferFileBrokenRequest" << QByteArray();
    // sendResponse present but without result: SUCCESS.
    QTest::newRow("response without result") << QByteArray::fromHex("08a49c01 1a04 1202 1200")
                                              << "onSendFileResponse" << QByteArray();
}

void TestZelkMessageCodec::decodeOddHeaders()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, operation);
    QFETCH(QByteArray, message);
    ZelkRecordingListener listener;
    // Passes a null pointer for the empty header, so decode must cope with null and size 0
    // together. The context -3 shows that negative values pass through unchanged.
    const bool delivered = ZelkMessageCodec::decode(&listener, -3, header.isEmpty() ? nullptr : header.constData(),
                                                    header.size(), nullptr, 0);
    QCOMPARE(delivered, !operation.isEmpty());
    if (operation.isEmpty()) {
        QVERIFY(listener.deliveries.isEmpty());
        return;
    }
    QCOMPARE(listener.deliveries.size(), 1);
    QCOMPARE(listener.deliveries[0].operation, operation);
    QCOMPARE(listener.deliveries[0].context, qint64(-3));
    // Comparing serialized bytes also proves absence: a message with no field set gives an empty
    // array, while a field set to its default value would still produce bytes.
    QCOMPARE(serialized(*listener.deliveries[0].message), message);
}

void TestZelkMessageCodec::fieldDefaults_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    // Messages are named without the package, which fieldDefaults puts in front. The values are
    // those receivers see when the field is left out, so a changed default in the schema alters
    // how sparse messages are read.
    QTest::newRow("envelope type") << "CP_Message" << "msgtype" << 10001;
    QTest::newRow("presence") << "Person_status" << "UserStatus" << int(Zelk::OFFLINE);
    QTest::newRow("offline reminder") << "OfflineReminder_Request" << "RType" << 0;
    QTest::newRow("login answer") << "Login_Response" << "result" << 0;
    QTest::newRow("logout answer") << "Logout_Response" << "result" << 0;
    QTest::newRow("verification answer") << "VerifyClient_Response2" << "result" << 0;
    QTest::newRow("peer verification") << "p2p_verify_Response" << "result" << 0;
    QTest::newRow("offer answer") << "p2p_SendFile_Response" << "result" << 0;
    QTest::newRow("start answer") << "p2p_StartTransferFile_Reponse" << "result" << 0;
    QTest::newRow("data answer") << "p2p_TransferFileData_Response" << "result" << 0;
    QTest::newRow("success answer") << "p2p_TransferFileSuccess_Response" << "result" << 0;
    QTest::newRow("broken answer") << "p2p_TransferFileBroken_Response" << "result" << 0;
    QTest::newRow("start without flag") << "p2p_StartTransferFile_Request" << "FileFlag" << 0;
}

void TestZelkMessageCodec::fieldDefaults()
{
    QFETCH(QString, message);
    QFETCH(QString, field);
    QFETCH(int, value);
    const std::shared_ptr<Message> m = newMessage(QStringLiteral("Zelk.") + message);
    QVERIFY(m);
    // Parsed from nothing, as a peer that leaves the field out sends it.
    QVERIFY(m->ParsePartialFromString(std::string()));
    const FieldDescriptor *f = m->GetDescriptor()->FindFieldByName(field.toStdString());
    QVERIFY(f);
    // Makes sure the value read next is the default and not something that was parsed.
    QVERIFY(!m->GetReflection()->HasField(*m, f));
    // The getter has to match the field's type, as reflection treats a mismatch as a programming
    // error. A row whose field is neither an enum nor a uint32 therefore needs another branch.
    const int got = f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM
        ? m->GetReflection()->GetEnumValue(*m, f)
        : int(m->GetReflection()->GetUInt32(*m, f));
    QCOMPARE(got, value);
}

void TestZelkMessageCodec::unknownFieldsArePreserved()
{
    // IM_Respose has no field 4: it parses, stays and is written out again.
    const QByteArray withField4 = QByteArray::fromHex("0a00 2005");
    Zelk::IM_Respose response;
    QVERIFY(response.ParsePartialFromArray(withField4.constData(), withField4.size()));
    QVERIFY(response.has_loginresponse());
    QVERIFY(!response.has_statusresponse() && !response.has_ipresponse());
    QCOMPARE(serialized(response), withField4);

    // An undeclared Result number reads as the default and is kept.
    Zelk::p2p_SendFile_Response answer;
    // 08 09 puts the number 9 into field 1, the result. Code that reads result() sees SUCCESS,
    // though the peer sent something else.
    const QByteArray result9 = QByteArray::fromHex("0809");
    QVERIFY(answer.ParsePartialFromArray(result9.constData(), result9.size()));
    QCOMPARE(answer.result(), Zelk::p2p_SendFile_Response::SUCCESS);
    QCOMPARE(serialized(answer), result9);

    // An offer with no files serializes and parses.
    Zelk::p2p_SendFile_Request offer;
    offer.set_globalid("g");
    offer.set_userid("u");
    Zelk::p2p_SendFile_Request back;
    // Unlike the partial forms, ParseFromString fails when a required field is missing, so this
    // also shows that the two ids are enough for an offer.
    QVERIFY(back.ParseFromString(offer.SerializeAsString()));
    QCOMPARE(back.fileinfor_size(), 0);
}

void TestZelkMessageCodec::negativeClientAddressIsTenByteVarint()
{
    Zelk::Login_Request login;
    // The address has its top bit set and becomes a negative int32. Protobuf extends such a value
    // to 64 bits before writing, which takes ten bytes after the tag 20, where a positive one
    // takes at most five.
    login.add_clientip(qint32(0xC0A80001u)); // 192.168.0.1
    QCOMPARE(serialized(login), QByteArray::fromHex("20 8180a085fcffffffff01"));
    Zelk::Login_Request back;
    QVERIFY(back.ParsePartialFromString(login.SerializePartialAsString()));
    QCOMPARE(quint32(back.clientip(0)), 0xC0A80001u);
}

void TestZelkMessageCodec::encodeRefusesAMessageOfAnotherClass()
{
    auto login = QSharedPointer<Zelk::Login_Request>::create();
    // The class of the message must fit the type number, and a null message is refused as well.
    // The last check encodes the same object with its own type, which shows that the refusals come
    // from the pairing and not from the empty message.
    QVERIFY(!ZelkMessageCodec::encode(login, Zelk::TYPE_LOGOUT_REQUEST));
    QVERIFY(!ZelkMessageCodec::encode(ZelkMessagePtr(), Zelk::TYPE_LOGIN_REQUEST));
    QVERIFY(!ZelkFrame::build(login, Zelk::TYPE_LOGOUT_REQUEST));
    QVERIFY(ZelkMessageCodec::encode(login, Zelk::TYPE_LOGIN_REQUEST));
}

void TestZelkMessageCodec::defaultListenerTakesEveryType()
{
    // A listener that overrides nothing still receives every type, with and
    // without payload, through the default operations.
    struct Silent : IZelkEvents
    {
    };
    Silent silent;
    const QByteArray payload("file bytes");
    const auto *types = Zelk::MSGType_descriptor();
    for (int i = 0; i < types->value_count(); ++i) {
        Zelk::CP_Message envelope;
        // Just the type is set, so each operation is called with a message in which no field is
        // present. The payload is passed along for every type, including those whose operation
        // does not take one.
        envelope.set_msgtype(Zelk::MSGType(types->value(i)->number()));
        const QByteArray header = serialized(envelope);
        QVERIFY2(silent.decode(1, header.constData(), header.size(), payload.constData(), payload.size()),
                 types->value(i)->name().c_str());
    }
    // The two operations with a result answer true unless overridden.
    QVERIFY(silent.onMsgPushRequest(1, Zelk::MsgPush_Request()));
    QVERIFY(silent.onOfflineReminderRequest(1, Zelk::OfflineReminder_Request()));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
ZELK_TEST_MAIN(TestZelkMessageCodec)
#include "tst_zelkmessagecodec.moc"
