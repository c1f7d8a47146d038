// Correction requests and follow-ups: which texts each handler takes, the prompts and
// contexts sent to the cloud, the reply for every kind of cloud answer or failure, and the
// role check of the page actions a correction hands on.
#include "assistant/chat/conversation_handlers.h"
#include "assistant/chat/stages.h"
#include "chat_fixture.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "store/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

// One cloud request as `ask` received it: the prompt text, the context and the history. The tests
// compare each part with what the handler under test was given.
struct Asked {
    std::string text;
    Json context;
    Json history;
};

// The handlers over the fixture's neighbours, with every request to the cloud recorded and
// answered by `answer` (or its failure); the cloud context marks what it was given.
struct FollowupFixture : ChatFixture {
    // Every call to `n.ask` appends one entry here, in call order. The tests read entries by
    // position, so a correction asked first is `asked[0]`.
    std::vector<Asked> asked;
    // Called for each recorded request, so a test can swap it before a call without rebinding
    // `ask`. The default text has spaces around it, and the expected "云端的答复" without them shows
    // that the handlers trim the cloud's text.
    std::function<Json()> answer = [] {
        return Json{{"action", "answer"}, {"args", {{"text", " 云端的答复 "}}}};
    };
    // Read by the policy loader below whenever that loader runs. Only `KEY_ASSISTANT_ROLE` gets
    // this value; every other key gets a null Json, so a test that sets `role` before its first
    // call changes the policy in force.
    std::string role = "admin";
    // Built over the fixture's neighbours and memory. Its policy loader answers from `role`, not
    // from the settings, so these unit tests pick the role directly.
    ConversationHandlers handlers{n, memory, [this] {
                                      return permissions::load_policy([this](const std::string& k) {
                                          return k == store::KEY_ASSISTANT_ROLE ? Json(role)
                                                                                : Json();
                                      });
                                  }};

    // `ask` records the request, then returns whatever `answer()` gives at that moment. An
    // `answer` that throws therefore reaches the handler as a failed cloud request.
    FollowupFixture() {
        n.ask = [this](const std::string& text, const Json& context, const Json& history) {
            asked.push_back({text, context, history});
            return answer();
        };
        // Wraps its two inputs instead of trimming anything. The context the follow-up sends shows
        // exactly which page context and prompt it used, as checked against
        // `followup_prompt("怎么办")`.
        n._assistant_cloud_context = [](const Json& context, const Json& text) {
            return Json{{"trimmed", context}, {"for", text}};
        };
    }
};

// A two-turn history that the tests expect to reach `ask` unchanged.
const Json HISTORY = Json::array({Json{{"role", "user"}, {"content", "打印偏了"}},
                                  Json{{"role", "assistant"}, {"content", "请调整位置。"}}});

// The local reply shape that keeps the page on `get_current_state`, as used for the next-step and
// still-broken replies.
Json state(const std::string& message) {
    return Json{{"ok", true}, {"action", "get_current_state"}, {"message", message}};
}

// The reply a handler builds from a cloud `answer`: ok true, action `answer`, and the cloud's text
// as the message.
Json answer_of(const std::string& message) {
    return Json{{"ok", true}, {"action", "answer"}, {"message", message}};
}

// Expected follow-up prompt: only the first "%s" of `FOLLOWUP_PROMPT` is replaced, so for "咋整" the
// prompt is the template with "咋整" in that place.
std::string followup_prompt(const std::string& value) {
    return core::replace(FOLLOWUP_PROMPT, "%s", value, 1);
}

// The local tip for a "still broken" text. It gets a "当前在<page>。" prefix only when the context
// names a page.
const std::string STILL_BROKEN =
    "请把具体报错或哪一步不行发我。可以说“打印不出纸”“模板保存失败”“批量预览没反应”。";

