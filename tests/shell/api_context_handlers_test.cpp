// The chat handlers that read the situation, as internal methods of the bridge object: they
// read the bridge's own conversation memory, and the page cannot call them.
#include "shell/api.h"
#include "chat_shell.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::shell::testing {
namespace {

using core::Json;

TEST(ContextHandlerMethods, InternalAndOverTheBridgesMemory) {
    ChatShell c;
    Api api(c.s.ctx);
    const auto names = api.bridge().public_names();
    for (const char* internal :
         {"_assistant_elliptical_command", "_assistant_contextual_short_command",
          "_assistant_contextual_action", "_assistant_template_switch_requested",
          "_assistant_force_cloud_for_people"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), internal), 0) << internal;
        EXPECT_TRUE(api.bridge().has(internal)) << internal;
    }

    EXPECT_EQ(api.call("_assistant_elliptical_command", {"下一页"}), Json());
    api.conversation().set_assistant_topic("batch");
    EXPECT_EQ(api.call("_assistant_elliptical_command", {"下一页", nullptr})["args"]["name"],
              "batch_next_page");

    EXPECT_EQ(api.call("_assistant_contextual_short_command", {"打开"}), Json());
    const Json history = Json::array({Json{{"role", "assistant"}, {"content", "二维码已关闭。"}}});
    EXPECT_EQ(api.call("_assistant_contextual_short_command", {"打开", history}), "打开手机扫码");
    api.conversation().set_assistant_last_turn(Json{{"user", "打开批量"}, {"message", ""}});
    EXPECT_EQ(api.call("_assistant_contextual_short_command", {"关掉它"}), Json());
    EXPECT_EQ(api.call("_assistant_contextual_short_command", {"停止"}), "关闭批量打印");
}

TEST(ContextHandlerMethods, ActionSwitchTestAndPeopleTest) {
    ChatShell c;
    Api api(c.s.ctx);
    const Json history = Json::array({Json{{"role", "assistant"}, {"content", "建议先自检"}}});
    EXPECT_EQ(api.call("_assistant_contextual_action", {"试试"}), Json());
    EXPECT_EQ(api.call("_assistant_contextual_action", {"试试", history})["args"]["name"],
              "printer_diagnostics");
    EXPECT_EQ(api.call("_assistant_template_switch_requested", {"换成第二个模板"}), true);
    EXPECT_EQ(api.call("_assistant_template_switch_requested", {"怎么切换模板"}), false);

    // A local reader reads the lines: the turn stays local.
    const Json fields{{"fields", {"祈福人姓名", "家庭住址", "备注"}}};
    EXPECT_EQ(
        api.call("_assistant_force_cloud_for_people", {"姓名：王某\n地址：人民路8号", fields}),
        false);
    // The people parser asks how to lay the names out: the turn stays local, and the question
    // waits in the bridge's one slot, where the next turn's name-layout step answers it.
    ASSERT_FALSE(api.conversation()._assistant_name_layout().get().has_value());
    EXPECT_EQ(api.call("_assistant_force_cloud_for_people",
                       {"每行两个，姓名：王某 李某 赵某 地址：北京市朝阳区建国路8号", fields}),
              false);
    ASSERT_TRUE(api.conversation()._assistant_name_layout().get().has_value());
    EXPECT_EQ(api.call("assistant_chat", {"每行2个", fields})["action"], "fill_fields");
}

}  // namespace
}  // namespace vornel::shell::testing
