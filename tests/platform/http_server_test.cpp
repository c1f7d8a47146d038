// The HTTP server's connection threads: reused from one connection to the next, one for
// each connection held at once, and all ended when the server stops. And the server when
// the process has no descriptor left: a server in a process of its own with a lowered
// RLIMIT_NOFILE, its descriptors all taken by clients that hold their connections, and one
// more client waiting. The accept loop must not spin meanwhile, and must serve the waiting
// client once descriptors are free again.
#include "platform/http_server.h"
#include "support/raw_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The child, its standard output on a pipe; killed with the object.
class LimitedServer {
  public:
    LimitedServer() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(VORNEL_HTTP_FD_LIMIT_CHILD, VORNEL_HTTP_FD_LIMIT_CHILD,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 10'000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~LimitedServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // User and system CPU time the child has used, in seconds.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stol(field);
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

using Client = vornel::test::LoopbackConnection;

int threads_in_process() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Polls the condition every 10 ms for up to the given time.
template <class F>
bool within(std::chrono::milliseconds limit, F&& condition) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(HttpServerThreads, ReusedForTheNextConnectionOnePerHeldConnectionAndEndedWithTheServer) {
    const int before = threads_in_process();
    std::atomic<int> served{0};
    auto server = std::make_unique<vornel::platform::HttpServer>(
        "127.0.0.1", 0,
        [&](vornel::platform::HttpExchange& exchange) {
            ++served;
            exchange.send(200, {{"Content-Length", "2"}}, "ok");
        },
        "Pool/1");
    const int port = server->port();
    std::thread loop([&] { server->serve_forever(); });

    // One connection after another: the thread that served one takes the next.
    for (int i = 0; i < 40; ++i) {
        const auto answer = vornel::test::raw_request(port, "GET / HTTP/1.0\r\n\r\n");
        ASSERT_EQ(answer.status, 200) << "request " << i;
        EXPECT_EQ(answer.body, "ok");
    }
    EXPECT_EQ(served.load(), 40);
    // A thread counts itself free again just after it closed its connection, so on a busy
    // machine the next connection can now and then come before that and get a thread of its
    // own: a few, never one for each of the forty.
    EXPECT_LE(threads_in_process(), before + 1 + 4) << "a thread for every connection";

    // Eight held at once have eight threads; their requests are answered when they end.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(held.back()->connected());
        ASSERT_TRUE(held.back()->write("GET /held HTTP/1.0\r\n"));
    }
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return server->open_connections() == 8; }));
    EXPECT_GE(threads_in_process(), before + 1 + 8);
    for (auto& client : held) {
        ASSERT_TRUE(client->write("\r\n"));
        const std::string answer = client->read_all(5000);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 200 OK");
    }
    held.clear();
    EXPECT_EQ(served.load(), 48);

    // Stopping ends every thread that waits for a connection at once, not after its linger
    // time, and the next server on the port starts.
    const auto stopped = Clock::now();
    server->shutdown();
    server->server_close();
    loop.join();
    server.reset();
    EXPECT_TRUE(within(std::chrono::seconds(2), [&] { return threads_in_process() == before; }))
        << threads_in_process() - before << " threads left";
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(2));
    vornel::platform::HttpServer again(
        "127.0.0.1", port,
        [](vornel::platform::HttpExchange& exchange) {
            exchange.send(200, {{"Content-Length", "5"}}, "again");
        },
        "Pool/1");
    std::thread second([&] { again.serve_forever(); });
    EXPECT_EQ(vornel::test::raw_request(port, "GET / HTTP/1.0\r\n\r\n").body, "again");
    again.shutdown();
    second.join();
}

TEST(HttpServerDescriptors, OutOfDescriptorsTheAcceptLoopWaitsAndThenServes) {
    LimitedServer server;
    ASSERT_GT(server.port(), 0);
    // Three clients holding half a head take the three descriptors the server may open.
    std::vector<std::unique_ptr<Client>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(holders.back()->connected());
        ASSERT_TRUE(holders.back()->write("GET / HTTP/1.0\r\n"));
    }
    // A fourth connects (the system queues it) and sends its request; accepting it fails.
    Client waiting(server.port());
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(waiting.write("GET / HTTP/1.0\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const double before = server.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = server.cpu_seconds() - before;
    EXPECT_LT(used, 0.2) << "the accept loop spins while no descriptor is left";
    EXPECT_EQ(waiting.read_all(100), "");  // not served yet: there is no descriptor for it

    // The holders go; the waiting client is served.
    holders.clear();
    const std::string answer = waiting.read_all(5000);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.substr(answer.size() - 2), "ok");
}

}  // namespace
