#include "shell/single_instance.h"

namespace vornel::shell {

bool _single_instance_step(AppContext& /*ctx*/) { return true; }

bool _require_supported_windows(AppContext& /*ctx*/) { return true; }

}  // namespace vornel::shell
