// The phone service's HTTP front door: an HTTP/1.0 request-handler base on POSIX sockets.
//
// The constructor binds and listens (SO_REUSEADDR only, never SO_REUSEPORT, so a second
// process on the same port gets EADDRINUSE); serve_forever accepts until shutdown and runs
// every connection on a thread of its own, one request per connection. Each answer opens
// with an "HTTP/1.0" status line, then the Server and Date headers; the handler adds the
// rest. Requests that are not well-formed HTTP never reach the handler: the server answers
// them itself without the handler's headers (400 bad line or header, 414 request line over
// 8 KiB, 431 head over 64 KiB or over 100 header lines, 501 any method but GET and POST, 505
// another HTTP version). 30 seconds without a byte from the peer close the connection.
// Writes never raise SIGPIPE; a peer that went away ends the request silently. An answer that
// leaves request bytes unread half-closes the connection and drains it for up to a second,
// so the peer reads the answer instead of a reset. shutdown() ends the accepting (the
// listening socket takes no further connection) but does not wait for requests still being
// answered.
//
// Bounds against peers on the LAN (HttpLimits): at most 64 connections are open at once, and
// one past that gets the server's own 503 answer and is closed at once; a request body must
// arrive whole within 10 seconds plus one second per 128 KiB it declares, however the peer
// spaces its bytes. When the process runs out of descriptors the accept loop waits 100 ms
// before it tries again (the waiting peers stay queued) instead of spinning.
//
// The system hands a connection over only once its first bytes (or its end) have come, or
// after about HTTP_DEFER_ACCEPT_SECONDS without any: a thread then wakes once for a request,
// not once for the connection and again for its bytes. Until then the connection holds no
// descriptor and no thread (the system keeps at most the listen backlog of them); a silent
// one is then taken like any other, counts against the cap and ends after its 30 seconds.
//
// Connection threads are kept for a while after their connection ends and take the next
// one from the listening socket themselves, so a busy service neither makes a thread for
// every request nor passes each connection from thread to thread; each connection still has
// a thread of its own while it is served. The accept loop starts a thread when none waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vornel::platform {

inline constexpr std::size_t HTTP_MAX_REQUEST_LINE = 8 * 1024;
inline constexpr std::size_t HTTP_MAX_HEAD = 64 * 1024;
inline constexpr std::size_t HTTP_MAX_HEADER_LINES = 100;
inline constexpr double HTTP_IDLE_SECONDS = 30.0;
inline constexpr double HTTP_DRAIN_SECONDS = 1.0;
// Connections open at once. A temple's LAN has a handful of phones, each of whose browsers
// opens at most six connections to one server: 64 leaves room for ten phones at full tilt.
inline constexpr int HTTP_MAX_CONNECTIONS = 64;
// A body's whole deadline: this many seconds, plus one per HTTP_BODY_MIN_BYTES_PER_SECOND
// bytes it declares (the slowest Wi-Fi a phone still keeps, about one megabit per second):
// a 23.5 MB photo gets about 190 s, the largest body (48 MB) about 380 s.
inline constexpr double HTTP_BODY_BASE_SECONDS = 10.0;
inline constexpr double HTTP_BODY_MIN_BYTES_PER_SECOND = 128.0 * 1024;
// The accept loop's pause when no descriptor is left for a new connection.
inline constexpr double HTTP_ACCEPT_BACKOFF_SECONDS = 0.1;
// How long the system holds a connection that has sent nothing before it is taken anyway.
inline constexpr double HTTP_DEFER_ACCEPT_SECONDS = 1.0;
// How long a connection thread waits for the next connection before it ends.
inline constexpr double HTTP_THREAD_LINGER_SECONDS = 10.0;

// The bounds a server enforces (tests shorten them).
struct HttpLimits {
    int max_connections = HTTP_MAX_CONNECTIONS;
    double body_base_seconds = HTTP_BODY_BASE_SECONDS;
    double body_min_bytes_per_second = HTTP_BODY_MIN_BYTES_PER_SECOND;
    double accept_backoff_seconds = HTTP_ACCEPT_BACKOFF_SECONDS;
};

