// The assistant's chat turn on the bridge object: its methods, and the one conversation
// memory that the chat turn, the command resolver's history and the small talk share.
#include "shell/api.h"
#include "chat_shell.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell::testing {
namespace {

using core::Json;

// Only assistant_chat is public; the three helpers are registered on the bridge but hidden from
// the page. Calls with zero or five arguments throw.
TEST(AssistantChatMethods, OnlyTheTurnItselfIsPublic) {
    ChatShell c;
    Api api(c.s.ctx);
    const auto names = api.bridge().public_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "assistant_chat"), 1);
    for (const char* internal :
         {"_assistant_chat_impl", "_assistant_cache_context", "_assistant_remember_turn"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), internal), 0) << internal;
        EXPECT_TRUE(api.bridge().has(internal)) << internal;
    }
    EXPECT_THROW(api.call("assistant_chat", {}), platform::BridgeError);
    EXPECT_THROW(api.call("assistant_chat", {"a", nullptr, nullptr, false, 5}),
                 platform::BridgeError);
    // A question outside the system's scope is answered locally with out_of_scope. The turn is
    // still written to the shared conversation memory.
    const Json reply = api.call("assistant_chat", {"推荐一个模板"});
    EXPECT_EQ(reply, (Json{{"ok", true},
                           {"action", "out_of_scope"},
                           {"message", "请询问系统相关问题"},
                           {"_source", "local"}}));
    EXPECT_EQ(api.conversation()._assistant_last_turn()["user"], "推荐一个模板");
}

// History passed as the chat turn's third argument becomes the conversation's history. The
// resolver then answers "确认" from the assistant message in that history.
TEST(AssistantChatMethods, TheResolverReadsTheTurnsHistory) {
    ChatShell c;
    Api api(c.s.ctx);
    const Json history = Json::array({Json{
        {"role", "assistant"}, {"content", "已识别姓名/地址，已填入当前模板，请查看预览。"}}});
    api.call("assistant_chat", {"推荐一个模板", Json::object(), history});
    EXPECT_EQ(api.conversation()._assistant_history(), history);
    EXPECT_EQ(api.call("_assistant_local_command", {"确认", Json::object()})["message"],
              "已确认。内容已填入，请查看左侧预览；需要打印请说“打印当前”。");
}

// Remembering a turn sets the topic from the context's page. The reply to "继续" then changes and
// quotes the remembered user text.
TEST(AssistantChatMethods, SmallTalkAnswersContinueFromTheLastTurn) {
    ChatShell c;
    Api api(c.s.ctx);
    const Json before = api.call("_assistant_smalltalk", {"继续"});
    api.call("_assistant_remember_turn", {"打开批量", Json{{"page", "batch"}},
                                          Json{{"ok", true},
                                               {"action", "app_command"},
                                               {"args", {{"name", "open_batch"}}},
                                               {"message", "已打开批量表格。"}}});
    EXPECT_EQ(api.conversation()._assistant_topic(), "batch");
    const Json after = api.call("_assistant_smalltalk", {"继续"});
    EXPECT_NE(after, before);
    EXPECT_NE(core::dumps(after).find("打开批量"), std::string::npos);
}

// Parsing the people stores a name layout in the conversation, and the Api's name_layout_slot is
// that same object. So the later short chat turn answers from the stored parse and fills the
// address field locally.
TEST(AssistantChatMethods, TheParsedQuestionIsTheOneTheChatTurnAnswers) {
    ChatShell c;
    Api api(c.s.ctx);
    const Json context{{"fields", {"祈福人姓名", "家庭住址", "备注"}}};
    const Json question =
        api.call("_assistant_parse_people",
                 {"每行两个，姓名：王某 李某 赵某 地址：北京市朝阳区建国路8号", context});
    ASSERT_EQ(question["action"], "get_current_state");
    ASSERT_TRUE(api.conversation()._assistant_name_layout().get().has_value());
    EXPECT_EQ(&api.name_layout_slot(), &api.conversation()._assistant_name_layout());

    const Json reply = api.call("assistant_chat", {"每行2个", context});
    EXPECT_EQ(reply["action"], "fill_fields");
    EXPECT_EQ(reply["args"]["values"]["家庭住址"], "北京市朝阳区建国路8号");
    EXPECT_EQ(reply["_source"], "local");
}

}  // namespace
}  // namespace vornel::shell::testing
