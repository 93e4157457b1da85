#include "App/WebService/CWebClient.h"

#include "App/WebService/CWebService.h"
#include "App/WebService/ZelkFeedbackSettings.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

CWebClient *CWebClient::instance()
{
    static CWebClient client;
    return &client;
}

QByteArray CWebClient::fieldPiece(const QString &name, const QString &value)
{
    return QByteArray("--") + Boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n"
        + value.toUtf8() + "\r\n";
}

QByteArray CWebClient::filePartHead(const QString &picturePath)
{
    // A file name cannot end its quotes or its header line early (as
    // browsers write it); Windows paths hold none of these.
    QByteArray name = picturePath.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return QByteArray("--") + Boundary + "\r\nContent-Disposition: form-data; name=\"__PicUrl\"; filename=\""
        + name + "\"\r\nContent-Type: image/pjpeg\r\n\r\n";
}

QByteArray CWebClient::endPiece()
{
    // No closing "--": the site's form engine reads it so.
    return QByteArray("\r\n--") + Boundary + "\r\n";
}

bool CWebClient::commitSuggestion(const SuggestionInfo &info)
{
    const QString content = QString::fromStdWString(info.content);
    const QString picturePath = QString::fromStdWString(info.picturePath);
    const QString categoryId = QString::fromStdWString(info.categoryId);
    if (content.isEmpty() && picturePath.isEmpty() && categoryId.isEmpty())
        return false;

    CWebService service;
    const QString site = configIniValue(ZelkSiteSettings::OnlineServiceSiteKey, ZelkSiteSettings::OnlineServiceSiteDefault).trimmed();
    if (!service.setUrl(site + ZelkFeedbackSettings::ApplyPath)) {
        m_lastError.store(service.error());
        return false;
    }

    const QString formState = configIniValue(ZelkFeedbackSettings::FormStateKey, ZelkFeedbackSettings::FormStateDefault);
    QByteArray fields = fieldPiece(QStringLiteral("FORM_VIEW_STATE"), formState)
        + fieldPiece(QStringLiteral("__UserID"), QString::fromStdWString(info.userId))
        + fieldPiece(QStringLiteral("__SuggestClassID"), categoryId)
        + fieldPiece(QStringLiteral("__SuggestContent"), content);
    const QByteArray end = endPiece();

    // The picture is read from the path as given: "\" is an ordinary
    // character of a local file name. A picture that was chosen but cannot
    // be sent whole fails the commit: the form never goes out without it.
    QByteArray picture;
    const bool withPicture = !picturePath.isEmpty();
    if (withPicture) {
        QFile file(picturePath);
        const QFileInfo found(picturePath);
        if (!found.isFile() || found.size() > MaxPictureBytes || !file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "feedback: the picture" << picturePath << "cannot be read; nothing is sent";
            return false;
        }
        const qint64 size = file.size();
        picture = file.read(MaxPictureBytes + 1);
        if (file.error() != QFileDevice::NoError || picture.size() != size || picture.size() > MaxPictureBytes) {
            qWarning().noquote() << "feedback: the picture" << picturePath << "cannot be read whole; nothing is sent";
            return false;
        }
        fields += filePartHead(picturePath);
    }

    if (!service.SendMultipartRequest(Boundary, fields.size() + picture.size() + end.size()))
        return false;
    if (!service.sendBody(fields) || (withPicture && !picture.isEmpty() && !service.sendBody(picture))
        || !service.sendBody(end))
        return false;
    if (service.WaitResponse())
        return true;
    m_lastError.store(service.error());
    return false;
}
