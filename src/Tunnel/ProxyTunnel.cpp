/*
 * Finds out which proxy applies and opens a TCP tunnel through it to a target host, by HTTP
 * CONNECT or SOCKS5. The settings come from the workbench's options key or the system proxy as a
 * ProxyData, and ConnectProxyServer checks the target and picks the handshake by its type. Both
 * handshakes first call connectToProxy, which resolves the proxy and connects the stream, and then
 * talk over that same stream. Failures return false without closing the stream, which stays the
 * caller's. Name lookups given up on are shared between threads in a list under a mutex.
 */
#include "Tunnel/ProxyTunnel.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformProxyScrambler.h"
#include "Platform/core/PlatformSystemProxy.h"
#include "Tunnel/TunnelStream.h"
#include "Tunnel/TunnelText.h"
#include "Tunnel/TvRegisterKey.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <mutex>
#include <time.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TUNNEL_LSAN_IGNORE(p) __lsan_ignore_object(p)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TUNNEL_LSAN_IGNORE(p) __lsan_ignore_object(p)
#endif
#endif
#ifndef TUNNEL_LSAN_IGNORE
// Without the address sanitizer the mark does nothing.
#define TUNNEL_LSAN_IGNORE(p) ((void)(p))
#endif

namespace tunnel {

namespace {

// Lines are UTF-8 as a whole (the owner's log converts them once) and name
// the place in this file that wrote them.
void traceAt(TunnelStream &stream, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Text beyond 511 bytes is cut off by vsnprintf, so a long host or user name shortens the line
// rather than overrunning the buffer.
void traceAt(TunnelStream &stream, const char *file, int line, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    stream.trace(0, file, line, text);
}

// A macro, so that file and line are those of the place that traces and not of traceAt.
#define TUNNEL_TRACE(stream, ...) traceAt((stream), __FILE__, __LINE__, __VA_ARGS__)

// Folds ASCII letters by hand, which keeps the comparison independent of the process locale.
bool startsWithNoCase(const std::string &text, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        char p = prefix[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (p >= 'a' && p <= 'z')
            p = char(p - 'a' + 'A');
        if (c != p)
            return false;
    }
    return true;
}


// A value that cannot be read comes back as empty text, so callers treat it like a blank setting.
std::wstring readText(const TvRegisterKey &key, const char *name, int maxChars = TvRegisterKey::MaxStringChars)
{
    std::string value;
    if (key.readString(name, &value, maxChars) != 0)
        return std::wstring();
    return utf8ToWide(value);
}

// Returns 0 for a port that cannot be used. The limit of five characters keeps the sum far from
// overflowing an int: "8080" gives 8080, while "70000", "80a" and an empty text give 0.
int proxyPort(const ProxyData &proxy)
{
    const std::string text = wideToAnsi(proxy.port);
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// A target host goes into the CONNECT line as it is: no blank, control
// character or colon may change what the line asks for.
bool targetHostUsable(const std::string &host)
{
    if (host.empty())
        return false;
    for (char c : host) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; the cast lets them through. Refusing the colon also rules out IPv6 literals.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == ':')
            return false;
    }
    return true;
}

} // namespace

bool unscrambleProxyPassword(const std::string &stored, const std::string &key, std::string *password)
{
    return PlatformProxyScrambler::unscramble(stored, key, password);
}

ProxyData readIeProxyOptions()
{
    ProxyData data;
    // The same system proxy as every other reader: the store's "Internet
    // Settings" when they name one, else the desktop's environment.
    const std::string text = PlatformSystemProxy::server();
    if (text.empty() || text.size() > 1023)
        return data;
    std::wstring server = utf8ToWide(text);
    // "host:port" for every protocol, or per-protocol entries ("http=...;
    // socks=..."); an entry list without an http entry is not a host name.
    if (server.find(L'=') == std::wstring::npos) {
        const auto hp = splitHostPort(server);
        if (!hp.first.empty() && !hp.second.empty()) {
            data.type = ProxyData::Http;
            data.ip = hp.first;
            data.port = hp.second;
        }
        return data;
    }
    // textBetween needs an end mark, so the last entry gets one too. The text holds at least a '='
    // here, which makes back() valid.
    if (server.back() != L';')
        server += L';';
    // The http entry wins when both are complete: "http=a:80;socks=b:1080" gives HTTP proxy a,
    // port 80. The socks entry is used only when the http one is missing or lacks a host or port.
    const auto http = splitHostPort(textBetween(server, L"http=", L";"));
    const auto socks = splitHostPort(textBetween(server, L"socks=", L";"));
    if (!http.first.empty() && !http.second.empty()) {
        data.type = ProxyData::Http;
        data.ip = http.first;
        data.port = http.second;
    } else if (!socks.first.empty() && !socks.second.empty()) {
        data.type = ProxyData::Socks5;
        data.ip = socks.first;
        data.port = socks.second;
    }
    return data;
}

// UseProxy chooses the source: 0 means no proxy, 1 the system proxy, and other values the settings
// stored beside it under the same key.
ProxyData readWorkbenchProxyOptions()
{
    ProxyData data;
    TvRegisterKey key;
    if (key.open("HKEY_CURRENT_USER", WorkbenchOptions, TvRegisterKey::Read) != 0)
        return data;
    uint32_t useProxy = 0;
    key.readDword("UseProxy", &useProxy);
    if (useProxy == 0)
        return data;
    if (useProxy == 1)
        return readIeProxyOptions();
    uint32_t type = 0;
    // A stored 0xFFFFFFFF reads as -1 and means no proxy, just like a type that cannot be read. Of
    // the remaining values 0 is HTTP and the others are SOCKS5.
    if (key.readDword("ProxyType", &type) != 0 || int32_t(type) == -1)
        return data;
    data.type = type == 0 ? ProxyData::Http : ProxyData::Socks5;
    data.username = readText(key, "ProxyUser");
    const std::wstring stored = readText(key, "ProxyPass");
    // A blank password is not unscrambled, so it does not set passwordUnreadable; that flag is
    // kept for stored text that fails.
    if (!stored.empty()) {
        std::string clear;
        if (unscrambleProxyPassword(wideToAnsi(stored), utf8ToAnsi(PlatformProxyScrambler::key()), &clear))
            data.password = ansiToWide(clear);
        else
            data.passwordUnreadable = true;
    }
    data.ip = readText(key, "ProxyServer");
    data.port = readText(key, "ProxyPort");
    return data;
}

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". Without a colon both parts are empty,
// which the callers' checks for a blank host or port then reject.
std::pair<std::wstring, std::wstring> splitHostPort(const std::wstring &text)
{
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos)
        return {};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Both marks must be present, the end mark after the start mark; otherwise the result is empty.
// With "http=a:80;", "http=" and ";" it is "a:80".
std::wstring textBetween(const std::wstring &text, const std::wstring &start, const std::wstring &end)
{
    const size_t s = text.find(start);
    if (s == std::wstring::npos)
        return std::wstring();
    const size_t from = s + start.size();
    const size_t e = text.find(end, from);
    if (e == std::wstring::npos)
        return std::wstring();
    return text.substr(from, e - from);
}

// Tells a host name from a dotted address: a host without an ASCII letter is never looked up as a
// name for the proxy, nor sent as one to a SOCKS5 proxy.
bool hasLetter(const std::string &text)
{
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    }
    return false;
}

