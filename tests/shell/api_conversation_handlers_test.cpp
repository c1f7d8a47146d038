// The self commands, the troubleshooting dialogue, the correction and the follow-up as the
// bridge object's internal methods: each is its chat chain's handler, over the bridge's one
// conversation memory, and takes a text of any JSON type.
#include "shell/api.h"
#include "chat_shell.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell::testing {
namespace {

using core::Json;

TEST(ConversationHandlerMethods, InternalAndOverTheBridgesMemory) {
    ChatShell c;
    Api api(c.s.ctx);
    const auto names = api.bridge().public_names();
    for (const char* internal : {"_assistant_self_command", "_assistant_decision_tree",
                                 "_assistant_correction_request", "_assistant_followup"}) {
        EXPECT_TRUE(api.bridge().has(internal)) << internal;
        EXPECT_EQ(std::count(names.begin(), names.end(), internal), 0) << internal;
    }

    const Json question = api.call("_assistant_decision_tree", {"打印偏移"});
    EXPECT_EQ(question["message"], "【打印偏移】是整张纸偏，还是模板里的字段偏？");
    EXPECT_EQ(api.conversation()._assistant_diag()["workflow"], "offset");
    // the self commands' troubleshooting request ends it and starts the symptom's workflow
    EXPECT_EQ(
        api.call("_assistant_self_command", {"用决策树排查天气"})["message"],
        "决策树还没有匹配「天气」。可以直接描述现象，例如“打印空白”“打印机脱机”“二维码打不开”。");
    EXPECT_EQ(api.conversation()._assistant_diag(), Json());
    EXPECT_EQ(api.call("_assistant_decision_tree", {}), Json());

    EXPECT_EQ(api.call("_assistant_followup", {"然后呢？"})["action"], "get_current_state");
    EXPECT_EQ(api.call("_assistant_followup", {"还是不行", Json{{"page", "批量打印"}}})["message"],
              "当前在批量打印。请把具体报错或哪一步不行发我。可以说“打印不出纸”“模板保存失败”“批量"
              "预览没反应”。");

    // texts of any JSON type are turned into text first
    for (const Json& text : {Json(), Json(0), Json(false), Json(3.5), Json::array({"不对"}),
                             Json{{"a", 1}}, Json("")}) {
        EXPECT_EQ(api.call("_assistant_correction_request", {text}), Json()) << text.dump();
        EXPECT_EQ(api.call("_assistant_followup", {text, 5, "x"}), Json()) << text.dump();
        EXPECT_EQ(api.call("_assistant_self_command", {text}), Json()) << text.dump();
        EXPECT_EQ(api.call("_assistant_decision_tree", {text}), Json()) << text.dump();
    }
}

}  // namespace
}  // namespace vornel::shell::testing
