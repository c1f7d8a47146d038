#include "platform/http_server.h"

#include "core/thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>

namespace vornel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int IDLE_MS = static_cast<int>(HTTP_IDLE_SECONDS * 1000);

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

// more: further bytes follow at once (MSG_MORE), so that the head and the body leave in full
// segments instead of a small one that then waits for the peer's delayed acknowledgement.
bool send_all(int fd, std::string_view data, bool more = false) {
    while (!data.empty()) {
        const ssize_t n =
            ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits up to timeout_ms for input; then reads what is there. >0 bytes, 0 end of input,
// -1 error or silence.
ssize_t recv_some(int fd, char* buf, std::size_t size, int timeout_ms) {
    // Most often the bytes are already there (a request follows its connect at once): one
    // call reads them without waiting first.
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
    std::string head =
        "HTTP/1.0 " + std::to_string(code) + " " + std::string(http_reason(code)) + "\r\n";
    head += "Server: " + server_header + "\r\n";
    head += "Date: " + http_date_now() + "\r\n";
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
    for (const auto& [name, value] : headers) answer += name + ": " + value + "\r\n";
    answer += "\r\n";
    if (!send_all(fd_, answer, !body.empty())) return false;
    return send_all(fd_, body);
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

// A connection accepted and not yet handed to a thread.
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

    // Connection threads that wait for their next connection, and the connections handed
    // to them; under pool_mutex.
    std::mutex pool_mutex;
    std::condition_variable pool_ready;
    std::deque<Accepted> handed;
    int idle = 0;
    bool closing = false;  // the server is gone: waiting threads end
};

namespace {

void serve_connection(HttpServer::Shared& shared, int fd, const std::string& peer_ip);

// A connection's thread needs far less than the default 8 MiB of stack; making and mapping
// the smaller one is most of what a new connection costs on a busy virtual machine.
constexpr std::size_t CONNECTION_STACK_BYTES = 1024 * 1024;

struct ConnectionStart {
    std::shared_ptr<HttpServer::Shared> shared;
    Accepted first;
};

void serve_guarded(HttpServer::Shared& shared, const Accepted& connection) {
    try {
        serve_connection(shared, connection.fd, connection.peer_ip);
    } catch (...) {
        core::report_thread_error("http-connection", std::current_exception());
    }
}

// Serves its first connection, then every one handed to it, until none comes for
// HTTP_THREAD_LINGER_SECONDS or the server is gone.
void* connection_main(void* arg) {
    std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(arg));
    HttpServer::Shared& shared = *start->shared;
    Accepted next = std::move(start->first);
    for (;;) {
        serve_guarded(shared, next);
        std::unique_lock lock(shared.pool_mutex);
        ++shared.idle;
        const bool handed = shared.pool_ready.wait_for(
            lock, std::chrono::duration<double>(HTTP_THREAD_LINGER_SECONDS),
            [&] { return shared.closing || !shared.handed.empty(); });
        --shared.idle;
        if (!handed || shared.handed.empty()) break;
        next = std::move(shared.handed.front());
        shared.handed.pop_front();
    }
    return nullptr;
}

// A detached thread for one connection; false when none could be made.
bool start_connection_thread(const std::shared_ptr<HttpServer::Shared>& shared,
                             Accepted& connection) {
    auto start = std::make_unique<ConnectionStart>(ConnectionStart{shared, std::move(connection)});
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, CONNECTION_STACK_BYTES);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, connection_main, start.get()) == 0;
    ::pthread_attr_destroy(&attr);
    if (started)
        start.release();
    else
        connection = std::move(start->first);
    return started;
}

// Hands the connection to a waiting thread, or to a new one; false when neither can take it.
bool dispatch(const std::shared_ptr<HttpServer::Shared>& shared, Accepted& connection) {
    bool handed = false;
    {
        std::lock_guard lock(shared->pool_mutex);
        if (shared->idle > static_cast<int>(shared->handed.size())) {
            shared->handed.push_back(std::move(connection));
            handed = true;
        }
    }
    // Woken after the lock is released, so the thread does not wake only to wait for it.
    if (handed) shared->pool_ready.notify_one();
    return handed || start_connection_thread(shared, connection);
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

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category());
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
}

HttpServer::~HttpServer() {
    shutdown();
    server_close();
    {
        // Threads waiting for a next connection end now; those serving end with it.
        std::lock_guard lock(shared_->pool_mutex);
        shared_->closing = true;
    }
    shared_->pool_ready.notify_all();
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
    while (!stop_requested_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 500);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || stop_requested_) continue;
        if (!(fds[0].revents & POLLIN)) continue;
        bool starved = false;
        // Everything waiting is taken in one go: the socket does not block once it is empty.
        while (!stop_requested_) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd =
                ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) {
                // No descriptor (or no memory) for it: the connection stays queued, and the
                // listener stays readable, so polling again at once would spin.
                starved = out_of_descriptors(errno);
                break;  // otherwise none left, or the peer went away first
            }
            if (shared_->open.load() >= shared_->limits.max_connections) {
                refuse_busy(fd, shared_->server_header);
                continue;
            }
            Accepted connection{fd, {}};
            char text[INET_ADDRSTRLEN] = {};
            if (peer.sin_family == AF_INET &&
                ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
                connection.peer_ip = text;
            shared_->open.fetch_add(1);
            if (!dispatch(shared_, connection)) {
                shared_->open.fetch_sub(1);
                ::close(fd);  // no thread for it: the peer sees the connection closed
            }
        }
        if (starved) {
            // Only the wake pipe is watched meanwhile, so shutdown() still ends the loop.
            pollfd wake{wake_fds_[0], POLLIN, 0};
            ::poll(&wake, 1, backoff_ms);
        }
    }
    std::lock_guard lock(loop_mutex_);
    looping_ = false;
    loop_done_.notify_all();
}

void HttpServer::shutdown() {
    std::unique_lock lock(loop_mutex_);
    stop_requested_ = true;
    if (wake_fds_[1] >= 0) {
        const char byte = 'x';
        [[maybe_unused]] const ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
    }
    loop_done_.wait(lock, [&] { return !looping_; });
}

void HttpServer::server_close() {
    if (listen_fd_ >= 0) ::close(std::exchange(listen_fd_, -1));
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

    // A peer that stops reading our answer must not hold the thread for ever.
    timeval send_timeout{static_cast<time_t>(HTTP_IDLE_SECONDS), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);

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
