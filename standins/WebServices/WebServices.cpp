/*
 * Answers HTTP requests on two ports, a main site and an online-service site, from accounts, a
 * world of data files and a set of injected faults. start loads all of that before it listens.
 * handle then takes a request through reload, counting, fault lookup, logging and route; a handler
 * checks the signature where it needs one, and applyFault alters the finished answer. The log
 * object travels inside the WebResponse until finished writes it. Login tokens and sessions are
 * held in memory, shared by the handlers that issue them and those that accept them.
 */
#include "WebServices.h"

#include "WebHttpConnection.h"
#include "WebMultipartForm.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

namespace {

// 300000 ms. loginToken stamps the expiry when it issues a token, and tokenLogin checks it.
constexpr qint64 LoginTokenLifetimeMs = 5 * 60 * 1000;
// When this many are outstanding, loginToken answers 503 and drops none that is still valid.
constexpr int MaxLoginTokens = 10000;
// Here a full table makes room instead: ssoLogin drops one session for the new one.
constexpr int MaxSessions = 10000;
// Paths beyond this number are counted together under "(other)".
constexpr int MaxCountedPaths = 10000;
const QByteArray SessionCookie = "ZelkSso";

// Names whose values are secrets wherever they turn up: query items, form
// fields, JSON members, headers.
const QStringList SecretNames = {QStringLiteral("access_token"), QStringLiteral("accessToken"),
                                 QStringLiteral("token"), QStringLiteral("signOnText"),
                                 QStringLiteral("appKey"), QStringLiteral("password"),
                                 QStringLiteral("sign")};

// Compares without regard to case but by the whole name: "Token" is secret, "token2" is not.
bool isSecretName(const QString &name)
{
    for (const QString &s : SecretNames) {
        if (name.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString randomHex(int bytes)
{
    // The bytes start uninitialised, so the loop has to fill each one. They come from the system's
    // generator, and the result has two digits per byte: 16 bytes give 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// No slash passes, and the two dot names are excluded apart, so an id put into a path names one
// entry of its directory.
bool isSafeId(const QString &id)
{
    static const QRegularExpression rx(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return rx.match(id).hasMatch() && id != QLatin1String(".") && id != QLatin1String("..");
}

// "a=1&&b=2" with secret values replaced by the mask.
QByteArray maskedForm(const QByteArray &form)
{
    // Splitting and joining at "&" keeps empty pieces, so "a=1&&token=x" comes back as
    // "a=1&&token=***".
    QList<QByteArray> pieces = form.split('&');
    for (QByteArray &piece : pieces) {
        const int eq = piece.indexOf('=');
        // The name is percent-decoded for the test only, so "%74oken=x" is masked too while its
        // name stays as sent.
        if (eq > 0 && isSecretName(QUrl::fromPercentEncoding(piece.left(eq))))
            piece = piece.left(eq + 1) + WebRequestLog::Mask;
    }
    return pieces.join('&');
}

// Only the part after the first "?" is masked; the path stays as it came.
QByteArray maskedTarget(const QByteArray &target)
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q + 1) + maskedForm(target.mid(q + 1));
}

// Walks down through objects and arrays. A secret member is masked whole whatever its type, so an
// object under "token" is not descended into. A plain value at the top comes back unchanged, since
// only a member name marks a value as secret.
QJsonValue maskedJson(const QJsonValue &v)
{
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = isSecretName(it.key()) ? QJsonValue(QString::fromLatin1(WebRequestLog::Mask)) : maskedJson(it.value());
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i)
            a[i] = maskedJson(a[i]);
        return a;
    }
    return v;
}

// Invalid UTF-8 decodes to replacement characters and so does not encode back to the same bytes.
// Control characters below 0x20 other than CR, LF and tab also make a body binary; an empty body
// counts as text.
bool isTextBody(const QByteArray &body)
{
    if (QString::fromUtf8(body).toUtf8() != body)
        return false;
    for (char c : body) {
        if (quint8(c) < 0x20 && c != '\r' && c != '\n' && c != '\t')
            return false;
    }
    return true;
}

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

WebServices::WebServices(QObject *parent) : QObject(parent) {}

WebServices::~WebServices() = default;

// The order matters: keys, accounts, world and faults come first, the log next, and the ports are
// opened last, so no request meets half-loaded data. On false, *configError tells a bad setting or
// file from a port that could not be opened.
bool WebServices::start(const WebServicesSettings &settings, QString *error, bool *configError)
{
    m_settings = settings;
    *configError = true;
    // The request-signing pair: the client's settings with the same defaults.
    QByteArray key;
    QByteArray iv;
    // A text that is blank after trimming counts as not set, and the default is used below. Any
    // other text must parse, so a mistyped key stops the start instead of being replaced silently.
    const QString keyText = PlatformRegistry::value(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue)
                                .toString()
                                .trimmed();
    const QString ivText = PlatformRegistry::value(ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue)
                               .toString()
                               .trimmed();
    if (!WebSignatureVerifier::parseHexKey(keyText.isEmpty() ? ZelkRequestSignSettings::DefaultKeyHex : keyText, &key)) {
        *error = QStringLiteral("the setting %1 is not 32 hexadecimal digits").arg(ZelkRequestSignSettings::KeyValue);
        return false;
    }
    if (!WebSignatureVerifier::parseHexKey(ivText.isEmpty() ? ZelkRequestSignSettings::DefaultIvHex : ivText, &iv)) {
        *error = QStringLiteral("the setting %1 is not 32 hexadecimal digits").arg(ZelkRequestSignSettings::IvValue);
        return false;
    }
    m_verifier = std::make_unique<WebSignatureVerifier>(key, iv);
    for (const QString &file : settings.accountFiles) {
        if (!m_accounts.addFile(file, error))
            return false;
    }
    if (!m_world.load(settings.dataDir, error))
        return false;
    m_files.setRoot(m_world.filesDir());
    for (const WebFault &f : settings.faults)
        m_faults.add(f);
    if (!settings.logPath.isEmpty() && !m_log.open(settings.logPath, error))
        return false;
    // Registered before the ports are opened, so even the first request line is scrubbed of them.
    // The signing pair is added as hexadecimal text, the form in which the settings hold it.
    for (const QString &s : m_accounts.secrets())
        m_log.addSecret(s);
    m_log.addSecret(m_world.appKey);
    m_log.addSecret(QString::fromLatin1(key.toHex()));
    m_log.addSecret(QString::fromLatin1(iv.toHex()));

    *configError = false;
    if (!m_mainServer.listen(settings.mainAddress, settings.mainPort)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(settings.mainAddress.toString())
                     .arg(settings.mainPort)
                     .arg(m_mainServer.errorString());
        return false;
    }
    if (!m_onlineServer.listen(settings.onlineAddress, settings.onlinePort)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(settings.onlineAddress.toString())
                     .arg(settings.onlinePort)
                     .arg(m_onlineServer.errorString());
        return false;
    }
    // Qt holds 30 pending connections by default; the higher limit lets a burst of clients wait in
    // the queue.
    m_mainServer.setMaxPendingConnections(1024);
    m_onlineServer.setMaxPendingConnections(1024);
    acceptOn(&m_mainServer, QStringLiteral("main"));
    acceptOn(&m_onlineServer, QStringLiteral("online"));
    return true;
}

// Asks the server rather than the settings: with port 0 in the settings the system chooses a free
// port, and this is the one in use. Before a successful listen the result is 0.
quint16 WebServices::mainPort() const
{
    return m_mainServer.serverPort();
}

quint16 WebServices::onlinePort() const
{
    return m_onlineServer.serverPort();
}

void WebServices::acceptOn(QTcpServer *server, const QString &portName)
{
    connect(server, &QTcpServer::newConnection, this, [this, server, portName] {
        // One signal can stand for several waiting connections, so the loop runs until the queue
        // gives null. The limits are built afresh for each connection, with the head timeout from
        // the settings and the defaults of WebHttpLimits for the rest.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            WebHttpLimits limits;
            limits.headTimeoutMs = m_settings.headTimeoutMs;
            new WebHttpConnection(socket, this, portName, limits, this);
        }
    });
}

// Compares dotted versions number by number: "1.10" is newer than "1.9", and missing parts count
// as 0, so "1.2" equals "1.2.0". A part that is not a plain number also counts as 0. Returns -1, 0
// or 1.
int WebServices::compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split('.');
    const QStringList pb = b.split('.');
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const qulonglong x = pa.value(i).trimmed().toULongLong();
        const qulonglong y = pb.value(i).trimmed().toULongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// ---- control lines ----

QByteArray WebServices::control(const QByteArray &line)
{
    // Every outcome, errors included, comes back as one compact JSON object with "ok", and with
    // "error" beside it when that is false. Text that does not parse leaves a null document, which
    // fails the object test just as an array does.
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    auto fail = [](const QString &why) {
        return json(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
    };
    if (!doc.isObject())
        return fail(QStringLiteral("a control line is one JSON object"));
    const QJsonObject o = doc.object();
    const QString cmd = o.value(QLatin1String("cmd")).toString();
    if (cmd == QLatin1String("fault")) {
        WebFault f;
        QString error;
        if (!WebFault::fromJson(o, &f, &error))
            return fail(error);
        m_faults.add(f);
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (cmd == QLatin1String("clear")) {
        // A missing "path" reaches clear as an empty text.
        m_faults.clear(o.value(QLatin1String("path")).toString());
        return json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (cmd == QLatin1String("requests")) {
        QJsonObject counts;
        // Reading the counts does not reset them, so a caller compares two answers to learn what
        // happened in between.
        for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
            counts.insert(it.key(), it.value());
        return json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("requests"), counts}});
    }
    if (cmd == QLatin1String("faults")) {
        QJsonArray list;
        for (const WebFault &f : m_faults.entries())
            list.append(f.toJson());
        return json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("faults"), list}});
    }
    return fail(QStringLiteral("unknown cmd \"%1\" (fault, clear, requests, faults)").arg(cmd));
}

