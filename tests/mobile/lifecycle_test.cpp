// Start, stop, the listening failure, the status record and the LAN address.
#include "core/regex.h"
#include "mobile_fixture.h"
#include "support/raw_http.h"

#include <gtest/gtest.h>

#include <set>

namespace vornel::mobile::test {
namespace {

using Lifecycle = MobileTest;

// The access code must match exactly 14 characters from A-Z, a-z, 0-9, '_' and '-', and a second
// object from make_core must draw a different code.
TEST_F(Lifecycle, AccessCodeIsFourteenUrlSafeCharactersPerObject) {
    EXPECT_TRUE(core::Regex("^[A-Za-z0-9_-]{14}$").test(core->token)) << core->token;
    EXPECT_NE(make_core()->token, core->token);
}

TEST_F(Lifecycle, InfoBeforeAnyStart) {
    core = make_core({}, 8765);  // never started: nothing binds it
    const Json info = core->info();
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items()) keys.push_back(key);
    // Comparing the whole vector fixes both which keys info() has and the order in which items()
    // yields them.
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "port", "ip", "url", "error"}));
    EXPECT_EQ(info["enabled"], false);
    EXPECT_EQ(info["port"], 8765);
    EXPECT_EQ(info["error"], "");
    // The URL is rebuilt from whatever address info() reports, so the check holds whatever LAN
    // address this machine has.
    EXPECT_EQ(info["url"],
              "http://" + info["ip"].get<std::string>() + ":" + "8765/m#t=" + core->token);
}

TEST_F(Lifecycle, StopBeforeStartChangesNothing) {
    // Stopping an object that never started still reports success and creates neither a listener
    // nor a worker thread.
    EXPECT_TRUE(core->stop());
    EXPECT_FALSE(core->running);
    EXPECT_EQ(core->httpd, nullptr);
    EXPECT_FALSE(core->worker.joinable());
}

TEST_F(Lifecycle, SecondStartKeepsTheListener) {
    start();
    // The listener's address and the thread id are kept so the second start can be shown to reuse
    // them rather than build new ones.
    const platform::HttpServer* first = core->httpd.get();
    const auto id = core->thread.get_id();
    EXPECT_EQ(core->start(), (std::pair<bool, std::string>{true, ""}));
    EXPECT_EQ(core->httpd.get(), first);
    EXPECT_EQ(core->thread.get_id(), id);
}

TEST_F(Lifecycle, StopAndStartKeepCodeWorkerAndStores) {
    start();
    const std::string url = core->info()["url"];
    const auto worker = core->worker.get_id();
    // A rate bucket and a queued job are created before stopping; together with the worker and the
    // access code, they must outlive the stop and the restart.
    core->_allow_request("10.0.0.9");
    const std::string job = core->enqueue("no-such-template", Json::object(), nullptr, 1, "");
    const int old_port = port();
    EXPECT_TRUE(core->stop());
    EXPECT_FALSE(core->running);
    EXPECT_EQ(core->httpd, nullptr);
    // Nothing listens now.
    EXPECT_EQ(vornel::test::raw_request(old_port, "GET /m HTTP/1.0\r\n\r\n").status, 0);
    core->port = 0;  // a free port again
    start();
    EXPECT_EQ(core->worker.get_id(), worker);
    // The port changes across the restart, so only the part from "#t=" onward, which holds the
    // access code, is compared.
    EXPECT_EQ(core->info()["url"].get<std::string>().substr(url.find("#t=")),
              url.substr(url.find("#t=")));
    EXPECT_EQ(core->rate_buckets.count("10.0.0.9"), 1u);
    EXPECT_TRUE(core->job_info(job));
    EXPECT_EQ(get("/m").status, 200);
}

TEST_F(Lifecycle, PortHeldByAnotherProgram) {
    // The holder binds a free loopback port first, so the core's own listen on that port fails and
    // the OS error text ends up in the message.
    vornel::test::PortHolder holder(0, "127.0.0.1");
    ASSERT_TRUE(holder.held());
    core->port = holder.port();
    const auto [ok, error] = core->start();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "端口 " + std::to_string(holder.port()) + " 无法监听：Address already in use");
    EXPECT_FALSE(core->running);
    EXPECT_EQ(core->httpd, nullptr);
    EXPECT_FALSE(core->worker.joinable());
    EXPECT_EQ(core->info()["enabled"], false);
    EXPECT_EQ(core->info()["error"], error);
    core->port = 0;
    start();
    // A later successful start clears the error that info() had kept.
    EXPECT_EQ(core->info()["error"], "");
}

