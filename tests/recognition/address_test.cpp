// Names and addresses in one line, address starts and lines, household words, joining a
// continuation line and repairing a misread province name.
#include "recognition/address.h"

#include "core/text.h"
#include "recognition/names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vornel::recognition {
namespace {

using Split = std::pair<std::string, std::string>;

struct SplitCase {
    std::string line;
    Split split;
};

TEST(OcrSplitNameAddress, Stages) {
    const std::vector<SplitCase> cases = {
        {"王某北京市朝阳区", {"王某", "北京市朝阳区"}},              // stage 2
        {"王某、陈某北京市朝阳区", {"王某、陈某", "北京市朝阳区"}},  // stage 1
        {"王某/陈某北京市朝阳区", {"王某、陈某", "北京市朝阳区"}},   // separators become 、
        {"王某村东头5号", {"王某", "村东头5号"}},                    // stage 3 at 村
        {"王某陈某北京市", {"王某陈", "某北京市"}},  // the cut after 王某 is passed over
        {"  李四北京市朝阳区建国路8号 ", {"李四", "北京市朝阳区建国路8号"}},
        {"李四 王五 北京市朝阳区",
         {"李四 王五 ", "北京市朝阳区"}},                // the first cut that leaves an address
        {"张三丰东风路12号", {"张三", "丰东风路12号"}},  // the shortest name wins
        {"周平住幸福村三组", {"周平", "住幸福村三组"}},
        {"周平：幸福村三组", {"周平：", "幸福村三组"}},  // stage 2 does not trim the name
        {"周平：村", {"周平", "村"}},                    // stage 3 does
        {"李四王五村东头", {"李四", "王五村东头"}},
        {"李四，王五北京", {"", ""}},  // no address word at all
        {"无名路一号", {"无名", "路一号"}},
        {"", {"", ""}},
        {"路", {"", ""}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(_ocr_split_name_address(c.line), c.split) << c.line;
}

// The splitter as the rule states it, asking the name test of every prefix anew; the real one
// answers stage 3 from one pass over the line and must agree with it everywhere.
bool reference_name_test(const std::string& text) {
    return _ocr_looks_like_name(text) || !_ocr_split_names(text).empty();
}

Split reference_split(const std::string& line) {
    const std::string text = core::strip(line);
    const std::vector<std::string> chars = core::chars(text);
    const auto cut = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
        return out;
    };
    for (std::size_t p = 2; p < chars.size(); ++p) {
        if (core::contains("省市区县镇乡村路街巷弄号栋座室园组队", chars[p])) {
            const std::string name = core::strip(cut(0, p), " \u3000:：,，。.、；;");
            if (reference_name_test(name))
                return {name, core::strip(cut(p, chars.size()), " \u3000:：,，。.、；;")};
        }
    }
    return {"", ""};
}

TEST(OcrSplitNameAddress, AddressWordStageAgreesWithThePrefixByPrefixRule) {
    // The alphabet is heavy in what the name test strips, cuts at and removes.
    const std::vector<std::string> alphabet = {
        "李", "四", "王",     "五", "欧", "阳", "明", "付", "平", "合", "家", "庭", "一",
        "某", "·",  "村",     "路", "号", "组", "、", ",",  "，", ";",  "/",  "｜", ":",
        "：", " ",  "\u3000", "\t", "。", ".",  "(",  "（", "）", "1",  "a"};
    std::mt19937 random(20240305);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> size(1, 40);
    int splits = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (int k = size(random); k > 0; --k) line += alphabet[pick(random)];
        line = core::strip(line);
        const Split expected = reference_split(line);
        EXPECT_EQ(detail::split_at_address_word(line), expected) << line;
        splits += !expected.first.empty();
    }
    EXPECT_GT(splits, 1000);  // the comparison exercised real splits
}

TEST(OcrLooksLikeAddressStart, Starts) {
    for (const char* text :
         {"村东头", "北京朝阳", "长沙岳麓", "某某村", " 路", "某村", "黑龙江哈尔滨", "王家村"}) {
        EXPECT_TRUE(_ocr_looks_like_address_start(text)) << text;
    }
    for (const char* text : {"王某", "   ", "", "李四", "a村"})
        EXPECT_FALSE(_ocr_looks_like_address_start(text)) << text;
}

TEST(OcrStripHousehold, OneWordAtTheVeryEnd) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"王某 合家", "王某"},
                                                                    {"王某合家合家", "王某合家"},
                                                                    {"合家欢", "合家欢"},
                                                                    {"王某家庭", "王某"},
                                                                    {"合家", ""},
                                                                    {" 王 某\t一家 ", "王某"},
                                                                    {"", ""},
                                                                    {"王某含冢", "王某"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(_ocr_strip_household(in), out) << in;
}

TEST(OcrIsAddressLine, Lines) {
    for (const char* text :
         {"88号", "８８号", "8 号", "广州市天河区", "北京朝阳", "王村1", "幸福村三组"}) {
        EXPECT_TRUE(_ocr_is_address_line(text)) << text;
    }
    // No known place and no address word; or a text with an address word that looks like a name.
    for (const char* text : {"王五", "李四", "王家村", "东风路", "", "hello 8"}) {
        EXPECT_FALSE(_ocr_is_address_line(text)) << text;
    }
}

TEST(OcrJoinAddress, RoadWordsWrittenTwice) {
    struct Case {
        std::string left, right, joined;
    };
    const std::vector<Case> cases = {
        {"人民路", "路8号", "人民路8号"},
        {"中山品", "路5号", "中山路5号"},
        {"幸福弄", "弄3号", "幸福弄3号"},
        {"幸福品", "弄3号", "幸福品弄3号"},  // 弄 counts for a repeated road word, not after 品
        {"", "路8号", "路8号"},
        {"人民路", "", "人民路"},
        {"品", "路", "路"},                    // the dropped 品 empties the left side
        {"人民路 ", "路8号", "人民路 路8号"},  // nothing is trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(_ocr_join_address(c.left, c.right), c.joined) << c.left << "+" << c.right;
}

TEST(OcrCorrectPlace, OneCharacterOfTheFirstToken) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"广冻省广州市天河区", "广东省广州市天河区"},
        {"黑龙红省哈尔滨市", "黑龙江省哈尔滨市"},
        {"湖比省武汉市", "湖北省武汉市"},  // 湖北 comes before 湖南
        {"北亰市朝阳区", "北京市朝阳区"},
        {"广东省广州市", "广东省广州市"},
        {"杭洲市西湖区", "杭洲市西湖区"},  // cities are never replacements
        {"中国广冻省", "中国广冻省"},      // the token is the four ideographs 中国广冻
        {"北京市朝阳区广冻省", "北京市朝阳区广冻省"},  // only the first match counts
        {"广西壮族自治区", "广西壮族自治区"},
        {"住广冻省", "住广冻省"},  // the token is 住广冻: no place of three characters fits
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_ocr_correct_place(in), out) << in;
}

}  // namespace
}  // namespace vornel::recognition
