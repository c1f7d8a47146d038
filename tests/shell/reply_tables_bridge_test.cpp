// The assistant's local reply tables behind their internal bridge methods.
#include "shell/api.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;

// Each internal method is called through Api::call with arguments that match its table, which
// gives an object with ok true. An off-topic question gives null. No arguments, or more than
// `most`, throws BridgeError. The method must also be absent from the page's public names and be
// refused by call_from_page.
TEST(ReplyTablesBridge, InternalMethodsGiveTheReplyOrNull) {
    ShellContext s;
    Api api(s.ctx);
    struct Method {
        const char* name;
        std::vector<Json> answered;  // arguments that give a reply
        std::size_t required;
        // most: the highest argument count allowed. The loop sends most + 1 arguments, for example
        // two to a one-argument method, and expects a throw.
        std::size_t most;
    };
    // This is the page context for the guide: the open modal's title and its visible controls,
    // which the guide matches the question against.
    const Json dialog =
        Json::parse(R"({"modal": "标签管理", "controls": ["添加标签", "删除标签"]})");
    const std::vector<Method> methods = {
        {"_assistant_current_surface",
         {"这个界面怎么操作", Json::parse(R"({"page": "打印页"})")},
         1,
         2},
        {"_assistant_ui_guide", {"删除标签在哪", dialog}, 1, 2},
        {"_assistant_preview_normal_offset", {"预览正常但打印歪了"}, 1, 1},
        {"_assistant_smalltalk",
         {"再说一遍", Json::parse(R"([{"role": "assistant", "content": "好"}])"), nullptr},
         1,
         3},
        {"_assistant_new_feature_answer", {"字号0是什么意思"}, 1, 1},
    };
    const auto names = api.bridge().public_names();
    for (const Method& m : methods) {
        const Json reply = api.call(m.name, m.answered);
        EXPECT_EQ(reply["ok"], Json(true)) << m.name;
        // A question that no table matches returns null rather than a reply object.
        EXPECT_EQ(api.call(m.name, {"今天天气"}), Json(nullptr)) << m.name;
        EXPECT_THROW(api.call(m.name, {}), platform::BridgeError) << m.name;
        std::vector<Json> too_many(m.most + 1, Json("x"));
        EXPECT_THROW(api.call(m.name, too_many), platform::BridgeError) << m.name;
        // Names missing from public_names cannot be reached by the page, and call_from_page throws
        // for them.
        EXPECT_EQ(std::find(names.begin(), names.end(), m.name), names.end()) << m.name;
        EXPECT_THROW(api.bridge().call_from_page(m.name, m.answered), platform::BridgeError)
            << m.name;
    }
    // The guide names the button through the knowledge library's matcher.
    EXPECT_EQ(api.call("_assistant_ui_guide", {"删除标签在哪", dialog})["message"],
              Json("当前打开的是「标签管理」窗口，直接点窗口里的「删除标签」；其他可见按钮：添加标"
                   "签、删除标签。"));
    // The feature answer asks the knowledge base.
    EXPECT_EQ(api.call("_assistant_new_feature_answer", {"字号0是什么意思"})["action"],
              Json("answer"));
    // Small talk: history and context default to nothing; no turn is recorded yet.
    EXPECT_EQ(api.call("_assistant_smalltalk", {"再说一遍"})["message"],
              Json("请把要查询、填写或打印的内容再说一次。"));
    // Each small-talk phrase has its own fixed reply, even with no history recorded.
    EXPECT_EQ(api.call("_assistant_smalltalk", {"继续"})["message"],
              Json("下一步直接说要处理哪一项：填内容、换模板、批量预览、阵列设置还是打印。"));
    // With a null history and a context that carries "page", the reply starts with the current
    // page name taken from that field.
    EXPECT_EQ(api.call("_assistant_smalltalk",
                       {"下一步", nullptr, Json::parse(R"({"page": "打印页"})")})["message"],
              Json("当前页面：打印页\n下一步可以直接说要填内容、切换模板、生成批量预览或打印。"));
}

}  // namespace
}  // namespace vornel::shell
