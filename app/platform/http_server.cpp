#include "platform/http_server.h"

#include "core/thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace vornel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int IDLE_MS = static_cast<int>(HTTP_IDLE_SECONDS * 1000);

timeval to_timeval(double seconds) {
    const auto us = static_cast<long long>(seconds * 1e6);
    return timeval{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
}

bool is_tchar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
        if (x != y) return false;
    }
    return true;
}

// "HTTP/<digits>.<digits>" → the major number; -1 when the text has another form.
int http_major(std::string_view version) {
    if (version.substr(0, 5) != "HTTP/") return -1;
    std::string_view rest = version.substr(5);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= rest.size() || dot > 3) return -1;
    int major = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i == dot) continue;
        if (rest[i] < '0' || rest[i] > '9') return -1;
        if (i < dot) major = major * 10 + (rest[i] - '0');
    }
    if (rest.size() - dot - 1 > 3) return -1;
    return major;
}

HeadParse fail(int status) {
    HeadParse result;
    result.state = HeadParse::State::error;
    result.status = status;
    return result;
}

bool parse_request_line(std::string_view line, HttpRequest& request, int& status) {
    const std::size_t first = line.find(' ');
    const std::size_t second =
        first == std::string_view::npos ? std::string_view::npos : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        status = 400;
        return false;
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || target.empty()) {
        status = 400;
        return false;
    }
    for (unsigned char c : method)
        if (!is_tchar(c)) {
            status = 400;
            return false;
        }
    for (unsigned char c : target)
        if (c <= 0x20 || c == 0x7f) {
            status = 400;
            return false;
        }
    const int major = http_major(version);
    if (major < 0) {
        status = 400;
        return false;
    }
    if (major >= 2) {
        status = 505;
        return false;
    }
    request.method = std::string(method);
    request.target = std::string(target);
    request.version = std::string(version);
    return true;
}

bool parse_header_line(std::string_view line, HttpRequest& request) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    for (unsigned char c : name)
        if (!is_tchar(c)) return false;
    const std::string_view value = trim_ows(line.substr(colon + 1));
    for (unsigned char c : value)
        if (c == 0 || c == '\r' || c == '\n') return false;
    request.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

// Writes head then body as one stream, in one call while the socket takes it all: the two
// leave in full segments, never a small head that waits for the peer's delayed
// acknowledgement.
bool send_all(int fd, std::string_view head, std::string_view body = {}) {
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    iovec* next = parts;
    std::size_t left = body.empty() ? 1 : 2;
    while (left > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = left;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto sent = static_cast<std::size_t>(n);
        while (left > 0 && sent >= next->iov_len) {
            sent -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + sent;
            next->iov_len -= sent;
        }
    }
    return true;
}

// Waits up to timeout_ms for input; then reads what is there. >0 bytes, 0 end of input,
// -1 error or silence.
ssize_t recv_some(int fd, char* buf, std::size_t size, int timeout_ms) {
    // Most often the bytes are already there (a connection is taken once its first bytes
    // came): one call reads them without waiting first.
    for (;;) {
        const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        break;
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t n = ::recv(fd, buf, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::string status_head(int code, const std::string& server_header) {
    std::string head = "HTTP/1.0 ";
    head += std::to_string(code);
    head += ' ';
    head += http_reason(code);
    head += "\r\nServer: ";
    head += server_header;
    head += "\r\nDate: ";
    head += http_date_now();
    head += "\r\n";
    return head;
}

// The server's own answer to a request that never reached the handler.
void send_own_error(int fd, int code, const std::string& server_header) {
    const std::string body = std::to_string(code) + " " + std::string(http_reason(code)) + "\n";
    std::string answer = status_head(code, server_header);
    answer += "Connection: close\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    answer += body;
    send_all(fd, answer);
}

// Half-closes and reads whatever the peer still sends for up to a second, so that closing
// with unread input does not reset the connection before the peer has read the answer.
void drain_and_close(int fd) {
    ::shutdown(fd, SHUT_WR);
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int>(HTTP_DRAIN_SECONDS * 1000));
    char buf[16384];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (recv_some(fd, buf, sizeof buf, static_cast<int>(left)) <= 0) break;
    }
    ::close(fd);
}

bool input_waiting(int fd) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0;
}

