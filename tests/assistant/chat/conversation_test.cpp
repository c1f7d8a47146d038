// The conversation memory: initial values, whole-value fields, the per-turn marker, the topic
// rules, the last-turn record and the continue phrases.
#include "core/text.h"
#include "assistant/conversation/conversation.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace vornel::assistant::conversation {
namespace {

using core::Json;

// The args hold only the command name, which is the field the topic rules read.
Json command_reply(const char* name) {
    return Json{{"ok", true}, {"action", "app_command"}, {"args", {{"name", name}}}};
}

TEST(ConversationState, StartsWithTheInitialValues) {
    ConversationState state;
    EXPECT_EQ(state._assistant_source(), "local");
    EXPECT_EQ(state._assistant_history(), Json::array());
    EXPECT_EQ(state._assistant_last_turn(), Json());
    EXPECT_EQ(state._assistant_topic(), "");
    EXPECT_EQ(state._assistant_diag(), Json());
    // The name layout holder starts empty, so get() has no value until a layout is stored.
    EXPECT_FALSE(state._assistant_name_layout().get().has_value());
}

// The history is stored as sent, including stray strings and non-string content. The getter
// returns a copy, so pushing onto the copy leaves the stored history unchanged.
TEST(ConversationState, HistoryIsKeptAsSentAndReadAsACopy) {
    ConversationState state;
    const Json history = Json::array({Json{{"role", "user"}, {"content", "你好"}},
                                      Json{{"role", "system"}, {"content", 5}}, "stray"});
    state.set_assistant_history(history);
    Json copy = state._assistant_history();
    EXPECT_EQ(copy, history);
    copy.push_back("changed");
    EXPECT_EQ(state._assistant_history(), history);
}

// The source lives in the bound TurnContext. With no binding, the set is dropped and the default
// local is read. The promises make sure the other thread sets cloud before this thread reads
// local, and reads its own value only after that check. The nested binding hides mine until it
// leaves scope, after which cloud shows again.
TEST(TurnMarker, EachTurnSeesOnlyItsOwnMarker) {
    ConversationState state;
    state.set_assistant_source("cloud");  // outside a turn: nothing to set
    EXPECT_EQ(state._assistant_source(), "local");

    TurnContext mine;
    TurnBinding bind(mine);
    std::promise<void> other_set;
    std::promise<void> mine_checked;
    std::thread other([&] {
        TurnContext theirs;
        TurnBinding their_bind(theirs);
        state.set_assistant_source("cloud");
        other_set.set_value();
        mine_checked.get_future().wait();
        EXPECT_EQ(state._assistant_source(), "cloud");
    });
    other_set.get_future().wait();
    EXPECT_EQ(state._assistant_source(), "local");
    mine_checked.set_value();
    other.join();
    set_source("cloud");
    EXPECT_EQ(mine.source, "cloud");
    {
        TurnContext inner;
        TurnBinding nested(inner);
        EXPECT_EQ(source(), "local");
    }
    EXPECT_EQ(source(), "cloud");
}

TEST(RememberTurn, TopicRulesInOrder) {
    struct Case {
        Json reply;
        // Each case starts from print, so a reply that matches no rule leaves print in place.
        std::string topic_after;  // starting from "print"
    };
    const std::vector<Case> cases = {
        {command_reply("batch_next_page"), "batch"},
        {command_reply("add_batch_rows"), "batch"},
        {command_reply("open_print_array"), "print"},
        {command_reply("set_mobile_access"), "mobile"},
        {Json{{"ok", true}, {"action", "select_template_ordinal"}, {"args", {{"index", 2}}}},
         "template"},
        // the action alone names no subject for the mobile rule
        {Json{{"ok", true}, {"action", "set_mobile_access"}, {"args", {{"enabled", true}}}},
         "print"},
        // the template commands form their own group, which none of their names satisfies
        {command_reply("select_template"), "print"},
        {command_reply("open_tab"), "print"},
        {Json{{"ok", true}, {"action", "answer"}, {"message", "好的"}}, "print"},
        {Json{{"ok", true}, {"action", "app_command"}, {"args", nullptr}}, "print"},
        {Json{{"ok", true}, {"action", "app_command"}, {"args", Json::array()}}, "print"},
        {Json("not a record"), "print"},
    };
    for (const Case& c : cases) {
        // A fresh state per case keeps one case's topic from leaking into the next.
        ConversationState state;
        state.set_assistant_topic("print");
        state._assistant_remember_turn("说点什么", nullptr, c.reply);
        EXPECT_EQ(state._assistant_topic(), c.topic_after) << core::dumps(c.reply);
    }
}

// A non-empty array as args throws invalid_argument to the caller. A null or empty array is
// tolerated (see test 255).
TEST(RememberTurn, ArgsThatAreNeitherARecordNorEmptyReachTheCaller) {
    ConversationState state;
    EXPECT_THROW(state._assistant_remember_turn(
                     "x", nullptr, Json{{"action", "app_command"}, {"args", Json::array({1})}}),
                 std::invalid_argument);
}

// After the first call the topic is batch, from open_batch. Each continue phrase is trimmed,
// including the full-width U+3000 space, and then matched whole, so the last turn and the topic
// stay as they were.
TEST(RememberTurn, ContinuePhrasesLeaveTheMemoryOfTheTurnBefore) {
    ConversationState state;
    state._assistant_remember_turn("打开批量", Json{{"page", "batch"}},
                                   command_reply("open_batch"));
    const Json before = state._assistant_last_turn();
    for (const char* phrase :
         {"继续", "  继续\u3000", "我刚才做到哪了", "刚才那个呢", "再试一次"}) {
        state._assistant_remember_turn(phrase, Json{{"page", "print"}},
                                       Json{{"ok", true}, {"action", "answer"}, {"message", "m"}});
        EXPECT_EQ(state._assistant_last_turn(), before) << phrase;
        EXPECT_EQ(state._assistant_topic(), "batch");
    }
    // a phrase with other characters is an ordinary turn
    state._assistant_remember_turn("继续打印", nullptr,
                                   Json{{"ok", true}, {"action", "answer"}, {"message", "m"}});
    // 继续打印 is recorded as a new last turn, but an answer reply names no command, so the topic
    // stays batch.
    EXPECT_EQ(state._assistant_last_turn()["user"], "继续打印");
    EXPECT_EQ(state._assistant_topic(), "batch");
}

// The user text is cut to 300 characters without trimming: the leading space plus 299 问 comes from
// 500. The message is cut to 400 characters and the page to 120. Falsy values (0, false) become
// "", other values their text form (17 becomes "17"). Unlisted keys such as tag, ok and _source
// are not stored.
TEST(RememberTurn, LastTurnRecordCutsAndTextForms) {
    ConversationState state;
    const Json context{{"page", core::repeat("页", 130)},
                       {"template", 0},
                       {"template_id", 17},
                       {"focused_field", false},
                       {"tag", "ignored"}};
    const Json reply{{"ok", true},
                     {"action", "answer"},
                     {"message", core::repeat("字", 1000)},
                     {"_source", "cloud"}};
    state._assistant_remember_turn(Json(" " + core::repeat("问", 500)), context, reply);
    const Json expected{{"user", " " + core::repeat("问", 299)},
                        {"action", "answer"},
                        {"message", core::repeat("字", 400)},
                        {"page", core::repeat("页", 120)},
                        {"template", ""},
                        {"template_id", "17"},
                        {"focused_field", ""}};
    EXPECT_EQ(state._assistant_last_turn(), expected);

    // Null text, a non-record context and a numeric action still produce all seven keys. The
    // action becomes "3" and the rest are "".
    state._assistant_remember_turn(nullptr, "not a record", Json{{"action", 3}});
    EXPECT_EQ(state._assistant_last_turn(), (Json{{"user", ""},
                                                  {"action", "3"},
                                                  {"message", ""},
                                                  {"page", ""},
                                                  {"template", ""},
                                                  {"template_id", ""},
                                                  {"focused_field", ""}}));
}

// Four threads each write 200 records whose user, page and message are the same text. Reading a
// mix from two threads would break the equalities, so each record must be stored and read whole.
TEST(RememberTurn, ConcurrentWritersLeaveOneWholeRecord) {
    ConversationState state;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&state, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "turn " + std::to_string(t);
                state._assistant_remember_turn(
                    text, Json{{"page", text}},
                    Json{{"ok", true}, {"action", "answer"}, {"message", text}});
                const Json seen = state._assistant_last_turn();
                EXPECT_EQ(seen["user"], seen["page"]);
                EXPECT_EQ(seen["user"], seen["message"]);
            }
        });
    for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace vornel::assistant::conversation
