/*
 * Runs one sign-on round: it copies the login record, logs on to the single-sign-on component with
 * that copy, requests the user-info path below the configured site and parses the reply. The
 * numbers found go to the shared record and to the registry. A missing component, a refused login
 * or an unusable answer leaves both untouched, yet sigChecked is still emitted, so it tells
 * listeners that the run ended, not that it succeeded.
 */
#include "App/Service/ZelkMervoThread.h"

#include "Interfaces/NpSignonIntf.h"
#include "App/Service/VekSSOUtils.h"
#include "App/Service/ZelkServiceAnswer.h"
#include "Base/ZelkConstants.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkTextUtils.h"
#include "Platform/PlatformRegistry.h"

#include <QDebug>
#include <QJsonObject>

namespace {

BSTR toBstr(const QString &text)
{
    // The length is passed along, so the copy does not depend on a terminating zero.
    return sysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), std::uint32_t(text.size()));
}

QString fromBstr(BSTR text)
{
    return text ? QString::fromUtf16(text, int(sysStringLen(text))) : QString();
}

} // namespace

const char *const ZelkMervoThread::UserInfoPath = "/sso/userinfo";

ZelkMervoThread *ZelkMervoThread::instance()
{
    static ZelkMervoThread thread;
    return &thread;
}

void ZelkMervoThread::doRun()
{
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    NpSignonIntf *sso = VekSSOUtils::instance();
    if (sso) {
        BSTR account = toBstr(record.loginCode);
        BSTR signOnText = toBstr(record.signOnText);
        // Starts as failure, so a login call that leaves it alone counts as refused.
        short ok = 0;
        sso->login(account, signOnText, &ok);
        sysFreeString(account);
        sysFreeString(signOnText);
        if (!ok) {
            BSTR info = nullptr;
            sso->reportFailure(&info);
            sysFreeString(info);
        } else {
            BSTR url = toBstr(onlineServiceSiteSetting().trimmed() + QLatin1String(UserInfoPath));
            BSTR answerText = nullptr;
            sso->request(url, 0, &answerText);
            sysFreeString(url);
            QString answer = fromBstr(answerText);
            sysFreeString(answerText);
            // Judged before the line feeds go: "Error" followed by a line feed passes this test
            // but then fails to parse, so nothing is stored in that case either.
            const bool failed = ZelkServiceAnswer::failed(answer);
            answer.remove(QLatin1Char('\n'));
            qDebug().noquote() << "user SSO login begin" << answer << "user SSO login end";
            const QJsonDocument doc = failed ? QJsonDocument() : ZelkServiceAnswer::parse(answer);
            if (!failed && !doc.isNull()) {
                QJsonObject o = doc.object();
                // A number given as JSON number (not text) counts as 0.
                const qint32 uin = jsonStringValue(o, QStringLiteral("UIN"), QString()).toInt();
                const qint32 company = jsonStringValue(o, QStringLiteral("VipCompanyID"), QString()).toInt();
                VekLoginLibrary::updateCurrentUser([uin, company](VekLoginRecord &r) {
                    r.onlineUserNumber = uin;
                    r.onlineCompanyNumber = company;
                });
                PlatformRegistry::setDWord(ZelkRegPaths::Root, QStringLiteral("UserId"), quint32(uin));
            }
        }
    }
    emit sigChecked();
}
