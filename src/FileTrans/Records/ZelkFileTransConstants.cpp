/*
 * Defines the engine's shared strings and reads its tunable ports, addresses and timeouts. The
 * environment is read anew on each call, with a built-in default when a variable is unset or
 * unusable.
 */
#include "FileTrans/Records/ZelkFileTransConstants.h"

#include "Common/system/ZelkSettingsValues.h"

#include <QDebug>
#include <QtGlobal>

namespace ZelkFileTransConstants {

// These strings are built during static initialisation, so static initialisers in other source
// files must not rely on them.
const QString MessageServerHostKey = QStringLiteral("Network/MessageServerHost");
const QString DefaultMessageServerHost = QStringLiteral("127.0.0.1");
const QString OrganizationApiPath = QStringLiteral("/api/org/getOrgTreeAndEmployeeForPC");
const QString RecentPersonsFileName = QStringLiteral("recents_person.ini");
const QString VerifyRefusalText = QStringLiteral("is sending");

static int positiveEnv(const char *name, int fallback, int maximum)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Values out of range fall back and are not clamped: a peer port of 70000 gives 23455, where a
    // bare cast to quint16 would give 4464.
    return ok && value > 0 && value <= maximum ? value : fallback;
}

quint16 lanPort()
{
    // "0": a port of the system's choosing that only this process hears
    // (tests, several clients on one host).
    if (qEnvironmentVariable("ZELK_LAN_PORT").trimmed() == QLatin1String("0"))
        return 0;
    // positiveEnv rejects 0, which is why that value is handled above.
    return quint16(positiveEnv("ZELK_LAN_PORT", 56789, 65535));
}

QString lanBroadcastAddress()
{
    const QString value = qEnvironmentVariable("ZELK_LAN_BROADCAST").trimmed();
    return value.isEmpty() ? QStringLiteral("255.255.255.255") : value;
}

int keepAliveMs()
{
    return positiveEnv("ZELK_FT_KEEPALIVE_MS", 180000, 24 * 3600 * 1000);
}

int reconnectMs()
{
    return positiveEnv("ZELK_FT_RECONNECT_MS", 60000, 24 * 3600 * 1000);
}

quint16 peerPort()
{
    return quint16(positiveEnv("ZELK_PEER_PORT", 23455, 65535));
}

QHostAddress peerAddress()
{
    const QString value = qEnvironmentVariable("ZELK_PEER_ADDRESS").trimmed();
    QHostAddress address;
    // Text that does not parse is logged and leaves the address null, the same result as an unset
    // variable.
    if (!value.isEmpty() && !address.setAddress(value))
        qWarning() << "ZELK_PEER_ADDRESS is no address:" << value;
    return address;
}

int peerVerifyMs()
{
    return configIniNumber(QStringLiteral("FileTransfer/PeerVerifyTimeoutMs"), 30000);
}

int peerWaitMs()
{
    return positiveEnv("ZELK_FT_PEER_WAIT_MS", 120000, 24 * 3600 * 1000);
}

} // namespace ZelkFileTransConstants
