/*
 * Sends the current user's company id to the cloud site and reduces the JSON answer to one status
 * number, emitted at the end of each run.
 */
#include "App/Service/ZelkChkInitJDKAutoThread.h"

#include "App/Service/ZelkServiceAnswer.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

ZelkChkInitJDKAutoThread *ZelkChkInitJDKAutoThread::instance()
{
    static ZelkChkInitJDKAutoThread thread;
    return &thread;
}

ZelkChkInitJDKAutoThread::~ZelkChkInitJDKAutoThread()
{
    // Stops the thread while m_cookies, which doRun uses, still exists; the base class destructor
    // runs only after the members are gone.
    stopThread();
}

void ZelkChkInitJDKAutoThread::doRun()
{
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    // Encoding keeps characters such as & or # in the id from cutting the query short.
    const QString url = cloudWebsiteUrl() + ZelkApiPaths::InitJdkStatus + QStringLiteral("?customerId=")
        + QString::fromLatin1(QUrl::toPercentEncoding(record.companyId));
    int error = 0;
    const QString answer = ZelkHttpUtils::send(url, m_cookies, &m_cookies, 0, QByteArray(), QString(), &error);
    qDebug().noquote() << "getInitJdkStatus" << url << "body:" << "" << "answer:" << answer;

    int status = -1;
    if (!ZelkServiceAnswer::failed(answer)) {
        const QJsonObject o = ZelkServiceAnswer::parse(answer).object();
        const QJsonValue right = o.value(QStringLiteral("rightBackJson"));
        // Only a literal JSON true counts. With success true, a rightBackJson of false or "true"
        // gives 0, while a missing or null one leaves -1.
        if (o.value(QStringLiteral("success")) == QJsonValue(true) && !right.isUndefined() && !right.isNull())
            status = right == QJsonValue(true) ? 1 : 0;
    }
    emit sigChecked(status);
}
