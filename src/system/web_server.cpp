#include "system/web_server.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "events/event_generator.h"
#include "foundation/shared_ref.h"
#include "graphics/view.h"
#include "host/tcp_kit.h"
#include "kernel/debug_log.h"
#include "platform/host_clock.h"

const char kWebHomePage[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n"
    "<HTML>\r\n"
    "<HEAD>\r\n"
    "<TITLE>HomePage</TITLE>\r\n"
    "</HEAD>\r\n"
    "<BODY text=#000000 vLink=#551a8b aLink=#ff0000 link=#0000cc bgColor=#ffffff>\r\n"
    "<center>\r\n"
    "<img src=\"screen.jpg\" name=\"screen\">\r\n"
    "<script language=\"JavaScript\"><!--\r\n"
    "function reloadImage() \r\n"
    "{\r\n"
    "    var now = new Date();\r\n"
    "    if (document.images) \r\n"
    "    {\r\n"
    "        document.images.screen.src = 'screen.jpg?' + now.getTime();\r\n"
    "    }\r\n"
    "    setTimeout('reloadImage()',2000);\r\n"
    "}\r\n"
    "\r\n"
    "setTimeout('reloadImage()',2000);\r\n"
    "//--></script>\r\n"
    "<br><br><font size=-1>\r\n"
    "</font><p></p></center>\r\n"
    "</BODY>\r\n"
    "</html>\r\n";
static_assert(sizeof kWebHomePage - 1 == kWebHomePageLength);

namespace {

constexpr int32_t kJpegQuality = 85;
constexpr int32_t kWebAcceptsPerStep = 32;
// How long a new connection's first bytes are awaited before it counts as
// a slow one: a client sends its request as soon as it has connected, but
// a burst of clients may be taken before they have.
constexpr int64_t kWebFirstBytesWaitMs = 100;

bool WebIsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

char WebLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool WebEqualsNoCase(const char* a, size_t length, const char* b)
{
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (WebLower(a[i]) != WebLower(b[i])) return false;
    }
    return true;
}

const char* WebStatusText(int32_t status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace

bool WebHeadComplete(const char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '\n') continue;
        if (i >= 1 && data[i - 1] == '\n') return true;
        if (i >= 2 && data[i - 1] == '\r' && data[i - 2] == '\n') return true;
    }
    return false;
}

tWebRoute WebRouteRequest(const char* data, size_t length)
{
    tWebRoute route;
    if (length == 0) return route;
    if (length > kWebHeadLimit) {
        route.status = 431;
        return route;
    }
    // The request line: method, one blank, target, then the version.
    size_t end = 0;
    while (end < length && !WebIsLineEnd(data[end])) ++end;
    size_t space = 0;
    while (space < end && data[space] != ' ') ++space;
    if (space == 0) {
        route.status = 400;
        return route;
    }
    if (space != 3 || std::memcmp(data, "GET", 3) != 0) {
        route.status = 405;
        return route;
    }
    const size_t start = space + 1;
    size_t stop = start;
    while (stop < end && data[stop] != ' ') ++stop;
    if (start >= stop || data[start] != '/') {
        route.status = 400;
        return route;
    }
    size_t pathEnd = start;
    while (pathEnd < stop && data[pathEnd] != '?') ++pathEnd;
    for (size_t i = start; i < stop; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const bool dots = i + 1 < stop && data[i] == '.' && data[i + 1] == '.';
        const bool escapedDot = i + 2 < stop && data[i] == '%' && data[i + 1] == '2' && WebLower(data[i + 2]) == 'e';
        if (c < 0x20 || c == 0x7F || dots || escapedDot) {
            route.status = 400;
            return route;
        }
    }
    const char* path = data + start;
    const size_t pathLength = pathEnd - start;
    route.status = 200;
    if (pathLength == 1) {
        route.target = eWebTarget::kHomePage;
    } else if (WebEqualsNoCase(path, pathLength, "/screen.jpg")) {
        route.target = eWebTarget::kScreen;
    } else {
        route.status = 404;
    }
    return route;
}

