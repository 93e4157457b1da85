/*
 * Renders the protobuf descriptors linked into the test as one-line texts and compares them with a
 * hand-written table of expected texts. wireTable() feeds both tests. wireFormat() looks up one
 * row's name in the generated pool and compares the rendering, while everyDeclarationIsPinned()
 * goes the other way, from the descriptors back to the names in the table. The three shapeOf()
 * overloads define the text format, so a change to their separators or order needs the same change
 * in the rows. Texts follow declaration order, so moving a field or message fails a row even where
 * the encoded bytes stay the same.
 */
#include "Compositive.pb.h"
#include "ZelkTestEnvironment.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <QtTest>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The three schema files are the wire format every peer and the message
// server speak: a changed field number, type, label or default breaks them
// silently, since both sides of a round trip would change together. This
// test pins the compiled schema to the wire format as written down here.
namespace {

// Lists package, syntax, imports, messages and file-level enumerations, in that order, joined by
// "; ". Messages and enumerations appear by name alone; their contents are compared through rows
// of their own, so a changed field does not disturb the row of its file.
QString shapeOf(const FileDescriptor *f)
{
    QStringList parts;
    parts << QStringLiteral("package %1").arg(QString::fromStdString(f->package()));
    // The rows expect proto2, which the schema depends on: required fields and explicit defaults,
    // both used throughout the table, are not part of proto3.
    parts << QStringLiteral("syntax %1").arg(f->syntax() == FileDescriptor::SYNTAX_PROTO2 ? "proto2" : "other");
    // Counts direct imports, in the order of the import statements. Imports of an imported file
    // show up in that file's own row.
    for (int i = 0; i < f->dependency_count(); ++i)
        parts << QStringLiteral("import %1").arg(QString::fromStdString(f->dependency(i)->name()));
    for (int i = 0; i < f->message_type_count(); ++i)
        parts << QStringLiteral("message %1").arg(QString::fromStdString(f->message_type(i)->name()));
    for (int i = 0; i < f->enum_type_count(); ++i)
        parts << QStringLiteral("enum %1").arg(QString::fromStdString(f->enum_type(i)->name()));
    // Calling options() would not tell whether options are set, since it returns a default
    // instance when there are none. The copy into a FileDescriptorProto has a presence bit to ask.
    // No file row contains "options", so adding a file option to one of the schema files fails its
    // row.
    google::protobuf::FileDescriptorProto proto;
    f->CopyTo(&proto);
    if (proto.has_options())
        parts << QStringLiteral("options");
    return parts.join(QStringLiteral("; "));
}

// Gives messages and enumerations their short name, without package or enclosing message. A field
// of type Result therefore reads the same in each message that nests its own Result; which values
// it has is settled by the row of that nested enumeration. Scalars get their schema keyword, such
// as "uint32" for TYPE_UINT32.
QString typeName(const FieldDescriptor *f)
{
    switch (f->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
        return QString::fromStdString(f->message_type()->name());
    case FieldDescriptor::TYPE_ENUM:
        return QString::fromStdString(f->enum_type()->name());
    default:
        return QString::fromLatin1(FieldDescriptor::TypeName(f->type()));
    }
}

// Writes one part per field, then the names of nested enumerations, then "more" if the message
// holds anything else this text cannot express. Field 1 of p2p_SendFile_Response, for example,
// becomes "required Result result = 1 [default = SUCCESS]", and the message ends with "enum
// Result".
QString shapeOf(const Descriptor *d)
{
    QStringList parts;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        // The label matters on the wire: a peer that requires a field rejects a message lacking
        // it, and a repeated field may occur many times. What is neither required nor repeated is
        // written as optional.
        const char *label = f->is_required() ? "required" : f->is_repeated() ? "repeated" : "optional";
        // Passing the three strings in one arg() call substitutes them together, so a percent sign
        // inside one could not be taken for a later placeholder. The number then fills %4, the one
        // left.
        QString text = QStringLiteral("%1 %2 %3 = %4")
                           .arg(QLatin1String(label), typeName(f), QString::fromStdString(f->name()))
                           .arg(f->number());
        // True just for a default written in the schema. A field relying on the implicit default
        // gets no suffix, so adding or removing an explicit default changes the text even when the
        // resulting value is the same.
        if (f->has_default_value()) {
            // Enumeration defaults are spelled out by name. A default on any other type is shown
            // as "?", which no row contains, so giving one to a string or number field fails the
            // test; pinning such a field would first need its value rendered here.
            const QString value = f->type() == FieldDescriptor::TYPE_ENUM
                ? QString::fromStdString(f->default_value_enum()->name())
                : QStringLiteral("?");
            text += QStringLiteral(" [default = %1]").arg(value);
        }
        parts << text;
    }
    // Names only, as for files. The values are compared in the row under the dotted name, for
    // example Zelk.Login_Response.Result.
    for (int i = 0; i < d->enum_type_count(); ++i)
        parts << QStringLiteral("enum %1").arg(QString::fromStdString(d->enum_type(i)->name()));
    // Nested messages, extension ranges and oneofs are not described, just flagged. No row expects
    // "more", so introducing one of them fails until both this function and the table can express
    // it.
    if (d->nested_type_count() > 0 || d->extension_range_count() > 0 || d->oneof_decl_count() > 0)
        parts << QStringLiteral("more");
    return parts.join(QStringLiteral("; "));
}