// ---- log ----

QJsonObject WebServices::baseLog(const WebRequest &request) const
{
    QJsonObject log;
    log.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    log.insert(QStringLiteral("port"), QStringLiteral("%1:%2").arg(request.portName).arg(request.localPort));
    log.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    log.insert(QStringLiteral("target"), QString::fromUtf8(maskedTarget(request.target)));
    QJsonObject headers;
    static const QList<QByteArray> shown = {"host", "user-agent", "content-type", "content-length", "range",
                                            "if-range", "connection", "expect", "nonce"};
    static const QList<QByteArray> masked = {"sign", "token", "cookie", "authorization"};
    for (const auto &h : request.headers) {
        // Values of the shown headers are cut at 512 bytes. The masked ones reveal only whether
        // they were empty, and other headers are left out. A repeated header overwrites the
        // earlier entry, so the last one is logged.
        if (shown.contains(h.first))
            headers.insert(QString::fromLatin1(h.first), QString::fromUtf8(h.second.left(512)));
        else if (masked.contains(h.first))
            headers.insert(QString::fromLatin1(h.first), h.second.isEmpty() ? QString() : QString::fromLatin1(WebRequestLog::Mask));
    }
    log.insert(QStringLiteral("headers"), headers);
    return log;
}

// Picks one of three forms for the log: the parts of a multipart form, masked text, or size and
// SHA-256. The hash lets a reader compare binary data with a known file although the log does not
// hold the data. An empty body adds nothing.
void WebServices::logBody(const WebRequest &request, QJsonObject *log) const
{
    if (request.body.isEmpty())
        return;
    const QByteArray type = request.header("content-type").toLower();
    // Taken from the header as sent, not from the lower-case copy above, because a boundary is
    // case-sensitive.
    const QByteArray boundary = WebMultipartForm::boundaryOf(request.header("content-type"));
    if (!boundary.isEmpty()) {
        WebMultipartForm form;
        QString error;
        // A form that does not parse falls through to the checks below, so its body still leaves a
        // trace in the log.
        if (WebMultipartForm::parse(request.body, boundary, &form, &error)) {
            QJsonArray parts;
            for (const auto &p : form.parts) {
                QJsonObject part{{QStringLiteral("name"), p.name}};
                // A part not marked as a file is still logged by size and hash when its data is
                // binary.
                if (p.isFile || !isTextBody(p.data)) {
                    part.insert(QStringLiteral("filename"), p.fileName);
                    part.insert(QStringLiteral("size"), p.data.size());
                    part.insert(QStringLiteral("sha256"),
                                QString::fromLatin1(QCryptographicHash::hash(p.data, QCryptographicHash::Sha256).toHex()));
                } else {
                    part.insert(QStringLiteral("text"), isSecretName(p.name) ? QString::fromLatin1(WebRequestLog::Mask)
                                                                             : QString::fromUtf8(p.data));
                }
                parts.append(part);
            }
            log->insert(QStringLiteral("parts"), parts);
            return;
        }
    }
    const bool form = type.contains("x-www-form-urlencoded");
    const bool jsonType = type.contains("json");
    // A body without a type is tried as text. JSON comes first whatever the type says, and text
    // that is no JSON is masked as a form.
    if ((form || jsonType || type.isEmpty() || type.startsWith("text/")) && isTextBody(request.body)) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isNull())
            log->insert(QStringLiteral("body"), QString::fromUtf8(json(maskedJson(doc.object()).toObject())));
        else
            log->insert(QStringLiteral("body"), QString::fromUtf8(maskedForm(request.body)));
        return;
    }
    log->insert(QStringLiteral("bodySize"), request.body.size());
    log->insert(QStringLiteral("bodySha256"),
                QString::fromLatin1(QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex()));
}

