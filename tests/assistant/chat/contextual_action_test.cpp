// The contextual action (each trigger, the subject rows in their order, the backup's
// go-ahead words, the history walk) and the template-switch test (question words, phrases and
// the switch pattern with its 20-character reach that a line feed breaks).
#include "core/text.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/stages.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

// Builds one history record with the two keys the history walk reads. The content is moved in, so
// callers can pass any Json kind, including null.
Json message(const char* role, Json content) {
    return Json{{"role", role}, {"content", std::move(content)}};
}

// Builds a two-message history with the assistant first and the user second. The contextual action
// reads the latest message of each role, so both lines can supply the subject.
Json exchange(const char* assistant, const char* user) {
    return Json::array({message("assistant", assistant), message("user", user)});
}

// Builds the expected reply for a page command, with the command name nested under args beside an
// empty args object. The tests compare whole replies, so every key here must match what the
// handler builds.
Json page_command(const char* name, const char* text) {
    return Json{{"ok", true},
                {"action", "app_command"},
                {"args", {{"name", name}, {"args", Json::object()}}},
                {"message", text}};
}

// These are fixed expected replies. Test 113 changes a returned reply and then compares a new call
// against PRINTER, so these objects must never be the ones handed out.
const Json PRINTER = page_command("printer_diagnostics", "正在检查打印机。");
const Json BACKUP = page_command("backup", "正在准备备份。");
const Json UPDATE = page_command("check_update", "正在检查更新。");
// In SELF_CHECK the assistant's 自检 matches the printer row. BACKUPS names only 备份, so the backup
// row decides those cases.
const Json SELF_CHECK = exchange("先做一次打印机自检", "打印偏了");
const Json BACKUPS = exchange("可以在系统设置里备份数据。", "怎么保存数据");

// text and history are Json so that non-string and non-array inputs can be fed in. A null expected
// value means no action.
struct ContextualCase {
    Json text;
    Json history;
    Json expected;
};

// A bare 检查 or 自检 gives null while 好的，检查一下！ matches, so the text must be a listed trigger, not
// merely contain one. With 查一下 the backup row is skipped for lack of a go-ahead word, so 备份前先升级
// falls to the update row. 打印机坏了 shows that naming the printer alone does not satisfy the printer
// row.
TEST(ContextualAction, SubjectsOfTheLastExchange) {
    const std::vector<ContextualCase> cases = {
        {"好的，检查一下！", SELF_CHECK, PRINTER},
        {"好的，检查一下！", Json::array(), nullptr},
        {"好的，检查一下！", nullptr, nullptr},
        {"检查", SELF_CHECK, nullptr},
        {"自检", SELF_CHECK, nullptr},
        // each subject row; the user's message counts as much as the assistant's
        {"检查一下", exchange("", "诊断打印机"), PRINTER},
        {"检查一下", exchange("检查打印机吧", ""), PRINTER},
        {"检查一下", exchange("打印机诊断", ""), PRINTER},
        {"检查一下", exchange("", "检查更新"), UPDATE},
        {"检查一下", exchange("有新版本", ""), UPDATE},
        {"检查一下", exchange("可以升级", ""), UPDATE},
        {"检查一下", exchange("打印机坏了", "没反应"), nullptr},
        // the backup needs one of its go-ahead words in the turn
        {"试试", BACKUPS, BACKUP},
        {"那就检查", BACKUPS, BACKUP},
        {"运行一下。", BACKUPS, BACKUP},
        {"试一下", BACKUPS, BACKUP},
        {"查一下", BACKUPS, nullptr},
        {"查一下", exchange("备份前先升级", ""), UPDATE},
        {"查一下做个", BACKUPS, BACKUP},
        // table order: the printer row before the update row
        {"检查一下", exchange("先自检再升级", ""), PRINTER},
        {"试试", exchange("备份后自检", ""), PRINTER},
        {"试试", exchange("备份后升级", ""), BACKUP},
    };
    // The dumped text in the failure message tells which case failed.
    for (const ContextualCase& c : cases)
        EXPECT_EQ(_assistant_contextual_action(c.text, c.history), c.expected) << c.text.dump();
}

// Each trigger is wrapped in full-width marks, half-width marks and spaces on both sides and must
// still give PRINTER, so runs of these marks at either end are dropped before the trigger
// comparison. 检测 is not a trigger and yields a null Json.
TEST(ContextualAction, EveryTriggerAndTheEndPunctuation) {
    for (const std::string_view trigger : contextual_action::triggers) {
        const std::string text = "。！!，,、 " + std::string(trigger) + " 、,，!！。";
        EXPECT_EQ(_assistant_contextual_action(text, SELF_CHECK), PRINTER) << trigger;
    }
    EXPECT_EQ(_assistant_contextual_action("好的检查", SELF_CHECK), PRINTER);
    EXPECT_EQ(_assistant_contextual_action("检测", SELF_CHECK), Json());
}

