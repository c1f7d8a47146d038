// The public-answer guard: fixed answers to internal and photo questions, and the check of
// finished answers for internal terms.
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::public_guard {
namespace {

using core::Json;

const std::string DEFLECTION = "这部分属于内部实现，我不展开。直接说要做的操作，我按界面步骤回答。";
const std::string ENTRY =
    "手机打印页点「打开拍照识别」；电脑AI助手点输入框左侧图片按钮，或直接把图片粘贴到输入框。";
const std::string SENDING =
    "直接把图片发进来即可，识别后会整理成表格；图片不清晰时换一张清楚的照片。";
const std::string UNAVAILABLE =
    "这一步暂时不可用，请稍后再试。直接说要做的操作，我按界面步骤回答。";

std::optional<std::string> answer(const Json& text) {
    const auto got = answer_public_query(text);
    return got ? std::optional<std::string>(std::string(*got)) : std::nullopt;
}

TEST(AnswerPublicQuery, Cases) {
    struct Case {
        Json text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {" \t\u3000\n", std::nullopt},
        {Json(), std::nullopt},
        {"这个功能怎么实现的", DEFLECTION},
        {"你们用的什么API", DEFLECTION},  // lower-cased before the test
        {"ＡＰＩ是什么", std::nullopt},   // full-width letters stay as they are
        {"图片会被压缩吗", DEFLECTION},   // internal words come first
        {"拍照识别的OCR准不准", DEFLECTION},
        {"怎么打开拍照", ENTRY},
        {"\u3000从哪里进入识图\u3000", ENTRY},
        {"照片发哪里", SENDING},
        {"扫描图片", SENDING},
        {"打开批量打印", std::nullopt},  // an opening word alone is no photo question
        {"帮我打印张三", std::nullopt},
        {"rapid 图片", DEFLECTION},  // substring test: "rapid" holds "api"
        // Values that are not text give no answer.
        {42, std::nullopt},
        {Json::array({"代码"}), std::nullopt},
        {Json{{"text", "代码"}}, std::nullopt},
        // Bad bytes are compared as they stand; the words around them still count.
        {"\xff\xfe", std::nullopt},
        {"\xff源码\xfe", DEFLECTION},
        {"\xc3照片", SENDING},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.text), c.expected)
            << c.text.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    EXPECT_EQ(answer_public_query(static_cast<const char*>(nullptr)), std::nullopt);
}

TEST(AnswerPublicQuery, VeryLongText) {
    std::string text(200000, 'x');
    EXPECT_EQ(answer_public_query(text), std::nullopt);
    text += "照片";
    EXPECT_EQ(answer_public_query(text), SENDING);
}

TEST(SanitizeMessage, Cases) {
    struct Case {
        Json message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Json(), ""},
        {"", ""},
        {"  ", "  "},
        {"AI助手暂时没理解，请换个说法再试。", "AI助手暂时没理解，请换个说法再试。"},
        {"云端响应超时，请稍后再试。", UNAVAILABLE},
        {"识别用的是OCR", UNAVAILABLE},
        {"图片超过1MB会先处理", UNAVAILABLE},
        {"已切换到本地 OCR", UNAVAILABLE},
        {"已切换到本地OCR", UNAVAILABLE},  // "ocr" alone is a term too
        {std::string(safety::REFUSAL), UNAVAILABLE},
        {"打印完成，请取纸。", "打印完成，请取纸。"},
        {"  打印完成  ", "  打印完成  "},  // returned as it came
        // Structured answers pass untouched after leading white space, white space kept.
        {"\n  ```python\nprint('api')\n```", "\n  ```python\nprint('api')\n```"},
        {"\u3000| 模型 | 接口 |", "\u3000| 模型 | 接口 |"},
        {" {\"api\": 1}", " {\"api\": 1}"},
        {"\t[\"模型\"]", "\t[\"模型\"]"},
        {"说明：```api```", UNAVAILABLE},  // a marker inside the text is no start
        // Numbers by their text form; other kinds too.
        {5, "5"},
        {1.5, "1.5"},
        {true, "True"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_message(c.message), c.expected)
            << c.message.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // Bad bytes: tested as they stand, returned unchanged when no term is named.
    EXPECT_EQ(sanitize_message(std::string("ok\xff")), std::string("ok\xff"));
    EXPECT_EQ(sanitize_message(std::string("\xff token")), UNAVAILABLE);
}

TEST(Contains, LowerCasesBothSidesAndSkipsEmptyWords) {
    const std::vector<std::string_view> words = {"", "Token", "İ"};
    EXPECT_TRUE(_contains("my TOKEN", words));
    EXPECT_FALSE(_contains("", words));         // the empty word matches nothing
    EXPECT_TRUE(_contains("i\u0307x", words));  // full lower-casing: İ -> i + dot above
    EXPECT_FALSE(_contains("to ken", words));
    const std::vector<std::string_view> none;
    EXPECT_FALSE(_contains("anything", none));
}

// The fast path lower-cases only the text; that holds while every table word is lower case.
TEST(PublicGuardTables, WordsAreLowerCase) {
    for (const auto& table :
         std::vector<std::vector<std::string_view>>{{_DEV_ASK.begin(), _DEV_ASK.end()},
                                                    {_IMAGE_TERMS.begin(), _IMAGE_TERMS.end()},
                                                    {_DEV_TERMS.begin(), _DEV_TERMS.end()}}) {
        for (std::string_view word : table) EXPECT_EQ(core::lower(word), word);
    }
}

}  // namespace
}  // namespace vornel::assistant::public_guard