std::size_t declared_length(const HttpRequest& request) {
    const auto value = request.header("Content-Length");
    if (!value) return 0;
    std::size_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return 0;
        if (n > (SIZE_MAX - 9) / 10) return SIZE_MAX;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

}  // namespace

std::string_view http_reason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "";
    }
}

std::string http_date_now() {
    const std::time_t now = std::time(nullptr);
    // The text changes once a second; each thread keeps the latest one it made.
    thread_local std::time_t made_at = -1;
    thread_local std::string made;
    if (now == made_at) return made;
    std::tm tm{};
    gmtime_r(&now, &tm);
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                  tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    made_at = now;
    made = buf;
    return made;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignore_case(key, name)) return value;
    return std::nullopt;
}

HeadParse parse_request_head(std::string_view buffer) {
    HeadParse result;
    std::size_t at = 0;
    std::size_t lines = 0;
    bool first = true;
    for (;;) {
        const std::size_t nl = buffer.find('\n', at);
        if (nl == std::string_view::npos) {
            const std::size_t partial = buffer.size() - at;
            if (first && partial > HTTP_MAX_REQUEST_LINE + 1) return fail(414);
            if (buffer.size() > HTTP_MAX_HEAD) return fail(first ? 414 : 431);
            return result;  // incomplete
        }
        std::string_view line = buffer.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = nl + 1;
        if (first) {
            if (line.size() > HTTP_MAX_REQUEST_LINE) return fail(414);
            int status = 400;
            if (!parse_request_line(line, result.request, status)) return fail(status);
            first = false;
            continue;
        }
        if (at > HTTP_MAX_HEAD) return fail(431);
        if (line.empty()) break;
        if (++lines > HTTP_MAX_HEADER_LINES) return fail(431);
        if (line.front() == ' ' || line.front() == '\t') return fail(400);  // obsolete folding
        if (!parse_header_line(line, result.request)) return fail(400);
    }
    if (result.request.method != "GET" && result.request.method != "POST") return fail(501);
    result.state = HeadParse::State::complete;
    result.head_size = at;
    return result;
}

HttpExchange::HttpExchange(int fd, HttpRequest request, std::string already_read,
                           const std::string& server_header, const HttpLimits& limits)
    : fd_(fd),
      request_(std::move(request)),
      pending_(std::move(already_read)),
      server_header_(server_header),
      limits_(limits),
      body_declared_(declared_length(request_)) {}

std::optional<std::string> HttpExchange::read_body(std::size_t n) {
    if (!body_deadline_) {
        // The whole body's time, fixed when its first byte is asked for: a peer that sends
        // a byte now and then keeps no thread (and no large-body slot) for ever.
        const double seconds = std::min(
            1e6, limits_.body_base_seconds +
                     static_cast<double>(body_declared_) / limits_.body_min_bytes_per_second);
        body_deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds));
    }
    std::string body;
    const std::size_t from_pending = std::min(n, pending_.size());
    body.assign(pending_, 0, from_pending);
    pending_.erase(0, from_pending);
    std::string chunk;
    if (body.size() < n) chunk.resize(std::min<std::size_t>(64 * 1024, n - body.size()));
    while (body.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              *body_deadline_ - Clock::now())
                              .count();
        const std::size_t want = std::min(chunk.size(), n - body.size());
        const ssize_t got =
            left <= 0 ? -1
                      : recv_some(fd_, chunk.data(), want,
                                  static_cast<int>(std::min<long long>(IDLE_MS, left)));
        if (got <= 0) {
            read_failed_ = true;
            body_taken_ += body.size();
            return std::nullopt;
        }
        body.append(chunk.data(), static_cast<std::size_t>(got));
    }
    body_taken_ += body.size();
    return body;
}

bool HttpExchange::send(int code, const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
    answered_ = true;
    std::string answer = status_head(code, server_header_);
    std::size_t size = answer.size() + 2;
    for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
    answer.reserve(size);
    for (const auto& [name, value] : headers) {
        answer += name;
        answer += ": ";
        answer += value;
        answer += "\r\n";
    }
    answer += "\r\n";
    return send_all(fd_, answer, body);
}

bool HttpExchange::unread_input() const {
    if (!pending_.empty() || read_failed_) return true;
    if (body_declared_ > body_taken_) return true;
    return input_waiting(fd_);
}

