#include "platform/window/window_events.h"

#include "core/thread.h"

#include <exception>

namespace vornel::platform::detail {

namespace {

// The loaded handlers' thread.
void start_handler_thread(std::vector<std::function<void()>> handlers,
                          const std::function<void()>& done) {
    core::start_thread(LOADED_THREAD_NAME, [handlers = std::move(handlers), done] {
        for (const auto& handler : handlers) {
            try {
                handler();
            } catch (...) {
                // Caught so that the next handler still runs; it goes where an error that
                // ends a thread goes (the error log), not only to standard error, which is
                // the null device in normal use.
                core::report_thread_error(LOADED_THREAD_NAME, std::current_exception());
            }
        }
        if (done) done();
    });
}

}  // namespace

bool run_closing_handlers(const std::vector<std::function<bool()>>& handlers) {
    bool allowed = true;
    for (const auto& handler : handlers) {
        try {
            if (!handler()) allowed = false;
        } catch (...) {
            // Caught so that the next handler still runs and the close goes on; it goes to the
            // thread hook (the error log), as a loaded handler's error does.
            core::report_thread_error(CLOSING_HANDLER_NAME, std::current_exception());
        }
    }
    return allowed;
}

void start_loaded_handlers(std::vector<std::function<void()>> handlers,
                           std::function<void()> done) {
    try {
        start_handler_thread(std::move(handlers), done);
    } catch (...) {
        // No thread (the system's limit): the handlers cannot run this time. Reported, and
        // kept from unwinding into the web view's signal emission that called us.
        core::report_thread_error(LOADED_THREAD_NAME, std::current_exception());
        if (done) done();
    }
}

}  // namespace vornel::platform::detail
