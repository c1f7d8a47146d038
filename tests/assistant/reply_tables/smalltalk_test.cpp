// Small talk: the two forms of the text, the task gate, every kind of test, and the
// messages built from the previous turn, the page state and the history.
#include "assistant/reply_tables/tables.h"
#include "reply_fixture.h"

#include <gtest/gtest.h>

namespace vornel::assistant::reply_tables::test {
namespace {

// Calls _assistant_smalltalk and returns the reply's message, or "null" when there is no reply.
// History, context and last turn default to JSON null.
std::string talk(const Json& text, const Json& history = nullptr, const Json& context = nullptr,
                 const Json& last_turn = nullptr) {
    return message_of(_assistant_smalltalk(text, history, context, last_turn));
}

const std::string GREETING =
    "你好，我是Vornel "
    "Suite的AI助手。可以帮你查询记录、选择模板、填写姓名地址、设置打印阵列、打开手机扫码，或排查打"
    "印问题。";
const std::string CONTINUE_LINE =
    "下一步直接说要处理哪一项：填内容、换模板、批量预览、阵列设置还是打印。";

TEST(Smalltalk, FixedRepliesAndTheirTests) {
    struct Case {
        const char* text;
        // nullptr means the text must give no reply at all.
        const char* message;  // nullptr: nothing
    };
    // The cases show that a phrase must be the whole text once punctuation and outer space are
    // removed ("你好呀", "好的"). Case is folded for the greeting, "AI助手" and "你是ai吗", but "你是AI吗"
    // gives nothing.
    const Case cases[] = {
        {"你好！", GREETING.c_str()},
        {"Hello", GREETING.c_str()},
        {" HI？ ", GREETING.c_str()},
        {"AI助手", GREETING.c_str()},
        {"ai助手", GREETING.c_str()},
        {"Ai助手", GREETING.c_str()},
        {"你好呀", nullptr},
        {"谢谢！！", "不客气，还需要我帮你做什么？"},
        {"谢谢你帮我打印", nullptr},
        {"笨", "收到。有具体问题直接说，我按步骤处理。"},
        // A task request skips rules 4 to 12 and reaches rule 26.
        {"打印怎么这么慢，烦死了", "收到。直接说当前页面、要填的内容或报错，我按步骤处理。"},
        {"没听懂", "没关系。把要处理的页面、操作或报错再说具体一点。"},
        {"急死了", "先别急。把当前页面、要做的操作或报错发我，我直接给处理步骤。"},
        {"阿弥陀佛", "阿弥陀佛。需要处理牌位、模板、批量、打印还是手机问题？"},
        {"然后呢？", "请直接说下一步要做哪一项：填内容、换模板、生成批量预览、设置阵列还是打印。"},
        {"都行", "直接说要处理什么，我给具体步骤。"},
        {"你在干什么呢", "正在等你的具体任务。需要处理牌位录入、模板、批量、打印还是手机问题？"},
        {"好", "好。下一步要处理什么？"},
        {"好的", nullptr},
        {"知道了", "好。下一步要处理什么？"},  // rule 3 before rule 23
        {"懂了。", "好的，继续。"},
        {"明白了吗", "明白了，请继续说要做什么。"},
        {"在忙吗", "我随时可以帮忙。你要查询、填写、打印还是排查问题？"},
        {"拜拜", "好的，再见。需要时可以再叫我。"},
        {"算了", "好的，需要时再叫我。"},
        {"对不起", "没关系，我们继续。请说要查询、填写、打印还是排查问题。"},
        {"你是AI吗", nullptr},
        {"你是ai吗",
         "我是Vornel Suite的AI助手，不是真人客服。可以帮你处理记录、模板、填写和打印相关问题。"},
        {"你能做什么",
         "我可以：查询打印记录、选择模板、填写姓名地址、加入批量、设置打印阵列、打开手机扫码、打开"
         "数据统计，以及排查打印问题。直接说你要做什么即可。"},
        {"你真棒", "谢谢，还需要我帮你做什么？"},
        {"你真棒，今天辛苦你陪我这么久了", nullptr},
        {"稍等", "好的，我等你。"},
        // The second trim does not uncover white space for the first: "好 " stays.
        {"好 ！", nullptr},
        {"", nullptr},
        {"。！？", nullptr},
    };
    for (const Case& c : cases) {
        // Fixed replies depend only on the text, so history, context and last turn are all null
        // here.
        const auto reply = _assistant_smalltalk(c.text, nullptr, nullptr, nullptr);
        if (c.message == nullptr) {
            EXPECT_EQ(shown(reply), "null") << c.text;
        } else {
            // Fixed replies carry the get_current_state action, not answer.
            EXPECT_EQ(shown(reply),
                      core::dumps(Json{
                          {"ok", true}, {"action", "get_current_state"}, {"message", c.message}}))
                << c.text;
        }
    }
}

TEST(Smalltalk, ContinueSummarisesTheLastTurn) {
    EXPECT_EQ(talk("继续"), CONTINUE_LINE);
    // A last turn that is not an object is treated as absent.
    EXPECT_EQ(talk("继续", nullptr, nullptr, Json::array({"odd"})), CONTINUE_LINE);
    // The lengths 130 and 185 exceed the cuts shown in the expected text: 120 characters for the
    // user's words and 180 for the message.
    const std::string long_user(130, 'u');
    const std::string long_message = std::string(185, 'm');
    Json last = Json::object();
    last["user"] = long_user;
    last["page"] = "打印页";
    // An empty template gives no template line.
    last["template"] = "";
    last["action"] = "app_command";
    last["message"] = long_message;
    // template_id and focused_field are not part of the summary.
    last["template_id"] = 5;
    last["focused_field"] = "姓名";
    EXPECT_EQ(talk("再试一次", nullptr, nullptr, last),
              "刚才你说：" + std::string(120, 'u') +
                  "\n当前页面：打印页\n刚才执行的动作：app_command\n刚才结果：" +
                  std::string(180, 'm') +
                  "\n需要重复时，直接说要执行的操作；删除、清空、打印等危险操作不会自动重复。");
    // Characters, not bytes, are cut; odd values are written in their text form.
    Json odd = Json::object();
    // 125 three-byte UTF-8 characters. Keeping 120 of them (360 bytes) shows that the cut counts
    // code points, not bytes.
    odd["user"] = [] {
        std::string s;
        for (int i = 0; i < 125; ++i) s += "字";
        return s;
    }();
    // A page that is not a string gives no page line.
    odd["page"] = 0;
    odd["action"] = Json::array({1, "a"});
    odd["message"] = true;
    std::string cut;
    for (int i = 0; i < 120; ++i) cut += "字";
    EXPECT_EQ(talk("刚才说到哪了", nullptr, nullptr, odd),
              "刚才你说：" + cut + "\n刚才执行的动作：[1, 'a']\n刚才结果：True\n" + CONTINUE_LINE);
    // The phrase must be the whole text.
    EXPECT_EQ(talk("继续打印", nullptr, nullptr, last), "null");
}

TEST(Smalltalk, WhatNowAndNextStepReadThePage) {
    EXPECT_EQ(talk("我该怎么办", nullptr, ctx(R"({"page": "打印页"})")),
              "当前在打印页。直接说要处理哪一项：填内容、换模板、批量预览、阵列设置还是打印。");
    // An empty page counts as no page.
    EXPECT_EQ(talk("我该怎么办", nullptr, ctx(R"({"page": ""})")),
              "先告诉我要处理哪一项：牌位录入、模板、批量、打印还是手机问题。");
    // Only cols is given, so rows defaults to 1 and the array is written "2×1".
    EXPECT_EQ(talk("下一步", nullptr, ctx(R"({"page": "打印页", "array": {"cols": 2}})")),
              "当前页面：打印页\n打印阵列：2×1\n下一步可以直接说要填内容、切换模板、生成批量预览或"
              "打印。");
    // rows given as the string "3" is still read as a number. With no page, the template, array
    // and batch-row lines come first.
    EXPECT_EQ(talk("下一步呢", nullptr,
                   ctx(R"({"template": "往生", "array": {"rows": "3"}, "batch_rows": 12})")),
              "当前模板：往生\n打印阵列：1×3\n批量表格行数：12\n下一步可以直接说要填内容、切换模板"
              "、生成批量预览或打印。");
    // A null context, a bare string, and an array given as text with zero batch rows have nothing
    // to report, so all three get the generic line.
    for (const Json& context :
         {Json(nullptr), Json("打印页"), ctx(R"({"array": "2x3", "batch_rows": 0})")}) {
        EXPECT_EQ(talk("下一步", nullptr, context),
                  "先告诉我要处理哪一项：牌位录入、模板、批量打印、手机扫码还是打印故障。")
            << context.dump();
    }
}

TEST(Smalltalk, ExamplesAndRepeatingTheLastAnswer) {
    EXPECT_EQ(
        talk("我该怎么问你"),
        "可以直接说：“搜索张伟”“打开模板”“选择第一张”“横向5个”“打开二维码”“打印颜色淡怎么办”。");
    // Entries that are not records, and user entries, are passed over.
    const Json history = ctx(R"([
        {"role": "assistant", "content": "较早的回答"},
        "not a record",
        {"role": "assistant", "content": "  已打开模板。 "},
        {"role": "user", "content": "再说一遍"},
        7])");
    // The newest assistant entry is found by searching from the end, and its content is trimmed.
    EXPECT_EQ(talk("再说一遍", history), "刚才说的是：已打开模板。");
    // A task request with "没听懂" skips rule 6 and is repeated by rule 22.
    EXPECT_EQ(talk("模板那个没听懂", history), "刚才说的是：已打开模板。");
    // The search stops at the newest assistant entry, even when its content is empty.
    EXPECT_EQ(
        talk(
            "再说一遍",
            ctx(R"([{"role": "assistant", "content": "旧"}, {"role": "assistant", "content": " "}])")),
        "请把要查询、填写或打印的内容再说一次。");
    // History that is not a list, a single object, or a role written "Assistant" all give the
    // fallback, so the role must match exactly.
    for (const Json& odd :
         {Json(nullptr), Json("history"), Json(3), ctx(R"({"role": "assistant"})"),
          ctx(R"([{"role": "Assistant", "content": "x"}, null])")}) {
        EXPECT_EQ(talk("再说一次", odd), "请把要查询、填写或打印的内容再说一次。") << odd.dump();
    }
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
