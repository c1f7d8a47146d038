// How both window hosts run the handlers of the closing and loaded events.
#pragma once

#include <functional>
#include <vector>

namespace vornel::platform::detail {

// Runs every closing handler in order; true when none of them returned false. A handler
// that throws is reported on standard error and does not cancel the close.
bool run_closing_handlers(const std::vector<std::function<bool()>>& handlers);

// Runs the loaded handlers one after the other on one new thread. A handler's error is
// reported on standard error and the next handler still runs. done (if set) runs last.
void start_loaded_handlers(std::vector<std::function<void()>> handlers,
                           std::function<void()> done = {});

}  // namespace vornel::platform::detail