bool HttpConnectionGroup::enter(int fd) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    open_.insert(fd);
    return true;
}

void HttpConnectionGroup::leave(int fd) {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    if (open_.empty()) idle_.notify_all();
}

void HttpConnectionGroup::close_all_and_wait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    idle_.wait(lock, [&] { return open_.empty(); });
}

// A connection accepted and not yet served.
struct Accepted {
    int fd = -1;
    std::string peer_ip;
};

struct HttpServer::Shared {
    HttpHandler handler;
    std::string server_header;
    std::shared_ptr<HttpConnectionGroup> group;
    HttpLimits limits;
    std::atomic<int> open{0};  // accepted and not yet closed
    int listen_fd = -1;        // the server's listening socket (closed by server_close)

    // Connection threads take their connections from the listening socket themselves, so a
    // new connection wakes the one thread that serves it and nothing else. idle: threads
    // that wait in accept for their next connection (or pause there for a descriptor);
    // threads: every connection thread alive.
    std::atomic<int> idle{0};
    std::atomic<int> threads{0};
    // accept calls in progress on listen_fd, and LISTENER_CLOSED once server_close began:
    // the descriptor is closed only when no call can still use its number.
    std::atomic<unsigned> accepting{0};
    std::atomic<bool> stopping{false};  // shutdown(): no thread takes a connection any more

    // The serving loop waits here while some thread waits in accept; paused threads wait
    // here for their pause to end. Changes that end a wait are notified under the mutex.
    std::mutex pool_mutex;
    std::condition_variable pool_changed;
};

namespace {

constexpr unsigned LISTENER_CLOSED = 1u << 31;

void serve_connection(HttpServer::Shared& shared, int fd, const std::string& peer_ip);

// A connection's thread needs far less than the default 8 MiB of stack; making and mapping
// the smaller one is most of what a new connection costs on a busy virtual machine.
constexpr std::size_t CONNECTION_STACK_BYTES = 1024 * 1024;

void notify_pool(HttpServer::Shared& shared) {
    std::lock_guard lock(shared.pool_mutex);
    shared.pool_changed.notify_all();
}

// A thread no longer waits for a connection. The last one to leave wakes the serving loop,
// which then watches the listening socket itself.
void stop_waiting(HttpServer::Shared& shared) {
    if (shared.idle.fetch_sub(1) == 1) notify_pool(shared);
}

bool enter_accept(HttpServer::Shared& shared);
void leave_accept(HttpServer::Shared& shared);

void serve_guarded(HttpServer::Shared& shared, const Accepted& connection) {
    try {
        serve_connection(shared, connection.fd, connection.peer_ip);
    } catch (...) {
        core::report_thread_error("http-connection", std::current_exception());
    }
}

// A connection past the cap: the server's 503 without waiting for anything, then closed.
// What the peer already sent is read away first, so the close does not reset the answer.
void refuse_busy(int fd, const std::string& server_header) {
    char discard[4096];
    while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
    const std::string body = "503 Service Unavailable\n";
    std::string answer = status_head(503, server_header);
    answer += "Connection: close\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    answer += body;
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Waits for the next connection on the listening socket and takes it, as a thread counted
// in idle; connections past the cap are refused on the way. False when none came for the
// listening socket's time-out (HTTP_THREAD_LINGER_SECONDS) or the server stops; either way
// the thread is no longer counted as waiting.
bool take_connection(HttpServer::Shared& shared, Accepted& taken) {
    const auto pause = std::chrono::duration<double>(shared.limits.accept_backoff_seconds);
    for (;;) {
        if (shared.stopping.load() || !enter_accept(shared)) break;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd =
            ::accept4(shared.listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        const int error = errno;
        leave_accept(shared);
        if (fd >= 0) {
            if (shared.open.fetch_add(1) >= shared.limits.max_connections) {
                shared.open.fetch_sub(1);
                refuse_busy(fd, shared.server_header);
                continue;
            }
            stop_waiting(shared);
            taken.fd = fd;
            taken.peer_ip.clear();
            char text[INET_ADDRSTRLEN] = {};
            if (peer.sin_family == AF_INET &&
                ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
                taken.peer_ip = text;
            return true;
        }
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        if (out_of_descriptors(error)) {
            // No descriptor (or no memory) for it: the connection stays queued. Trying again
            // at once would spin, so the thread pauses (ended early when the server stops).
            std::unique_lock lock(shared.pool_mutex);
            shared.pool_changed.wait_for(lock, pause, [&] { return shared.stopping.load(); });
            continue;
        }
        break;  // EAGAIN: nothing came for the linger time; EINVAL: the listener was shut
    }
    stop_waiting(shared);
    return false;
}

// Serves connections taken from the listening socket until none comes for
// HTTP_THREAD_LINGER_SECONDS or the server stops. Counted in idle from its start.
void* connection_main(void* arg) {
    std::shared_ptr<HttpServer::Shared> shared(
        std::move(*static_cast<std::shared_ptr<HttpServer::Shared>*>(arg)));
    delete static_cast<std::shared_ptr<HttpServer::Shared>*>(arg);
    Accepted next;
    while (take_connection(*shared, next)) {
        serve_guarded(*shared, next);
        shared->idle.fetch_add(1);
    }
    shared->threads.fetch_sub(1);
    return nullptr;
}

// A detached connection thread, counted as waiting from now on; false when none could be
// made.
bool start_connection_thread(const std::shared_ptr<HttpServer::Shared>& shared) {
    auto arg = std::make_unique<std::shared_ptr<HttpServer::Shared>>(shared);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, CONNECTION_STACK_BYTES);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    shared->threads.fetch_add(1);
    shared->idle.fetch_add(1);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, connection_main, arg.get()) == 0;
    ::pthread_attr_destroy(&attr);
    if (started) {
        arg.release();
    } else {
        shared->idle.fetch_sub(1);
        shared->threads.fetch_sub(1);
    }
    return started;
}

// The accept calls in progress on the listening socket: a call begins only while the
// socket is not being closed, and the last call to end after server_close began wakes it.
bool enter_accept(HttpServer::Shared& shared) {
    if ((shared.accepting.fetch_add(1) & LISTENER_CLOSED) == 0) return true;
    leave_accept(shared);
    return false;
}

void leave_accept(HttpServer::Shared& shared) {
    if (shared.accepting.fetch_sub(1) - 1 == LISTENER_CLOSED) shared.accepting.notify_all();
}

}  // namespace

HttpServer::HttpServer(const std::string& host, int port, HttpHandler handler,
                       std::string server_version, std::shared_ptr<HttpConnectionGroup> group,
                       HttpLimits limits)
    : shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
    shared_->server_header = std::move(server_version);
    shared_->group = group ? std::move(group) : std::make_shared<HttpConnectionGroup>();
    shared_->limits = limits;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        throw std::system_error(EINVAL, std::generic_category());

