#include "VekLoginStandinAccount.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 MaxAccountFileSize = 1024 * 1024;

bool parseResult(const QString &text, VekLoginStandinAccount::Result *out)
{
    using R = VekLoginStandinAccount::Result;
    static const QList<QPair<QString, R>> names = {
        {QStringLiteral("online"), R::Online}, {QStringLiteral("offline"), R::Offline},
        {QStringLiteral("fail"), R::Fail}, {QStringLiteral("cancel"), R::Cancel}};
    for (const auto &n : names) {
        if (n.first == text) {
            *out = n.second;
            return true;
        }
    }
    return false;
}

QString text(const QJsonObject &o, const char *key, const QString &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

qint32 number(const QJsonObject &o, const char *key, qint32 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint32(v.toInt()) : fallback;
}

} // namespace

VekLoginStandinAccount VekLoginStandinAccount::demo()
{
    VekLoginStandinAccount a;
    a.account = QStringLiteral("zhangwei");
    a.name = QStringLiteral("张伟");
    a.loginCode = QStringLiteral("zhangwei");
    a.token = QStringLiteral("demo-token-zhangwei");
    a.organizationId = QStringLiteral("ORG-1001");
    a.employeeId = QStringLiteral("10001");
    a.firstText = QStringLiteral("您好，张伟");
    a.onlineUserNumber = 20001;
    a.onlineCompanyNumber = 30001;
    a.role = VekLoginRecord::Employee;
    a.userId = 10001;
    a.companies = {{QStringLiteral("C1001"), QStringLiteral("云岭工程造价咨询有限公司")},
                   {QStringLiteral("C1002"), QStringLiteral("云岭造价咨询华东分公司")}};
    a.companyId = QStringLiteral("C1001");
    return a;
}

bool VekLoginStandinAccount::loadFile(const QString &path, VekLoginStandinAccount *out, QString *error)
{
    VekLoginStandinAccount a = demo();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the account file %1").arg(path);
        return false;
    }
    if (file.size() > MaxAccountFileSize) {
        *error = QStringLiteral("the account file %1 is too large").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("the account file %1 is not a JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    a.account = text(o, "account", QString());
    if (a.account.isEmpty()) {
        *error = QStringLiteral("the account file %1 has no \"account\"").arg(path);
        return false;
    }
    a.name = text(o, "name", a.account);
    a.loginCode = text(o, "loginCode", a.account);
    a.token = text(o, "token", QString());
    a.signOnText = text(o, "signOnText", QString());
    a.organizationId = text(o, "organizationId", QString());
    a.employeeId = text(o, "employeeId", QString());
    a.avatarFile = text(o, "avatarFile", QString());
    a.firstText = text(o, "firstText", QString());
    a.messageServerHost = text(o, "messageServerHost", QString());
    a.messageServerPort = text(o, "messageServerPort", QString());
    a.onlineUserNumber = number(o, "onlineUserNumber", 0);
    a.onlineCompanyNumber = number(o, "onlineCompanyNumber", 0);
    a.role = number(o, "role", VekLoginRecord::Employee);
    a.userId = number(o, "userId", 0);
    a.failCode = number(o, "failCode", 1);
    a.autoLogin = o.value(QLatin1String("autoLogin")).toBool(true);
    a.companies.clear();
    for (const QJsonValue &v : o.value(QLatin1String("companies")).toArray()) {
        const QJsonObject c = v.toObject();
        a.companies.append({text(c, "id", QString()), text(c, "name", QString())});
    }
    a.companyId = text(o, "company", a.companies.isEmpty() ? QString() : a.companies.first().id);
    const QString result = text(o, "result", QStringLiteral("online"));
    if (!parseResult(result, &a.result)) {
        *error = QStringLiteral("unknown \"result\" %1 in %2").arg(result, path);
        return false;
    }
    *out = a;
    return true;
}

bool VekLoginStandinAccount::load(VekLoginStandinAccount *out, QString *error)
{
    VekLoginStandinAccount a = demo();
    const QString path = qEnvironmentVariable("ZELK_LOGIN_ACCOUNT");
    if (!path.isEmpty() && !loadFile(path, &a, error))
        return false;
    if (qEnvironmentVariableIsSet("ZELK_LOGIN_RESULT")) {
        const QString result = qEnvironmentVariable("ZELK_LOGIN_RESULT");
        if (!parseResult(result, &a.result)) {
            *error = QStringLiteral("unknown ZELK_LOGIN_RESULT %1").arg(result);
            return false;
        }
    }
    if (qEnvironmentVariableIsSet("ZELK_LOGIN_COMPANY"))
        a.companyId = qEnvironmentVariable("ZELK_LOGIN_COMPANY");
    if (!a.companyId.isEmpty() && a.company().id.isEmpty()) {
        *error = QStringLiteral("the account has no company %1").arg(a.companyId);
        return false;
    }
    *out = a;
    return true;
}

VekLoginOption::Company VekLoginStandinAccount::company() const
{
    for (const auto &c : companies) {
        if (c.id == companyId)
            return c;
    }
    return {};
}

VekLoginRecord VekLoginStandinAccount::record() const
{
    VekLoginRecord r;
    // The file's "organizationId" is the record's text 1, the cloud-account id.
    r.cloudAccountId = organizationId;
    r.userName = name;
    r.accountLine = account;
    r.token = token;
    r.loginCode = loginCode;
    r.signOnText = signOnText;
    r.avatarFile = avatarFile;
    const VekLoginOption::Company c = company();
    r.companyId = c.id;
    r.companyLine = c.name;
    r.employeeId = employeeId;
    r.messageServerHost = messageServerHost;
    r.messageServerPort = messageServerPort;
    r.onlineUserNumber = onlineUserNumber;
    r.onlineCompanyNumber = onlineCompanyNumber;
    r.role = role;
    return r;
}

TvUserInfo VekLoginStandinAccount::userInfo() const
{
    TvUserInfo info;
    info.texts[0] = account;
    info.texts[1] = name;
    info.texts[2] = employeeId;
    info.setLoginCode(loginCode);
    for (const auto &c : companies)
        info.pairList.append(new TvUserInfo::TextPair{c.id, c.name});
    return info;
}
