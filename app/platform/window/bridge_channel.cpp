/*
 * Runs one background thread that polls an eventfd waker together with the socket of each page
 * that is open and below its limit of pending calls. Each pass reads at most one message from
 * every ready page and hands each call to that page's handler. The waker is written whenever the
 * set of pages to poll may have changed, so the thread rebuilds its poll list. Answers go back as
 * text or as a shared file passed with its descriptor; the file is kept until the page reports its
 * token released, then handed to the spares if any. instance() creates the channels once and never
 * deletes them.
 */
#include "platform/window/bridge_channel.h"

#include "core/thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace vornel::platform::detail {

namespace {}  // namespace

// --- the thread

BridgeChannels::Waker::Waker() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // A non-blocking eventfd adds each write to a counter, so several wakes before the thread
    // reads it give a single wakeup.
    if (fd < 0) throw std::runtime_error("no event for the bridge channels");
}

BridgeChannels::Waker::~Waker() {
    ::close(fd);
}

void BridgeChannels::Waker::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

BridgeChannels::BridgeChannels() {
    // Both the normal and the throwing path set stopped_ under the lock, so the destructor's wait
    // ends either way; the exception is then rethrown.
    core::start_thread("bridge-channels", [this] {
        try {
            serve();
        } catch (...) {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            stopped_cv_.notify_all();
            throw;
        }
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stopped_cv_.notify_all();
    });
}

BridgeChannels::~BridgeChannels() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    waker_->wake();
    // The pages are closed only after the serving thread has returned, so it no longer polls their
    // descriptors.
    stopped_cv_.wait(lock, [this] { return stopped_; });
    for (auto& page : pages_) page->close();
}

BridgeChannels& BridgeChannels::instance() {
    // Never deleted, so the destructor does not run for this instance and its thread lasts as long
    // as the process.
    static BridgeChannels* const channels = new BridgeChannels;  // outlives the calls' threads
    return *channels;
}

std::shared_ptr<BridgeChannels::Page> BridgeChannels::add(
    int fd, CallHandler handler, std::shared_ptr<SharedReplySpares> spares) {
    auto page = std::make_shared<Page>(fd, std::move(handler), std::move(spares), waker_);
    {
        std::lock_guard lock(mutex_);
        pages_.push_back(page);
    }
    // Wakes the serving thread so its next poll list includes the new page.
    waker_->wake();
    return page;
}

void BridgeChannels::serve() {
    std::vector<pollfd> polled;
    std::vector<std::shared_ptr<Page>> watched;
    for (;;) {
        // Slot 0 is always the waker, so polled[i + 1] belongs to watched[i].
        polled.assign(1, pollfd{waker_->fd, POLLIN, 0});
        watched.clear();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Closed pages leave the list here; each Page's descriptor is closed by its destructor
            // when its last holder lets go.
            std::erase_if(pages_, [](const auto& page) { return !page->is_open(); });
            for (const auto& page : pages_) {
                // A page that has reached CHANNEL_PENDING_CALLS is not polled until answered()
                // brings it below the limit and wakes the thread.
                if (!page->readable()) continue;
                polled.push_back(pollfd{page->fd_, POLLIN, 0});
                watched.push_back(page);
            }
        }
        // A time-out of -1 waits until some descriptor is ready; EINTR starts the pass again, and
        // any other error ends serving, which marks the thread stopped.
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "the bridge channels cannot wait: " << std::strerror(errno) << std::endl;
            return;
        }
        if (polled[0].revents != 0) {
            std::uint64_t count;
            // Reading drains the counter, so the next poll blocks again until a new wake.
            [[maybe_unused]] const auto got = ::read(waker_->fd, &count, sizeof count);
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (polled[i + 1].revents == 0) continue;
            // Several messages may be waiting: each pass reads one from every ready page,
            // so that no page holds up the others.
            if (!read_from(watched[i])) watched[i]->close();
        }
        watched.clear();
    }
}

