// How both window hosts run the handlers of the closing and loaded events.
#pragma once

#include <functional>
#include <vector>

namespace vornel::platform::detail {

// The name under which the thread hook sees the error of a closing handler (they run on the
// window's thread, which goes on).
inline constexpr const char* CLOSING_HANDLER_NAME = "window-closing";

// Runs every closing handler in order; true when none of them returned false. A handler
// that throws is handed to the thread hook (core::report_thread_error) and does not cancel
// the close.
bool run_closing_handlers(const std::vector<std::function<bool()>>& handlers);

// The name of the thread that runs the loaded handlers, as the thread hook sees it.
inline constexpr const char* LOADED_THREAD_NAME = "window-loaded";

// Runs the loaded handlers one after the other on one new thread. A handler's error goes to
// the thread hook (core::report_thread_error) and the next handler still runs. done (if
// set) runs last.
void start_loaded_handlers(std::vector<std::function<void()>> handlers,
                           std::function<void()> done = {});

}  // namespace vornel::platform::detail