// The correction handler is tried first, and the follow-up only where it declines, in the same
// order as the chat chain. Each case checks both the reply and whether the cloud was asked.
TEST(CorrectionAndFollowup, WhichTextsEachHandlerTakes) {
    // correction runs first; "cloud" means the handler asked the cloud with its prompt
    struct Case {
        const char* text;
        // True when the correction handler should send the text to the cloud and return its
        // answer.
        bool correction;       // the correction handler asks the cloud
        const char* followup;  // "null", "cloud" or the local message
    };
    // Worked readings: "  错  " is a correction, whose prompt ends in the stripped "错", but "错别字"
    // is not one. "没解决。" and "？然后呢！!" still match after their punctuation. "还是不行" is a
    // still-broken text, while "还是不行啊" goes to the cloud, so the match is on the whole text and
    // not on its start.
    const std::vector<Case> cases = {
        {"不对", true, "null"},
        {"你答错了", true, "null"},
        {"不是这个意思", true, "null"},
        {"  错  ", true, "null"},
        {"错别字", false, "null"},
        {"还是不对", false, "still"},
        {"不对，应该是3列", false, "null"},
        {"为什么答错了，3列", true, "null"},
        {"为什么不对，3列", false, "null"},
        {"不行", false, "cloud"},
        {"然后呢？", false, "next"},
        {"？然后呢！!", false, "next"},
        {"然后呢，要打印吗", false, "cloud"},
        {"还是不行", false, "still"},
        {"还是不行啊", false, "cloud"},
        {"没解决。", false, "still"},
        {"行不行", false, "null"},
        {"咋整", false, "cloud"},
        {"", false, "null"},
    };
    // A fresh fixture for each case, so `asked` starts empty and counts only this case's requests.
    for (const Case& c : cases) {
        FollowupFixture f;
        const Json correction = f.handlers._assistant_correction_request(c.text, nullptr, HISTORY);
        if (c.correction) {
            ASSERT_EQ(f.asked.size(), 1u) << c.text;
            // The correction prompt is `CORRECTION_PROMPT` followed by the text with its outer
            // whitespace removed.
            EXPECT_EQ(f.asked[0].text, std::string(CORRECTION_PROMPT) + core::strip(c.text));
            EXPECT_EQ(correction, answer_of("云端的答复")) << c.text;
            continue;
        }
        // A declining correction returns null and sends nothing. Only then is the follow-up tried,
        // so a cloud request seen later belongs to the follow-up.
        EXPECT_TRUE(correction.is_null()) << c.text;
        EXPECT_TRUE(f.asked.empty()) << c.text;
        const Json followup = f.handlers._assistant_followup(c.text, nullptr, HISTORY);
        const std::string kind = c.followup;
        if (kind == "null") {
            EXPECT_TRUE(followup.is_null()) << c.text;
        } else if (kind == "next") {
            EXPECT_EQ(followup, state(std::string(MESSAGE_NEXT_STEP))) << c.text;
        } else if (kind == "still") {
            EXPECT_EQ(followup, state(STILL_BROKEN)) << c.text;
        } else {
            EXPECT_EQ(followup, answer_of("云端的答复")) << c.text;
            ASSERT_EQ(f.asked.size(), 1u) << c.text;
            // The follow-up's value is the text stripped of whitespace and then of
            // `END_PUNCTUATION`; "不行" stays "不行".
            const std::string value = core::strip(core::strip(c.text), END_PUNCTUATION);
            EXPECT_EQ(f.asked[0].text, followup_prompt(value)) << c.text;
            continue;
        }
        // Null, next-step and still-broken replies are all built locally, without a cloud request.
        EXPECT_TRUE(f.asked.empty()) << c.text;
    }
}

// The still-broken tip is checked with three page contexts, then the context and history that each
// handler hands to the cloud.
TEST(CorrectionAndFollowup, ThePageContextEachSendsAndTheStillBrokenTip) {
    FollowupFixture f;
    // The page name has spaces around it; the expected "当前在批量打印。" shows that it is trimmed before
    // use.
    const Json page{{"page", " 批量打印 "}, {"fields", {"姓名"}}};
    EXPECT_EQ(f.handlers._assistant_followup("还是不行", page, HISTORY),
              state("当前在批量打印。" + STILL_BROKEN));
    // A null page, or a context that is not a record, gives the tip without a prefix.
    EXPECT_EQ(f.handlers._assistant_followup("还是不行", Json{{"page", nullptr}}, nullptr),
              state(STILL_BROKEN));
    EXPECT_EQ(f.handlers._assistant_followup("还是不行", "批量打印", nullptr), state(STILL_BROKEN));
    // The still-broken replies are local, so none of the three calls reached the cloud.
    EXPECT_TRUE(f.asked.empty());

    // the correction sends the page context itself (an object) or {}; the follow-up the
    // trimmed cloud context made for its prompt; both the history as it came
    f.handlers._assistant_correction_request("不对", page, HISTORY);
    // An array context makes the correction send `{}`. The string history is still passed on as it
    // came.
    f.handlers._assistant_correction_request("不对", Json::array({1}), "odd history");
    f.handlers._assistant_followup("怎么办", page, HISTORY);
    ASSERT_EQ(f.asked.size(), 3u);
    EXPECT_EQ(f.asked[0].context, page);
    EXPECT_EQ(f.asked[0].history, HISTORY);
    EXPECT_EQ(f.asked[1].context, Json::object());
    EXPECT_EQ(f.asked[1].history, "odd history");
    // The follow-up sends what `_assistant_cloud_context` built from the page context and the
    // filled-in prompt.
    EXPECT_EQ(f.asked[2].context, (Json{{"trimmed", page}, {"for", followup_prompt("怎么办")}}));
    EXPECT_EQ(f.asked[2].history, HISTORY);
}

