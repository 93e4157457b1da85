#pragma once

#include <QHostAddress>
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
// LAN presence port ($ZELK_LAN_PORT, default 56789; 0 for one of its own).
quint16 lanPort();
QString lanBroadcastAddress();
int keepAliveMs();
int reconnectMs();
// Peer link: the receiver's port ($ZELK_PEER_PORT, default 23455) and the
// local address peer sockets bind ($ZELK_PEER_ADDRESS; null when unset:
// any address for listening, the system's choice for outgoing links).
quint16 peerPort();
QHostAddress peerAddress();
// How long an accepted peer link may take to pass the verification before
// it is closed: "FileTransfer/PeerVerifyTimeoutMs" in config.ini, default
// 30000.
int peerVerifyMs();
// Bounds on what one peer address may hold at once on the receiving side:
// links (those that carry an offer, whose windows are open, included).
constexpr int MaxPeerLinksPerAddress = 16;
// Bound on every wait for a peer's answer that needs no user's answer, and
// on the time a dead peer link goes unnoticed ($ZELK_FT_PEER_WAIT_MS,
// default 120 s).
int peerWaitMs();

} // namespace ZelkFileTransConstants
