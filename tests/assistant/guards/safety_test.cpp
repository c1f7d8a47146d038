// The programming-question guard.
#include "assistant/guards/safety.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::safety {
namespace {

using core::Json;

TEST(IsProgramming, Cases) {
    struct Case {
        Json text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", false},
        {" \u3000\t", false},
        {Json(), false},
        {"python怎么装", true},
        {"PyThOn", true},
        {"PYTHON", true},
        {"写个脚本", true},
        {"正则表达式怎么写", true},
        {"做个爬虫", true},
        {"rapid printing", true},  // "api" inside a longer word
        {"nodejs", true},
        {"node.js", true},
        {"NODE.JS", true},
        {"node-js", false},
        {"c++", true},
        {"C++ 教程", true},
        {"c+", false},
        // VC++ is the run time a user may be missing, not a language.
        {"VC++", false},
        {"vc++", false},
        {"缺少VC++", false},
        {"VC++运行库怎么装", false},
        {"用c++写VC++的程序", true},
        {"c#", true},
        {"apikey", true},
        {"API Key", true},
        {"api\u3000key", true},
        {"sql注入", true},
        {"打印", false},
        {"模板", false},
        {"批量", false},
        {"批量打印张三李四", false},
        {"删除批量第3条", false},
        {"ｐｙｔｈｏｎ", false},  // full-width letters are not the pattern's letters
        // Values that are not text are no programming question.
        {42, false},
        {true, false},
        {Json::array({"python"}), false},
        {Json{{"q", "python"}}, false},
        // Bad bytes never stop the search or make it fail.
        {"\xff\xfe", false},
        {"\xffpython\xc3", true},
        {"\xc0\xafjava", true},
        {"打\xff印", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_programming(c.text), c.expected)
            << c.text.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    EXPECT_FALSE(is_programming(static_cast<const char*>(nullptr)));
}

// Every pattern compiles and finds the text it stands for anywhere in a longer request (the
// three with escapes: a text of the kind they describe), short or long.
TEST(IsProgramming, PatternsCompileAndMatchThemselves) {
    for (std::string_view pattern : _PATTERNS) {
        std::string sample(pattern);
        if (pattern == R"((?<!v)c\+\+)") sample = "c++";
        if (pattern == R"(node\.?js)") sample = "node.js";
        if (pattern == R"(api\s*key)") sample = "api\u2003key";
        EXPECT_TRUE(is_programming(sample)) << pattern;
        EXPECT_TRUE(is_programming("  前缀" + sample + "后缀  ")) << pattern;
        // Long texts take the patterns one at a time, short ones all together.
        const std::string padding(300, '-');
        EXPECT_TRUE(is_programming(padding + sample + padding)) << pattern;
        EXPECT_FALSE(is_programming(padding + "打印" + padding));
    }
}

TEST(IsProgramming, LongTexts) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "张三李四王五";
    EXPECT_FALSE(is_programming(text));
    EXPECT_TRUE(is_programming(text + "Java"));
}

}  // namespace
}  // namespace vornel::assistant::safety
