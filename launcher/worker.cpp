#include "launcher/worker.h"

namespace vornel::launcher {

void run_worker(LauncherState& state) {
    state.set_texts(CHECKING_TEXT, PREPARING_TEXT);
    state.set_texts(STARTING_MAIN_TEXT, PLEASE_WAIT_TEXT);
    state.mark_worker_finished();
}

}  // namespace vornel::launcher