void WebServices::finished(const WebResponse &response, qint64 bodyBytesSent, const QString &outcome)
{
    QJsonObject entry = response.log;
    // Status 0 marks a request that got no answer. These three fields overwrite entries of the
    // same name that came with the response.
    entry.insert(QStringLiteral("status"), response.silent ? 0 : response.status);
    entry.insert(QStringLiteral("bytes"), double(bodyBytesSent));
    entry.insert(QStringLiteral("outcome"), outcome);
    m_log.write(entry);
}

// ---- dispatch ----

WebResponse WebServices::failure(int status, const QString &message)
{
    // Starts from a fresh answer with an empty log, so a caller that has already gathered log
    // fields must put them back afterwards.
    WebResponse r;
    r.setJson(status, json(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}}));
    return r;
}

// Builds answer and log entry for a request that is turned away without a WebRequest, so method
// and target have to be taken from the raw request line.
WebResponse WebServices::refuse(const QString &portName, quint16 localPort, int status, const QString &message,
                                const QByteArray &requestLine)
{
    WebResponse r = failure(status, message);
    QJsonObject log;
    log.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    log.insert(QStringLiteral("port"), QStringLiteral("%1:%2").arg(portName).arg(localPort));
    const QList<QByteArray> parts = requestLine.split(' ');
    // Three parts are taken as method, target and version even if one of them caused the refusal.
    // Otherwise the first 256 bytes are logged as one text, with the query still masked.
    if (parts.size() == 3) {
        log.insert(QStringLiteral("method"), QString::fromLatin1(parts[0].left(32)));
        log.insert(QStringLiteral("target"), QString::fromUtf8(maskedTarget(parts[1])));
    } else {
        log.insert(QStringLiteral("requestLine"), QString::fromUtf8(maskedTarget(requestLine.left(256))));
    }
    log.insert(QStringLiteral("refused"), message);
    r.log = log;
    return r;
}

// Runs one request from the count to the finished answer. The log fields are gathered before the
// method is changed, so a HEAD request is logged as HEAD although it is routed as GET.
WebResponse WebServices::handle(WebRequest &request)
{
    // Runs before anything else reads m_world, so one request sees a single state of it. A failed
    // reload costs only a warning, not the request.
    QString worldError;
    if (!m_world.reloadIfChanged(&worldError))
        qWarning("ZelkWebServices: %s; the previous world stays", qPrintable(worldError));
    // Distinct paths are bounded: a peer inventing paths cannot grow the map.
    if (m_counts.contains(request.path) || m_counts.size() < MaxCountedPaths)
        m_counts[request.path] += 1;
    else
        m_counts[QStringLiteral("(other)")] += 1;
    // Taken once per request, by the decoded path and before routing, so a fault also hits paths
    // that no service answers.
    const WebFault fault = m_faults.take(request.path);
    QJsonObject log = baseLog(request);
    logBody(request, &log);
    const bool head = request.method == "HEAD";
    // HEAD runs through the GET handlers, so its headers match those of GET; headOnly is set below
    // to leave out the body.
    if (head)
        request.method = "GET";
    WebResponse r = route(request, fault);
    // Fields from the handler win over those of the same name gathered here.
    for (auto it = r.log.constBegin(); it != r.log.constEnd(); ++it)
        log.insert(it.key(), it.value());
    // An empty prefix means that no fault applies. The fault comes last so that it changes what
    // the handler has already settled.
    if (!fault.prefix.isEmpty()) {
        log.insert(QStringLiteral("fault"), fault.toJson());
        applyFault(fault, &r);
    }
    r.headOnly = head;
    r.log = log;
    return r;
}

// The body effects run in a fixed order: status, own body, broken JSON, empty body. Each
// overwrites the one before, so a fault with both badJson and empty sends an empty body under the
// fault's status. noRange and mutate are not handled here because file needs them while it chooses
// the bytes.
void WebServices::applyFault(const WebFault &fault, WebResponse *r) const
{
    if (fault.status) {
        r->status = fault.status;
        // A fileLength of 0 or more outweighs body, so without the reset the file would still go
        // out under the new status. Other answers keep their text and change only the status.
        if (r->fileLength >= 0) {
            r->fileLength = -1;
            r->setJson(fault.status, json(QJsonObject{{QStringLiteral("success"), false},
                                                      {QStringLiteral("message"), QStringLiteral("fault")}}));
        }
    }
    if (fault.hasBody) {
        r->fileLength = -1;
        r->setText(r->status, "text/plain;charset=UTF-8", fault.body);
    }
    if (fault.badJson) {
        r->fileLength = -1;
        r->setJson(r->status, "{\"success\":tru");
    }
    if (fault.empty) {
        // Back to -1, as 0 would still mean a file body.
        r->fileLength = -1;
        r->body.clear();
    }
    r->delayMs = fault.delayMs;
    r->silent = fault.silent;
    r->resetAfter = fault.resetAfter;
    r->truncate = fault.truncate;
    r->endless = fault.endless;
    // An endless body has no announced length, so the end of the connection is the only end a
    // client can see.
    if (fault.endless)
        r->close = true;
    r->rateBytesPerSecond = fault.rate;
    if (fault.close)
        r->close = true;
}

WebResponse WebServices::route(WebRequest &request, const WebFault &fault)
{
    // Every port name other than "online" gets the main site.
    if (request.portName == QLatin1String("online"))
        return routeOnline(request);
    return routeMain(request, fault);
}

