// Name similarity, the merge of duplicate names and row equality.
#include "recognition/name_similarity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;

struct SimilarCase {
    std::string left, right;
    bool similar;
};

TEST(OcrNameSimilar, OneCharacterOfToleranceBetweenNames) {
    const std::vector<SimilarCase> cases = {
        {"", "", false},
        {"  ", "  ", false},
        {"李四", "", false},  // no names: similar to nothing
        {"王建国", "王建国", true},
        {"王建国", "王建军", true},    // one substitution
        {"王建国", "王国", true},      // one deletion in the middle
        {"王建国", "建国", true},      // ... at the start
        {"王建国", "王建", true},      // ... at the end
        {"王建国", "王建国民", true},  // one insertion
        {"王建国", "建王国", false},   // neighbours swapped: two positions differ
        {"王建国", "王", false},       // lengths differ by two
        {"王五", "李五", true},        // no position counts more: the surname may differ
        {"王五", "王六", true},
        {"李", "四", true},    // two single characters are always close
        {"李", "李四", true},  // a single character is close to a two-character name with it
        {"李四 王建国", "王建军", true},  // some name of one cell against some of the other
        {"李 四 王建国", "王建国", true},
        // Names as names: the display form 「李 四」 is the one name 李四.
        {"王 五", "李 四", false},
        {"王 五", "王 六", true},
        {"李 四", "李四", true},
        {"李 四 王 五", "王五", true},
        {"李 四 王 五", "赵 六", false},
        {"李 四 王", "王", true},  // an odd single character stays a name of one character
        {"李\u3000四", "李四", true},
    };
    for (const SimilarCase& c : cases) {
        EXPECT_EQ(_ocr_name_similar(c.left, c.right), c.similar) << c.left << " / " << c.right;
        EXPECT_EQ(_ocr_name_similar(c.right, c.left), c.similar) << c.right << " / " << c.left;
    }
}

struct MergeCase {
    std::optional<std::string> preferred, other, merged;
};

// Pairs of one-character tokens are one name for the comparison only: each kept name is
// written back as it came, its tokens joined by one space.
TEST(OcrMergeDuplicateNames, PreferredFirstEachNameAsWritten) {
    const std::vector<MergeCase> cases = {
        {"李四 李泗", "李四", "李四 李泗"},
        {"李四", "李四 李泗", "李四"},
        {"王建国", "王建国 李四", "王建国 李四"},
        {"李 四", "李 四 王 五", "李 四 王 五"},  // two people kept apart
        {"王 五", "李 四", "王 五 李 四"},
        {"李 四", "李四 王五", "李 四 王五"},
        {"李四", "王\u3000五", "李四 王 五"},  // one space between a name's tokens
        {"李四  王五\n\t赵六", "李四  王五\n\t赵六", "李四 王五 赵六"},  // a cell with itself
        {"王建国 王建军", "", "王建国 王建军"},  // near-duplicates within preferred are kept
        {"", "王建国 王建军", "王建国"},         // ... within other, the later one goes
        {"王建军", "王建国 李四", "王建军 李四"},
        {"李 四 王", "赵六", "李 四 王 赵六"},  // an odd single character stays one name
        {"  ", "", "  "},                       // no names: preferred when it is a text
        {"  ", std::nullopt, "  "},
        {"", "\t", "\t"},
        {std::nullopt, "", ""},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(_ocr_merge_duplicate_names(c.preferred, c.other), c.merged)
            << c.preferred.value_or("<absent>") << " + " << c.other.value_or("<absent>");
    }
}

TEST(OcrRowValuesEqual, TrimmedValuesMissingCountsAsEmpty) {
    EXPECT_TRUE(_ocr_row_values_equal(Json::object(), Json{{"values", Json::object()}}));
    EXPECT_TRUE(_ocr_row_values_equal(Json(), Json{{"values", {{"a", ""}}}}));
    EXPECT_TRUE(
        _ocr_row_values_equal(Json{{"values", {{"a", "  "}}}}, Json{{"values", {{"b", nullptr}}}}));
    EXPECT_TRUE(_ocr_row_values_equal(Json{{"values", {{"a", " 王五 "}}}},
                                      Json{{"values", {{"a", "王五"}}}}));
    EXPECT_TRUE(_ocr_row_values_equal(Json{{"values", {{"a", "1"}, {"b", "2"}}}},
                                      Json{{"values", {{"b", "2"}, {"a", "1"}}}}));
    EXPECT_FALSE(_ocr_row_values_equal(Json{{"values", {{"a", "王 五"}}}},
                                       Json{{"values", {{"a", "王五"}}}}));
    EXPECT_FALSE(
        _ocr_row_values_equal(Json{{"values", {{"a", "A"}}}}, Json{{"values", {{"a", "a"}}}}));
    EXPECT_FALSE(
        _ocr_row_values_equal(Json{{"values", {{"a", "1"}}}}, Json{{"values", {{"a", "１"}}}}));
    EXPECT_FALSE(
        _ocr_row_values_equal(Json{{"values", {{"a", "x"}}}}, Json{{"values", Json::object()}}));
}

TEST(OcrRowOtherValuesEqual, IgnoredFieldsMayDiffer) {
    const Json existing = {{"values", {{"n", "王 五"}, {"a", "北京"}, {"t", "合家"}}}};
    EXPECT_TRUE(_ocr_row_other_values_equal(
        existing, {{"n", "李 四"}, {"a", "上海"}, {"t", "合家 "}}, Json::array({"n", "a"})));
    EXPECT_FALSE(_ocr_row_other_values_equal(existing, {{"n", "李 四"}, {"a", "上海"}},
                                             Json::array({"n", "a"})));
    EXPECT_FALSE(_ocr_row_other_values_equal(existing, {{"n", "王 五"}, {"a", "北京"}}, Json()));
    EXPECT_TRUE(_ocr_row_other_values_equal(
        existing, {{"n", "王 五"}, {"a", "北京"}, {"t", "合家"}}, Json()));
    EXPECT_TRUE(_ocr_row_other_values_equal(Json(), Json(), Json::array({""})));
}

}  // namespace
}  // namespace vornel::recognition
