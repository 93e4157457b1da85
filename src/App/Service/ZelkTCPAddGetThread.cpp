/*
 * Asks the cloud service, under the current user's employee id, for its list of message servers
 * and writes what it finds into the shared login record. The answer must pass the failure test,
 * parse as an object and hold a "Servers" array; otherwise the record stays as it was. Either way
 * sigChecked ends the run.
 */
#include "App/Service/ZelkTCPAddGetThread.h"

#include "App/Service/ZelkServiceAnswer.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

ZelkTCPAddGetThread *ZelkTCPAddGetThread::instance()
{
    static ZelkTCPAddGetThread thread;
    return &thread;
}

ZelkTCPAddGetThread::~ZelkTCPAddGetThread()
{
    // Called here and not left to the base class, because m_cookies, which doRun uses, is
    // destroyed as soon as this body ends.
    stopThread();
}

void ZelkTCPAddGetThread::doRun()
{
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    // The employee id is one path segment, whatever it holds.
    const QString url = cloudWebsiteUrl() + ZelkApiPaths::CloudDoc + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(record.employeeId)) + ZelkApiPaths::ImServerInfo;
    int error = 0;
    // The cookie map is both input and output, so what one run leaves in it goes into the next
    // run's request.
    QString answer = ZelkHttpUtils::send(url, m_cookies, &m_cookies, 0, QByteArray(), QString(), &error);
    qDebug().noquote() << "imserver/info answer:" << answer;
    answer.remove(QLatin1Char('\n'));

    if (!ZelkServiceAnswer::failed(answer)) {
        const QJsonDocument doc = ZelkServiceAnswer::parse(answer);
        const QJsonValue servers = doc.object().value(QStringLiteral("Servers"));
        if (doc.isObject() && servers.isArray()) {
            // Usable entries are applied in order, so a later one overwrites an earlier one.
            for (const QJsonValue &element : servers.toArray()) {
                const QJsonValue server = element.toObject().value(QStringLiteral("IMServer"));
                if (!element.isObject() || !server.isString())
                    continue;
                const QStringList parts = server.toString().split(QLatin1Char(':'));
                VekLoginLibrary::updateCurrentUser([&parts](VekLoginRecord &r) {
                    bool portOk = false;
                    // "host:8080" sets both fields and "host" alone keeps the port already stored;
                    // "host:0", "host:70000" and "a:b:c" clear both.
                    const uint port = parts.size() == 2 ? parts.at(1).toUInt(&portOk) : 0;
                    if (parts.size() == 1) {
                        r.messageServerHost = parts.at(0);
                    } else if (parts.size() == 2 && portOk && port >= 1 && port <= 65535) {
                        r.messageServerHost = parts.at(0);
                        r.messageServerPort = parts.at(1);
                    } else {
                        r.messageServerHost.clear();
                        r.messageServerPort.clear();
                    }
                });
            }
        }
    }
    emit sigChecked();
}