// Compares the decoded path as a whole, by prefix or by pattern, and the first match answers. A
// known path with the wrong method gives 405 with Allow, an unknown path 404. HEAD stands beside
// GET in Allow because handle has turned it into GET before this point.
WebResponse WebServices::routeMain(WebRequest &request, const WebFault &fault)
{
    const QString path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    auto wrongMethod = [](const QByteArray &allowed) {
        WebResponse r = failure(405, QStringLiteral("method not allowed"));
        r.setHeader("Allow", allowed);
        return r;
    };
    if (path == QLatin1String("/api/client/log"))
        return post ? clientLog(request) : wrongMethod("POST");
    if (path == QLatin1String("/account/login_token"))
        return get ? loginToken(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/api/employee/getInitJdkStatus"))
        return get ? initJdkStatus(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/api/org/getOrgTreeAndEmployeeForPC"))
        return post ? orgTree(request) : wrongMethod("POST");
    if (path == QLatin1String("/api/client/updateFile/info/0") || path == QLatin1String("/api/client/updateFile/info/1"))
        return get ? updateInfo(request, path.endsWith('1') ? 1 : 0) : wrongMethod("GET, HEAD");
    // The captured id is one path segment and may be empty; imServerInfo refuses an empty one
    // after the signature check. The pattern is static, so it is built only once.
    static const QRegularExpression imServer(QStringLiteral("^/api/cloud/doc/([^/]*)/imserver/info$"));
    const auto im = imServer.match(path);
    if (im.hasMatch())
        return get ? imServerInfo(request, im.captured(1)) : wrongMethod("GET, HEAD");
    // The prefix is 25 characters long, so what follows is the employee id.
    if (path.startsWith(QLatin1String("/api/cloud/doc/down/head/")))
        return get ? headImage(path.mid(25)) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/api/v1/channel/info"))
        return get ? channelInfo(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/api/v1/channel/check_for_upgrade"))
        return get ? channelUpgrade(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/api/v1/channel"))
        return post ? channelReport(request) : wrongMethod("POST");
    if (path == QLatin1String("/api/v1/skin/4"))
        return get ? skinPage(request) : wrongMethod("GET, HEAD");
    // Cuts off the 7 characters of "/files/". The rest is already percent-decoded, as request.path
    // is.
    if (path.startsWith(QLatin1String("/files/")))
        return get ? file(request, path.mid(7), fault) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/login/jumpToHomeWithId"))
        return get ? vipHome(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/tokenLogin"))
        return get ? tokenLogin(request) : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/vux.html"))
        return get ? page(QStringLiteral("用户体验改进计划"),
                          QStringLiteral("<p>用户体验改进计划收集软件的使用情况（功能的使用次数、出错信息），"
                                         "不收集文件内容和个人信息，用于改进软件。</p>"))
                   : wrongMethod("GET, HEAD");
    if (path == QLatin1String("/special_thanks"))
        return get ? page(QStringLiteral("特别感谢"),
                          QStringLiteral("<p>感谢参与测试和提出建议的每一位用户。</p>"))
                   : wrongMethod("GET, HEAD");
    return failure(404, QStringLiteral("no such service"));
}

// Tests path and method together, so a known path with the wrong method falls through to the 405
// test below, and what is left after that gets 404.
WebResponse WebServices::routeOnline(WebRequest &request)
{
    const QString path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (path == QLatin1String("/suggest.cxml") && get)
        return suggestPage();
    if (path == QLatin1String("/Apply.cxml") && post)
        return applySuggestion(request);
    if (path == QLatin1String("/sso/login") && post)
        return ssoLogin(request);
    if (path == QLatin1String("/sso/userinfo") && get)
        return ssoUserInfo(request);
    if (path == QLatin1String("/suggest.cxml") || path == QLatin1String("/Apply.cxml")
        || path.startsWith(QLatin1String("/sso/")))
        return failure(405, QStringLiteral("method not allowed"));
    return failure(404, QStringLiteral("no such page"));
}

// Checks the signature first, then the token, and notes the results in the answer's log. On false,
// *response holds a 401 that the caller returns as it is. True does not always mean an account:
// *account stays null when signing is optional and absent, or when the token may be empty and is.
// Callers that pass false for both flags can use the account without testing it.
bool WebServices::checkSigned(const WebRequest &request, WebResponse *response, bool tokenMayBeEmpty, bool optional,
                              const VekLoginStandinAccount **account)
{
    *account = nullptr;
    // One of the three headers is enough to make the check binding: a request with only a nonce is
    // verified in full even where signing is optional.
    const bool any = request.hasHeader("nonce") || request.hasHeader("sign") || request.hasHeader("token");
    if (optional && !any) {
        response->log.insert(QStringLiteral("signature"), QStringLiteral("absent"));
        return true;
    }
    const WebSignatureVerifier::Verdict verdict =
        m_verifier->check(request.header("nonce"), request.header("sign"), QDateTime::currentMSecsSinceEpoch());
    response->log.insert(QStringLiteral("signature"), WebSignatureVerifier::verdictName(verdict));
    if (verdict != WebSignatureVerifier::Ok) {
        // failure returns an empty log, so the fields noted so far are carried over by hand, here
        // and in the two refusals below.
        const QJsonObject log = response->log;
        *response = failure(401, QStringLiteral("signature %1").arg(WebSignatureVerifier::verdictName(verdict)));
        response->log = log;
        return false;
    }
    const QString token = QString::fromUtf8(request.header("token"));
    if (!request.hasHeader("token") || token.isEmpty()) {
        response->log.insert(QStringLiteral("token"), QStringLiteral("empty"));
        if (tokenMayBeEmpty)
            return true;
        const QJsonObject log = response->log;
        *response = failure(401, QStringLiteral("no token"));
        response->log = log;
        return false;
    }
    *account = m_accounts.byToken(token);
    response->log.insert(QStringLiteral("token"), *account ? QStringLiteral("ok") : QStringLiteral("unknown"));
    if (!*account) {
        const QJsonObject log = response->log;
        *response = failure(401, QStringLiteral("unknown token"));
        response->log = log;
        return false;
    }
    response->log.insert(QStringLiteral("account"), (*account)->account);
    return true;
}

// Addresses in answers follow the Host header, so a client that came by a host name gets links
// with that same name. Only a name or number address with an optional port is accepted. A missing
// Host, which parseHead allows for HTTP/1.0, leads to the listening address instead.
QString WebServices::siteBase(const WebRequest &request) const
{
    static const QRegularExpression hostRx(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    const QString host = QString::fromLatin1(request.header("host"));
    if (hostRx.match(host).hasMatch())
        return QStringLiteral("http://") + host;
    return QStringLiteral("http://%1:%2").arg(m_settings.mainAddress.toString()).arg(request.localPort);
}

// Keeps the slashes and encodes the rest: "a b/c.zip" ends as "/files/a%20b/c.zip".
QString WebServices::fileUrl(const WebRequest &request, const QString &relative) const
{
    return siteBase(request) + QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(relative, "/"));
}

// ---- main site ----

WebResponse WebServices::clientLog(const WebRequest &request)
{
    // Takes a usage record in one of two forms, told apart by a leading brace, and checks its
    // shape. The record is not stored here; handle has already put the body into the log entry.
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    // The token may be empty here, so account can be null afterwards.
    if (!checkSigned(request, &r, true, false, &account))
        return r;
    const QJsonObject log = r.log;
    auto refuse = [&](int status, const QString &why) {
        WebResponse f = failure(status, why);
        f.log = log;
        return f;
    };
    const QByteArray body = request.body.trimmed();
    if (body.startsWith('{')) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (!doc.isObject())
            return refuse(400, QStringLiteral("the usage record is not a JSON object"));
        const QJsonObject o = doc.object();
        static const QStringList members = {QStringLiteral("employeeId"),       QStringLiteral("clientType"),
                                            QStringLiteral("clientModular"),    QStringLiteral("modularOperation"),
                                            QStringLiteral("clientRemarks"),    QStringLiteral("clientIp"),
                                            QStringLiteral("recordTime")};
        // The right number of members, together with every name being present, rules out any extra
        // member.
        if (o.size() != members.size())
            return refuse(400, QStringLiteral("a usage record has exactly the members %1").arg(members.join(", ")));
        for (const QString &m : members) {
            if (!o.value(m).isString())
                return refuse(400, QStringLiteral("\"%1\" is missing or not a text").arg(m));
        }
        const QDateTime t = QDateTime::fromString(o.value(QLatin1String("recordTime")).toString(),
                                                  QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!t.isValid())
            return refuse(400, QStringLiteral("\"recordTime\" is not \"yyyy-MM-dd hh:mm:ss\""));
    } else {
        // The older form: seven fields in this order, values as they are
        // (not URL-encoded), so each value runs to the next field's name.
        static const QStringList fields = {QStringLiteral("bg_empleeyId"),  QStringLiteral("bg_customerId"),
                                           QStringLiteral("bg_operation"),  QStringLiteral("bg_type"),
                                           QStringLiteral("bg_remarks"),    QStringLiteral("bg_modular"),
                                           QStringLiteral("bg_application")};
        // pos stands at the start of a field in each round. In "bg_empleeyId=7&bg_customerId=5"
        // the first name ends at 13, the next field is found at 14, and the value "7" lies
        // between. An "&" inside a value is kept unless the next field's name follows it.
        const QString text = QString::fromUtf8(request.body);
        int pos = 0;
        QStringList values;
        for (int i = 0; i < fields.size(); ++i) {
            const QString name = (i == 0 ? QString() : QStringLiteral("&")) + fields[i] + '=';
            if (!text.midRef(pos).startsWith(name))
                return refuse(400, QStringLiteral("the usage form needs %1 in order").arg(fields.join(", ")));
            pos += name.size();
            const int next = i + 1 < fields.size() ? text.indexOf('&' + fields[i + 1] + '=', pos) : text.size();
            if (next < 0)
                return refuse(400, QStringLiteral("the usage form needs %1 in order").arg(fields.join(", ")));
            values << text.mid(pos, next - pos);
            pos = next;
        }
        // Checked only if there is both an account and a customer id; a record with an empty token
        // or an empty id passes without it.
        if (account && !values[1].isEmpty() && !WebAccounts::hasCompany(*account, values[1]))
            return refuse(403, QStringLiteral("the customer id is not the account's"));
    }
    r.setJson(200, json(QJsonObject{{QStringLiteral("success"), true}}));
    r.log = log;
    return r;
}

// Issues a one-time token that tokenLogin later trades for a redirect. The account has to be shown
// twice, by the signed request's token header and by access_token in the query, and both must lead
// to the same account name.
WebResponse WebServices::loginToken(const WebRequest &request)
{
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    if (!checkSigned(request, &r, false, false, &account))
        return r;
    const QJsonObject log = r.log;
    const VekLoginStandinAccount *owner = m_accounts.byToken(request.queryItem(QStringLiteral("access_token")));
    if (!owner || owner->account != account->account) {
        r = failure(401, QStringLiteral("the access token is not the signed-in account's"));
        r.log = log;
        return r;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expired tokens are removed before the count, so only live ones fill the table. erase returns
    // the next position, so the iterator is stepped on only when nothing was removed.
    for (auto it = m_loginTokens.begin(); it != m_loginTokens.end();) {
        if (it->expiresMs < now)
            it = m_loginTokens.erase(it);
        else
            ++it;
    }
    if (m_loginTokens.size() >= MaxLoginTokens) {
        r = failure(503, QStringLiteral("too many login tokens outstanding"));
        r.log = log;
        return r;
    }
    const QString token = randomHex(16);
    m_loginTokens.insert(token, Issued{owner->account, now + LoginTokenLifetimeMs});
    r.setText(200, "text/plain;charset=UTF-8", token.toLatin1());
    r.log = log;
    return r;
}

WebResponse WebServices::initJdkStatus(const WebRequest &request)
{
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    if (!checkSigned(request, &r, false, false, &account))
        return r;
    const QJsonObject log = r.log;
    const QString customerId = request.queryItem(QStringLiteral("customerId"));
    if (!WebAccounts::hasCompany(*account, customerId)) {
        r = failure(403, QStringLiteral("the customer id is not the account's"));
    } else {
        // Each missing step, from the company down to the member, gives an undefined JSON value,
        // so a company without an entry reports false.
        const bool enabled =
            m_world.companies.value(customerId).toObject().value(QLatin1String("initJdkStatus")).toBool(false);
        r.setJson(200, json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("rightBackJson"), enabled}}));
    }
    r.log = log;
    return r;
}

WebResponse WebServices::imServerInfo(const WebRequest &request, const QString &employeeId)
{
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    if (!checkSigned(request, &r, false, false, &account))
        return r;
    const QJsonObject log = r.log;
    // An account may ask only for its own id. The test for empty keeps an account without an
    // employee id from matching an empty path segment.
    if (employeeId.isEmpty() || employeeId != account->employeeId) {
        r = failure(403, QStringLiteral("the employee id is not the account's"));
    } else {
        QJsonArray servers;
        for (const QString &s : m_world.imServers)
            servers.append(QJsonObject{{QStringLiteral("IMServer"), s}});
        r.setJson(200, json(QJsonObject{{QStringLiteral("Servers"), servers}}));
    }
    r.log = log;
    return r;
}

WebResponse WebServices::orgTree(const WebRequest &request)
{
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    if (!checkSigned(request, &r, false, false, &account))
        return r;
    const QJsonObject log = r.log;
    const QString customerId = WebRequest::formItem(request.body, QStringLiteral("customerId"));
    if (!WebAccounts::hasCompany(*account, customerId)) {
        r = failure(403, QStringLiteral("the customer id is not the account's"));
        r.log = log;
        return r;
    }
    QFile f(m_world.dataDir() + QStringLiteral("/companies/") + customerId + QStringLiteral("/org.json"));
    // The tests run from left to right, so the file is opened only for an id without slashes. More
    // than 64 MiB is refused because readAll takes the whole file into memory.
    if (!isSafeId(customerId) || !f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024) {
        r = failure(404, QStringLiteral("no organisation for this company"));
    } else {
        // Sent as it lies on disk; the JSON is not parsed or checked.
        r.setJson(200, f.readAll());
    }
    r.log = log;
    return r;
}

// Describes one of two updates, chosen by number. Fields set in the world win, and only missing
// ones are worked out from the file. An update without a file is sent with just the fields it has.
WebResponse WebServices::updateInfo(const WebRequest &request, int which)
{
    WebResponse r;
    const VekLoginStandinAccount *account = nullptr;
    // The updater asks without signature; the main program signs.
    if (which == 0 && !checkSigned(request, &r, true, true, &account))
        return r;
    const QJsonObject log = r.log;
    if (!m_world.hasUpdate[which]) {
        r = failure(404, QStringLiteral("no update information"));
        r.log = log;
        return r;
    }
    const WebWorld::Update &u = m_world.updates[which];
    QJsonObject info = u.fields;
    if (!u.file.isEmpty()) {
        const QString prefix = QStringLiteral("/files/") + u.file;
        // If a fault changes this file, size and checksum are taken from the changed version, so
        // that they agree with the bytes file serves under the same fault.
        const bool mutated = m_faults.mutated(prefix);
        WebFileStore::Info fi;
        // A failed lookup leaves out only size and checksum; address and name are still given.
        if (m_files.lookup(u.file, mutated, &fi)) {
            if (!info.contains(QLatin1String("fileSize")))
                info.insert(QStringLiteral("fileSize"), double(fi.size));
            if (!info.contains(QLatin1String("fileMD5")))
                info.insert(QStringLiteral("fileMD5"), m_files.md5(fi, mutated));
        }
        if (!info.contains(QLatin1String("downloadUrl")))
            info.insert(QStringLiteral("downloadUrl"), QString::fromLatin1(QUrl::toPercentEncoding(prefix, "/")));
        // The last piece of the path: "win/setup.exe" gives "setup.exe".
        if (!info.contains(QLatin1String("fileName")))
            info.insert(QStringLiteral("fileName"), u.file.section('/', -1));
    }
    r.setJson(200, json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("rightBackJson"), info}}));
    r.log = log;
    return r;
}