// Each case scripts one cloud result and checks both handlers against it. The follow-up never
// hands a page action on; it names the action in an answer instead.
TEST(CorrectionAndFollowup, EveryKindOfCloudAnswer) {
    const Json args{{"values", {{"姓名", "王某"}}}};
    struct Case {
        const char* what;
        std::function<Json()> answer;
        Json correction;
        Json followup;
    };
    // With the default admin role, `fill_fields` and `set_print_array` come back from a correction
    // as page actions, with `{}` when args are missing. `print_current` and a bare string are only
    // named, an empty name for the string. Any throw gives ok false with the prefix and the
    // exception's message, and an empty reason for a thrown int.
    const std::vector<Case> cases = {
        {"answer",
         [] {
             return Json{{"action", "answer"}, {"args", {{"text", "  先检查纸张。 "}}}};
         },
         answer_of("先检查纸张。"), answer_of("先检查纸张。")},
        {"answer without text",
         [] {
             return Json{{"action", "answer"}, {"args", nullptr}};
         },
         answer_of(""), answer_of("")},
        {"pass-on action",
         [args] {
             return Json{{"action", "fill_fields"}, {"args", args}};
         },
         Json{{"ok", true},
              {"action", "fill_fields"},
              {"args", args},
              {"message", "已按纠正执行，请查看界面。"}},
         answer_of("云端已收到追问，但返回动作：fill_fields")},
        {"pass-on action without args",
         [] {
             return Json{{"action", "set_print_array"}};
         },
         Json{{"ok", true},
              {"action", "set_print_array"},
              {"args", Json::object()},
              {"message", "已按纠正执行，请查看界面。"}},
         answer_of("云端已收到追问，但返回动作：set_print_array")},
        {"other action",
         [] {
             return Json{{"action", "print_current"}, {"args", Json::object()}};
         },
         answer_of("云端已收到纠正，但返回动作：print_current"),
         answer_of("云端已收到追问，但返回动作：print_current")},
        {"not a record", [] { return Json("answer"); }, answer_of("云端已收到纠正，但返回动作："),
         answer_of("云端已收到追问，但返回动作：")},
        {"guard refuses",
         []() -> Json { throw gateway::AssistantError("云端请求过于频繁，请稍后再试。"); },
         Json{{"ok", false},
              {"message", "收到纠正，但云端暂时不可用：云端请求过于频繁，请稍后再试。"}},
         Json{{"ok", false}, {"message", "暂时无法继续分析：云端请求过于频繁，请稍后再试。"}}},
        {"other error", []() -> Json { throw std::runtime_error("socket closed"); },
         Json{{"ok", false}, {"message", "收到纠正，但云端暂时不可用：socket closed"}},
         Json{{"ok", false}, {"message", "暂时无法继续分析：socket closed"}}},
        {"not an exception", []() -> Json { throw 7; },
         Json{{"ok", false}, {"message", "收到纠正，但云端暂时不可用："}},
         Json{{"ok", false}, {"message", "暂时无法继续分析："}}},
    };
    // A fresh fixture per case, so each case sees exactly two requests: one from each handler.
    for (const Case& c : cases) {
        FollowupFixture f;
        f.answer = c.answer;
        EXPECT_EQ(f.handlers._assistant_correction_request("你说错了", nullptr, nullptr),
                  c.correction)
            << c.what;
        EXPECT_EQ(f.handlers._assistant_followup("这个怎么办", nullptr, nullptr), c.followup)
            << c.what;
        EXPECT_EQ(f.asked.size(), 2u) << c.what;
    }

    // a failing cloud context is a failure of the follow-up's cloud step
    FollowupFixture f;
    // The cloud context is built before the request. When it throws, the follow-up reports that
    // message and `ask` is never called.
    f.n._assistant_cloud_context = [](const Json&, const Json&) -> Json {
        throw std::runtime_error("no context");
    };
    EXPECT_EQ(f.handlers._assistant_followup("那呢", nullptr, nullptr),
              (Json{{"ok", false}, {"message", "暂时无法继续分析：no context"}}));
    EXPECT_TRUE(f.asked.empty());
}