    // A blocking socket: the connection threads wait in accept, each woken alone. Its
    // receive time-out bounds that wait, so a thread without work ends after the linger
    // time. Accepted sockets inherit both time-outs: the send time-out is the one they
    // need (a peer that stops reading our answer must not hold its thread for ever), and
    // the receive time-out never applies to them, as they read only after polling.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category());
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A connection is taken once its first bytes (or its end) have come, so the thread
    // that takes it reads its request at once instead of waking a second time for it. A
    // system without the option takes every connection at once: no error.
    const int defer = static_cast<int>(HTTP_DEFER_ACCEPT_SECONDS);
    ::setsockopt(listen_fd_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
    const timeval linger = to_timeval(HTTP_THREAD_LINGER_SECONDS);
    const timeval send_timeout = to_timeval(HTTP_IDLE_SECONDS);
    if (::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger) != 0 ||
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) !=
            0) {
        const int error = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        throw std::system_error(error, std::generic_category());
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 128) != 0) {
        const int error = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        throw std::system_error(error, std::generic_category());
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        bound_port_ = ntohs(bound.sin_port);
    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        throw std::system_error(error, std::generic_category());
    }
    shared_->listen_fd = listen_fd_;
}

HttpServer::~HttpServer() {
    shutdown();
    server_close();
    for (int& fd : wake_fds_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}

int HttpServer::open_connections() const {
    return shared_->open.load();
}

void HttpServer::serve_forever() {
    {
        std::lock_guard lock(loop_mutex_);
        if (stop_requested_ || listen_fd_ < 0) return;
        looping_ = true;
    }
    const int backoff_ms =
        std::max(1, static_cast<int>(shared_->limits.accept_backoff_seconds * 1000));
    Shared& shared = *shared_;
    while (!stop_requested_) {
        {
            // While a connection thread waits in accept, the next connection is its own.
            std::unique_lock lock(shared.pool_mutex);
            shared.pool_changed.wait(
                lock, [&] { return shared.stopping.load() || shared.idle.load() == 0; });
        }
        if (stop_requested_) break;
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 500);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || stop_requested_) continue;
        if (!(fds[0].revents & POLLIN)) continue;
        if (shared.idle.load() > 0) continue;  // a thread came free meanwhile: it takes it
        if (shared.threads.load() > shared.limits.max_connections) {
            // Every thread is busy, and past the cap: one of them is refusing a connection
            // and comes back for this one.
            pollfd wake{wake_fds_[0], POLLIN, 0};
            ::poll(&wake, 1, 1);
            continue;
        }
        if (start_connection_thread(shared_)) continue;
        // No thread for it: the peer sees the connection closed. The socket blocks, but
        // no thread waits in accept here, and shutdown() ends the call.
        if (enter_accept(shared)) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int error = errno;
            leave_accept(shared);
            if (fd >= 0) {
                ::close(fd);
            } else if (out_of_descriptors(error)) {
                pollfd wake{wake_fds_[0], POLLIN, 0};
                ::poll(&wake, 1, backoff_ms);
            }
        }
    }
    std::lock_guard lock(loop_mutex_);
    looping_ = false;
    loop_done_.notify_all();
}

