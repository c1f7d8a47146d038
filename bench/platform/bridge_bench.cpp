// Bridge round trips as the page sees them: a call without work, and calls whose reply is
// 1 MiB to 300 MiB of text. Each figure is the mean time from the call to the page holding
// the parsed value.
//
// The peer, in the same run and window: WebKit's own evaluate-script path carrying the same
// text as a string literal, from the host's call to the page holding the string. The sizes
// step by ten and three so that a cost growing faster than the reply shows in the column of
// milliseconds per MiB.
#include "platform/bridge.h"
#include "platform/window_host.h"
#include "support/xvfb_server.h"

#include <chrono>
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
    {"1 MiB reply", "reply", MIB, 20},
    {"10 MiB reply", "reply", 10 * MIB, 5},
    {"30 MiB reply", "reply", 30 * MIB, 3},
    {"100 MiB reply", "reply", 100 * MIB, 3},
    {"300 MiB reply", "reply", 300 * MIB, 1},
};

// The peer: the page gets the same text as a script literal, through evaluate_js.
double peer_ms(vornel::platform::Window& window, long long size, int calls) {
    std::string script = "(() => { const text = '";
    script.append(static_cast<std::size_t>(size), 'x');
    script += "'; return text.length; })()";
    double total = 0;
    for (int i = 0; i < calls; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const auto length = window.evaluate_js(script).get<long long>();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           started)
                     .count();
        if (length != size) std::fprintf(stderr, "the peer's text came out %lld long\n", length);
    }
    return total / calls;
}

void measure(vornel::platform::Window& window) {
    window.evaluate_js("window.timeCalls('noop', [], 50)");  // warm-up
    std::printf("%-16s %6s %14s %14s %10s %12s\n", "call", "calls", "ms per call", "peer ms",
                "ratio", "ms per MiB");
    for (const auto& run : RUNS) {
        const std::string args = run.size > 0 ? "[" + std::to_string(run.size) + "]" : "[]";
        const double ms = window
                              .evaluate_js("window.timeCalls('" + std::string(run.method) + "', " +
                                           args + ", " + std::to_string(run.calls) + ")")
                              .get<double>();
        if (run.size == 0) {
            std::printf("%-16s %6d %14.3f\n", run.label, run.calls, ms);
        } else {
            const double peer = peer_ms(window, run.size, run.calls);
            std::printf("%-16s %6d %14.1f %14.1f %9.3fx %12.2f\n", run.label, run.calls, ms, peer,
                        ms / peer, ms / (static_cast<double>(run.size) / MIB));
        }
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
