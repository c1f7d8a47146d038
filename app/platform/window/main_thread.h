// The window host's main-thread queue, for the other GTK code of this layer (the clipboard).
#pragma once

#include <functional>

namespace vornel::platform::detail {

// Queues run for the window's thread when the window loop runs, and returns at once. When it
// does not run (not yet, or no more) nothing is queued and the result is false; when the loop
// ends before run's turn, abandon runs instead (on the thread that ends it).
bool post_while_loop_runs(std::function<void()> run, std::function<void()> abandon);

}  // namespace vornel::platform::detail