TEST_F(Lifecycle, AnAddressThatIsNotOursCannotBeListenedOn) {
    core->host = "192.0.2.1";
    const auto [ok, error] = core->start();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind("端口 0 无法监听：", 0), 0u) << error;
}

TEST_F(Lifecycle, StopDoesNotWaitForARequestInFlight) {
    start();
    const int p = port();
    // A client that sent half a head holds its connection thread.
    std::thread slow([p] {
        vornel::test::RawOptions options;
        options.timeout_seconds = 3;
        vornel::test::raw_request(p, "GET /m HTTP/1.0\r\n", options);
    });
    // The pause lets the slow client connect and send its half head before stop runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    core->stop();
    // The client would hold its connection for up to 3 s, so finishing in under 1 s shows stop
    // does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    // Destroying the object ends the connection it still had.
    core.reset();
    slow.join();
}

struct LanCase {
    const char* name;
    std::optional<std::string> probed;
    std::vector<std::string> interfaces;
    std::vector<std::string> host_addresses;
    bool host_lookup_throws;
    std::string expected;
};

TEST_F(Lifecycle, LanAddressFallbacks) {
    const std::vector<LanCase> cases = {
        {"probe gives the address", "192.168.1.20", {"10.0.0.3"}, {"10.0.0.1"}, false,
         "192.168.1.20"},
        {"probe gives loopback, an interface has a private address",
         "127.0.1.1",
         {"192.168.5.5"},
         {"127.0.1.1", "10.0.0.7"},
         false,
         "192.168.5.5"},
        // No default route: Debian's host name gives 127.0.1.1, the interface the LAN.
        {"no route, host name is 127.0.1.1", std::nullopt, {"192.168.8.2"}, {"127.0.1.1"}, false,
         "192.168.8.2"},
        {"no private interface: host name",
         std::nullopt,
         {},
         {"", "127.0.0.1", "172.16.0.4", "10.0.0.7"},
         false,
         "172.16.0.4"},
        {"probe gives nothing", "", {}, {"10.0.0.7"}, false, "10.0.0.7"},
        {"only loopback names", std::nullopt, {}, {"127.0.0.1", "127.0.1.1"}, false, "127.0.0.1"},
        {"nothing resolves", std::nullopt, {}, {}, true, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MobileOptions options;
        // The lambdas capture the case by reference; this works because each server is used only
        // inside its own loop pass.
        options.udp_local_address = [&] { return c.probed; };
        options.interface_addresses = [&] { return c.interfaces; };
        options.host_addresses = [&]() -> std::vector<std::string> {
            if (c.host_lookup_throws) throw std::runtime_error("resolver down");
            return c.host_addresses;
        };
        auto server = make_core(options);
        EXPECT_EQ(server->lan_ip(), c.expected);
        EXPECT_EQ(server->info()["ip"], c.expected);
    }
    // The real look-ups give some IPv4 address and never another loopback one.
    const std::string real = core->lan_ip();
    EXPECT_TRUE(real == "127.0.0.1" || real.rfind("127.", 0) != 0) << real;
}

TEST_F(Lifecycle, DefaultsWithoutSettingsReaderOrDataFolder) {
    // Built with a null settings reader and port 0 to show the defaults: settings read as an empty
    // object, data folder under the bundle, listening on every interface, no printing.
    MobileServerCore bare(settings_api->api, *db, bundle.string(), _expand_template_fields, nullptr,
                          0);
    EXPECT_EQ(bare.read_settings(), Json::object());
    EXPECT_EQ(bare.data_dir, (bundle / "data").string());
    EXPECT_EQ(bare.host, "0.0.0.0");
    EXPECT_FALSE(bare.print_available);
}

}  // namespace
}  // namespace vornel::mobile::test