// Joins name=number pairs with spaces, as in "SUCCESS=0 VERIFYFAILED=1". The number is what is
// encoded. The order counts too, because in proto2 the first value listed is the default of a
// field that declares none.
QString shapeOf(const EnumDescriptor *e)
{
    QStringList parts;
    for (int i = 0; i < e->value_count(); ++i)
        parts << QStringLiteral("%1=%2").arg(QString::fromStdString(e->value(i)->name())).arg(e->value(i)->number());
    return parts.join(QLatin1Char(' '));
}

// Fields 1 to 3 shared by the messages whose rows are built from id. Logout_Request and
// ExchangeError_Response consist of just these; the others append their own fields from number 4
// on. Editing this text changes the expectation for all of them at once.
const char *const kIdentity = "required string UserID = 1; required string GlobalID = 2; required string QuorlOrgID = 3";

} // namespace

class TestZelkSchema : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this provider with wireFormat() by the _data suffix and then runs wireFormat()
    // once per row, so a mismatch in one declaration does not hide those in others.
    void wireFormat_data();
    void wireFormat();
    void everyDeclarationIsPinned();
};

// Each file, message and enumeration of the schema with its shape.
static QVector<QPair<QString, QString>> wireTable()
{
    QVector<QPair<QString, QString>> table;
    // The name serves as lookup key: the plain file name for a file, the full name with package
    // and enclosing message for a message or enumeration. It has to match the declaration letter
    // for letter.
    const auto row = [&table](const char *name, const QString &shape) {
        table.append({QString::fromLatin1(name), shape});
    };
    const QString id = QLatin1String(kIdentity);
    // Expected text of three separate messages, the answers to data, success and broken requests.
    // Each nests its own Result, so okFinishedError is needed in three rows as well. If one of the
    // answers changes, give it a text of its own instead of editing this one.
    const QString dataAnswer = QStringLiteral(
        "required Result result = 1 [default = OK]; optional string ErrorMsg = 2; required uint32 FileFlag = 3; "
        "enum Result");
    const QString okFinishedError = QStringLiteral("OK=0 Finished=1 Error=2");

    // Files.
    row("Compositive.proto", QStringLiteral("package Zelk; syntax proto2; import Commucate.proto; import FileP2P.proto; "
                                            "message CP_Message; enum MSGType"));
    row("FileP2P.proto", QStringLiteral(
        "package Zelk; syntax proto2; message p2p_verify_Request; message p2p_verify_Response; message FileInfo; "
        "message p2p_SendFile_Request; message p2p_SendFile_Response; message p2p_StartTransferFile_Request; "
        "message p2p_StartTransferFile_Reponse; message p2p_TransferFileData_Request; "
        "message p2p_TransferFileData_Response; message p2p_TransferFileSuccess_Request; "
        "message p2p_TransferFileSuccess_Response; message p2p_TransferFileBroken_Request; "
        "message p2p_TransferFileBroken_Response; message P2P_Request; message P2P_Respose; message P2P_Message"));
    row("Commucate.proto", QStringLiteral(
        "package Zelk; syntax proto2; message Person_status; message VerifyClient_Request; "
        "message VerifyClient_Response; message VerifyClient_Response2; message Login_Request; "
        "message Login_Response; message Logout_Request; message Logout_Response; message Status_Request; "
        "message Status_Response; message Kickout_Response; message MsgPush_Response; message MsgPush_Request; "
        "message Keepalive_Request; message DataExchange_Request; message DataExchange_Response; "
        "message ExchangeError_Response; message OfflineReminder_Request; message IM_Request; message IM_Respose; "
        "message IM_Message; message IP_Info; message IP_Request; message IP_Response; enum Status"));

    // The envelope and the type table.
    row("Zelk.CP_Message", QStringLiteral(
        "required MSGType msgtype = 1; optional IM_Message immessage = 2; optional P2P_Message p2pmessage = 3"));
    // Numbers run in two blocks, 10001 to 10016 and 20001 to 20015, but the block does not tell
    // which schema file a message is in: TYPE_MSGPUSH_REQUEST is 20013 while MsgPush_Request is
    // declared in Commucate.proto. TYPE_IP_RESPONSE also comes before TYPE_IP_REQUEST, the reverse
    // of the other pairs.
    row("Zelk.MSGType", QStringLiteral(
        "TYPE_LOGIN_REQUEST=10001 TYPE_LOGIN_RESPONSE=10002 TYPE_LOGOUT_REQUEST=10003 TYPE_LOGOUT_RESPONSE=10004 "
        "TYPE_STATUS_REQUEST=10005 TYPE_STATUS_RESPONSE=10006 TYPE_KEEPALIVE_REQUEST=10007 TYPE_IP_RESPONSE=10008 "
        "TYPE_IP_REQUEST=10009 TYPE_VERIFYCLIENT_REQUEST=10010 TYPE_VERIFYCLIENT_RESPONSE=10011 "
        "TYPE_VERIFYCLIENT_RESPONSE_2=10012 TYPE_KICKOUT=10013 TYPE_EXCHANGE_REQUEST=10014 "
        "TYPE_EXCHANGE_RESPONSE=10015 TYPE_OFFLINEREMINDER_REQUEST=10016 TYPE_VERIFY_REQUEST=20001 "
        "TYPE_VERIFY_RESPONSE=20002 TYPE_SENDFILE_REQUEST=20003 TYPE_SENDFILE_RESPONSE=20004 "
        "TYPE_STARTTRANSFERFILE_REQUEST=20005 TYPE_STARTTRANSFERFILE_RESPONSE=20006 "
        "TYPE_TRANSFERFILEDATA_REQUEST=20007 TYPE_TRANSFERFILEDATA_RESPONSE=20008 "
        "TYPE_TRANSFERFILESUCCESS_REQUEST=20009 TYPE_TRANSFERFILESUCCESS_RESPONSE=20010 "
        "TYPE_TRANSFERFILEBROKEN_REQUEST=20011 TYPE_TRANSFERFILEBROKEN_RESPONSE=20012 TYPE_MSGPUSH_REQUEST=20013 "
        "TYPE_MSGPUSH_RESPONSE=20014 TYPE_EXCHANGEERROR_RESPONSE=20015"));

    // Peer messages.
    row("Zelk.p2p_verify_Request", QStringLiteral(
        "required string GlobalID = 1; required string VerifiedUser = 2; required string RequestUser = 3"));
    // No default is declared here, unlike in p2p_SendFile_Response. An unset result reads as
    // SUCCESS in both, since that value comes first, yet the two declarations keep different
    // texts.
    row("Zelk.p2p_verify_Response", QStringLiteral(
        "required Result result = 1; optional string ErrorMsg = 2; enum Result"));
    row("Zelk.p2p_verify_Response.Result", QStringLiteral("SUCCESS=0 VERIFYFAILED=1"));
    row("Zelk.FileInfo", QStringLiteral(
        "required string InfoName = 1; required string InfoType = 2; required uint32 FileCount = 3; "
        "required uint64 FileSize = 4"));
    row("Zelk.p2p_SendFile_Request", QStringLiteral(
        "required string GlobalID = 1; required string UserID = 2; optional string UserName = 3; "
        "optional string UserCode = 4; repeated FileInfo fileInfor = 5; optional string Description = 6"));
    row("Zelk.p2p_SendFile_Response", QStringLiteral(
        "required Result result = 1 [default = SUCCESS]; optional string ErrorMsg = 2; enum Result"));
    row("Zelk.p2p_SendFile_Response.Result", QStringLiteral("SUCCESS=0 REFUSED=1"));
    row("Zelk.p2p_StartTransferFile_Request", QStringLiteral(
        "required string GlobalID = 1; required string UserID = 2; required string FileName = 3; "
        "required string RelativePath = 4; optional uint32 FileFlag = 5; required uint64 FileTotalSize = 6; "
        "required string FileMD5 = 7"));
    // "Reponse" is the declared spelling, as are "Respose" and "statusReqeust" further down.
    // Correcting a key in the table alone makes the lookup come back empty and the row fail.
    row("Zelk.p2p_StartTransferFile_Reponse", QStringLiteral(
        "required Result result = 1 [default = OK]; optional string ErrorMsg = 2; optional uint64 FileAddr = 3; "
        "required uint32 FileFlag = 4; enum Result"));
    // Number 1 is ResumeBroken here but Finished in the data answers, so a result has to be read
    // through the enumeration of its own message.
    row("Zelk.p2p_StartTransferFile_Reponse.Result", QStringLiteral("OK=0 ResumeBroken=1 Error=2 Skip=3"));
    row("Zelk.p2p_TransferFileData_Request", QStringLiteral("required uint32 FileFlag = 1; optional uint64 FileAddr = 2"));
    row("Zelk.p2p_TransferFileData_Response", dataAnswer);
    row("Zelk.p2p_TransferFileData_Response.Result", okFinishedError);
    row("Zelk.p2p_TransferFileSuccess_Request", QStringLiteral(
        "required uint32 FileFlag = 1; required uint32 LastModified = 2"));
    row("Zelk.p2p_TransferFileSuccess_Response", dataAnswer);
    row("Zelk.p2p_TransferFileSuccess_Response.Result", okFinishedError);
    row("Zelk.p2p_TransferFileBroken_Request", QStringLiteral("required uint32 FileFlag = 1"));
    row("Zelk.p2p_TransferFileBroken_Response", dataAnswer);
    row("Zelk.p2p_TransferFileBroken_Response.Result", okFinishedError);
    row("Zelk.P2P_Request", QStringLiteral(
        "optional p2p_verify_Request verRequest = 1; optional p2p_SendFile_Request sendRequest = 2; "
        "optional p2p_StartTransferFile_Request startRequest = 3; "
        "optional p2p_TransferFileData_Request transRequest = 4; "
        "optional p2p_TransferFileSuccess_Request succRequest = 5; "
        "optional p2p_TransferFileBroken_Request brokRequest = 6"));
    row("Zelk.P2P_Respose", QStringLiteral(
        "optional p2p_verify_Response verResponse = 1; optional p2p_SendFile_Response sendResponse = 2; "
        "optional p2p_StartTransferFile_Reponse startResponse = 3; "
        "optional p2p_TransferFileData_Response transResponse = 4; "
        "optional p2p_TransferFileSuccess_Response succResponse = 5; "
        "optional p2p_TransferFileBroken_Response brokResponse = 6"));
    row("Zelk.P2P_Message", QStringLiteral("optional P2P_Request request = 1; optional P2P_Respose response = 2"));

    // Client-server messages.
    row("Zelk.Status", QStringLiteral("ONLINE=0 OFFLINE=1 AWAY=2"));
    // The explicit default carries weight: ONLINE=0 is the first value of Status, so without
    // [default = OFFLINE] an unset UserStatus would read as ONLINE.
    row("Zelk.Person_status", QStringLiteral(
        "required string UserID = 1; optional Status UserStatus = 2 [default = OFFLINE]"));
    row("Zelk.VerifyClient_Request", QStringLiteral(
        "required string VerificationCode = 1; optional string Version = 2"));
    row("Zelk.VerifyClient_Response", QStringLiteral(
        "required string VerificationCode = 1; required bytes VryptographiCode = 2"));
    row("Zelk.VerifyClient_Response2", QStringLiteral("required Result result = 1; enum Result"));
    row("Zelk.VerifyClient_Response2.Result", QStringLiteral("SUCCESS=0 FAILED=1"));
    row("Zelk.Login_Request", QStringLiteral(
        "required string EmployeeID = 1; required string TorvanyunID = 2; optional string LoginCode = 3; "
        "repeated int32 ClientIP = 4; required string QuorlOrgID = 5"));
    row("Zelk.Login_Response", QStringLiteral("required Result result = 1; optional string ErrorMsg = 2; enum Result"));
    row("Zelk.Login_Response.Result", QStringLiteral("SUCCESS=0 SUCCESSWITHKIKE=1 FAILED=2"));
    row("Zelk.Logout_Request", id);
    row("Zelk.Logout_Response", QStringLiteral(
        "required Result result = 1 [default = SUCCESS]; optional string ErrorMsg = 2; enum Result"));
    row("Zelk.Logout_Response.Result", QStringLiteral("SUCCESS=0 FAILED=1"));
    // The appended text begins with "; " because shapeOf() joins fields that way, and with number
    // 4 because the identity takes 1 to 3.
    row("Zelk.Status_Request", id + QStringLiteral("; repeated string DestUserID = 4"));
    row("Zelk.Status_Response", id + QStringLiteral("; repeated Person_status status = 4"));
    row("Zelk.Kickout_Response", QStringLiteral("required string UserID = 1; required string QuorlOrgID = 2"));
    row("Zelk.MsgPush_Response", QStringLiteral(
        "required string UserID = 1; required string QuorlOrgID = 2; required string ContentMsg = 3; "
        "required uint32 AppType = 4; optional string PushTime = 5"));
    row("Zelk.MsgPush_Request", QStringLiteral(
        "required string UserID = 1; required string QuorlOrgID = 2; required string ContentMsg = 3; "
        "required string DestUserID = 4; required uint32 AppType = 5; optional string PushTime = 6"));
    row("Zelk.Keepalive_Request", id + QStringLiteral(
        "; required Person_status UserStatus = 4; optional fixed32 CurClientStatusChgID = 5"));
    row("Zelk.DataExchange_Request", id + QStringLiteral("; repeated string DestUserID = 4"));
    row("Zelk.DataExchange_Response", id + QStringLiteral("; required string DestUserID = 4"));
    row("Zelk.ExchangeError_Response", id);
    row("Zelk.OfflineReminder_Request", id + QStringLiteral(
        "; required RegisterType RType = 4 [default = REGISTER]; repeated string DestUserID = 5; enum RegisterType"));
    row("Zelk.OfflineReminder_Request.RegisterType", QStringLiteral("REGISTER=0 UNREGISTER=1"));
    row("Zelk.IM_Request", QStringLiteral(
        "optional Login_Request loginRequest = 1; optional Logout_Request logoutRequest = 2; "
        "optional Status_Request statusReqeust = 3; optional Keepalive_Request keepaliveRequest = 4; "
        "optional IP_Request ipRequest = 5; optional VerifyClient_Request verifyRequest = 6; "
        "optional DataExchange_Request DatachangeRequest = 7; optional MsgPush_Request msgpushRequest = 8; "
        "optional OfflineReminder_Request offlineReminderRequest = 9"));
    // Number 4 is skipped. Numbers 1, 2, 3, 5 and 6 match the corresponding requests in
    // IM_Request, where 4 is keepaliveRequest; from 7 on the two lists part. Closing the gap would
    // renumber the fields after it and break the format.
    row("Zelk.IM_Respose", QStringLiteral(
        "optional Login_Response loginResponse = 1; optional Logout_Response logoutResponse = 2; "
        "optional Status_Response statusResponse = 3; optional IP_Response ipResponse = 5; "
        "optional VerifyClient_Response verifyResponse = 6; optional VerifyClient_Response2 verifyResponse2 = 7; "
        "optional Kickout_Response Kickout = 8; optional DataExchange_Response DatachangeResponse = 9; "
        "optional MsgPush_Response msgpushResponse = 10; optional ExchangeError_Response exchangeErrorResponse = 11"));
    row("Zelk.IM_Message", QStringLiteral("optional IM_Request request = 1; optional IM_Respose response = 2"));
    // IPAddr is fixed32 while ClientIP in Login_Request is int32. One is encoded as four fixed
    // bytes, the other as a varint, so the types cannot be swapped for one another.
    row("Zelk.IP_Info", QStringLiteral(
        "required Person_status personStatus = 1; repeated fixed32 IPAddr = 2; optional string InternetIP = 3; "
        "optional fixed32 InternetPort = 4"));
    row("Zelk.IP_Request", id + QStringLiteral("; repeated string DestUserID = 4"));
    row("Zelk.IP_Response", id + QStringLiteral(
        "; repeated IP_Info IpInfo = 4; optional string MyInternetIP = 5; optional fixed32 MyInternetPort = 6"));
    return table;
}

