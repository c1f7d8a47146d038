#include "platform/http_server.h"

#include "core/thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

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
    std::tm tm{};
    gmtime_r(&now, &tm);
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                  tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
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
                           std::string server_header)
    : fd_(fd),
      request_(std::move(request)),
      pending_(std::move(already_read)),
      server_header_(std::move(server_header)),
      body_declared_(declared_length(request_)) {}

std::optional<std::string> HttpExchange::read_body(std::size_t n) {
    std::string body;
    const std::size_t from_pending = std::min(n, pending_.size());
    body.assign(pending_, 0, from_pending);
    pending_.erase(0, from_pending);
    std::string chunk(64 * 1024, '\0');
    while (body.size() < n) {
        const std::size_t want = std::min(chunk.size(), n - body.size());
        const ssize_t got = recv_some(fd_, chunk.data(), want, IDLE_MS);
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

struct HttpServer::Shared {
    HttpHandler handler;
    std::string server_header;
    std::shared_ptr<HttpConnectionGroup> group;
};

namespace {

void serve_connection(const std::shared_ptr<HttpServer::Shared>& shared, int fd,
                      const std::string& peer_ip);

// A connection's thread needs far less than the default 8 MiB of stack; making and mapping
// the smaller one is most of what a new connection costs on a busy virtual machine.
constexpr std::size_t CONNECTION_STACK_BYTES = 1024 * 1024;

struct ConnectionStart {
    std::shared_ptr<HttpServer::Shared> shared;
    int fd;
    std::string peer_ip;
};

void* connection_main(void* arg) {
    std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(arg));
    try {
        serve_connection(start->shared, start->fd, start->peer_ip);
    } catch (...) {
        core::report_thread_error("http-connection", std::current_exception());
    }
    return nullptr;
}

// A detached thread for one connection; false when none could be made.
bool start_connection_thread(const std::shared_ptr<HttpServer::Shared>& shared, int fd,
                             std::string peer_ip) {
    auto start = std::make_unique<ConnectionStart>(ConnectionStart{shared, fd, std::move(peer_ip)});
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, CONNECTION_STACK_BYTES);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, connection_main, start.get()) == 0;
    ::pthread_attr_destroy(&attr);
    if (started) start.release();
    return started;
}

}  // namespace

HttpServer::HttpServer(const std::string& host, int port, HttpHandler handler,
                       std::string server_version, std::shared_ptr<HttpConnectionGroup> group)
    : shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
    shared_->server_header = std::move(server_version);
    shared_->group = group ? std::move(group) : std::make_shared<HttpConnectionGroup>();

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
    for (int& fd : wake_fds_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}

void HttpServer::serve_forever() {
    {
        std::lock_guard lock(loop_mutex_);
        if (stop_requested_ || listen_fd_ < 0) return;
        looping_ = true;
    }
    while (!stop_requested_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 500);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || stop_requested_) continue;
        if (!(fds[0].revents & POLLIN)) continue;
        // Everything waiting is taken in one go: the socket does not block once it is empty.
        while (!stop_requested_) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd =
                ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) break;  // none left, the peer went away first, or no descriptors
            std::string peer_ip;
            char text[INET_ADDRSTRLEN] = {};
            if (peer.sin_family == AF_INET &&
                ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
                peer_ip = text;
            if (!start_connection_thread(shared_, fd, std::move(peer_ip)))
                ::close(fd);  // no thread for it: the peer sees the connection closed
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

void serve_connection(const std::shared_ptr<HttpServer::Shared>& shared, int fd,
                      const std::string& peer_ip) {
    if (!shared->group->enter(fd)) {
        ::close(fd);
        return;
    }
    // Leaves the group before the descriptor is closed, so the group never shuts down a
    // number that another connection has been given meanwhile.
    struct Finish {
        HttpConnectionGroup& group;
        int fd;
        bool drain = false;
        ~Finish() {
            group.leave(fd);
            if (drain)
                drain_and_close(fd);
            else
                ::close(fd);
        }
    } finish{*shared->group, fd};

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
            send_own_error(fd, head.status, shared->server_header);
            finish.drain = true;
            return;
        }
    }
    head.request.peer_ip = peer_ip;
    HttpExchange exchange(fd, std::move(head.request), buffer.substr(head.head_size),
                          shared->server_header);
    try {
        shared->handler(exchange);
    } catch (...) {
        core::report_thread_error("http-connection", std::current_exception());
        if (!exchange.answered()) send_own_error(fd, 500, shared->server_header);
    }
    finish.drain = exchange.unread_input();
}

}  // namespace

}  // namespace vornel::platform
