// The host's side of the private bridge channels (bridge_wire.h): one thread reads the calls
// of every page, hands each to its window, and the calls' threads send the answers.
//
// A bridge call by script message costs two trips through WebKit's processes and several
// hops between the host's threads (0.5 to 1.2 ms for the message alone); over the channel a
// call is one packet each way between the page process and this thread.
//
// What a page brings is bounded where it comes in: a message longer than
// CHANNEL_MESSAGE_BYTES, one that is cut short, of an unknown kind, or with descriptors
// attached ends that page's channel; a page with CHANNEL_PENDING_CALLS calls open is not read
// from until one is answered.
#pragma once

#include "platform/window/bridge_wire.h"
#include "platform/window/shared_replies.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vornel::platform::detail {

class BridgeChannels {
  public:
    class Page;
    // Runs on the channels' thread for each call; the call must be answered exactly once
    // (from any thread), else it stays among the page's open calls.
    using CallHandler = std::function<void(const std::shared_ptr<Page>& page, const ChannelCall&)>;

    BridgeChannels();
    ~BridgeChannels();  // ends every page's channel
    BridgeChannels(const BridgeChannels&) = delete;
    BridgeChannels& operator=(const BridgeChannels&) = delete;

    // The host's one set of channels, made on first use.
    static BridgeChannels& instance();

    // Takes one end of a socket pair (SOCK_SEQPACKET) and serves it as a page's channel.
    // Answers in files are kept in spares once the page has let go of them.
    std::shared_ptr<Page> add(int fd, CallHandler handler,
                              std::shared_ptr<SharedReplySpares> spares);

  private:
    // The event that wakes the thread: a page's channel ended or may be read again.
    struct Waker {
        Waker();
        ~Waker();
        void wake() const;
        int fd;
    };

    void serve();
    bool read_from(const std::shared_ptr<Page>& page);

    const std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::vector<std::shared_ptr<Page>> pages_;
};

// One page's channel. Any thread.
class BridgeChannels::Page {
  public:
    Page(int fd, CallHandler handler, std::shared_ptr<SharedReplySpares> spares,
         std::shared_ptr<Waker> waker);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Sends a call's answer; false when the channel has ended (the answer is then dropped).
    bool answer_text(std::uint64_t id, std::string_view envelope);
    bool answer_file(std::uint64_t id, std::unique_ptr<SharedReplyFile> file, unsigned char form);
    // Ends the channel: the page has gone or has a new one.
    void close();
    bool is_open() const;
    std::size_t open_calls() const;

  private:
    friend class BridgeChannels;
    void answered();
    bool send(const char* data, std::size_t size, int fd);
    void released(std::uint64_t token);
    bool readable() const;  // open, and below the limit of open calls

    const int fd_;
    const CallHandler handler_;
    const std::shared_ptr<SharedReplySpares> spares_;
    const std::shared_ptr<Waker> waker_;
    mutable std::mutex mutex_;
    bool open_ = true;
    std::size_t open_calls_ = 0;
    std::uint64_t file_counter_ = 0;
    std::map<std::uint64_t, std::unique_ptr<SharedReplyFile>> handed_;
    std::mutex send_mutex_;
};

}  // namespace vornel::platform::detail
