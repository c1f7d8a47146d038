// The default printer on a CUPS server that has queues but no default destination, as many
// Linux machines have: the first queue in the server's order stands in for it, through the
// bridge's printer list, the printer check and a print to a queue that was removed. Only a
// server that cannot be reached makes the list fail.
#include "core/fs.h"
#include "core/text.h"
#include "platform/cups/cups_spooler.h"
#include "printing/printing.h"
#include "shell/api.h"
#include "shell/context.h"
#include "support/component.h"
#include "support/cups_server.h"
#include "support/temp_dir.h"
#include "test_images.h"

#include <cups/cups.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace vornel::printing::testing {
namespace {

namespace fs = std::filesystem;
using test::CupsServer;
using ::testing::HasSubstr;

// Added in this order; CUPS lists its queues by name, so "VornelAlpha" is its first.
constexpr const char* LATER_QUEUE = "VornelZeta";
constexpr const char* FIRST_QUEUE = "VornelAlpha";
constexpr const char* REMOVED_QUEUE = "VornelGone";

class Server : public ::testing::Environment {
  public:
    void SetUp() override {
        // libcups takes a user's default from these before it asks the server; the test is
        // about a machine where nothing names one.
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
        if (auto reason = CupsServer::unavailable_reason()) {
            unavailable = *reason;
            return;
        }
        server = test::try_start<CupsServer>("the private cupsd", unavailable);
        if (!server) return;
        try {
            // Before any queue exists there is nothing to stand in for a default.
            empty_server_default = platform::make_cups_spooler(server->address())->default_printer();
        } catch (const platform::SpoolerError& e) {
            empty_server_failure = e.what();
        }
        try {
            for (const char* queue : {LATER_QUEUE, FIRST_QUEUE, REMOVED_QUEUE})
                server->add_pdf_queue(queue, test::CUPS_PDF_PPD, {"Label=2"});
            const auto removed = server->run({"lpadmin", "-x", REMOVED_QUEUE});
            if (removed.status != 0) throw std::runtime_error("lpadmin -x: " + removed.output);
            const auto listed = server->run({"lpstat", "-d"});
            if (listed.output.find("no system default") == std::string::npos)
                throw std::runtime_error("the server names a default: " + listed.output);
        } catch (const std::exception& e) {
            server.reset();
            unavailable = std::string("the CUPS-PDF queues cannot be set up: ") + e.what();
        }
    }
    void TearDown() override { server.reset(); }

    static inline std::unique_ptr<CupsServer> server;
    static inline std::string unavailable;
    static inline std::string empty_server_default;
    static inline std::string empty_server_failure;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new Server);

// The bridge object over a spooler of the given server.
struct BridgeOn {
    explicit BridgeOn(const std::string& address) : spooler(platform::make_cups_spooler(address)) {
        context.paths =
            shell::AppPaths::derive(dir / "app", dir.path(), dir / "data", dir / "logs");
        fs::create_directories(context.paths.exe_dir);
        context.print_available = true;
        context.spooler = spooler.get();
        api = std::make_unique<shell::Api>(context);
    }
    std::string print_log() const {
        try {
            return core::read_text(context.paths.exe_dir / "vornel_print.log");
        } catch (const std::exception&) {
            return {};
        }
    }

    test::TempDir dir{"printing-default"};
    std::unique_ptr<platform::Spooler> spooler;
    shell::AppContext context;
    std::unique_ptr<shell::Api> api;
};

class NoDefaultDestination : public ::testing::Test {
  protected:
    void SetUp() override {
        VORNEL_REQUIRE_COMPONENT(Server::server != nullptr, Server::unavailable);
        bridge = std::make_unique<BridgeOn>(Server::server->address());
    }
    std::unique_ptr<BridgeOn> bridge;
};

TEST_F(NoDefaultDestination, TheFirstQueueIsTheDefaultOfTheListAndTheCheck) {
    const Json list = bridge->api->call("get_printers");
    EXPECT_EQ(list.dump(), Json({{"printers", {FIRST_QUEUE, LATER_QUEUE}}, {"default", FIRST_QUEUE}})
                               .dump());

    const Json report = bridge->api->call("check_printers");
    EXPECT_EQ(report["default"], FIRST_QUEUE);
    EXPECT_EQ(report["error"], "");
    ASSERT_EQ(report["printers"].size(), 2u) << report.dump();
    for (const auto& entry : report["printers"]) {
        EXPECT_EQ(entry["status_text"], "就绪") << entry.dump();
        EXPECT_EQ(entry["error"], "") << entry.dump();
    }
}

TEST_F(NoDefaultDestination, AServerWithoutQueuesHasNoDefault) {
    EXPECT_EQ(Server::empty_server_default, "");
    EXPECT_EQ(Server::empty_server_failure, "GetDefaultPrinter: there is no printer");
}

TEST_F(NoDefaultDestination, APrintToARemovedQueueFallsBackOnTheFirstQueue) {
    const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    const Json result = bridge->api->call(
        "silent_print_image",
        {data_uri(solid_png(60, 60, 30, 30, 30)), REMOVED_QUEUE, 20, 20, 0, 0, 0, 30});
    const std::string log = bridge->print_log();
    EXPECT_EQ(result.dump(), R"J({"status":"success"})J") << log;
    EXPECT_THAT(log, HasSubstr(std::string("打印机名无效，改用系统默认打印机: '") + REMOVED_QUEUE +
                               "' -> '" + FIRST_QUEUE + "'"));

    // The job went to the first queue.
    const auto at = log.rfind("StartDoc=");
    ASSERT_NE(at, std::string::npos) << log;
    const int job = std::stoi(log.substr(at + 9));
    const auto state = bridge->spooler->open_printer(FIRST_QUEUE)->job(job);
    ASSERT_TRUE(state.has_value()) << "job " << job << " is not on " << FIRST_QUEUE;
    if (auto pdf = CupsServer::wait_for_pdf(cupsUser(), job, started, 20)) {
        std::error_code ignored;
        fs::remove(*pdf, ignored);
    }
}

// A loopback port that nothing listens on.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(UnreachableScheduler, OnlyItMakesTheListFail) {
    BridgeOn bridge("127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_EQ(bridge.api->call("get_printers").dump(),
              Json({{"printers", {"读取失败"}}, {"default", "读取失败"}}).dump());
    const Json report = bridge.api->call("check_printers");
    EXPECT_THAT(report["error"].get<std::string>(), HasSubstr("cannot reach the print server"));
    EXPECT_EQ(report["default"], "");
    EXPECT_THROW(bridge.spooler->default_printer(), platform::SpoolerError);
}

}  // namespace
}  // namespace vornel::printing::testing
