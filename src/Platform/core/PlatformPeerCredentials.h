#pragma once

namespace PlatformPeerCredentials {

// The user id of the process at the other end of a connected local socket
// (SO_PEERCRED). False when the kernel does not tell.
bool peerUid(int socketFd, unsigned *uid);

// True when the peer runs as the same user as this process. Local IPC
// (window messages, pipes) talks only to such peers.
bool isSameUserPeer(int socketFd);

} // namespace PlatformPeerCredentials