// The standard reason phrase of a status code ("OK", "Not Found", ...); "" when unknown.
std::string_view http_reason(int code);

// An IMF-fixdate of the current time ("Wed, 16 Dec 2026 05:39:25 GMT").
std::string http_date_now();

struct HttpRequest {
    std::string method;   // "GET" or "POST" (others are answered by the server)
    std::string target;   // as sent: path, query and fragment, not decoded
    std::string version;  // "HTTP/1.0", "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string peer_ip;  // the connection's peer address, without port; "" when unknown

    // The first header of that name (names compare in any case).
    std::optional<std::string> header(std::string_view name) const;
};

// Result of parsing one request head (the bytes up to and including the empty line).
struct HeadParse {
    enum class State { incomplete, complete, error };
    State state = State::incomplete;
    int status = 0;             // error: the server's own answer (400, 414, 431, 501, 505)
    std::size_t head_size = 0;  // complete: bytes of the head, empty line included
    HttpRequest request;        // complete: without peer_ip
};

// Parses the head at the front of buffer. incomplete: more bytes are needed (the limits are
// already checked against what is there). Pure function: the connection reader and the fuzz
// target both use it.
HeadParse parse_request_head(std::string_view buffer);

// One request on one connection, as the handler sees it.
class HttpExchange {
  public:
    HttpExchange(int fd, HttpRequest request, std::string already_read,
                 const std::string& server_header, const HttpLimits& limits = {});

    const HttpRequest& request() const { return request_; }

    // Reads exactly n body bytes; nullopt when the peer closes, goes silent for 30 s, errs
    // or lets the body's deadline pass first. The deadline starts with the first call and
    // covers every later one (HttpLimits: base seconds plus the declared length at the
    // minimum rate).
    std::optional<std::string> read_body(std::size_t n);

    // Writes one whole answer: status line, Server, Date, the given headers in order, the
    // empty line and the body. False when the peer has gone (nothing is reported).
    bool send(int code, const std::vector<std::pair<std::string, std::string>>& headers,
              std::string_view body);

    bool answered() const { return answered_; }
    // Bytes of the request the handler has not read (unread body or anything after it).
    bool unread_input() const;

  private:
    friend class HttpServer;
    int fd_;
    HttpRequest request_;
    std::string pending_;  // bytes read past the head, not yet handed out
    const std::string& server_header_;
    HttpLimits limits_;
    std::optional<std::chrono::steady_clock::time_point> body_deadline_;
    std::size_t body_declared_ = 0;
    std::size_t body_taken_ = 0;
    bool answered_ = false;
    bool read_failed_ = false;
};

using HttpHandler = std::function<void(HttpExchange&)>;

// The connections of one or more servers, so that an owner can end them all before it goes
// away (the servers' connection threads call back into the owner's handler).
class HttpConnectionGroup {
  public:
    // Shuts every open connection down and waits until every connection thread has ended.
    void close_all_and_wait();

    bool enter(int fd);  // false once close_all_and_wait ran: the connection is refused
    void leave(int fd);

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;
    bool closed_ = false;
};

class HttpServer {
  public:
    // Binds (host, port) and listens. host is an IPv4 address; "0.0.0.0" every address.
    // Throws std::system_error with the operating system's error when binding or listening
    // fails. server_version is the product token of the Server header.
    HttpServer(const std::string& host, int port, HttpHandler handler, std::string server_version,
               std::shared_ptr<HttpConnectionGroup> group = nullptr, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The bound port (the one the system chose when port was 0).
    int port() const { return bound_port_; }
    // Connections accepted and not yet closed.
    int open_connections() const;

    // Accepts connections and hands each to a thread of its own until shutdown() is called.
    void serve_forever();
    // Asks serve_forever to end and waits until it has; returns at once when it never ran.
    // Threads waiting for a connection end as well.
    void shutdown();
    // Closes the listening socket (after shutdown(), which it runs first when needed).
    void server_close();

    // What the connection threads share with the server (they may outlive it).
    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    int bound_port_ = 0;
    std::mutex loop_mutex_;
    std::condition_variable loop_done_;
    bool looping_ = false;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace vornel::platform