// Needs no signature. As in orgTree, the id is tested before the file is opened; here the limit is
// 16 MiB.
WebResponse WebServices::headImage(const QString &employeeId)
{
    WebResponse r;
    QFile f(m_world.dataDir() + QStringLiteral("/heads/") + employeeId + QStringLiteral(".png"));
    if (!isSafeId(employeeId) || !f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
        return failure(404, QStringLiteral("no head picture"));
    r.status = 200;
    r.body = f.readAll();
    r.setHeader("Content-Type", "image/png");
    return r;
}

WebResponse WebServices::channelInfo(const WebRequest &request)
{
    WebResponse r;
    const QString asked = request.queryItem(QStringLiteral("updated_at"));
    // The stamps are compared only for equality, so any other stamp counts as outdated, even a
    // later one. Without a list file or a stored stamp nothing is offered.
    const bool newList = !m_world.channelsFile.isEmpty() && !m_world.channelsUpdatedAt.isEmpty()
                         && m_world.channelsUpdatedAt != asked;
    QJsonObject o{{QStringLiteral("has_info"), newList}};
    if (newList) {
        o.insert(QStringLiteral("url"), fileUrl(request, m_world.channelsFile));
        o.insert(QStringLiteral("updated_at"), m_world.channelsUpdatedAt);
        o.insert(QStringLiteral("dbid"), m_world.channelsDbid);
    }
    r.setJson(200, json(o));
    return r;
}

// Pairs c_id and c_version by position. With c_id=3,5 and c_version=1.2, channel 5 has no version;
// that compares as 0, so each of its packages above 0 is offered. An empty id is skipped without
// shifting the versions of the others.
WebResponse WebServices::channelUpgrade(const WebRequest &request)
{
    WebResponse r;
    const QStringList ids = request.queryItem(QStringLiteral("c_id")).split(',');
    const QStringList versions = request.queryItem(QStringLiteral("c_version")).split(',');
    QJsonArray channels;
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids[i].trimmed();
        if (id.isEmpty())
            continue;
        const QString have = versions.value(i).trimmed();
        for (const WebWorld::Package &p : m_world.packages) {
            // Every newer package is listed, not just the newest, so a channel appears more than
            // once if the world holds several for it.
            if (p.cId != id || compareVersions(p.version, have) <= 0)
                continue;
            QJsonObject entry{{QStringLiteral("c_id"), p.cId},
                              {QStringLiteral("url"), fileUrl(request, p.file)},
                              {QStringLiteral("version"), p.version},
                              {QStringLiteral("dbid"), p.dbid}};
            if (!p.md5.isEmpty())
                entry.insert(QStringLiteral("md5"), p.md5);
            channels.append(entry);
        }
    }
    r.setJson(200, json(QJsonObject{{QStringLiteral("can_update"), !channels.isEmpty()},
                                    {QStringLiteral("channels"), channels}}));
    return r;
}

