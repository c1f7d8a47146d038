// The page-context rerank: the hint, the page kinds and the boosts over one ranked list.
#include "assistant/intent/classifier.h"

#include <gtest/gtest.h>

namespace vornel::assistant::local_intent {
namespace {

using core::Json;

TEST(PageContext, TheHintJoinsTheKeysInOrderAndMapsByTheirValues) {
    EXPECT_EQ(_context_text(Json()), "");
    EXPECT_EQ(_context_text(Json("历史记录")), "");
    EXPECT_EQ(_context_text(Json::array({"历史记录"})), "");
    EXPECT_EQ(_context_text(Json{{"page", ""},
                                 {"tag", 0},
                                 {"modal", Json::object()},
                                 {"template", nullptr},
                                 {"surface", false}}),
              "");
    // Keys in their fixed order, whatever the map's order; unknown keys are not read.
    EXPECT_EQ(_context_text(Json{{"surface", "Z"},
                                 {"modal", {{"title", "打印设置"}, {"n", 2}}},
                                 {"page", "A b"},
                                 {"template_id", 17},
                                 {"other", "ignored"},
                                 {"selected_layer", {{"name", "L1"}}},
                                 {"last_user", true}}),
              "ab17l1true打印设置2z");
}

TEST(PageContext, PageKindsAreTestedInOrderOnTheNormalisedPageAndSurface) {
    const auto history = _PAGE_HINTS[0].second, editor = _PAGE_HINTS[1].second;
    const auto settings = _PAGE_HINTS[2].second, update = _PAGE_HINTS[3].second;
    const auto mobile = _PAGE_HINTS[4].second;
    EXPECT_EQ(history, (std::vector<std::string>{"记录", "历史", "批量"}));
    const struct {
        Json context;
        std::vector<std::string> terms;
    } cases[] = {
        {Json{{"page", "历史记录"}}, history},
        {Json{{"page", "模板管理"}}, editor},
        {Json{{"page", ""}, {"surface", "TemplateEditor"}}, editor},
        {Json{{"surface", "template_list"}}, editor},
        {Json{{"page", "历史模板"}}, history},
        {Json{{"page", "系统"}}, settings},
        {Json{{"page", "升级"}}, update},
        {Json{{"page", "扫码"}}, mobile},
        {Json{{"page", "手"}, {"surface", "机"}}, mobile},  // across the border
        {Json{{"page", "关于"}}, {}},
        {Json{{"page", 0}}, {}},
        {Json("历史"), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(_page_terms(c.context), c.terms) << c.context.dump();
}

TEST(PageContext, TheRerankBoostsEachLabelAndSortsStably) {
    const RankedList ranked = {
        {0.50, "模板"}, {0.48, "历史记录"}, {0.47, "批量"},
        {0.46, "!!!"},  {0.45, "abcdefgh"}, {0.44, "axxx"},
        {0.43, "aaaa"}, {0.42, "abcdefz"},  {0.41, "abcdefgz"},
    };
    // Not a map, nothing usable, or no list: the list as it came.
    for (const Json& none :
         {Json(), Json("历史"), Json::array({1}), Json{{"page", ""}}, Json{{"layers", {"历史"}}}}) {
        EXPECT_EQ(_rerank(ranked, none), ranked) << none.dump();
    }
    EXPECT_EQ(_rerank({}, Json{{"page", "历史记录"}}), RankedList{});

    // Page 历史记录: labels with 记录, 历史 or 批量 gain 0.12 beside their hint part.
    const RankedList history = _rerank(ranked, Json{{"page", "历史记录"}});
    const RankedList expected_history = {
        {0.48 + (0.035 + 0.12), "历史记录"},
        {0.47 + (0.0 + 0.12), "批量"},
        {0.50, "模板"},
        {0.46, "!!!"},
        {0.45, "abcdefgh"},
        {0.44, "axxx"},
        {0.43, "aaaa"},
        {0.42, "abcdefz"},
        {0.41, "abcdefgz"},
    };
    EXPECT_EQ(history, expected_history);

    // A hint without page terms: contained labels gain 0.035, others 0.003 per distinct
    // shared character up to 0.02; a label normalising to nothing gains nothing.
    const RankedList letters = _rerank(ranked, Json{{"template", "ABCDEFGH"}});
    const RankedList expected_letters = {
        {0.50, "模板"},
        {0.45 + 0.035, "abcdefgh"},
        {0.48, "历史记录"},
        {0.47, "批量"},
        {0.46, "!!!"},
        {0.44 + 0.003, "axxx"},
        {0.42 + 6 * 0.003, "abcdefz"},
        {0.43 + 0.003, "aaaa"},
        {0.41 + 0.02, "abcdefgz"},
    };
    EXPECT_EQ(letters, expected_letters);

    // Equal new scores keep their input order; a map value counts by its values, and a label
    // is found across the border of two values.
    const RankedList tied = {{0.5, "打印设置"}, {0.5, "打印"}, {0.5, "设置"}};
    const double boosted = 0.5 + 0.035;
    const RankedList expected_tied = {{boosted, "打印设置"}, {boosted, "打印"}, {boosted, "设置"}};
    EXPECT_EQ(_rerank(tied, Json{{"modal", {{"title", "打印设置"}}}}), expected_tied);
    EXPECT_EQ(_rerank(tied, Json{{"template", "打印"}, {"tag", "设置"}}), expected_tied);
}

}  // namespace
}  // namespace vornel::assistant::local_intent
