// A shell context for the assistant's chat methods: a private cloud guard over the fake clock
// and a fixed assistant configuration, so no test reads the program's own.
#pragma once

#include "assistant/guards/cloud_guard.h"
#include "core/json.h"
#include "shell_fixture.h"

namespace vornel::shell::testing {

struct ChatShell {
    ShellContext s;
    assistant::cloud_guard::CloudGuard guard{s.clock};
    ChatShell() {
        s.ctx.cloud_guard = &guard;
        s.ctx.load_assistant_config = [] { return core::Json{{"provider", "deepseek"}}; };
    }
};

}  // namespace vornel::shell::testing
