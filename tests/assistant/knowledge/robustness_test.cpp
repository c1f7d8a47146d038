// Random texts, well-formed or not, through every public function of the knowledge
// modules: nothing fails, and the tone pass keeps its layout promises.
#include "assistant/knowledge/capabilities.h"
#include "assistant/knowledge/decision_tree.h"
#include "assistant/knowledge/knowledge.h"
#include "assistant/knowledge/tone.h"
#include "assistant/knowledge/ui_map.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vornel::assistant {
namespace {

// Pieces the functions react to, white space of every kind, and bytes that are not UTF-8.
const std::vector<std::string>& pieces() {
    // The list is built once on first use. std::string("\0", 1) keeps the NUL byte, which a plain
    // literal would treat as its end.
    static const std::vector<std::string> list = {"打印",
                                                  "模版",
                                                  "脱机",
                                                  "，",
                                                  "。",
                                                  "！",
                                                  "？",
                                                  "；",
                                                  "、",
                                                  "\n",
                                                  "\r\n",
                                                  "\r",
                                                  " ",
                                                  "\u3000",
                                                  "\t",
                                                  "\u2028",
                                                  "\u000b",
                                                  "小助手",
                                                  "失败",
                                                  "你好",
                                                  "阿弥陀佛",
                                                  "```",
                                                  "|",
                                                  "#",
                                                  "-",
                                                  "•",
                                                  "1.",
                                                  "２、",
                                                  "字太小",
                                                  "批量",
                                                  "偏",
                                                  "启动",
                                                  "卡",
                                                  "手机",
                                                  "提交",
                                                  "LOGO",
                                                  "ocr",
                                                  "另外",
                                                  "如果",
                                                  "a",
                                                  "Z",
                                                  "\xff",
                                                  "\xc3",
                                                  "\xe6\x89",
                                                  "\xed\xa0\x80",
                                                  "\xf4\x90\x80\x80",
                                                  std::string("\0", 1),
                                                  "【",
                                                  "】",
                                                  "整体位置微调",
                                                  "打印记录为空怎么办",
                                                  "很长很长的一句话没有标点符号一直写下去"};
    return list;
}

// Joins between 0 and max_pieces pieces, each chosen uniformly from the list. A count of 0 gives
// the empty text, so empty input is tried as well.
std::string random_text(std::mt19937& rng, int max_pieces) {
    std::string out;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max_pieces + 1));
    for (int i = 0; i < n; ++i) out += pieces()[rng() % pieces().size()];
    return out;
}

// Checks the layout of the styled text. The first and last lines are not empty, no line ends in
// white space, and no two empty lines come in a row. For example, "a\n\n\nb" fails the last rule.
void expect_layout_promises(const std::string& styled, const std::string& input) {
    const auto lines = core::split(styled, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.front().empty()) << input;
    EXPECT_FALSE(lines.back().empty()) << input;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(core::rstrip(lines[i]), lines[i]) << "line ends in white space: " << input;
        if (i) {
            EXPECT_FALSE(lines[i].empty() && lines[i - 1].empty()) << "two empty lines: " << input;
        }
    }
}

TEST(Robustness, RandomTextsThroughEveryFunction) {
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        // Every 50th round, starting with round 0, allows up to 400 pieces so that long texts are
        // covered. All other rounds stay short.
        const std::string text = random_text(rng, round % 50 == 0 ? 400 : 12);
        const std::string user = random_text(rng, 4);
        SCOPED_TRACE(testing::Message() << "round " << round);

        // All calls share one block, so a throw skips the calls after it in that round and is
        // reported once.
        EXPECT_NO_THROW({
            knowledge::correct_typos(text);
            knowledge::search(text);
            knowledge::search_multi(text);
            knowledge::prompt_text(text, 200);
            knowledge::answer_if_confident(text);
            knowledge::answer(text);
            knowledge::related(text);
            knowledge::_query_parts(text);
        });
        // The match result is kept because an id it returns must also be one that start accepts.
        const auto id = decision_tree::match(text);
        EXPECT_NO_THROW(decision_tree::start(text));
        for (const auto& [workflow_id, workflow] : decision_tree::WORKFLOWS) {
            const auto step = decision_tree::answer(workflow_id, workflow.start, text);
            ASSERT_TRUE(step.has_value());
            // Only the first workflow in the table's iteration order is tried. Answering its start
            // step with arbitrary text must still produce a step.
            break;
        }
        if (id) {
            EXPECT_TRUE(decision_tree::start(*id).has_value());
        }
        // The candidate list holds the random user text, a fixed word and the text itself, so an
        // exact candidate is always present.
        EXPECT_NO_THROW(ui_map::best_control(text, std::vector<std::string>{user, "打印", text}));
        EXPECT_NO_THROW(capabilities::find(text));

        std::string styled;
        // This is an ASSERT rather than an EXPECT because styled is compared below, and a throw
        // would leave it empty.
        ASSERT_NO_THROW(styled = tone::apply_buddhist_tone(text, user));
        // Builds what the tone pass is expected to return unchanged. Text that is not valid UTF-8
        // is decoded lossily first, and the result is then stripped.
        const std::string value =
            core::strip(core::is_valid_utf8(text) ? text : core::decode_lossy(text));
        // These inputs must come back exactly as value: empty text, text already styled, openings
        // like JSON, a list or a table, links, and text holding a code fence.
        const bool passes_through =
            value.empty() || tone::_already_styled(value) || core::starts_with(value, "{") ||
            core::starts_with(value, "[") || core::starts_with(value, "|") ||
            core::starts_with(value, "http://") || core::starts_with(value, "https://") ||
            core::contains(value, "```");
        if (passes_through) {
            EXPECT_EQ(styled, value);
        } else {
            // Any other input is restyled, so only the layout rules can be checked.
            expect_layout_promises(styled, text);
        }
        // The output must be valid UTF-8 even when the input bytes are not.
        EXPECT_TRUE(core::is_valid_utf8(styled));
        // The excerpt is cut to at most 200 units of core::length, whatever the text is.
        EXPECT_LE(core::length(knowledge::prompt_text(text, 200)), 200u);
    }
}

}  // namespace
}  // namespace vornel::assistant