// The number is only checked and put into the log; nothing else is kept of the report.
WebResponse WebServices::channelReport(const WebRequest &request)
{
    WebResponse r;
    bool ok = false;
    const int dbid = request.queryItem(QStringLiteral("dbid")).toInt(&ok);
    if (!ok)
        return failure(400, QStringLiteral("\"dbid\" is not a number"));
    r.setJson(200, json(QJsonObject{{QStringLiteral("success"), true}}));
    r.log.insert(QStringLiteral("dbid"), dbid);
    return r;
}

// A page holds at most one skin, the first with that number. A page without a skin gives an empty
// list and still "result": true, while a page number that is no number or below 1 gives 400.
WebResponse WebServices::skinPage(const WebRequest &request)
{
    WebResponse r;
    bool ok = false;
    const int page = request.queryItem(QStringLiteral("page")).toInt(&ok);
    if (!ok || page < 1)
        return failure(400, QStringLiteral("\"page\" is not a page number"));
    QJsonArray skins;
    for (const WebWorld::Skin &s : m_world.skins) {
        if (s.page != page)
            continue;
        QJsonObject o{{QStringLiteral("name"), s.name}, {QStringLiteral("download_url"), fileUrl(request, s.file)}};
        if (!s.md5.isEmpty())
            o.insert(QStringLiteral("md5"), s.md5);
        skins.append(o);
        break;
    }
    r.setJson(200, json(QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("skins"), skins}}));
    return r;
}

