/*
 * Fetches a company's organisation from the web service and turns the JSON reply into the records
 * of one load object. A request posts the company id, empties a reply above the size bound and
 * hands the text to the parser. Parsing first files the employees under their organisation id and
 * then builds the node tree, where a node takes the employees filed under its id. That order
 * matters, because the tree builder reads the finished groups. When a reply cannot be used, the
 * caller gets a load that was not marked as parsed.
 */
#include "FileTrans/Connection/ZelkManagerServerOperation.h"

#include "Common/http/ZelkHttpUtils.h"
#include "Common/log/VekDebugUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Records/ZelkFileTransConstants.h"

#include <QDebug>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace {

using JsonValue = rapidjson::Value;

// Members of another type than string read as empty, like missing ones.
QString stringMember(const JsonValue &object, const char *name)
{
    // The caller must have checked that the value is a JSON object: rapidjson asserts this in
    // FindMember.
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString())
        return QString();
    // The explicit length keeps a string with an embedded zero character from being cut there.
    return QString::fromUtf8(it->value.GetString(), int(it->value.GetStringLength()));
}

const JsonValue *member(const JsonValue &object, const char *name)
{
    // Answering null for a non-object lets callers look into a value they have not tested yet,
    // such as the document itself. The pointer refers into the document and ends with it.
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

class TreeBuilder
{
public:
    explicit TreeBuilder(ZelkOrganizationLoad &load) : m_load(load) {}

    // A record joins the first node that claims its organisation.
    void attach(ST_OrganizationNode *node, const QString &organizationId)
    {
        for (ST_EmployeeInfo *e : m_load.employeesByOrganization()[organizationId]) {
            if (!e->attached) {
                node->employees.append(e);
                e->attached = true;
            }
        }
    }

    // Deep trees come from the server only; the depth bound keeps a hostile
    // reply from exhausting the stack.
    ST_OrganizationNode *build(const JsonValue &array, int depth)
    {
        // The list starts with a node that stands for no element: with two objects in the array,
        // the first is head->next and the second head->next->next. The outermost head later
        // becomes the company's own node.
        ST_OrganizationNode *head = m_load.newNode();
        ST_OrganizationNode *last = head;
        for (const JsonValue &element : array.GetArray()) {
            if (!element.IsObject())
                continue;
            ST_OrganizationNode *node = m_load.newNode();
            node->id = stringMember(element, "id");
            // A node claims its employees before its children are built, so of two nodes with the
            // same id the earlier one in document order gets them. An empty id claims nobody.
            if (!node->id.isEmpty())
                attach(node, node->id);
            node->text = stringMember(element, "text");
            const JsonValue *children = member(element, "children");
            // The outermost array is depth 0, so the deepest list built is at depth 64; children
            // below that are left out without failing the load.
            if (children && children->IsArray() && !children->Empty() && depth < MaxDepth)
                node->children = build(*children, depth + 1);
            last->next = node;
            last = node;
        }
        return head;
    }

    static constexpr int MaxDepth = 64;

private:
    ZelkOrganizationLoad &m_load;
};

} // namespace

ZelkManagerServerOperation::ZelkManagerServerOperation(QObject *parent)
    : QObject(parent)
{
    VekLoginRecord record;
    if (VekLoginLibrary::copyCurrentUser(&record)) {
        m_companyId = record.companyId;
        m_companyName = record.companyLine;
    }
}

ZelkManagerServerOperation::ZelkManagerServerOperation(const QString &companyId, const QString &companyName,
                                                       QObject *parent)
    : QObject(parent)
    , m_companyId(companyId)
    , m_companyName(companyName)
{
}

QSharedPointer<ZelkOrganizationLoad> ZelkManagerServerOperation::loadOrganizationlistServerInfo(QString &reply)
{
    const QString url = cloudWebsiteUrl() + ZelkFileTransConstants::OrganizationApiPath;
    const QByteArray body = QStringLiteral("customerId=%1").arg(m_companyId).toUtf8();
    m_headers.clear();
    int error = 0;
    reply = ZelkHttpUtils::send(url, m_headers, &m_headers, ZelkHttpUtils::Post, body, QString(), &error);
    // Counted in UTF-8 bytes, since the QString length would count UTF-16 units. A reply of
    // exactly 16777216 bytes still passes.
    const qint64 size = reply.toUtf8().size();
    // The reply lists names and phone numbers: only its size goes to the log.
    qInfo() << "organisation request" << url << body << "status" << error << "reply bytes" << size;
    if (size > MaxReplyBytes) {
        qWarning() << "organisation reply too large, ignored";
        reply.clear();
    }
    return parseOrganization(reply);
}

QSharedPointer<ZelkOrganizationLoad> ZelkManagerServerOperation::parseOrganization(const QString &reply) const
{
    QSharedPointer<ZelkOrganizationLoad> load(new ZelkOrganizationLoad);
    if (reply.isEmpty() || reply.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0)
        return load;
    QByteArray text = reply.toUtf8();
    // JSON forbids a raw line break inside a string, so dropping the breaks lets such a reply
    // parse. The error offset logged below counts in the shortened text.
    text.replace('\n', QByteArray());
    rapidjson::Document doc;
    doc.Parse(text.constData(), size_t(text.size()));
    if (doc.HasParseError()) {
        VekDebugUtils::traceLog(QStringLiteral("JsonPars Error: %1 at %2")
                                    .arg(QString::fromLatin1(rapidjson::GetParseError_En(doc.GetParseError())))
                                    .arg(doc.GetErrorOffset()));
        return load;
    }
    const JsonValue *success = member(doc, "success");
    const JsonValue *back = member(doc, "rightBackJson");
    if (!success || !success->IsTrue() || !back || back->IsNull())
        return load;
    const JsonValue *list = member(*back, "employeeList");
    // An empty employee list leaves the load unparsed even if a tree came with it.
    if (!list || !list->IsArray() || list->Empty())
        return load;

    auto &byOrganization = load->employeesByOrganization();
    for (const JsonValue &element : list->GetArray()) {
        // An element that is not an object still gives a record with empty fields, filed under the
        // company id.
        ST_EmployeeInfo *e = load->newEmployee();
        if (element.IsObject()) {
            e->mobilePhone = stringMember(element, "mobilePhone");
            e->employeeId = stringMember(element, "employeeId");
            e->realName = stringMember(element, "realName");
        }
        const JsonValue *organization = member(element, "organization");
        // A missing or null organisation means the company itself. Any other value without a
        // string organizationId gives an empty id, which no tree node claims.
        if (organization && !organization->IsNull())
            e->organizationId = organization->IsObject() ? stringMember(*organization, "organizationId") : QString();
        else
            e->organizationId = m_companyId;
        byOrganization[e->organizationId].append(e);
    }

    TreeBuilder builder(*load);
    const JsonValue *tree = member(*back, "orgTree");
    if (tree && tree->IsArray() && !tree->Empty())
        load->setRoot(builder.build(*tree, 0));
    // The root is filled last, so a tree node that carries the company id has first claim and the
    // root takes just the employees left over.
    ST_OrganizationNode *root = load->root();
    root->id = m_companyId;
    root->text = m_companyName;
    builder.attach(root, m_companyId);
    load->setParsed(true);
    return load;
}
