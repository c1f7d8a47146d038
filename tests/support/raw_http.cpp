/*
 * Socket tools for testing servers at the byte level. raw_request connects, optionally from a
 * chosen local address, and sends the bytes as given. It may half-close, then reads until the peer
 * closes, an error occurs or the timeout ends, and hands the bytes to parse_raw_response, which
 * splits them into status line, headers and body without validating them. PortHolder keeps a port
 * bound and listening until destroyed. SilentListener accepts connections on a background thread
 * and never answers them, and LoopbackConnection is a plain client socket for writing and reading
 * on one connection.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#include <chrono>
#include <strings.h>

namespace vornel::test {

// Matches names of equal length case-insensitively; the first match wins.
std::optional<std::string> RawResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    return std::nullopt;
}

std::vector<std::string> RawResponse::header_names() const {
    std::vector<std::string> names;
    for (const auto& entry : headers) names.push_back(entry.first);
    return names;
}

RawResponse parse_raw_response(std::string raw) {
    RawResponse response;
    response.raw = std::move(raw);
    const std::size_t end = response.raw.find("\r\n\r\n");
    // Without a blank line ending the head, only raw is set and the other fields keep their
    // defaults.
    if (end == std::string::npos) return response;
    std::string_view head(response.raw.data(), end);
    // The body is everything after the head as received, with no chunk decoding or length check.
    response.body = response.raw.substr(end + 4);
    std::size_t at = 0;
    bool first = true;
    // Using <= lets the last line, which has no CRLF inside head, be read; after it, at becomes
    // size + 2 and the loop ends.
    while (at <= head.size()) {
        std::size_t nl = head.find("\r\n", at);
        if (nl == std::string_view::npos) nl = head.size();
        const std::string_view line = head.substr(at, nl - at);
        at = nl + 2;
        if (first) {
            response.status_line = std::string(line);
            // The code sits at columns 9 to 11 of a line such as "HTTP/1.1 200 OK"; a line shorter
            // than 12 leaves status unset.
            if (line.size() >= 12)
                response.status = std::atoi(std::string(line.substr(9, 3)).c_str());
            first = false;
        } else if (const std::size_t colon = line.find(": "); colon != std::string_view::npos) {
            response.headers.emplace_back(std::string(line.substr(0, colon)),
                                          std::string(line.substr(colon + 2)));
        }
    }
    return response;
}

RawResponse raw_request(int port, std::string_view request, const RawOptions& options) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each failure before the exchange returns an empty RawResponse.
    if (fd < 0) return {};
    if (!options.bind_address.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, options.bind_address.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return {};
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, options.host.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    std::string_view rest = request;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer and close before it read everything
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // half_close sends end of stream after the request, for servers that read until it.
    if (options.half_close) ::shutdown(fd, SHUT_WR);
    std::string raw;
    // Example: timeout_seconds 0.25 gives one 250 ms deadline shared by all reads, not a limit per
    // read.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(options.timeout_seconds * 1000));
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // Stops when nothing arrives before the deadline or poll fails; recv returning 0 means the
        // peer closed.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse_raw_response(std::move(raw));
}

// Port 0 lets the system pick, and getsockname reads the real port back; on any failure fd_ is -1
// and port_ is not set.
PortHolder::PortHolder(int port, const std::string& host) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.sin_port);
}

PortHolder::~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The acceptor thread holds a reference to this state; connections is shared with accepted() and
// close() under the mutex.
struct SilentListener::State {
    int listen_fd = -1;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::vector<int> connections;
    std::thread acceptor;
};

SilentListener::SilentListener() : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (st.listen_fd < 0 ||
        ::bind(st.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(st.listen_fd, 16) != 0) {
        if (st.listen_fd >= 0) ::close(st.listen_fd);
        throw std::runtime_error("the silent listener cannot listen");
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(st.listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.sin_port);
    // Polls in 20 ms slices so a set stop is noticed quickly; accepted sockets are kept open and
    // never read or written.
    st.acceptor = std::thread([&st] {
        while (!st.stop) {
            pollfd p{st.listen_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(st.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(st.mutex);
            st.connections.push_back(fd);
        }
    });
}

// Counts every connection accepted so far, since none is ever removed.
std::size_t SilentListener::accepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

void SilentListener::close() {
    State& st = *state_;
    // exchange lets close run only once, so the destructor's call after an explicit close returns
    // at once. Joining before closing listen_fd keeps the acceptor from polling a closed
    // descriptor.
    if (st.stop.exchange(true)) return;
    st.acceptor.join();
    ::close(st.listen_fd);
    std::lock_guard lock(st.mutex);
    for (const int fd : st.connections) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

SilentListener::~SilentListener() {
    close();
}

LoopbackConnection::LoopbackConnection(int port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is kept whether or not the connect succeeds; connected_ records which.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

LoopbackConnection::~LoopbackConnection() { ::close(fd_); }

bool LoopbackConnection::write(const std::string& bytes) {
    // Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into a
    // false return instead of SIGPIPE.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LoopbackConnection::read_all(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    std::string text;
    // One total budget, so a slow trickle of bytes also ends at the deadline.
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace vornel::test
