// Bridge round trips as the page sees them: a call without work, and calls whose reply is
// 1 MiB, 100 MiB and 300 MiB of text. Each figure is the mean time from the call to the
// page holding the parsed value.
#include "platform/bridge.h"
#include "platform/window_host.h"
#include "support/xvfb_server.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using vornel::platform::Json;

constexpr long long MIB = 1024 * 1024;

struct Run {
    const char* label;
    const char* method;
    long long size;
    int calls;
};
constexpr Run RUNS[] = {
    {"no-op call", "noop", 0, 1000},
    {"1 MiB reply", "reply", MIB, 50},
    {"100 MiB reply", "reply", 100 * MIB, 3},
    {"300 MiB reply", "reply", 300 * MIB, 1},
};

void measure(vornel::platform::Window& window) {
    window.evaluate_js("window.timeCalls('noop', [], 50)");  // warm-up
    std::printf("%-16s %8s %14s\n", "call", "calls", "ms per call");
    for (const auto& run : RUNS) {
        const std::string args = run.size > 0 ? "[" + std::to_string(run.size) + "]" : "[]";
        const double ms = window
                              .evaluate_js("window.timeCalls('" + std::string(run.method) + "', " +
                                           args + ", " + std::to_string(run.calls) + ")")
                              .get<double>();
        std::printf("%-16s %8d %14.3f\n", run.label, run.calls, ms);
        std::fflush(stdout);
    }
}

}  // namespace

int main() {
    vornel::test::XvfbServer xvfb;
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    vornel::platform::Bridge bridge;
    bridge.add("noop", {}, [](const std::vector<Json>&) { return Json(); });
    bridge.add("reply", {vornel::platform::req("size")}, [](const std::vector<Json>& a) {
        return Json(std::string(a[0].get<std::size_t>(), 'x'));
    });

    auto host = vornel::platform::make_gtk_window_host();
    vornel::platform::WindowOptions options;
    options.title = "bridge benchmark";
    options.url = std::string(VORNEL_TEST_PAGES_DIR) + "/bridge_test.html";
    options.bridge = &bridge;
    auto window = host->create_window(options);

    auto loaded = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    window->add_loaded_handler(
        [loaded, once] { std::call_once(*once, [&] { loaded->set_value(); }); });
    std::thread driver([&] {
        loaded->get_future().wait();
        try {
            measure(*window);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        }
        window->destroy();
    });
    host->run();
    driver.join();
    return 0;
}