// Serves a file whole or as one byte range by naming path, offset and length, which the connection
// streams. The answer is first filled in for the whole file, so each early return of r sends all
// of it with status 200; only a range that passes every test turns it into 206.
WebResponse WebServices::file(const WebRequest &request, const QString &relative, const WebFault &fault)
{
    // The change can come from the fault taken for this request or from one that m_faults reports
    // for the path. lookup and mutateBytes get the same value, so size and tag belong to the
    // version that is sent.
    const bool mutated = m_faults.mutated(request.path) || fault.mutate;
    WebFileStore::Info fi;
    if (!m_files.lookup(relative, mutated, &fi))
        return failure(404, QStringLiteral("no such file"));
    WebResponse r;
    r.status = 200;
    r.filePath = fi.path;
    r.fileOffset = 0;
    r.fileLength = fi.size;
    r.mutateBytes = mutated;
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("ETag", fi.etag);
    r.setHeader("Last-Modified", fi.lastModified);
    if (fault.noRange)
        return r; // as a server that knows no ranges: no Accept-Ranges, Range ignored
    r.setHeader("Accept-Ranges", "bytes");
    const QByteArray range = request.header("range");
    if (range.isEmpty())
        return r;
    const QByteArray ifRange = request.header("if-range");
    if (!ifRange.isEmpty()) {
        // A strong validator must match exactly; a date must be the
        // Last-Modified date itself.
        const bool current = ifRange.startsWith('"') ? ifRange == fi.etag : ifRange == fi.lastModified;
        // A weak tag such as W/"x" does not start with a quote, is compared with the date and
        // fails. The client then gets the whole file instead of a piece that may not fit the part
        // it already has.
        if (!current)
            return r;
    }
    static const QRegularExpression one(QStringLiteral("^bytes=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const auto m = one.match(QString::fromLatin1(range));
    // The pattern lets both numbers be missing, so "bytes=-" has to be caught here.
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return r; // several ranges or another unit: the whole file
    qint64 first = 0;
    qint64 last = fi.size - 1;
    if (m.captured(1).isEmpty()) {
        // A suffix counts from the end: "bytes=-300" of 1000 bytes gives first 700 and last 999. A
        // suffix longer than the file starts at 0. A suffix of 0 asks for no bytes, so first is
        // moved to the file size, which leads to the 416 below.
        const qint64 suffix = m.captured(2).left(18).toLongLong();
        first = qMax<qint64>(0, fi.size - suffix);
        if (suffix == 0)
            first = fi.size;
    } else {
        // Eighteen digits always fit a qint64, so longer numbers are cut to that. The end is
        // capped at the last byte anyway, while a start with more digits is set to the file size
        // below and so refused.
        first = m.captured(1).left(18).toLongLong();
        if (!m.captured(2).isEmpty())
            last = qMin(last, m.captured(2).left(18).toLongLong());
        if (m.captured(1).size() > 18)
            first = fi.size;
    }
    // Holds for every range of an empty file too, where last is -1.
    if (first >= fi.size || last < first) {
        WebResponse bad = failure(416, QStringLiteral("range not satisfiable"));
        bad.setHeader("Content-Range", "bytes */" + QByteArray::number(fi.size));
        return bad;
    }
    r.status = 206;
    // Both ends are inclusive, hence the + 1: "bytes=900-2000" of 1000 bytes becomes 900 to 999,
    // which is 100 bytes.
    r.fileOffset = first;
    r.fileLength = last - first + 1;
    r.setHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                     + QByteArray::number(fi.size));
    return r;
}

// Escapes the title but puts html in as it is, so callers must escape what they insert there. Both
// texts go through one arg call, which replaces in a single pass: a "%2" inside the title is not
// taken for a place to fill.
WebResponse WebServices::page(const QString &title, const QString &html)
{
    WebResponse r;
    const QString text = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                        "<body><h1>%1</h1>%2</body></html>")
                             .arg(htmlEscape(title), html);
    r.setText(200, "text/html;charset=UTF-8", text.toUtf8());
    return r;
}

// The token comes in the query here, not in a signed header, and a refusal is an HTML page instead
// of JSON. page sets status 200, so the 401 has to be set after it.
WebResponse WebServices::vipHome(const WebRequest &request)
{
    const VekLoginStandinAccount *account = m_accounts.byToken(request.queryItem(QStringLiteral("accessToken")));
    const QString customerId = request.queryItem(QStringLiteral("customerId"));
    if (!account || !WebAccounts::hasCompany(*account, customerId)) {
        WebResponse r = page(QStringLiteral("会员中心"), QStringLiteral("<p>登录已失效，请重新登录。</p>"));
        r.status = 401;
        return r;
    }
    QString company;
    for (const auto &c : account->companies) {
        if (c.id == customerId)
            company = c.name;
    }
    WebResponse r = page(QStringLiteral("会员中心"),
                         QStringLiteral("<p>%1，欢迎来到会员中心。</p><p>当前企业：%2</p>")
                             .arg(htmlEscape(account->name), htmlEscape(company)));
    r.log.insert(QStringLiteral("account"), account->account);
    return r;
}

// Trades a token from loginToken for a redirect. The token is spent before the target is examined,
// so a request with a bad target_url uses it up as well.
WebResponse WebServices::tokenLogin(const WebRequest &request)
{
    const QString token = request.queryItem(QStringLiteral("token"));
    const QUrl target(request.queryItem(QStringLiteral("target_url")), QUrl::StrictMode);
    const auto it = m_loginTokens.find(token);
    // A token is still good in the very millisecond it expires, which matches the clean-up in
    // loginToken: that removes only tokens whose time lies before now.
    const bool valid = it != m_loginTokens.end() && it->expiresMs >= QDateTime::currentMSecsSinceEpoch();
    if (!valid) {
        WebResponse r = page(QStringLiteral("登录"), QStringLiteral("<p>登录凭据无效或已过期，请重新登录。</p>"));
        r.status = 401;
        return r;
    }
    // Copied first, because erase makes the iterator invalid and the name is still needed for the
    // log.
    const QString account = it->account;
    m_loginTokens.erase(it); // one use
    // Only a web page is a target: no other scheme is redirected to.
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        || target.host().isEmpty()) {
        WebResponse r = failure(400, QStringLiteral("\"target_url\" is not an http(s) address"));
        r.log.insert(QStringLiteral("account"), account);
        return r;
    }
    WebResponse r;
    r.status = 302;
    r.setHeader("Location", target.toEncoded());
    r.log.insert(QStringLiteral("account"), account);
    return r;
}