// Reads one message; false when the page's channel must end (its end, an error, or a
// message that breaks the bounds).
bool BridgeChannels::read_from(const std::shared_ptr<Page>& page) {
    // Only the serving thread calls this, so its one reader is reused for every message.
    static thread_local PacketReader reader;
    const auto got = reader.receive(page->fd_, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // No message at the moment keeps the page open; any other receive error ends its channel.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const msghdr& header = reader.header();
    if (header.msg_controllen > 0) {
        // A message that carries descriptors has them closed and ends the channel.
        for (const int fd : reader.passed()) ::close(fd);  // the page has nothing to hand over
        return false;
    }
    // Zero bytes means the other end has shut down; a cut message or cut control data also ends
    // the channel.
    if (got == 0 || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return false;
    const std::string_view message(reader.data(), static_cast<std::size_t>(got));
    // A release message is recognised by its first byte and exact size, and its token starts at
    // offset 1.
    if (message[0] == CHANNEL_RELEASED && message.size() == RELEASED_BYTES) {
        page->released(number_at<std::uint64_t>(message.data() + 1));
        return true;
    }
    ChannelCall call;
    if (!read_call(message, call)) return false;
    {
        std::lock_guard lock(page->mutex_);
        // The count rises before the handler runs, so an answer given on another thread cannot
        // lower it first.
        ++page->open_calls_;
    }
    try {
        page->handler_(page, call);
    } catch (...) {
        // A handler's exception is reported and the page stays open.
        core::report_thread_error("bridge-channels", std::current_exception());
    }
    return true;
}

// --- one page

BridgeChannels::Page::Page(int fd, CallHandler handler, std::shared_ptr<SharedReplySpares> spares,
                           std::shared_ptr<Waker> waker)
    : fd_(fd), handler_(std::move(handler)), spares_(std::move(spares)), waker_(std::move(waker)) {}

BridgeChannels::Page::~Page() {
    ::close(fd_);
}

bool BridgeChannels::Page::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t BridgeChannels::Page::open_calls() const {
    std::lock_guard lock(mutex_);
    return open_calls_;
}

bool BridgeChannels::Page::readable() const {
    std::lock_guard lock(mutex_);
    return open_ && open_calls_ < CHANNEL_PENDING_CALLS;
}

// The descriptor stays until the last holder lets go, so that no send can reach a descriptor
// number that was given to something else meanwhile.
void BridgeChannels::Page::close() {
    std::map<std::uint64_t, std::unique_ptr<SharedReplyFile>> handed;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        // The handed files are swapped out and destroyed when this function returns, after the
        // lock is released; a later release of their tokens finds nothing.
        handed.swap(handed_);  // the page may still map them: they are not used again
    }
    ::shutdown(fd_, SHUT_RDWR);
    waker_->wake();
}

void BridgeChannels::Page::answered() {
    bool was_full;
    {
        std::lock_guard lock(mutex_);
        // Only a drop from the limit wakes the thread: with a limit of 8, going from 8 open calls
        // to 7 makes the page polled again.
        was_full = open_calls_ >= CHANNEL_PENDING_CALLS;
        if (open_calls_ > 0) --open_calls_;
    }
    if (was_full) waker_->wake();
}

// A page that reads no answers (its script busy for a long time) holds the calls' threads
// here, as a call that runs long would; the channel's end releases them.
bool BridgeChannels::Page::send(const char* data, std::size_t size, int fd) {
    // The send mutex keeps whole packets from several call threads from interleaving; one blocked
    // send holds the others here.
    std::lock_guard lock(send_mutex_);
    for (;;) {
        // A short send counts as a failure, and only EINTR is retried.
        if (send_packet(fd_, data, size, fd) == static_cast<ssize_t>(size)) return true;
        if (errno != EINTR) return false;
    }
}

bool BridgeChannels::Page::answer_text(std::uint64_t id, std::string_view envelope) {
    // The call is counted as answered before any check, so the pending count drops even when
    // nothing is sent.
    answered();
    // The header and the envelope together must fit in one channel message.
    if (!is_open() || TEXT_HEADER_BYTES + envelope.size() > CHANNEL_MESSAGE_BYTES) return false;
    std::string message(TEXT_HEADER_BYTES, '\0');
    message[0] = CHANNEL_TEXT;
    put_number(message.data() + 1, id);
    message += envelope;
    if (send(message.data(), message.size(), -1)) return true;
    close();
    return false;
}

bool BridgeChannels::Page::answer_file(std::uint64_t id, std::unique_ptr<SharedReplyFile> file,
                                       unsigned char form) {
    answered();
    std::uint64_t token;
    const auto size = static_cast<std::uint64_t>(file->size());
    // A descriptor of its own for the message: the file may be let go of meanwhile.
    const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            ::close(fd);
            return false;
        }
        // Tokens start at 1 and count up for each page, so each handed file gets its own token.
        token = ++file_counter_;
        handed_.emplace(token, std::move(file));
    }
    // Byte 0 is the tag, bytes 1, 9 and 17 start the id, the token and the size, and byte 25 is
    // the form.
    char message[FILE_BYTES];
    message[0] = CHANNEL_FILE;
    put_number(message + 1, id);
    put_number(message + 9, token);
    put_number(message + 17, size);
    message[25] = static_cast<char>(form);
    const bool sent = send(message, sizeof message, fd);
    ::close(fd);
    // A failed send ends the channel, which drops every file handed so far, this one included.
    if (!sent) close();
    return sent;
}

void BridgeChannels::Page::released(std::uint64_t token) {
    std::unique_ptr<SharedReplyFile> file;
    {
        std::lock_guard lock(mutex_);
        const auto it = handed_.find(token);
        if (it == handed_.end()) return;
        file = std::move(it->second);
        handed_.erase(it);
    }
    // A released file goes back to the spares when there are any; otherwise it is destroyed here.
    if (spares_) spares_->keep(std::move(file));
}

}  // namespace vornel::platform::detail
