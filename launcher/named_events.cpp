#include "launcher/named_events.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vornel::launcher {

namespace {

constexpr char SET_BYTE = 'S';
constexpr char WAIT_BYTE = 'W';
constexpr int LISTEN_BACKLOG = 16;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

std::optional<Address> address_of(const std::string& name) {
    const std::string abstract = event_socket_name(name, static_cast<unsigned>(::getuid()));
    Address a;
    a.addr.sun_family = AF_UNIX;
    if (abstract.size() > sizeof a.addr.sun_path) return std::nullopt;
    std::memcpy(a.addr.sun_path, abstract.data(), abstract.size());
    // Abstract names are counted, not NUL-terminated.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size());
    return a;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

bool send_byte(int fd, char byte) {
    ssize_t sent;
    do {
        sent = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

// Sets an event that another process owns. Non-blocking, so an owner that stopped
// accepting refuses at once instead of holding the splash's thread.
void set_by_connecting(const std::string& name) {
    const auto address = address_of(name);
    if (!address) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && peer_is_this_user(fd)) send_byte(fd, SET_BYTE);
    ::close(fd);
}

}  // namespace

std::string event_socket_name(const std::string& name, unsigned uid) {
    std::string result(1, '\0');
    result += name;
    result += "." + std::to_string(uid);
    return result;
}

struct NamedEvents::Server {
    struct Event {
        std::string name;
        Kind kind = Kind::none;
        int listener = -1;
        bool signalled = false;  // under the mutex
        int set_by_openers = 0;  // under the mutex
    };
    struct Connection {
        int fd = -1;
        std::size_t event = 0;
        bool waiting = false;  // sent 'W', waits for the answer
    };

    std::vector<Event> events;
    int wake_read = -1;
    int wake_write = -1;
    std::thread thread;
    mutable std::mutex mutex;
    bool stopping = false;
    std::vector<Connection> connections;  // the answering thread's alone

    ~Server() {
        for (auto& c : connections) close_fd(c.fd);
        for (auto& e : events) close_fd(e.listener);
        close_fd(wake_read);
        close_fd(wake_write);
    }

    void wake() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
    }

    void serve() {
        while (true) {
            {
                // Waiters are answered before a stop is noticed, so a set just before the
                // launcher ends still reaches them.
                std::lock_guard lock(mutex);
                answer_waiters_locked();
                if (stopping) return;
            }
            std::vector<pollfd> polled;
            polled.push_back({wake_read, POLLIN, 0});
            for (const auto& e : events) polled.push_back({e.listener, POLLIN, 0});
            for (const auto& c : connections) polled.push_back({c.fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;  // cannot wait any more: the events stop answering
            }
            if (polled[0].revents) drain_wake();
            const std::size_t first_connection = 1 + events.size();
            for (std::size_t i = 0; i < connections.size(); ++i)
                if (polled[first_connection + i].revents) read_request(connections[i]);
            connections.erase(std::remove_if(connections.begin(), connections.end(),
                                             [](const Connection& c) { return c.fd < 0; }),
                              connections.end());
            for (std::size_t e = 0; e < events.size(); ++e)
                if (events[e].listener >= 0 && (polled[1 + e].revents & POLLIN)) accept_pending(e);
        }
    }

    void drain_wake() {
        char buffer[64];
        while (::read(wake_read, buffer, sizeof buffer) > 0) {
        }
    }

    // Takes every pending opener, so that the backlog drains quickly: an opener that finds
    // it full is refused at once (the main program never waits for the launcher).
    void accept_pending(std::size_t event) {
        while (true) {
            int fd =
                ::accept4(events[event].listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (!peer_is_this_user(fd)) {  // another user's process: hang up
                ::close(fd);
                continue;
            }
            connections.push_back(Connection{fd, event, false});
        }
    }

    void read_request(Connection& c) {
        char byte = 0;
        const ssize_t got = ::recv(c.fd, &byte, 1, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // The opener hung up, failed, or sent more than its one byte.
        if (got != 1 || c.waiting) {
            close_fd(c.fd);
            return;
        }
        std::lock_guard lock(mutex);
        if (byte == SET_BYTE) {
            ++events[c.event].set_by_openers;
            events[c.event].signalled = true;
            close_fd(c.fd);
        } else if (byte == WAIT_BYTE) {
            c.waiting = true;
        } else {
            close_fd(c.fd);
        }
    }

    // Every waiting opener of a set event gets 'S'; the event then resets, as an auto-reset
    // event does once a wait was satisfied. A waiter that already gave up takes no signal.
    void answer_waiters_locked() {
        for (std::size_t e = 0; e < events.size(); ++e) {
            if (!events[e].signalled) continue;
            bool answered = false;
            for (auto& c : connections) {
                if (c.event != e || !c.waiting || c.fd < 0) continue;
                if (send_byte(c.fd, SET_BYTE)) answered = true;
                close_fd(c.fd);
            }
            if (answered) events[e].signalled = false;
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.fd < 0; }),
                          connections.end());
    }
};

NamedEvents::NamedEvents(const std::vector<std::string>& names)
    : server_(std::make_unique<Server>()) {
    for (const auto& name : names) {
        Server::Event event;
        event.name = name;
        const auto address = address_of(name);
        int fd = address ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
        if (fd >= 0) {
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) ==
                    0 &&
                ::listen(fd, LISTEN_BACKLOG) == 0) {
                event.kind = Kind::owned;
                event.listener = fd;
            } else {
                // Taken (another launcher holds it): opened, set by connecting.
                event.kind = errno == EADDRINUSE ? Kind::opened : Kind::none;
                ::close(fd);
            }
        }
        server_->events.push_back(std::move(event));
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a wake-up pipe no thread can be stopped: the events are given up.
        for (auto& e : server_->events) {
            close_fd(e.listener);
            if (e.kind == Kind::owned) e.kind = Kind::none;
        }
        return;
    }
    server_->wake_read = pipe_fds[0];
    server_->wake_write = pipe_fds[1];
    Server* server = server_.get();
    server_->thread = std::thread([server] { server->serve(); });
}

NamedEvents::~NamedEvents() {
    if (server_->thread.joinable()) {
        {
            std::lock_guard lock(server_->mutex);
            server_->stopping = true;
        }
        server_->wake();
        server_->thread.join();
    }
}

NamedEvents::Kind NamedEvents::kind(std::size_t event) const {
    return server_->events.at(event).kind;
}

void NamedEvents::set(std::size_t event) {
    if (event >= server_->events.size()) return;
    auto& e = server_->events[event];
    if (e.kind == Kind::opened) {
        set_by_connecting(e.name);
        return;
    }
    if (e.kind != Kind::owned) return;
    {
        std::lock_guard lock(server_->mutex);
        e.signalled = true;
    }
    server_->wake();
}

int NamedEvents::times_set_by_openers(std::size_t event) const {
    std::lock_guard lock(server_->mutex);
    return server_->events.at(event).set_by_openers;
}

}  // namespace vornel::launcher
