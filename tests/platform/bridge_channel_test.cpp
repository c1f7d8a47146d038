// The host's side of the page's private bridge channel, driven from the page's end of a real
// socket pair: calls and answers as packets, and what a hostile page process may send.
#include "platform/window/bridge_channel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vornel::platform::detail {
namespace {

using namespace std::chrono_literals;

std::string call_message(std::uint64_t id, std::string_view uri, std::string_view request) {
    std::string message(CALL_HEADER_BYTES, '\0');
    message[0] = CHANNEL_CALL;
    put_number(message.data() + 1, id);
    put_number(message.data() + 9, static_cast<std::uint32_t>(uri.size()));
    message += uri;
    message += request;
    return message;
}

// A channel served by its own set of channels, with the page's end in page_fd.
class BridgeChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        page_fd = ends[1];
        page = channels.add(
            ends[0],
            [this](const std::shared_ptr<BridgeChannels::Page>&, const ChannelCall& call) {
                std::lock_guard lock(mutex);
                calls.push_back(Seen{call.id, std::string(call.uri), std::string(call.request)});
                seen.notify_all();
            },
            spares);
    }
    void TearDown() override {
        page->close();
        ::close(page_fd);
    }

    void send_raw(const std::string& message) {
        ASSERT_EQ(::send(page_fd, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }

    // Waits until count calls have come (or a while has passed); the calls seen.
    std::size_t wait_for_calls(std::size_t count, std::chrono::milliseconds wait = 5s) {
        std::unique_lock lock(mutex);
        seen.wait_for(lock, wait, [&] { return calls.size() >= count; });
        return calls.size();
    }

    // True when the host has ended the channel: the page's end reads its end.
    bool ended() {
        for (int i = 0; i < 100; ++i) {
            pollfd p{page_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char byte;
                if (::recv(page_fd, &byte, 1, MSG_DONTWAIT) == 0) return !page->is_open();
            }
        }
        return false;
    }

    // The next message to the page, with the descriptor that came with it (or -1).
    std::string receive(int& fd) {
        PacketReader reader;
        fd = -1;
        const auto got = reader.receive(page_fd, 0);
        if (got <= 0) return {};
        if (const std::vector<int> passed = reader.passed(); !passed.empty()) fd = passed[0];
        return std::string(reader.data(), static_cast<std::size_t>(got));
    }

    struct Seen {
        std::uint64_t id;
        std::string uri;
        std::string request;
    };

    std::shared_ptr<SharedReplySpares> spares = std::make_shared<SharedReplySpares>();
    BridgeChannels channels;
    std::shared_ptr<BridgeChannels::Page> page;
    int page_fd = -1;
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<Seen> calls;
};

TEST_F(BridgeChannelTest, CallsComeWithTheirAddressAndAnswersGoBackWhole) {
    send_raw(call_message(7, "file:///app/index.html", R"({"key": "k", "call": "a"})"));
    send_raw(call_message(8, "", "{}"));
    ASSERT_EQ(wait_for_calls(2), 2u);
    EXPECT_EQ(calls[0].id, 7u);
    EXPECT_EQ(calls[0].uri, "file:///app/index.html");
    EXPECT_EQ(calls[0].request, R"({"key": "k", "call": "a"})");
    EXPECT_EQ(calls[1].uri, "");
    EXPECT_EQ(page->open_calls(), 2u);

    const std::string envelope = R"({"ok": true, "value": "\u00e9 é"})";
    ASSERT_TRUE(page->answer_text(7, envelope));
    int fd;
    std::string message = receive(fd);
    EXPECT_EQ(fd, -1);
    ASSERT_EQ(message.size(), TEXT_HEADER_BYTES + envelope.size());
    EXPECT_EQ(message[0], CHANNEL_TEXT);
    EXPECT_EQ(number_at<std::uint64_t>(message.data() + 1), 7u);
    EXPECT_EQ(message.substr(TEXT_HEADER_BYTES), envelope);

    // A long answer comes as a file of exactly its bytes; the file serves again once the
    // page says it has let go of it.
    std::string text(200000, 'x');
    text.replace(0, 4, "\xEF\xBB\xBF\x00", 4);
    auto file = SharedReplyFile::make(text.size());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(text));
    ASSERT_TRUE(page->answer_file(8, std::move(file), FORM_STRING));
    message = receive(fd);
    ASSERT_EQ(message.size(), FILE_BYTES);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(message[0], CHANNEL_FILE);
    EXPECT_EQ(number_at<std::uint64_t>(message.data() + 1), 8u);
    EXPECT_EQ(number_at<std::uint64_t>(message.data() + 17), text.size());
    EXPECT_EQ(static_cast<unsigned char>(message[25]), FORM_STRING);
    void* mapped = mmap(nullptr, text.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(std::string(static_cast<const char*>(mapped), text.size()), text);
    munmap(mapped, text.size());
    ::close(fd);
    EXPECT_EQ(page->open_calls(), 0u);

    EXPECT_TRUE(spares->empty());
    std::string released(RELEASED_BYTES, CHANNEL_RELEASED);
    put_number(released.data() + 1, number_at<std::uint64_t>(message.data() + 9));
    send_raw(released);
    for (int i = 0; i < 100 && spares->empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(spares->empty());
    EXPECT_TRUE(page->is_open());
}

// Each of these ends the page's channel, and no call of it reaches the window.
TEST_F(BridgeChannelTest, AMessageOutsideTheBoundsEndsTheChannel) {
    const std::string call = call_message(1, "file:///a.html", "{}");
    struct Case {
        const char* what;
        std::string message;
    };
    std::string address_too_long = call_message(1, std::string(CHANNEL_URI_BYTES + 1, 'a'), "{}");
    std::string address_past_end = call;
    put_number(address_past_end.data() + 9, static_cast<std::uint32_t>(1000));
    const Case CASES[] = {
        {"longer than a message may be",
         call_message(1, "", std::string(CHANNEL_MESSAGE_BYTES, ' '))},
        {"a call cut short in its header", call.substr(0, CALL_HEADER_BYTES - 1)},
        {"an address that runs past the message", address_past_end},
        {"an address longer than allowed", address_too_long},
        {"of an unknown kind", "X" + call.substr(1)},
        {"a release cut short", std::string(RELEASED_BYTES - 1, CHANNEL_RELEASED)},
        {"empty", ""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        TearDown();
        calls.clear();
        SetUp();
        send_raw(c.message);
        EXPECT_TRUE(ended());
        EXPECT_EQ(wait_for_calls(1, 100ms), 0u);
    }
}

TEST_F(BridgeChannelTest, ADescriptorFromThePageEndsTheChannel) {
    const std::string call = call_message(1, "", "{}");
    ASSERT_GT(send_packet(page_fd, call.data(), call.size(), STDERR_FILENO), 0);
    EXPECT_TRUE(ended());
    EXPECT_EQ(wait_for_calls(1, 100ms), 0u);
}

// A flood of calls: the host takes no more than the limit of open calls, and the next once
// one of them is answered; nothing is lost.
TEST_F(BridgeChannelTest, AFloodOfCallsIsReadOnlyAsTheyAreAnswered) {
    const std::size_t sent = CHANNEL_PENDING_CALLS + 20;
    std::thread sender([&] {
        for (std::size_t i = 1; i <= sent; ++i) send_raw(call_message(i, "", "{}"));
    });
    std::thread reader([&] {  // the page reads its answers
        int fd;
        for (std::size_t i = 1; i <= sent; ++i)
            EXPECT_EQ(receive(fd).size(), TEXT_HEADER_BYTES + 2);
    });
    EXPECT_EQ(wait_for_calls(CHANNEL_PENDING_CALLS), CHANNEL_PENDING_CALLS);
    EXPECT_EQ(wait_for_calls(CHANNEL_PENDING_CALLS + 1, 300ms), CHANNEL_PENDING_CALLS);
    EXPECT_EQ(page->open_calls(), CHANNEL_PENDING_CALLS);
    page->answer_text(1, "{}");
    EXPECT_EQ(wait_for_calls(CHANNEL_PENDING_CALLS + 1), CHANNEL_PENDING_CALLS + 1);
    for (std::uint64_t id = 2; id <= sent; ++id) page->answer_text(id, "{}");
    EXPECT_EQ(wait_for_calls(sent), sent);
    sender.join();
    reader.join();
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].id, i + 1);
}

// A page that reads nothing holds the answers' threads until its channel ends.
TEST_F(BridgeChannelTest, EndingTheChannelReleasesAnswersThatWaitForThePage) {
    std::atomic<bool> done{false};
    std::thread answering([&] {
        const std::string big(CHANNEL_MESSAGE_BYTES - TEXT_HEADER_BYTES, 'x');
        for (int i = 0; i < 1000 && page->answer_text(1, big); ++i) {
        }
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done);
    page->close();
    answering.join();
    EXPECT_TRUE(done);
}

TEST_F(BridgeChannelTest, AnswersAfterTheChannelEndedAreDropped) {
    send_raw(call_message(1, "", "{}"));
    ASSERT_EQ(wait_for_calls(1), 1u);
    ::close(page_fd);
    for (int i = 0; i < 100 && page->is_open(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(page->is_open());
    EXPECT_FALSE(page->answer_text(1, "{}"));
    page_fd = ::dup(STDIN_FILENO);  // for TearDown
}

}  // namespace
}  // namespace vornel::platform::detail
