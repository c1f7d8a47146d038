// The phone front's bounds against hostile peers on the LAN, over loopback: the cap on open
// connections (held with half a head or with no byte at all), and the deadline over a whole request body that keeps four trickling clients
// with the access code from holding the large-body slots and so every photo upload.
#include "mobile_fixture.h"
#include "platform/http_server.h"

#include "support/raw_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vornel::mobile::test {
namespace {

using Clock = std::chrono::steady_clock;

using Client = vornel::test::LoopbackConnection;

std::string status_line(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

using FrontBounds = MobileTest;

// What the holders send before they wait: half a head, or nothing at all (a connection that
// brings no bytes is taken a moment later than one that does, and then counts the same).
struct HolderCase {
    const char* name;
    std::string first;  // sent at once
    std::string rest;   // completes the request
};

TEST_F(FrontBounds, SixtyFourConnectionsAtOnceTheNextIsRefusedAtOnce) {
    start();
    const std::vector<HolderCase> cases = {
        {"half a head", "GET /m HTTP/1.0\r\n", "\r\n"},
        {"nothing", "", "GET /m HTTP/1.0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 clients hold their connections (each would wait 30 s).
        std::vector<std::unique_ptr<Client>> holders;
        for (int i = 0; i < platform::HTTP_MAX_CONNECTIONS; ++i) {
            holders.push_back(std::make_unique<Client>(port()));
            ASSERT_TRUE(holders.back()->connected());
            if (!c.first.empty()) ASSERT_TRUE(holders.back()->write(c.first));
        }
        const auto all_open = Clock::now() + std::chrono::seconds(10);
        while (core->httpd->open_connections() < platform::HTTP_MAX_CONNECTIONS &&
               Clock::now() < all_open)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(core->httpd->open_connections(), platform::HTTP_MAX_CONNECTIONS);

        // The 65th gets the server's own 503 at once and is closed.
        const auto before = Clock::now();
        const auto refused = get("/m");
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
        EXPECT_EQ(refused.status_line, "HTTP/1.0 503 Service Unavailable");
        EXPECT_EQ(refused.header("Server"), "VornelMobile/1.0");
        EXPECT_EQ(refused.header("Content-Security-Policy"), std::nullopt);  // not the front's
        EXPECT_EQ(core->httpd->open_connections(), platform::HTTP_MAX_CONNECTIONS);

        // One holder finishing its request frees a place for the next phone.
        ASSERT_TRUE(holders[0]->write(c.rest));
        EXPECT_EQ(status_line(holders[0]->read_all(5000)), "HTTP/1.0 200 OK");
        holders.erase(holders.begin());
        const auto freed = Clock::now() + std::chrono::seconds(5);
        while (core->httpd->open_connections() >= platform::HTTP_MAX_CONNECTIONS &&
               Clock::now() < freed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(get("/m").status, 200);
        holders.clear();
        const auto closed = Clock::now() + std::chrono::seconds(5);
        while (core->httpd->open_connections() > 0 && Clock::now() < closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(core->httpd->open_connections(), 0);
    }
}

TEST_F(FrontBounds, TricklingBodiesLoseTheirSlotsAtTheirDeadline) {
    // A body's deadline of 1.5 s plus its length at 100 MB/s: about 1.52 s for these.
    auto limits = std::make_shared<platform::HttpLimits>();
    limits->body_base_seconds = 1.5;
    limits->body_min_bytes_per_second = 100e6;
    MobileOptions options;
    options.http_limits = limits;
    core = make_core(options);
    start();

    constexpr std::size_t LENGTH = LARGE_BODY_BYTES + 1;
    const std::string head =
        "POST /api/template-capture?sid=s&t=" + core->token +
        " HTTP/1.0\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(LENGTH) +
        "\r\n\r\n";
    // Four clients with the code take the four slots and send a byte every 100 ms, far
    // inside the 30 s a single read may wait.
    std::vector<std::unique_ptr<Client>> tricklers;
    for (int i = 0; i < LARGE_BODIES_AT_ONCE; ++i) {
        tricklers.push_back(std::make_unique<Client>(port()));
        ASSERT_TRUE(tricklers.back()->write(head));
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (auto& t : tricklers) t->write("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the four hold the slots

    // A real photo upload waits for a slot and gets one once the tricklers' time is up.
    const auto before = Clock::now();
    Client upload(port());
    ASSERT_TRUE(upload.write(head + std::string(LENGTH, 'x')));
    const std::string answer = upload.read_all(10'000);
    const auto waited = Clock::now() - before;
    trickling = false;
    trickle.join();
    EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK");
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_GT(waited, std::chrono::milliseconds(900));  // it did wait for the slots
    for (auto& t : tricklers) {
        const std::string cut = t->read_all(5000);
        EXPECT_EQ(status_line(cut), "HTTP/1.0 400 Bad Request");
        EXPECT_NE(cut.find(R"({"error": "请求数据异常"})"), std::string::npos) << cut;
    }
    EXPECT_TRUE(core->take_capture("s"));
}

TEST(BodySlots, WaitersAreAdmittedInTheOrderTheyCame) {
    BodySlots slots(1);
    slots.acquire();
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            slots.acquire();
            {
                std::lock_guard lock(order_mutex);
                order.push_back(i);
            }
            slots.release();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // each draws in turn
    }
    slots.release();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace vornel::mobile::test
