// The text side of the local recognition engine: line score, vote, merge of pass texts,
// projection, split positions and the merge of two variants' readings.
#include "recognition/local_ocr_text.h"

#include "recognition/text_cleanup.h"

#include <gtest/gtest.h>

namespace vornel::recognition {
namespace {

using core::Json;

// Blank text, including a lone ideographic space, scores -100; several expected scores are written
// as sums so each part of the score stays visible in the row.
TEST(OcrLineScore, Table) {
    const struct {
        const char* text;
        int score;
    } cases[] = {
        {"", -100},
        {"   ", -100},
        {"\u3000", -100},
        {"甲乙", 4},
        {"甲 乙", 1},
        {"ab-c:D", 0},
        {"甲乙路12号", 24},
        {"甲乙路十二号", 12},
        {"13812345678", 18},
        {"1212345678", 10},
        {"１２", -2},
        {"市区县", 6 + 8},
        {"市区", 4 + 6},
        {"12345", 10},
        {"1234", 8},
        {"\u9fa6", 2 - 3},
        {"路1号路2号", 8 + 8 + 4 + 6},
        {"路1号路甲号", 10 + 8 + 2 + 6 - 6},
        {"!!!!!!!!!!", -30},
    };
    // Each failing row prints its text, so the broken case shows in the output.
    for (const auto& c : cases) EXPECT_EQ(_ocr_line_score(c.text), c.score) << c.text;
    // A null or non-string Json scores like a blank line.
    EXPECT_EQ(_ocr_line_score(Json()), -100);
    EXPECT_EQ(_ocr_line_score(Json(false)), -100);
}

// Builds a pass record in the shape the vote reads; a null quality leaves the key out, so records
// without a quality can be tested.
Json candidate(const std::string& text, Json quality) {
    Json record{{"text", text}, {"ignored", Json::array()}};
    if (!quality.is_null()) record["quality"] = quality;
    return record;
}

TEST(OcrVote, EmptyInputsGiveTheEmptyResult) {
    const Json empty{{"text", ""}, {"ignored", Json::array()}, {"quality", 0}};
    EXPECT_EQ(_ocr_vote_results(Json()), empty);
    EXPECT_EQ(_ocr_vote_results(Json::array()), empty);
    // A blank text, an empty object and a null entry are all skipped, which leaves nothing to vote
    // on.
    EXPECT_EQ(_ocr_vote_results(Json::array({candidate("  ", 50), Json::object(), Json()})), empty);
}

// With single-line readings the vote returns one whole record with its extra keys: on equal
// quality (40 and 40) the first, and a higher one (41) over it.
TEST(OcrVote, SingleLineReadingsGiveTheBestRecordWithAllItsKeys) {
    Json first = candidate("张三", 40);
    first["angle"] = 90;
    Json second = candidate("李四", 40);
    second["handwriting"] = true;
    EXPECT_EQ(_ocr_vote_results(Json::array({first, second})), first);
    Json better = candidate("王五", 41);
    better["cloud"] = true;
    EXPECT_EQ(_ocr_vote_results(Json::array({first, better})), better);
}

TEST(OcrVote, AgreementWinsPerLineAndKeepsTheWinnersSpacing) {
    const Json a = candidate("张三\n南京市玄武区和平路8号", 60);
    const Json b = candidate("张 三\n南京市玄武区和平路8号", 60);
    const Json c = candidate("张兰\n南京市玄武区和平路9号", 60);
    // Per line, the version that most readings share wins: the 8号 line is in two of the three, and
    // 张三 and 张 三 count as one version, written as 张三.
    const Json voted = _ocr_vote_results(Json::array({a, b, c}));
    ASSERT_TRUE(voted.contains("text"));
    EXPECT_EQ(voted["text"], "张三\n南京市玄武区和平路8号");
    // The merged record carries only text, ignored and quality, in that order, and none of the
    // inputs' extra keys.
    EXPECT_EQ(std::vector<std::string>({"text", "ignored", "quality"}), [&] {
        std::vector<std::string> keys;
        for (auto it = voted.begin(); it != voted.end(); ++it) keys.push_back(it.key());
        return keys;
    }());
    // Where only one reading has a line, that line is taken.
    const Json longer = candidate("张三\n南京市玄武区和平路8号\n13812345678", 60);
    // The third line exists only in the longer reading and is appended as it was read.
    EXPECT_EQ(_ocr_vote_results(Json::array({a, longer}))["text"],
              "张三\n南京市玄武区和平路8号\n13812345678");
}

TEST(OcrVote, TheMergedResultMustStayWithinTwoPointsOfTheBest) {
    // Both readings are the same text: the merge is that text, whose quality q is known.
    const std::string text = "张三\n南京市玄武区和平路8号";
    // q is the quality the merged text reports for itself, so the expectations below are relative
    // to it.
    const int q = _ocr_text_quality(text);
    Json best = candidate(text, q + 2);
    best["angle"] = 180;
    const Json other = candidate(text, 0);
    // At q + 2 the merge, with quality q, is returned instead of the best record.
    EXPECT_EQ(_ocr_vote_results(Json::array({other, best}))["quality"], q);
    Json too_good = best;
    too_good["quality"] = q + 3;
    // At q + 3 the best record comes back whole, angle included.
    EXPECT_EQ(_ocr_vote_results(Json::array({other, too_good})), too_good);
    // Without a quality the best counts as 0, so the merge comes back.
    Json none = candidate(text, Json());
    none["angle"] = 90;
    // The missing angle is what shows that the merge, and not the first record, was returned.
    EXPECT_FALSE(_ocr_vote_results(Json::array({none, candidate(text, Json())})).contains("angle"));
}

// Null and blank inputs drop out, line ends are normalised, and lines that are equal once white
// space is removed appear once in their first form; a line contained in a longer one is dropped in
// some rows and kept in others, as the table fixes.
TEST(MergeOcrTexts, Table) {
    const struct {
        std::vector<Json> texts;
        std::string merged;
    } cases[] = {
        {{}, ""},
        {{" \n\t", Json()}, ""},
        {{"甲乙\n丙丁", "甲 乙\n戊己"}, "甲乙\n丙丁\n戊己"},
        {{"南京市玄武区\n南京市玄武区和平路18号"}, "南京市玄武区和平路18号"},
        {{"和平路18号", "南京市玄武区和平路18号"}, "南京市玄武区和平路18号"},
        {{"玄武区和平路\n玄武区和平路8号"}, "玄武区和平路\n玄武区和平路8号"},
        {{"玄武区\n南京市玄武区和平路"}, "玄武区\n南京市玄武区和平路"},
        {{"甲乙\n甲乙丙丁戊己"}, "甲乙\n甲乙丙丁戊己"},
        {{"甲乙\r\n丙丁\r\n"}, "甲乙\n丙丁"},
        {{"  张三  ", "张\u3000三"}, "张三"},
    };
    for (const auto& c : cases) EXPECT_EQ(_merge_ocr_texts(c.texts), c.merged) << c.merged;
}

TEST(OcrProjection, CountsDarkPixelsBelow165) {
    image::Image grey(3, 2, 1);
    // Row 0 holds 164, 165 and 0, two of them below 165; row 1 holds 255, 10 and 200, one of them
    // below; each column has exactly one dark pixel.
    grey.pixels = {164, 165, 0, 255, 10, 200};
    const auto [rows, columns] = _ocr_projection(grey);
    EXPECT_EQ(rows, (std::vector<int>{2, 1}));
    EXPECT_EQ(columns, (std::vector<int>{1, 1, 1}));
    // The expectations rely on a new image being zero-filled, so every pixel is dark and counts
    // once, not once per channel: 4 per row and 3 per column.
    image::Image black(4, 3, 3);
    const auto [black_rows, black_columns] = _ocr_projection(black);
    EXPECT_EQ(black_rows, (std::vector<int>(3, 4)));
    EXPECT_EQ(black_columns, (std::vector<int>(4, 3)));
    image::Image white(4, 3, 3);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    EXPECT_EQ(_ocr_projection(white).first, (std::vector<int>(3, 0)));
}

TEST(OcrBestSplit, Table) {
    const std::vector<int> flat(100, 5);
    EXPECT_EQ(_ocr_best_split(100, flat, 2), (std::vector<int>{38}));
    EXPECT_EQ(_ocr_best_split(100, flat, 3), (std::vector<int>{21, 54}));
    // One part or none gives no cut.
    EXPECT_EQ(_ocr_best_split(100, flat, 1), (std::vector<int>{}));
    EXPECT_EQ(_ocr_best_split(100, flat, 0), (std::vector<int>{}));
    // With no counts every position has key 0, so the first position of the window, 5, is taken.
    EXPECT_EQ(_ocr_best_split(10, {}, 2), (std::vector<int>{5}));
    std::vector<int> dip(100, 5);
    dip[61] = 0;
    dip[62] = 0;
    EXPECT_EQ(_ocr_best_split(100, dip, 2), (std::vector<int>{61}));  // 62 is past the window
    std::vector<int> thousand(1000, 9);
    thousand[349] = 1;
    thousand[350] = 0;
    thousand[400] = 2;
    thousand[849] = 3;
    // 350 has the lowest count, yet 349 is chosen, so 350 lies outside the first cut's window, as
    // 62 does above.
    EXPECT_EQ(_ocr_best_split(1000, thousand, 4), (std::vector<int>{349, 400, 849}));
    // Beyond the counts the key is 0: the first such position wins.
    EXPECT_EQ(_ocr_best_split(100, std::vector<int>(45, 3), 2), (std::vector<int>{45}));
}

TEST(OcrMergeVariants, Cases) {
    const Json with_text{{"text", "张三"}, {"quality", 10}};
    // A null or empty side yields the other side; two nulls give an empty object.
    EXPECT_EQ(_ocr_merge_variants(Json(), with_text), with_text);
    EXPECT_EQ(_ocr_merge_variants(Json(), Json()), Json::object());
    EXPECT_EQ(_ocr_merge_variants(with_text, Json::object()), with_text);

    const Json three{{"text", "张三\n李四\n王五"}, {"quality", 80}};
    const Json four{{"text", "张三\n李四\n王五\n赵六"}, {"quality", 90}};
    // Readings whose lines agree are not mixed: 90 over 80 returns the second whole, while an
    // equal 80 keeps the first.
    EXPECT_EQ(_ocr_merge_variants(three, four), four);
    Json four_equal = four;
    four_equal["quality"] = 80;
    EXPECT_EQ(_ocr_merge_variants(three, four_equal), three);
    EXPECT_EQ(_ocr_merge_variants(Json{{"text", "a\nb"}}, Json{{"text", "a"}}),
              (Json{{"text", "a\nb"}}));

    const Json primary{{"text", "张三\n南京市和平路甲号"}, {"quality", 1}};
    const Json secondary{{"text", "张兰\n南京市和平路8号"}, {"quality", 2}};
    // Where lines differ the result mixes them: 张三 comes from the primary and the 8号 line from the
    // secondary; the record is marked as cloud, blocks is dropped, and quality is recomputed from
    // the merged text.
    const Json merged = _ocr_merge_variants(primary, secondary);
    EXPECT_EQ(merged["text"], "张三\n南京市和平路8号");
    EXPECT_EQ(merged["detected"], "cloud");
    EXPECT_EQ(merged["cloud"], true);
    EXPECT_FALSE(merged.contains("blocks"));
    EXPECT_EQ(merged["quality"], _ocr_text_quality("张三\n南京市和平路8号"));
}

}  // namespace
}  // namespace vornel::recognition