void HttpServer::shutdown() {
    std::unique_lock lock(loop_mutex_);
    stop_requested_ = true;
    // Threads waiting in accept wake with an error and end; the socket takes no new
    // connection from now on.
    shared_->stopping = true;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    notify_pool(*shared_);
    if (wake_fds_[1] >= 0) {
        const char byte = 'x';
        [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
    }
    loop_done_.wait(lock, [&] { return !looping_; });
}

void HttpServer::server_close() {
    if (listen_fd_ < 0) return;
    shutdown();
    // No accept call begins from now on; the descriptor is closed once the calls under way
    // have returned, so none of them can meet its number given to another file.
    shared_->accepting.fetch_or(LISTENER_CLOSED);
    for (unsigned seen; (seen = shared_->accepting.load()) != LISTENER_CLOSED;)
        shared_->accepting.wait(seen);
    ::close(std::exchange(listen_fd_, -1));
}

namespace {

void serve_connection(HttpServer::Shared& shared, int fd, const std::string& peer_ip) {
    // Leaves the group before the descriptor is closed, so the group never shuts down a
    // number that another connection has been given meanwhile; counts the connection as
    // open until its descriptor is closed.
    struct Finish {
        HttpServer::Shared& shared;
        int fd;
        bool entered = false;
        bool drain = false;
        ~Finish() {
            if (entered) shared.group->leave(fd);
            if (drain)
                drain_and_close(fd);
            else
                ::close(fd);
            shared.open.fetch_sub(1);
        }
    } finish{shared, fd};
    if (!shared.group->enter(fd)) return;
    finish.entered = true;

    // The send time-out (HTTP_IDLE_SECONDS) came with the socket from the listening one.

    std::string buffer;
    char chunk[8192];
    HeadParse head;
    for (;;) {
        const ssize_t n = recv_some(fd, chunk, sizeof chunk, IDLE_MS);
        if (n <= 0) return;  // silence, end of input or an error before a whole head: no answer
        buffer.append(chunk, static_cast<std::size_t>(n));
        head = parse_request_head(buffer);
        if (head.state == HeadParse::State::complete) break;
        if (head.state == HeadParse::State::error) {
            send_own_error(fd, head.status, shared.server_header);
            finish.drain = true;
            return;
        }
    }
    head.request.peer_ip = peer_ip;
    HttpExchange exchange(fd, std::move(head.request), buffer.substr(head.head_size),
                          shared.server_header, shared.limits);
    try {
        shared.handler(exchange);
    } catch (...) {
        core::report_thread_error("http-connection", std::current_exception());
        if (!exchange.answered()) send_own_error(fd, 500, shared.server_header);
    }
    finish.drain = exchange.unread_input();
}

}  // namespace

}  // namespace vornel::platform
