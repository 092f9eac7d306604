// The unit's web server: one page that shows the live screen as an image the
// browser reloads every 2 seconds, and the image itself. Answers are
// HTTP/1.0 with a status line and headers, one request per connection; no
// request path ever maps to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The home page, 587 bytes, CR LF after every line.
extern const char kWebHomePage[];
inline constexpr int32_t kWebHomePageLength = 587;

// Limits of a request head and of a connection's life.
inline constexpr size_t kWebHeadLimit = 8192;      // bytes up to the blank line
inline constexpr int64_t kWebHeadWaitMs = 2000;    // to read the head
inline constexpr int64_t kWebCloseWaitMs = 5000;   // from the close to the abort
inline constexpr int32_t kWebMaxConnections = 31;  // open at once
// Requests one peer address may have on their way slowly (not all there
// with their first bytes, or no bytes for a while): a new connection whose
// request is not all there, from a peer with that many, is answered 503 and
// let go at once, so that clients that send their requests slowly cannot
// take every place.
inline constexpr int32_t kWebPeerSlow = 8;

// What a request asks for.
enum class eWebTarget { kNone, kHomePage, kScreen };

struct tWebRoute {
    int32_t status = 0;  // 200, 400, 404, 405 or 431; 0: nothing to answer
    eWebTarget target = eWebTarget::kNone;
};

// How far the head in data[0, length) has come: true once it ends with a
// blank line (CR LF or LF line ends).
[[nodiscard]] bool WebHeadComplete(const char* data, size_t length);

// Routes the request whose head (or the start of it) is data[0, length):
// "GET" (upper case) of "/" is the home page, of "/screen.jpg" (case and a
// query ignored) the screen; another path 404; a path with "..", an escaped
// dot or a control byte 400; another method 405; no request line 400; a
// head longer than kWebHeadLimit 431. Nothing read: status 0.
[[nodiscard]] tWebRoute WebRouteRequest(const char* data, size_t length);

// The status line and headers of an answer with a body of length bytes.
[[nodiscard]] std::string WebResponseHead(int32_t status, const char* contentType, int64_t length);

// One pass of the web server: accepts, reads, answers and closes. True while
// an answer is still being sent. Opens the listener on the first call, as
// the emulator's setting says (off: nothing), and says on standard error
// when it cannot, or when it listens on an address beyond the loopback (the
// screen is shown to anyone without a password).
bool WebServerStep();

// The port the listener is bound to, 0 when none.
[[nodiscard]] uint16_t WebServerPort();
// The listener's descriptor, -1 when none.
[[nodiscard]] int WebServerListenFd();
// True when the host refused the listener's last accept (see
// tKitListener::Refused).
[[nodiscard]] bool WebServerListenRefused();
// Connections the server holds.
[[nodiscard]] int32_t WebServerConnectionCount();
// Connections accepted since the start.
[[nodiscard]] uint64_t WebServerAcceptedCount();
// The descriptors of the connections whose request has not all come yet,
// at most `most` of them; their count. A step reads on as soon as one of
// them can be read.
int32_t WebServerWaitingFds(int* fds, int32_t most);
