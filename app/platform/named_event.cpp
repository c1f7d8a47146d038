// Named events over abstract-namespace Unix sockets.
#include "platform/named_event.h"

#include "core/thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vornel::platform {

namespace {

constexpr std::string_view LOCAL_PREFIX = "Local\\";
constexpr char SET_BYTE = 'S';
constexpr char WAIT_BYTE = 'W';
constexpr int LISTEN_BACKLOG = 16;
// The owner's serving thread, as the thread hook sees it.
constexpr const char* SERVER_THREAD_NAME = "named-event";

// Closes the descriptor when it goes.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// The address and its length; abstract names are counted, not NUL-terminated.
struct SocketAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

std::optional<SocketAddress> socket_address(const std::string& name) {
    const std::string abstract = event_socket_name(name, static_cast<unsigned>(::getuid()));
    SocketAddress result;
    result.addr.sun_family = AF_UNIX;
    if (abstract.size() > sizeof(result.addr.sun_path)) return std::nullopt;
    std::memcpy(result.addr.sun_path, abstract.data(), abstract.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size());
    return result;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == ::getuid();
}

bool send_byte(int fd, char byte) {
    ssize_t sent;
    do {
        sent = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

// Connects to the event's owner; nothing when there is none we may talk to. The socket is
// non-blocking: an owner that has stopped accepting (its backlog full) refuses at once
// instead of holding the opener, since no step of the program may wait for the launcher.
std::optional<Fd> open_event(const std::string& name) {
    const auto address = socket_address(name);
    if (!address) return std::nullopt;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return std::nullopt;
    int rc;
    do {
        rc =
            ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    // A name taken by another user's process is not our event.
    if (!peer_is_this_user(fd.get())) return std::nullopt;
    return fd;
}

int timeout_milliseconds(core::Seconds timeout) {
    const double ms = timeout.count() * 1000.0;
    if (!(ms > 0)) return 0;  // negative, zero and NaN: look once
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

}  // namespace

std::string event_socket_name(const std::string& name, unsigned uid) {
    std::string_view rest = name;
    if (rest.substr(0, LOCAL_PREFIX.size()) == LOCAL_PREFIX)
        rest.remove_prefix(LOCAL_PREFIX.size());
    std::string result(1, '\0');
    result += rest;
    result += "." + std::to_string(uid);
    return result;
}

bool set_named_event(const std::string& name) {
    try {
        auto fd = open_event(name);
        if (!fd) return false;
        send_byte(fd->get(), SET_BYTE);
        return true;
    } catch (...) {
        // Never throws (the callers signal the launcher on their way out): a failure is an
        // event not set.
        return false;
    }
}

EventWait wait_named_event(const std::string& name, core::Seconds timeout) {
    try {
        auto fd = open_event(name);
        if (!fd) return EventWait::no_event;
        if (!send_byte(fd->get(), WAIT_BYTE)) return EventWait::timed_out;
        pollfd p{fd->get(), POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, timeout_milliseconds(timeout));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return EventWait::timed_out;
        char byte = 0;
        const ssize_t got = ::recv(fd->get(), &byte, 1, 0);
        return got == 1 && byte == SET_BYTE ? EventWait::signalled : EventWait::timed_out;
    } catch (...) {
        // Never throws: a wait that fails ends as one whose time ran out.
        return EventWait::timed_out;
    }
}

// ---------------------------------------------------------------------------------------
// The owner.

struct NamedEventOwner::State {
    struct Connection {
        Fd fd;
        bool waiting = false;  // sent 'W', waits for the answer
    };

    Fd listener;
    Fd wake_read;
    Fd wake_write;
    std::future<void> finished;

    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool stopping = false;
    int set_by_openers = 0;

    void wake() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_write.get(), &byte, 1);
    }

    // Serves the openers until stopping: accepts, reads each one's request byte and answers
    // the waiters whenever the event is set.
    void serve() {
        std::vector<Connection> connections;
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                answer_waiters_locked(connections);
            }
            std::vector<pollfd> polled;
            polled.push_back({listener.get(), POLLIN, 0});
            polled.push_back({wake_read.get(), POLLIN, 0});
            for (const auto& c : connections) polled.push_back({c.fd.get(), POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR) continue;
                throw NamedEventError(std::string("the event server cannot wait: ") +
                                      std::strerror(errno));
            }
            if (polled[1].revents) drain_wake();
            for (std::size_t i = 0; i < connections.size(); ++i)
                if (polled[i + 2].revents) read_request(connections[i]);
            connections.erase(std::remove_if(connections.begin(), connections.end(),
                                             [](const Connection& c) { return c.fd.get() < 0; }),
                              connections.end());
            if (polled[0].revents & POLLIN) accept_one(connections);
        }
    }