TEST(ContextualAction, TheHistoryWalk) {
    // only records with content and one of the two roles count, and a later blank message
    // does not clear an earlier one
    const Json history = Json::array({
        message("assistant", "有新版本了"),
        5,
        "自检",
        nullptr,
        message("assistant", "  "),
        message("assistant", nullptr),
        message("system", "自检"),
        Json{{"content", "自检"}},
        message("Assistant", "自检"),
        message("user", "好"),
    });
    // Trace: 好 is the latest user message and names no subject. Every later assistant record is
    // skipped as blank, null or the wrong role, so 有新版本了 is the assistant's latest, and it picks
    // the update row.
    EXPECT_EQ(_assistant_contextual_action("检查一下", history), UPDATE);
    // the most recent message of each role
    EXPECT_EQ(
        _assistant_contextual_action("检查一下", Json::array({message("assistant", "打印机自检"),
                                                              message("assistant", "有新版本")})),
        UPDATE);
    // A bare string, a lone record outside an array, a history with only a system message, and a
    // history whose only user message is whitespace each give null.
    for (const Json& odd : {Json("自检"), Json(Json{{"role", "assistant"}, {"content", "自检"}}),
                            Json(Json::array({message("system", "自检")})),
                            Json(Json::array({message("user", " \n")}))})
        EXPECT_EQ(_assistant_contextual_action("检查一下", odd), Json()) << odd.dump();
}

// Changing the first reply must not change the next one, so each call builds a new object.
TEST(ContextualAction, RepliesAreFreshAndInputsOfAnyKindAreRead) {
    Json first = _assistant_contextual_action("检查一下", SELF_CHECK);
    first["args"]["args"]["x"] = 1;
    first["_source"] = "cloud";
    EXPECT_EQ(_assistant_contextual_action("检查一下", SELF_CHECK), PRINTER);
    // Null, false, a number, an object and a lone invalid byte as text all give null.
    for (const Json& text : {Json(), Json(false), Json(3), Json::object(), Json("\xff")})
        EXPECT_EQ(_assistant_contextual_action(text, SELF_CHECK), Json()) << text.dump();
    // A leading invalid byte does not stop the trigger from matching. The same holds for a
    // 100000-character assistant message that starts with a broken byte.
    EXPECT_EQ(_assistant_contextual_action("\xff检查一下", SELF_CHECK), PRINTER);
    EXPECT_EQ(_assistant_contextual_action(core::repeat("检查一下", 25000), SELF_CHECK), PRINTER);
    EXPECT_EQ(_assistant_contextual_action(
                  "检查一下",
                  Json::array({message("assistant", "\xc3自检" + core::repeat("x", 100000))})),
              PRINTER);
}

// The contextual action sits second in the chain (see test 459), and a readonly role still gets
// the printer reply. A TurnBinding is in place because the chat implementation writes to the turn
// marker.
TEST(ContextualAction, ChainPositionTwoWhateverTheRole) {
    ChatFixture f;
    f.settings = Json{{"talvore_assistant_role", "readonly"}};
    bind_program_stages(f.pipeline());
    conversation::TurnContext turn;
    conversation::TurnBinding bind(turn);
    EXPECT_EQ(f.pipeline()._assistant_chat_impl("好的，检查一下！", nullptr, SELF_CHECK), PRINTER);
}

// A question word such as 怎么, or a bare 推荐, keeps the answer false. The pattern allows up to 20
// characters between the verb and 模板 or 牌位: 20 的 pass and 21 fail. A line feed breaks the reach,
// but \r and U+2028 do not. A later verb in the same text can still match, and 模版 is not the same
// word as 模板.
TEST(TemplateSwitch, QuestionWordsPhrasesAndThePattern) {
    struct SwitchCase {
        Json text;
        bool expected;
    };
    const std::vector<SwitchCase> cases = {
        {"怎么切换模板", false},
        {"推荐一个模板", false},
        {"换成第二个模板", true},
        {"选择第一张", true},
        {"用那个红色的牌位", true},
        {"改用红色模板", true},
        {"切换到上一个", true},
        {"模板", false},
        {"", false},
        {"  \n", false},
        {nullptr, false},
        {Json::array({"切换模板"}), true},  // read as its text form
        {"用" + core::repeat("的", 20) + "模板", true},
        {"用" + core::repeat("的", 21) + "模板", false},
        {"选择" + core::repeat("啊", 21) + "牌位", false},
        {"用\n模板", false},
        {"用红色\n的模板", false},
        {"用\r模板", true},
        {"用\u2028模板", true},
        {"我用" + core::repeat("的", 21) + "模板，用新的牌位", true},
        {"\xff用模板", true},
        {"用这个模版", false},
        {core::repeat("的", 100000) + "用这个牌位", true},
    };
    for (const SwitchCase& c : cases)
        EXPECT_EQ(_assistant_template_switch_requested(c.text), c.expected) << c.text.dump();
    // Every phrase alone counts as a switch, and putting any question word in front of it turns
    // the answer false.
    for (const std::string_view phrase : template_switch::phrases) {
        EXPECT_TRUE(_assistant_template_switch_requested(std::string(phrase))) << phrase;
        for (const std::string_view question : TEMPLATE_QUESTION_WORDS)
            EXPECT_FALSE(
                _assistant_template_switch_requested(std::string(question) + std::string(phrase)))
                << question << phrase;
    }
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
