// The editor layout grammars behind their internal bridge methods.
#include "shell/api.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;

TEST(LayoutCommandBridge, InternalMethodsGiveTheReplyOrNull) {
    ShellContext s;
    Api api(s.ctx);
    const Json open = Json::parse(R"({"editor_open": true, "fields": ["姓名"]})");
    for (const char* method : {"_assistant_layout_command_v2", "_assistant_layout_command"}) {
        const Json reply = api.call(method, {"姓名左移5", open});
        EXPECT_EQ(
            core::dumps(reply["args"]),
            R"({"name": "layout_field", "args": {"field": "姓名", "dx": -5.0, "dy": 0, "action": "move"}})")
            << method;
        // The context defaults to nothing: the editor counts as closed.
        EXPECT_EQ(api.call(method, {"姓名左移5"}), Json(nullptr)) << method;
        EXPECT_THROW(api.call(method, {}), platform::BridgeError) << method;
        EXPECT_THROW(api.call(method, {"a", open, 1}), platform::BridgeError) << method;
        // Program code only.
        const auto names = api.bridge().public_names();
        EXPECT_EQ(std::find(names.begin(), names.end(), method), names.end());
        EXPECT_THROW(api.bridge().call_from_page(method, {"姓名左移5", open}),
                     platform::BridgeError);
    }
    // The first grammar's own kind: selecting by name.
    EXPECT_EQ(api.call("_assistant_layout_command_v2", {"选中姓名", open}), Json(nullptr));
    EXPECT_EQ(api.call("_assistant_layout_command", {"选中姓名", open})["message"],
              Json("正在调整“姓名”的排版。"));
}

}  // namespace
}  // namespace vornel::shell
