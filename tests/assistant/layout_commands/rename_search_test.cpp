// The rename search starts where a match can start; it must find what a plain search of the
// rename pattern finds, on sentences built from the pieces that matter to the pattern.
#include "assistant/layout_commands/layout_commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vornel::assistant::layout_commands::test {
namespace {

std::string described(const std::optional<core::Match>& m) {
    if (!m) return "none";
    return std::to_string(m->start()) + ":" + m->group(1) + "|" + m->group(2);
}

TEST(RenameSearch, FindsWhatAPlainSearchFinds) {
    // Lead words, separators, white space, keywords, verbs, line breaks and plain letters.
    const std::vector<std::string> pieces = {
        "把",   "将",   " ",  "\n", "，", "。", ",",  "名称",   "标签",  "字段名",
        "改成", "换成", "姓", "名", "的", "x",  "称", "图层名", "\u3000"};
    std::mt19937 random(20261216);
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string sentence;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) sentence += pieces[random() % pieces.size()];
        const auto plain = detail::rename_regex().search(sentence);
        matched += plain.has_value();
        EXPECT_EQ(described(detail::search_rename(sentence)), described(plain))
            << "[" << sentence << "]";
    }
    EXPECT_GT(matched, 1000);  // the pieces make matches, not only misses
}

TEST(RenameSearch, LongRunsBeforeTheKeyword) {
    std::string run(3000, 'a');  // the plain search is quadratic here
    for (const std::string& sentence :
         {run + "名称改成b", run + "名称x，c名称改成d", run + "把 姓名 名称改成e",
          run + " 把名称改成f", "，" + run + "名称改成", run + "名称" + run + "改成"}) {
        EXPECT_EQ(described(detail::search_rename(sentence)),
                  described(detail::rename_regex().search(sentence)))
            << sentence.substr(sentence.size() - 20);
    }
}

}  // namespace
}  // namespace vornel::assistant::layout_commands::test
