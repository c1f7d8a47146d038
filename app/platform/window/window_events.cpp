#include "platform/window/window_events.h"

#include "core/thread.h"

#include <exception>
#include <iostream>

namespace vornel::platform::detail {

namespace {

std::string error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void report(const char* what, std::exception_ptr error) {
    std::cerr << what << ": " << error_text(error) << std::endl;
}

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
            report("window closing handler failed", std::current_exception());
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
