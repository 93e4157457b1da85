/*
 * Reads and writes the proxy values under one registry key and turns the current choice into a
 * QNetworkProxy. In fillNetworkProxy, readProxySetting picks the source, readSystemProxyInfo or
 * readManualProxyInfo fills a ProxyInfo, and host and port are checked before the proxy is
 * touched. Nothing is cached here, so each reader asks the registry afresh. Passwords pass through
 * scrambleText on the way in and unscrambleText on the way out, and both must use the same key.
 */
#include "Common/http/ZelkProxySettings.h"

#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformSystemProxy.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkTextScrambler.h"

#include <QNetworkProxy>
#include <QStringList>
#include <QVariant>
#include <QtDebug>

namespace {

const QString &optionsKey()
{
    return ZelkRegPaths::ProxyOptions;
}

QString readText(const QString &name)
{
    return PlatformRegistry::value(optionsKey(), name).toString();
}

// Text is accepted as well as a DWORD: " 2 " gives 2, while a missing value or "abc" fails the
// conversion and gives 0.
int readInt(const QString &name)
{
    const QVariant value = PlatformRegistry::value(optionsKey(), name);
    // A DWORD reads back as it would on Windows: 0xFFFFFFFF is -1.
    if (value.type() == QVariant::UInt)
        return int(value.toUInt());
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : 0;
}

// The stored form of a password, or a null text when it cannot be stored.
QString storedPassword(const QString &password)
{
    bool ok = false;
    const QString stored = scrambleText(password, proxyScrambleKey(), &ok);
    if (!ok) {
        qWarning("Proxy password not saved: it does not fit the stored form");
        return QString();
    }
    return stored;
}

} // namespace

int readProxySetting()
{
    const int value = readInt(ZelkCommonConstants::UseProxy);
    // A stored 0xFFFFFFFF arrives from readInt as -1, so the lower bound is needed as well as the
    // upper one.
    if (value < ProxySettingNone || value > ProxySettingManual) {
        qWarning("Stored proxy choice %d is not 0, 1 or 2; no proxy is used", value);
        return ProxySettingNone;
    }
    return value;
}

ProxyInfo readManualProxyInfo()
{
    ProxyInfo info;
    info.type = readInt(ZelkCommonConstants::ProxyType);
    info.server = readText(ZelkCommonConstants::ProxyServer);
    info.port = readText(ZelkCommonConstants::ProxyPort);
    info.user = readText(ZelkCommonConstants::ProxyUser);
    const QString stored = readText(ZelkCommonConstants::ProxyPass);
    // Without a stored text there is nothing to unscramble, and the password stays empty.
    if (!stored.isEmpty())
        info.password = unscrambleText(stored, proxyScrambleKey());
    return info;
}

// In "ftp=a:21;http=b:8080" the first piece is skipped. In the second, "=" is at 4 and ":" at 6,
// so the host starts at 5: server "b", port "8080", type HTTP.
ProxyInfo readSystemProxyInfo()
{
    ProxyInfo info;
    const QString text = QString::fromStdString(PlatformSystemProxy::server());
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece.contains(QLatin1String("ftp"), Qt::CaseInsensitive))
            continue;
        const int colon = piece.indexOf(QLatin1Char(':'));
        const int equals = piece.indexOf(QLatin1Char('='));
        // An "=" ends a protocol prefix only when it stands before the colon; otherwise the host
        // starts at 0.
        const int hostStart = (equals >= 0 && (colon < 0 || equals < colon)) ? equals + 1 : 0;
        // Without a colon the piece names a host and no port.
        info.server = colon < 0 ? piece.mid(hostStart) : piece.mid(hostStart, colon - hostStart);
        info.port = colon < 0 ? QString() : piece.mid(colon + 1);
        info.type = piece.contains(QLatin1String("socks"), Qt::CaseInsensitive) ? ProxyTypeSocks5 : ProxyTypeHttp;
        return info;
    }
    // With no usable piece the server stays empty, which fillNetworkProxy turns into false.
    return info;
}

// The limit of five characters keeps the sum at 99999 or less, so it cannot overflow. "70000"
// passes the digit loop and fails the range test; "00080" gives 80.
quint16 proxyPortNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 5)
        return 0;
    int port = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        port = port * 10 + (c.unicode() - '0');
    }
    return port >= 1 && port <= 65535 ? quint16(port) : 0;
}

bool fillNetworkProxy(QNetworkProxy &proxy)
{
    ProxyInfo info;
    switch (readProxySetting()) {
    case ProxySettingNone:
        return false;
    case ProxySettingSystem:
        info = readSystemProxyInfo();
        break;
    case ProxySettingManual:
        info = readManualProxyInfo();
        break;
    default:
        return false;
    }
    const quint16 port = proxyPortNumber(info.port);
    // This test must stay ahead of the first setter, because a false result promises an unchanged
    // proxy.
    if (info.server.isEmpty() || port == 0)
        return false;
    proxy.setType(info.type == ProxyTypeSocks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy);
    proxy.setHostName(info.server);
    proxy.setPort(port);
    // An empty user or password is not set, so whatever the caller's proxy object already held
    // there remains.
    if (!info.user.isEmpty())
        proxy.setUser(info.user);
    if (!info.password.isEmpty())
        proxy.setPassword(info.password);
    return true;
}

// The number is stored as given; its range is checked on reading, in readProxySetting.
bool writeProxySetting(int setting)
{
    return PlatformRegistry::setDWord(optionsKey(), ZelkCommonConstants::UseProxy, quint32(setting));
}

bool writeProxyType(int type)
{
    return PlatformRegistry::setDWord(optionsKey(), ZelkCommonConstants::ProxyType, quint32(type));
}

bool writeProxyServer(const QString &server)
{
    return PlatformRegistry::setString(optionsKey(), ZelkCommonConstants::ProxyServer, server);
}

bool writeProxyPort(const QString &port)
{
    return PlatformRegistry::setString(optionsKey(), ZelkCommonConstants::ProxyPort, port);
}

bool writeProxyUser(const QString &user)
{
    return PlatformRegistry::setString(optionsKey(), ZelkCommonConstants::ProxyUser, user);
}

bool writeProxyPassword(const QString &password)
{
    const QString stored = storedPassword(password);
    // Null, not empty, marks a refused password, so an empty stored form would still be written.
    if (stored.isNull())
        return false;
    return PlatformRegistry::setString(optionsKey(), ZelkCommonConstants::ProxyPass, stored);
}

// The password is converted before the first write, so a refusal leaves all the stored values
// alone. UseProxy is not written here; that takes writeProxySetting.
bool writeManualProxyInfo(const ProxyInfo &info)
{
    const QString stored = storedPassword(info.password);
    if (stored.isNull())
        return false;
    bool ok = PlatformRegistry::setString(optionsKey(), ZelkCommonConstants::ProxyPass, stored);
    // The call stands left of "&&" so that it runs even after an earlier write failed; ok still
    // remembers the failure.
    ok = writeProxyUser(info.user) && ok;
    ok = writeProxyPort(info.port) && ok;
    ok = writeProxyServer(info.server) && ok;
    ok = writeProxyType(info.type) && ok;
    return ok;
}