// The correction passes a page action on only when the fixture's role allows it. Otherwise it
// replies with that action's denial message.
TEST(CorrectionAndFollowup, ThePageActionsOfACorrectionFollowTheRole) {
    const Json args{{"values", {{"姓名", "王某"}}}};
    struct Case {
        const char* role;
        const char* action;
        bool passed;
    };
    // "readonly" is denied every listed action and "operator" is allowed them. An unrecognised
    // role string is denied like readonly.
    const std::vector<Case> cases = {
        {"readonly", "fill_fields", false},   {"readonly", "set_print_array", false},
        {"readonly", "toggle_field", false},  {"readonly", "add_batch_rows", false},
        {"operator", "fill_fields", true},    {"operator", "add_batch_rows", true},
        {"operator", "toggle_field", true},   {"admin", "set_print_array", true},
        {"not a role", "fill_fields", false},
    };
    for (const Case& c : cases) {
        FollowupFixture f;
        f.role = c.role;
        const std::string action = c.action;
        // Captures `action` by reference; this is valid because the lambda is only called within
        // the same loop iteration.
        f.answer = [&] { return Json{{"action", action}, {"args", args}}; };
        const Json reply = f.handlers._assistant_correction_request("不对", nullptr, nullptr);
        if (c.passed)
            EXPECT_EQ(reply, (Json{{"ok", true},
                                   {"action", action},
                                   {"args", args},
                                   {"message", "已按纠正执行，请查看界面。"}}))
                << c.role << " " << c.action;
        else
            EXPECT_EQ(reply, (Json{{"ok", false},
                                   {"message", std::string(permissions::denial_message(action))}}))
                << c.role << " " << c.action;
    }
}

// Through the pipeline: the chain reaches the correction and the follow-up under the turn's
// own policy, and their cloud-built replies stay local and out of the answer cache.
TEST(CorrectionAndFollowup, InTheChatTurn) {
    // A plain chat fixture: the policy here comes from `f.settings`, not from a fixture field.
    ChatFixture f;
    int asks = 0;
    // Counts cloud requests across the whole test, to show which turns really asked.
    f.n.ask = [&](const std::string&, const Json&, const Json&) {
        ++asks;
        return Json{{"action", "fill_fields"}, {"args", {{"values", {{"姓名", "王某"}}}}}};
    };
    // The role is set in the settings before the program's stages are bound.
    f.settings[store::KEY_ASSISTANT_ROLE] = "readonly";
    bind_program_stages(f.pipeline());
    // Under readonly, the cloud's `fill_fields` is refused. The refusal is marked local even
    // though a cloud request was made.
    const Json denied = f.pipeline().assistant_chat("不对，是王某", Json{{"page", "单张"}});
    EXPECT_EQ(denied["ok"], false);
    EXPECT_EQ(denied["_source"], "local");

    // an answer built from the cloud stays local and is asked again, not served from the cache
    f.pipeline().neighbours().ask = [&](const std::string&, const Json&, const Json&) {
        ++asks;
        return Json{{"action", "answer"}, {"args", {{"text", "应当先选模板。"}}}};
    };
    f.settings[store::KEY_ASSISTANT_ROLE] = "operator";
    // Two identical turns under operator. `asks` reaching 3 (one refused turn plus these two)
    // shows that the second turn asked the cloud again instead of reusing the first reply.
    const Json first = f.pipeline().assistant_chat("你答错了");
    const Json second = f.pipeline().assistant_chat("你答错了");
    EXPECT_EQ(first["message"], "应当先选模板。");
    EXPECT_EQ(first["_source"], "local");
    EXPECT_EQ(second["_source"], "local");
    EXPECT_EQ(asks, 3);

    // outside a turn (the bridge method called alone) the policy is read from the settings
    f.pipeline().neighbours().ask = [&](const std::string&, const Json&, const Json&) {
        return Json{{"action", "add_batch_rows"}, {"args", {{"rows", Json::array()}}}};
    };
    // Called on the stages outside any turn, the correction loads the policy from the settings,
    // where operator allows `add_batch_rows`.
    EXPECT_EQ(
        f.pipeline().stages()._assistant_correction_request("不对", nullptr, nullptr)["action"],
        "add_batch_rows");
    // Switching the setting to readonly changes the next direct call, so the settings are read
    // again on every call.
    f.settings[store::KEY_ASSISTANT_ROLE] = "readonly";
    EXPECT_EQ(f.pipeline().stages()._assistant_correction_request("不对", nullptr, nullptr)["ok"],
              false);
    // inside a turn the policy is the one its entry loaded, not the settings read again
    conversation::TurnContext turn;
    turn.policy = permissions::load_policy([](const std::string& key) {
        return key == store::KEY_ASSISTANT_ROLE ? Json("operator") : Json();
    });
    conversation::TurnBinding bind(turn);
    EXPECT_EQ(
        f.pipeline().stages()._assistant_correction_request("不对", nullptr, nullptr)["action"],
        "add_batch_rows");
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
