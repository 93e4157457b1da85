/*
 * Cuts the data out of two kinds of text command, a JSON usage record and a query of name=value
 * parts, keeping no state and leaving the acting to the caller.
 */
#include "App/MainWindow/VekTextCommands.h"

#include <QDebug>
#include <QJsonObject>
#include <QStringList>

namespace VekTextCommands {

bool parseUsageRecord(const QString &text, VekUserDataLogUtils::VekUserDataLog *record)
{
    QJsonObject object;
    // Without a colon indexOf gives -1, so mid(0) passes the whole text on as JSON.
    if (!VekUserDataLogUtils::jsonRecordObject(text.mid(text.indexOf(QLatin1Char(':')) + 1), &object)) {
        qWarning() << "USERDATALOG: no JSON after the colon";
        return false;
    }
    // A member that is missing or not a JSON string, such as a bare number, reads as empty.
    auto member = [&object](const char *name) { return object.value(QLatin1String(name)).toString(); };
    record->funcName = member("FunctionName");
    record->funcData = member("FunctionData");
    record->remark = member("Remarks");
    record->text4 = member("UserName");
    record->text5 = member("ProductName");
    record->reserved = member("Version");
    record->tags = member("Tags");
    return true;
}

WebAction parseWebAction(const QString &text)
{
    const int question = text.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? text : text.mid(question + 1);
    WebAction a;
    auto valueOf = [](const QString &part) {
        const int equals = part.indexOf(QLatin1Char('='));
        // Only the first equals sign splits: "Action=open=1" gives "open=1".
        return equals < 0 ? QString() : part.mid(equals + 1);
    };
    for (const QString &part : query.split(QLatin1Char('&'))) {
        // Only the beginning is compared, so "ChannelX=5" sets the channel too; of repeated parts
        // the last wins.
        if (part.startsWith(QLatin1String("Channel"), Qt::CaseInsensitive))
            a.channel = valueOf(part);
        else if (part.startsWith(QLatin1String("Action"), Qt::CaseInsensitive))
            a.action = valueOf(part);
        else if (part.startsWith(QLatin1String("From"), Qt::CaseInsensitive))
            a.from = valueOf(part);
    }
    return a;
}

} // namespace VekTextCommands
