#include "shell/launcher_signal.h"

namespace vornel::shell {

void _signal_launcher_ready(AppContext& /*ctx*/) {}

void _close_splash(AppContext& /*ctx*/) {}

}  // namespace vornel::shell