    void drain_wake() {
        char buffer[64];
        while (::read(wake_read.get(), buffer, sizeof buffer) > 0) {
        }
    }

    void accept_one(std::vector<Connection>& connections) {
        Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.get() < 0) return;
        if (!peer_is_this_user(fd.get())) return;  // another user's process: hang up
        connections.push_back(Connection{std::move(fd), false});
    }

    void read_request(Connection& c) {
        char byte = 0;
        const ssize_t got = ::recv(c.fd.get(), &byte, 1, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got != 1 || c.waiting) {  // the opener hung up (or sent more than its one byte)
            c.fd.reset();
            return;
        }
        std::lock_guard lock(mutex);
        if (byte == SET_BYTE) {
            ++set_by_openers;
            signalled = true;
            changed.notify_all();
            c.fd.reset();
        } else if (byte == WAIT_BYTE) {
            c.waiting = true;
        } else {
            c.fd.reset();
        }
    }

    // Every waiting opener gets 'S' and the event resets, as an auto-reset event does once
    // a wait was satisfied.
    void answer_waiters_locked(std::vector<Connection>& connections) {
        if (!signalled) return;
        bool answered = false;
        for (auto& c : connections) {
            if (!c.waiting || c.fd.get() < 0) continue;
            // A waiter that gave up (its time-out passed) and hung up takes no signal away.
            if (send_byte(c.fd.get(), SET_BYTE)) answered = true;
            c.fd.reset();
        }
        if (answered) signalled = false;
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.fd.get() < 0; }),
                          connections.end());
    }
};

NamedEventOwner::NamedEventOwner(const std::string& name) : state_(std::make_unique<State>()) {
    const auto address = socket_address(name);
    if (!address) throw NamedEventError("event name too long: " + name);
    state_->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (state_->listener.get() < 0)
        throw NamedEventError(std::string("cannot make the event socket: ") + std::strerror(errno));
    if (::bind(state_->listener.get(), reinterpret_cast<const sockaddr*>(&address->addr),
               address->length) != 0)
        throw NamedEventError("cannot create the event " + name + ": " + std::strerror(errno));
    if (::listen(state_->listener.get(), LISTEN_BACKLOG) != 0)
        throw NamedEventError("cannot listen on the event " + name + ": " + std::strerror(errno));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw NamedEventError(std::string("cannot make the event's wake-up pipe: ") +
                              std::strerror(errno));
    state_->wake_read = Fd(pipe_fds[0]);
    state_->wake_write = Fd(pipe_fds[1]);

    auto done = std::make_shared<std::promise<void>>();
    state_->finished = done->get_future();
    State* state = state_.get();
    core::start_thread(SERVER_THREAD_NAME, [state, done] {
        try {
            state->serve();
        } catch (...) {
            // Caught so that the owner's destructor, which waits for this thread, still
            // returns; the error goes to the thread hook (the error log). The name is given
            // up, so openers find no event instead of one that never answers.
            state->listener.reset();
            core::report_thread_error(SERVER_THREAD_NAME, std::current_exception());
        }
        done->set_value();
    });
}

NamedEventOwner::~NamedEventOwner() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake();
    state_->finished.wait();
}

void NamedEventOwner::set() {
    {
        std::lock_guard lock(state_->mutex);
        state_->signalled = true;
    }
    state_->changed.notify_all();
    state_->wake();
}

bool NamedEventOwner::wait(core::Seconds timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [this] { return state_->signalled; }))
        return false;
    state_->signalled = false;
    return true;
}

int NamedEventOwner::times_set_by_openers() const {
    std::lock_guard lock(state_->mutex);
    return state_->set_by_openers;
}

}  // namespace vornel::platform