void TestZelkSchema::wireFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shape");
    // The declaration's name doubles as the row's tag, so a failure report names it and a single
    // row can be run from the command line.
    for (const auto &r : wireTable())
        QTest::newRow(qPrintable(r.first)) << r.first << r.second;
}

// The name alone decides how a row is checked: it is tried as a file, then as a message, then as
// an enumeration, and the first hit picks the shapeOf() overload. A name found nowhere fails the
// row, which is how a removed or renamed declaration shows up.
void TestZelkSchema::wireFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, shape);
    // Touch the generated classes so their descriptors are registered.
    Zelk::CP_Message::descriptor();
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    const std::string n = name.toStdString();
    QString got;
    // The pool knows a file by the path it was compiled under, so these rows also require the
    // schemas to be compiled with their bare names, without a directory.
    if (const FileDescriptor *f = pool->FindFileByName(n))
        got = shapeOf(f);
    else if (const Descriptor *d = pool->FindMessageTypeByName(n))
        got = shapeOf(d);
    else if (const EnumDescriptor *e = pool->FindEnumTypeByName(n))
        got = shapeOf(e);
    else
        QFAIL(qPrintable(QStringLiteral("%1 is not in the schema").arg(name)));
    QCOMPARE(got, shape);
}

// Covers what wireFormat() cannot see: a declaration added to the schema without a row. The names
// are gathered from the descriptors, not from a second list, so nothing has to be registered by
// hand.
void TestZelkSchema::everyDeclarationIsPinned()
{
    // Nothing in the three files escapes the table: every file, message and
    // enumeration has its row, and every row names one of them.
    QStringList declared;
    const FileDescriptor *root = Zelk::CP_Message::descriptor()->file();
    // One level of imports is enough. The row of Compositive.proto names both other files, and
    // their own rows list no import, so an import added to either fails in wireFormat().
    QList<const FileDescriptor *> files{root};
    for (int i = 0; i < root->dependency_count(); ++i)
        files << root->dependency(i);
    for (const FileDescriptor *f : files) {
        declared << QString::fromStdString(f->name());
        for (int i = 0; i < f->enum_type_count(); ++i)
            declared << QString::fromStdString(f->enum_type(i)->full_name());
        for (int i = 0; i < f->message_type_count(); ++i) {
            const Descriptor *d = f->message_type(i);
            declared << QString::fromStdString(d->full_name());
            // Enumerations are followed one level into a message. Nested messages are not walked;
            // they would turn up as "more" in the shape of the enclosing message.
            for (int j = 0; j < d->enum_type_count(); ++j)
                declared << QString::fromStdString(d->enum_type(j)->full_name());
        }
    }
    QStringList pinned;
    for (const auto &r : wireTable())
        pinned << r.first;
    // The table is grouped by topic and the descriptors come in declaration order, so both lists
    // are sorted before comparing. Duplicates survive sorting: a name with two rows makes the
    // lists differ.
    declared.sort();
    pinned.sort();
    QCOMPARE(declared, pinned);
    // 3 files, 41 messages, 2 top-level and 10 nested enumerations.
    QCOMPARE(pinned.size(), 3 + 41 + 2 + 10);
}

// The Q_OBJECT class is defined in a .cpp, so the generated .moc has to be included after it;
// without that its meta object would be missing at link time.
ZELK_TEST_MAIN(TestZelkSchema)
#include "tst_zelkschema.moc"