uint32_t resolveIpv4(const std::string &host)
{
    if (host.empty())
        return 0;
    struct in_addr dotted;
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1)
        return dotted.s_addr;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo *result = nullptr;
    uint32_t address = 0;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result) {
        if (result->ai_addr && result->ai_family == AF_INET)
            address = reinterpret_cast<struct sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(result);
    }
    return address;
}

namespace {

// One name lookup handed to the C library's worker. The worker writes into
// it until the lookup ends, so a lookup given up on is kept until then.
struct PendingLookup
{
    // Owns the characters that request.ar_name points to. Since request and list point into this
    // same object, it must stay at its address and not be copied while the lookup runs.
    std::string name;
    struct addrinfo hints;
    struct gaicb request;
    struct gaicb *list[1];
};

// Guards g_abandoned, as connection attempts on several threads may give up lookups at once.
std::mutex g_abandonedLock;
std::vector<PendingLookup *> g_abandoned;

// Call this only once the lookup has ended; before that the worker may still write into the
// object.
void freeLookup(PendingLookup *lookup)
{
    if (lookup->request.ar_result)
        freeaddrinfo(lookup->request.ar_result);
    delete lookup;
}

// Frees the given-up lookups that have ended meanwhile; the others wait
// for a later call (or the end of the process: they are a few bytes each).
void reapAbandoned(PendingLookup *more)
{
    std::lock_guard<std::mutex> guard(g_abandonedLock);
    std::vector<PendingLookup *> &list = g_abandoned;
    for (size_t i = 0; i < list.size();) {
        if (gai_error(&list[i]->request) != EAI_INPROGRESS) {
            freeLookup(list[i]);
            // The last entry fills the gap, and i stays put so that the moved entry is examined as
            // well. Order in the list does not matter.
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
    if (more) {
        // Keeps the leak checker from reporting a lookup that is still running when the process
        // exits.
        TUNNEL_LSAN_IGNORE(more);
        list.push_back(more);
    }
}

} // namespace

// Same result as the blocking overload, but gives up soon after stopped() turns true. The lookup
// runs on the C library's worker while this thread waits in short slices, and who frees the
// PendingLookup depends on how the lookup ends.
uint32_t resolveIpv4(const std::string &host, const std::function<bool()> &stopped)
{
    if (!stopped)
        return resolveIpv4(host);
    if (host.empty())
        return 0;
    struct in_addr dotted;
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1)
        return dotted.s_addr;
    // Each lookup of a name first clears out earlier given-up ones, which keeps the list from
    // growing for as long as they do end.
    reapAbandoned(nullptr);
    if (stopped())
        return 0;
    PendingLookup *lookup = new PendingLookup;
    lookup->name = host;
    std::memset(&lookup->hints, 0, sizeof lookup->hints);
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_protocol = IPPROTO_TCP;
    std::memset(&lookup->request, 0, sizeof lookup->request);
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    lookup->list[0] = &lookup->request;
    struct sigevent none;
    std::memset(&none, 0, sizeof none);
    // The loop below polls for the end, so no signal or callback is wanted.
    none.sigev_notify = SIGEV_NONE;
    // The request was not queued, so no worker knows the object and it can be deleted at once.
    if (getaddrinfo_a(GAI_NOWAIT, lookup->list, 1, &none) != 0) {
        delete lookup;
        return 0;
    }
    for (;;) {
        // 20 ms, which is about the longest a stop request goes unnoticed during a lookup.
        const struct timespec slice = {0, 20 * 1000 * 1000};
        gai_suspend(lookup->list, 1, &slice);
        // The state decides, not the return value of gai_suspend: a timeout, an interrupting
        // signal and a finished lookup all lead here.
        const int state = gai_error(&lookup->request);
        if (state == EAI_INPROGRESS) {
            if (!stopped())
                continue;
            // Cancelling has three outcomes. If cancelled, no worker uses the object and it is
            // deleted here. If not cancelled, the worker is still writing to it, so it moves to
            // the abandoned list. Otherwise the lookup has just ended, and the next round reads
            // its result and returns the address despite the stop.
            const int cancel = gai_cancel(&lookup->request);
            if (cancel == EAI_CANCELED) {
                delete lookup;
                return 0;
            }
            if (cancel == EAI_NOTCANCELED) {
                reapAbandoned(lookup);
                return 0;
            }
            continue; // ended meanwhile
        }
        uint32_t address = 0;
        const struct addrinfo *result = lookup->request.ar_result;
        if (state == 0 && result && result->ai_addr && result->ai_family == AF_INET)
            address = reinterpret_cast<const struct sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
        freeLookup(lookup);
        return address;
    }
}

// Only status 200 opens the tunnel; "HTTP/1.1 407" and even "HTTP/1.1 204" count as a refusal.
bool connectReplyAccepted(const std::string &head)
{
    return startsWithNoCase(head, "HTTP/1.1 200") || startsWithNoCase(head, "HTTP/1.0 200");
}

// No user name means no credentials, even when a password is set. A user name with an empty
// password still yields them, encoded as "user:".
std::string proxyBasicCredentials(const ProxyData &proxy)
{
    if (proxy.username.empty())
        return std::string();
    return "Basic " + PlatformEncoding::base64Encode(wideToAnsi(proxy.username) + ":" + wideToAnsi(proxy.password));
}

bool connectToProxy(const ProxyData &proxy, TunnelStream &stream)
{
    // A refusal for want of a password is the proxy's to give.
    if (proxy.passwordUnreadable)
        TUNNEL_TRACE(stream, "proxy password cannot be read with the configured key: sending an empty one\r\n");
    const std::string host = wideToAnsi(proxy.ip);
    const int port = proxyPort(proxy);
    if (host.empty() || port == 0)
        return false;
    uint32_t address = 0;
    // A host without letters has to be a full dotted address. "10.1" fails in inet_pton, leaves
    // address at 0 and is reported as not resolved.
    if (hasLetter(host)) {
        // Passing on the stream's stop state lets the user's side end the attempt while the name
        // server is slow.
        address = resolveIpv4(host, [&stream] { return stream.stopped(); });
    } else {
        struct in_addr a;
        if (inet_pton(AF_INET, host.c_str(), &a) == 1)
            address = a.s_addr;
    }
    if (address == 0) {
        TUNNEL_TRACE(stream, "proxy %s:%d: name not resolved\r\n", wideToUtf8(proxy.ip).c_str(), port);
        return false;
    }
    if (!stream.connectDirect(address, uint16_t(port))) {
        TUNNEL_TRACE(stream, "proxy %s:%d: connection refused or timed out\r\n", wideToUtf8(proxy.ip).c_str(), port);
        return false;
    }
    return true;
}

bool connectViaProxy(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port)
{
    return ConnectProxyServer(proxy, stream, host, port);
}

namespace {

// The one line of every connection made through a proxy, tunnel or not.
void traceProxyConnection(const ProxyData &proxy, TunnelStream &stream)
{
    TUNNEL_TRACE(stream, "ConnectProxyServer type=%d user=%s proxy=%s:%s\r\n", proxy.type,
                 wideToUtf8(proxy.username).c_str(), wideToUtf8(proxy.ip).c_str(), wideToUtf8(proxy.port).c_str());
}

} // namespace

// Sends no CONNECT: the stream ends at the proxy itself, ready for ordinary HTTP requests. Types
// other than HTTP fail without connecting.
bool connectForPlainHttp(const ProxyData &proxy, TunnelStream &stream)
{
    traceProxyConnection(proxy, stream);
    return proxy.type == ProxyData::Http && connectToProxy(proxy, stream);
}

bool ConnectProxyServer(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port)
{
    traceProxyConnection(proxy, stream);
    // What cannot be expressed is refused before the proxy sees a byte.
    if (!targetHostUsable(host))
        return false;
    // SOCKS5 sends a host name behind a one-byte length, so a longer one cannot be sent. Checking
    // here saves a connection and login that Socks5Connect would then waste.
    if (proxy.type == ProxyData::Socks5 && hasLetter(host) && host.size() > MaxSocksField)
        return false;
    if (proxy.type == ProxyData::Http)
        return HttpConnectTunnel(proxy, stream, host, port);
    if (proxy.type == ProxyData::Socks5)
        return Socks5Handshake(proxy, stream) && Socks5Connect(stream, host, port);
    return false;
}

// Checks the host again because this function can also be called directly, and does so before
// connecting.
bool HttpConnectTunnel(const ProxyData &proxy, TunnelStream &stream, const std::string &host, uint16_t port)
{
    if (!targetHostUsable(host) || !connectToProxy(proxy, stream))
        return false;
    std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\n";
    // Left out altogether for a proxy without a user name, rather than sent blank.
    const std::string credentials = proxyBasicCredentials(proxy);
    if (!credentials.empty())
        request += "Proxy-authorization: " + credentials + "\r\n";
    request += "\r\n";
    if (!stream.sendAll(request.data(), request.size()))
        return false;

    // The reply up to its blank line; bytes after it belong to the tunnel.
    std::string reply;
    size_t end = std::string::npos;
    while (end == std::string::npos) {
        // The blank line may be split between two reads, so the search backs up three bytes. If
        // 100 bytes ended in "\r\n\r", the next search starts at 97 and finds the mark once "\n"
        // arrives.
        const size_t searchFrom = reply.size() < 3 ? 0 : reply.size() - 3;
        if (!stream.receiveSome(&reply))
            return false;
        end = reply.find("\r\n\r\n", searchFrom);
        // Stops a proxy that never ends its header from filling memory. The limit counts only
        // while the blank line is missing, so tunnel data that arrives with the header does not
        // trip it.
        if (end == std::string::npos && reply.size() > MaxConnectReplyBytes)
            return false;
    }
    // Moves past the four bytes of the mark, to the first byte of the tunnel.
    end += 4;
    if (!connectReplyAccepted(reply)) {
        TUNNEL_TRACE(stream, "proxy refused CONNECT %s:%u, reply %.40s\r\n", host.c_str(), unsigned(port),
                     reply.substr(0, reply.find("\r\n")).c_str());
        return false;
    }
    // The target may speak first, and its bytes can arrive in the same read as the reply. Without
    // handing them back the tunnel would lose its beginning.
    stream.keepUnread(reply.data() + end, reply.size() - end);
    return true;
}

bool Socks5Handshake(const ProxyData &proxy, TunnelStream &stream)
{
    const std::string user = wideToAnsi(proxy.username);
    const std::string pass = wideToAnsi(proxy.password);
    // Each length travels in a single byte. Unchecked, 300 would go out as 44 and the proxy would
    // misread everything after it.
    if (user.size() > MaxSocksField || pass.size() > MaxSocksField)
        return false;
    if (!connectToProxy(proxy, stream))
        return false;
    const bool withUser = !proxy.username.empty();
    // Version 5 and two methods: 0 for no login and 2 for user name and password. Without a user
    // name only method 0 is offered.
    const unsigned char greetingUser[] = {0x05, 0x02, 0x00, 0x02};
    const unsigned char greetingNone[] = {0x05, 0x01, 0x00};
    const bool sent = withUser ? stream.sendAll(greetingUser, sizeof greetingUser)
                               : stream.sendAll(greetingNone, sizeof greetingNone);
    unsigned char reply[2];
    if (!sent || !stream.receiveExact(reply, 2) || reply[0] != 0x05) {
        TUNNEL_TRACE(stream, "SOCKS5 proxy: no usable greeting reply\r\n");
        return false;
    }
    // The proxy chose no login, so the user name and password are not sent, even if configured.
    if (reply[1] == 0x00)
        return true;
    // Method 2 counts only if it was offered; 0xFF is the proxy's way of accepting none.
    if (reply[1] != 0x02 || !withUser) {
        TUNNEL_TRACE(stream, "SOCKS5 proxy refused: it accepts none of the offered methods (reply %d)\r\n", int(reply[1]));
        return false;
    }
    // For user "bob" and password "pw" this is 8 bytes: 01, 03, "bob", 02, "pw". The leading 1 is
    // the version of the login step, not of SOCKS.
    std::string auth;
    auth += char(0x01);
    auth += char(user.size());
    auth += user;
    auth += char(pass.size());
    auth += pass;
    if (!stream.sendAll(auth.data(), auth.size()) || !stream.receiveExact(reply, 2)) {
        TUNNEL_TRACE(stream, "SOCKS5 proxy: no reply to the user name and password\r\n");
        return false;
    }
    // Only a status of the sub-negotiation's own version says no: some
    // proxies answer with the protocol's version 5 and mean yes.
    if (reply[0] == 0x01 && reply[1] != 0x00) {
        TUNNEL_TRACE(stream, "SOCKS5 proxy refused the user name or password (reply %d)\r\n", int(reply[1]));
        return false;
    }
    return true;
}

// Needs a stream on which Socks5Handshake has succeeded. A host with a letter is sent as a name
// for the proxy to resolve; any other must be a dotted IPv4 address.
bool Socks5Connect(TunnelStream &stream, const std::string &host, uint16_t port)
{
    // The explicit length keeps the trailing zero byte, at which a plain C string would end.
    std::string request("\x05\x01\x00", 3);
    if (hasLetter(host)) {
        if (host.empty() || host.size() > MaxSocksField)
            return false;
        request += char(0x03);
        request += char(host.size());
        request += host;
    } else {
        struct in_addr a;
        if (inet_pton(AF_INET, host.c_str(), &a) != 1)
            return false;
        request += char(0x01);
        // s_addr is already in network byte order and is copied as it lies in memory.
        request.append(reinterpret_cast<const char *>(&a.s_addr), 4);
    }
    // The port goes high byte first: 443 is sent as 01 BB.
    request += char(port >> 8);
    request += char(port & 0xFF);
    if (!stream.sendAll(request.data(), request.size()))
        return false;
    unsigned char head[4];
    // The four bytes are version, status, a reserved byte that is not checked, and the type of the
    // address that follows.
    if (!stream.receiveExact(head, 4) || head[0] != 0x05 || head[1] != 0x00) {
        TUNNEL_TRACE(stream, "SOCKS5 proxy refused the connection to %s:%u\r\n", host.c_str(), unsigned(port));
        return false;
    }
    // Read the bound address exactly, so that nothing of the tunnel is lost.
    size_t rest;
    // The type sets how much is left, port included: 6 bytes for IPv4, 18 for IPv6, and for a name
    // its length plus 2.
    if (head[3] == 0x01) {
        rest = 4 + 2;
    } else if (head[3] == 0x04) {
        rest = 16 + 2;
    } else if (head[3] == 0x03) {
        unsigned char len;
        if (!stream.receiveExact(&len, 1))
            return false;
        rest = size_t(len) + 2;
    } else {
        return false;
    }
    // Holds the longest case, a name of 255 bytes and the port, 257 in all. The address itself is
    // not used.
    unsigned char skip[258];
    return stream.receiveExact(skip, rest);
}

} // namespace tunnel