std::string WebResponseHead(int32_t status, const char* contentType, int64_t length)
{
    return "HTTP/1.0 " + std::to_string(status) + " " + WebStatusText(status) + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// ---- the server -----------------------------------------------------------------

namespace {

struct tWebConnection {
    explicit tWebConnection(int fd) : socket(fd), peer(socket.PeerAddress()) {}
    tKitSocket socket;
    uint32_t peer = 0;  // the client's address
    std::string head;
    int64_t openedMs = 0;
    int64_t closedMs = 0;  // when Close was asked, 0 while reading
    bool fresh = false;    // its first bytes not come yet
};

struct tWebServer {
    bool started = false;
    tKitListener listener;
    std::vector<std::unique_ptr<tWebConnection>> connections;
    uint64_t accepted = 0;  // connections accepted since the start
};

tWebServer& WebState()
{
    static tWebServer server;
    return server;
}

void WebAnswer(tWebConnection& connection, const tWebRoute& route)
{
    tSharedRef<uint8_t> image;
    int32_t imageLength = 0;
    int32_t status = route.status;
    if (status == 200 && route.target == eWebTarget::kScreen) {
        // Encoded without the mutex: the encoder reads the last frame only.
        if (ScreenToJpeg(kJpegQuality, image, imageLength) != 0) status = 503;
    }
    tMutexGuard guard(tEventGenerator::The().Mutex());
    if (status == 200 && route.target == eWebTarget::kScreen) {
        const std::string head = WebResponseHead(200, "image/jpeg", imageLength);
        connection.socket.WriteCopy(head.data(), static_cast<int32_t>(head.size()));
        // The socket holds the image until the peer has taken it.
        connection.socket.Write(image, imageLength);
    } else if (status == 200) {
        const std::string head = WebResponseHead(200, "text/html", kWebHomePageLength);
        connection.socket.WriteCopy(head.data(), static_cast<int32_t>(head.size()));
        connection.socket.WriteCopy(kWebHomePage, kWebHomePageLength);
    } else {
        const std::string body = std::to_string(status) + " " + WebStatusText(status) + "\r\n";
        const std::string head = WebResponseHead(status, "text/plain", static_cast<int64_t>(body.size())) + body;
        connection.socket.WriteCopy(head.data(), static_cast<int32_t>(head.size()));
    }
    connection.socket.Close();
}

// The connections of the peer of `connection` besides it whose request is
// on its way slowly (new ones whose first bytes have not come are not
// counted).
int32_t WebPeerSlow(const tWebServer& server, const tWebConnection& connection)
{
    int32_t count = 0;
    for (const auto& other : server.connections) {
        const bool waiting = other->closedMs == 0 && !other->fresh && other.get() != &connection;
        count += waiting && other->peer == connection.peer ? 1 : 0;
    }
    return count;
}

void WebStart(tWebServer& server)
{
    server.started = true;
    const tKitServerAddress& setting = KitServerAddress(eKitServer::kHttp);
    if (!setting.enabled) return;
    std::string error;
    if (!server.listener.Open(setting.address, setting.port, error)) {
        LogMessage("web server: cannot listen on %s:%u: %s", setting.address.c_str(),
                   static_cast<unsigned>(setting.port), error.c_str());
        std::fprintf(stderr,
                     "unitsim: web server: cannot listen on %s:%u: %s; --http ADDR:PORT picks another address "
                     "and port (port 0: a free one)\n",
                     setting.address.c_str(), static_cast<unsigned>(setting.port), error.c_str());
        return;
    }
    const unsigned port = server.listener.Port();
    if (!KitIsLoopback(setting.address)) {
        // The page asks for no login: whoever reaches the address sees the
        // screen.
        std::fprintf(stderr,
                     "unitsim: web server: http://%s:%u/ is beyond the loopback: it shows the unit's live screen, "
                     "without a password, to anyone who can reach it\n",
                     setting.address.c_str(), port);
    }
    LogMessage("web server: http://%s:%u/", setting.address.c_str(), port);
}

}  // namespace

bool WebServerStep()
{
    tWebServer& server = WebState();
    if (!server.started) WebStart(server);
    if (!server.listener.IsOpen()) return false;
    const int64_t now = HostMonotonicMs();
    bool sending = false;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // A bounded number a step: a connection flood waits in the listen
        // queue instead of holding the core's mutex.
        for (int32_t taken = 0; taken < kWebAcceptsPerStep &&
                                static_cast<int32_t>(server.connections.size()) < kWebMaxConnections;
             ++taken) {
            const int fd = server.listener.Accept();
            if (fd < 0) break;
            auto connection = std::make_unique<tWebConnection>(fd);
            connection->openedMs = now;
            connection->fresh = true;
            server.connections.push_back(std::move(connection));
            ++server.accepted;
        }
    }
    for (size_t i = 0; i < server.connections.size();) {
        tWebConnection& connection = *server.connections[i];
        if (connection.closedMs == 0) {
            char buffer[1024];
            int32_t got = 0;
            // Read to the blank line, but never far beyond the limit; the
            // socket is read without the mutex.
            while (connection.head.size() <= kWebHeadLimit &&
                   (got = connection.socket.Read(buffer, sizeof buffer)) > 0) {
                connection.head.append(buffer, static_cast<size_t>(got));
                if (WebHeadComplete(connection.head.data(), connection.head.size())) break;
            }
            const bool complete = WebHeadComplete(connection.head.data(), connection.head.size());
            const bool tooLong = connection.head.size() > kWebHeadLimit;
            const bool late = now - connection.openedMs >= kWebHeadWaitMs || connection.socket.PeerClosed();
            if (complete || tooLong || late) {
                const tWebRoute route = WebRouteRequest(connection.head.data(), connection.head.size());
                connection.closedMs = now;
                if (route.status != 0) {
                    WebAnswer(connection, route);
                    // What the socket takes leaves now, not a step later.
                    connection.socket.Flush();
                } else {
                    tMutexGuard guard(tEventGenerator::The().Mutex());
                    connection.socket.Close();
                }
            } else if (connection.fresh) {
                // A new request not all there while its peer has its share
                // of slow ones already: told so and let go at once, holding
                // no place.
                if (WebPeerSlow(server, connection) >= kWebPeerSlow) {
                    WebAnswer(connection, tWebRoute{503, eWebTarget::kNone});
                    connection.socket.Flush();
                    server.connections[i] = std::move(server.connections.back());
                    server.connections.pop_back();
                    continue;
                }
                // One not all there with its first bytes, or without any
                // long after the connection, is on its way slowly.
                connection.fresh = connection.head.empty() && now - connection.openedMs < kWebFirstBytesWaitMs;
            }
        } else {
            // Sends, and reads what the peer still sends: without the mutex.
            connection.socket.Flush();
            if (connection.socket.IsOpen() && now - connection.closedMs >= kWebCloseWaitMs) {
                tMutexGuard guard(tEventGenerator::The().Mutex());
                connection.socket.Abort();
            }
        }
        if (!connection.socket.IsOpen()) {
            server.connections[i] = std::move(server.connections.back());
            server.connections.pop_back();
            continue;
        }
        if (connection.socket.Queued() > 0) sending = true;
        ++i;
    }
    return sending;
}

int WebServerListenFd()
{
    return WebState().listener.Fd();
}

uint16_t WebServerPort()
{
    return WebState().listener.IsOpen() ? WebState().listener.Port() : 0;
}

int32_t WebServerConnectionCount()
{
    return static_cast<int32_t>(WebState().connections.size());
}

uint64_t WebServerAcceptedCount()
{
    return WebState().accepted;
}

int32_t WebServerWaitingFds(int* fds, int32_t most)
{
    int32_t count = 0;
    for (const auto& connection : WebState().connections) {
        if (count >= most) break;
        if (connection->closedMs == 0 && connection->socket.IsOpen()) fds[count++] = connection->socket.Fd();
    }
    return count;
}

bool WebServerListenRefused()
{
    return WebState().listener.Refused();
}