// ---- online-service site ----

WebResponse WebServices::suggestPage()
{
    // Puts formState into the hidden field, which applySuggestion expects back byte for byte.
    // Escaping keeps a quote in it from ending the attribute; a browser undoes it before sending.
    const QString html =
        QStringLiteral("<form id=\"suggestForm\" method=\"post\" action=\"Apply.cxml\" enctype=\"multipart/form-data\">"
                       "<input type=\"hidden\" name=\"FORM_VIEW_STATE\" value=\"%1\">"
                       "<p>用户编号 <input name=\"__UserID\"></p>"
                       "<p>意见类别 <select name=\"__SuggestClassID\"><option value=\"1\">功能建议</option>"
                       "<option value=\"2\">问题反馈</option><option value=\"3\">其他</option></select></p>"
                       "<p>意见内容 <textarea name=\"__SuggestContent\"></textarea></p>"
                       "<p>截图 <input type=\"file\" name=\"__PicUrl\"></p>"
                       "<p><input type=\"submit\" value=\"提交\"></p></form>")
            .arg(htmlEscape(m_world.formState));
    return page(QStringLiteral("意见反馈"), html);
}

// Checks a posted suggestion field by field and redirects back to the form. The suggestion is not
// stored here; what came in shows only in the log entry made by logBody.
WebResponse WebServices::applySuggestion(const WebRequest &request)
{
    WebMultipartForm form;
    QString error;
    if (!WebMultipartForm::parse(request.body, WebMultipartForm::boundaryOf(request.header("content-type")), &form,
                                 &error))
        return failure(400, error);
    const auto *state = form.part(QStringLiteral("FORM_VIEW_STATE"));
    // An empty formState in the world refuses every post, since an empty field would otherwise
    // match it.
    if (!state || m_world.formState.isEmpty() || state->data != m_world.formState.toUtf8())
        return failure(400, QStringLiteral("the form state did not come back unchanged"));
    const auto *user = form.part(QStringLiteral("__UserID"));
    const auto *category = form.part(QStringLiteral("__SuggestClassID"));
    const auto *content = form.part(QStringLiteral("__SuggestContent"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (!user || !digits.match(QString::fromUtf8(user->data)).hasMatch())
        return failure(400, QStringLiteral("\"__UserID\" is not a user number"));
    if (!category || !content)
        return failure(400, QStringLiteral("the form needs \"__SuggestClassID\" and \"__SuggestContent\""));
    const auto *picture = form.part(QStringLiteral("__PicUrl"));
    // Refused only if text, category and picture are all empty, so a picture alone is enough. A
    // missing picture part counts as empty, while the other two parts must be present even when
    // they are empty.
    if (content->data.isEmpty() && category->data.isEmpty() && (!picture || picture->data.isEmpty()))
        return failure(400, QStringLiteral("an empty suggestion"));
    if (QString::fromUtf8(content->data).toUtf8() != content->data)
        return failure(400, QStringLiteral("\"__SuggestContent\" is not UTF-8"));
    WebResponse r;
    r.status = 302;
    // routeOnline looks only at the path, so following this leads to the same form page again.
    r.setHeader("Location", "/suggest.cxml?submitted=1");
    r.setHeader("Content-Type", "text/html;charset=UTF-8");
    // A short page with the link, as the site's form engine sends.
    r.body = QByteArrayLiteral("<html><body><a href=\"/suggest.cxml?submitted=1\">suggest.cxml</a></body></html>");
    return r;
}

// Checks the application by appId and appKey first, then the account by its sign-on text. An empty
// appId in the world turns sign-on off; without that test a request that names no application
// could match it.
WebResponse WebServices::ssoLogin(const WebRequest &request)
{
    const QString login = WebRequest::formItem(request.body, QStringLiteral("account"));
    const QString signOnText = WebRequest::formItem(request.body, QStringLiteral("signOnText"));
    const QString appId = WebRequest::formItem(request.body, QStringLiteral("appId"));
    const QString appKey = WebRequest::formItem(request.body, QStringLiteral("appKey"));
    if (m_world.appId.isEmpty() || appId != m_world.appId || appKey != m_world.appKey)
        return failure(403, QStringLiteral("unknown application"));
    const VekLoginStandinAccount *account = m_accounts.byLogin(login);
    if (!account || signOnText != account->signOnText)
        return failure(401, QStringLiteral("sign-on refused"));
    // Drops whichever session the container lists first. The ids are random, so that says nothing
    // about its age.
    if (m_sessions.size() >= MaxSessions)
        m_sessions.erase(m_sessions.begin());
    const QString sid = randomHex(16);
    // Only the account name is stored, so ssoUserInfo looks the account up afresh at each request.
    m_sessions.insert(sid, account->account);
    WebResponse r;
    r.setJson(200, json(QJsonObject{{QStringLiteral("success"), true}}));
    r.setHeader("Set-Cookie", SessionCookie + '=' + sid.toLatin1() + "; Path=/; HttpOnly");
    r.log.insert(QStringLiteral("account"), account->account);
    return r;
}

WebResponse WebServices::ssoUserInfo(const WebRequest &request)
{
    QString sid;
    // One Cookie header can hold several pairs, often with a space after the semicolon. The name
    // is tested together with its "=", so "ZelkSso2=x" does not match. Of repeated session cookies
    // the last one counts.
    for (const QByteArray &c : request.header("cookie").split(';')) {
        const QByteArray t = c.trimmed();
        if (t.startsWith(SessionCookie + '='))
            sid = QString::fromLatin1(t.mid(SessionCookie.size() + 1));
    }
    // Without a session cookie the lookup is skipped. An id that is not in the table gives byLogin
    // an empty name.
    const VekLoginStandinAccount *account = sid.isEmpty() ? nullptr : m_accounts.byLogin(m_sessions.value(sid));
    if (!account)
        return failure(401, QStringLiteral("not signed on"));
    WebResponse r;
    // Both numbers go out as JSON texts, not as JSON numbers.
    r.setJson(200, json(QJsonObject{{QStringLiteral("UIN"), QString::number(account->onlineUserNumber)},
                                    {QStringLiteral("VipCompanyID"), QString::number(account->onlineCompanyNumber)}}));
    r.log.insert(QStringLiteral("account"), account->account);
    return r;
}
