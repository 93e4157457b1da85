#pragma once

#include <QString>

// Constants of the transfer engine, defined once for the library.
namespace ZelkFileTransConstants {

// Setting naming the message server when the login record names none.
extern const QString MessageServerHostKey;
extern const QString DefaultMessageServerHost;
constexpr quint16 DefaultMessageServerPort = 12345;
extern const QString OrganizationApiPath;
extern const QString RecentPersonsFileName;
// Verification refusal of a peer that is busy with another transfer.
extern const QString VerifyRefusalText;
// Message id of notices pushed by the server on the bus.
constexpr int PushedNoticeMessageId = 334;

// Settings from the environment, for tests and the demo.
quint16 lanPort();
QString lanBroadcastAddress();
int keepAliveMs();
int reconnectMs();

} // namespace ZelkFileTransConstants
