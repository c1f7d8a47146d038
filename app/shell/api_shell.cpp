#include "shell/api.h"

namespace vornel::shell {

// Filled in with this subsystem's bridge methods.
void register_shell_methods(Api& /*api*/) {}

}  // namespace vornel::shell
