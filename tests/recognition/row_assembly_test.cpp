// Row assembly: cleaning a row's name and address, its values, the house-number warning,
// exact duplicates and the merge of readings of the same person or household.
#include "parse_support.h"

#include <gtest/gtest.h>

namespace vornel::recognition {
namespace {

using core::Json;
using testing::basic_fields;
using testing::row;
using testing::rows_of;

Json name_and_address_fields() {
    return core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}])");
}

TEST(AddRow, NameWithoutAddress) {
    EXPECT_EQ(rows_of("王五", name_and_address_fields()),
              Json::array({row(R"({"name": "王 五"})", "王 五", "")}));
}

TEST(AddRow, ExactDuplicatesGiveOneRow) {
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路8号\n王五 北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "王 五", "addr": "北京市朝阳区建国路8号"})", "王 五",
                               "北京市朝阳区建国路8号")}));
}

TEST(AddRow, ALongerReadingOfTheAddressMerges) {
    // The longer address wins; the names of the row read first come first when the new
    // reading brings the longer address, the new names otherwise.
    EXPECT_EQ(rows_of("王建国 北京市朝阳区建国路\n王建军 北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "王建国", "addr": "北京市朝阳区建国路8号"})", "王建国",
                               "北京市朝阳区建国路8号")}));
    EXPECT_EQ(rows_of("王建国 北京市朝阳区建国路8号\n王建军 北京市朝阳区建国路", basic_fields()),
              Json::array({row(R"({"name": "王建军", "addr": "北京市朝阳区建国路8号"})", "王建军",
                               "北京市朝阳区建国路8号")}));
}

TEST(AddRow, TwoPeopleAtOneAddressStayTwoRows) {
    // 王 五 and 李 四 are compared as the names 王五 and 李四, which differ in two characters.
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路\n李四 北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "王 五", "addr": "北京市朝阳区建国路"})", "王 五",
                               "北京市朝阳区建国路"),
                           row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
    // One character misread in a two-character name is still the same person.
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路\n王六 北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "王 五", "addr": "北京市朝阳区建国路8号"})", "王 五",
                               "北京市朝阳区建国路8号")}));
    // A household read with one more name keeps every name, each in display form.
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路8号\n王五、李四 北京市朝阳区建国路", basic_fields()),
              Json::array({row(R"({"name": "王 五 李 四", "addr": "北京市朝阳区建国路8号"})",
                               "王 五 李 四", "北京市朝阳区建国路8号")}));
}

TEST(AddRow, UnrelatedAddressesOrOtherValuesKeepRowsApart) {
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路8号\n王五 上海市浦东新区世纪大道1号", basic_fields())
                  .size(),
              2u);
    // The second reading ticks 合家: its other values differ, so it is no duplicate.
    EXPECT_EQ(
        rows_of("王五 北京市朝阳区建国路8号\n王五 北京市朝阳区建国路8号合家", basic_fields()),
        Json::array({row(R"({"name": "王 五", "addr": "北京市朝阳区建国路8号"})", "王 五",
                         "北京市朝阳区建国路8号"),
                     row(R"({"name": "王 五", "addr": "北京市朝阳区建国路8号", "hj": "合家"})",
                         "王 五", "北京市朝阳区建国路8号")}));
}

TEST(AddRow, AddressCleaning) {
    const Json fields = name_and_address_fields();
    struct Case {
        std::string line, address;
        bool warning;
    };
    const std::vector<Case> cases = {
        {"王五 北京市朝阳区建国路一二号", "北京市朝阳区建国路一二号",
         true},  // house number without digits
        {"王五 北京市朝阳区建国路12号", "北京市朝阳区建国路12号", false},
        {"王五 北京市朝阳区建国路8号电话：13812345678", "北京市朝阳区建国路8号",
         false},  // cut before the keyword
        {"王五 北京市朝阳区建国路9号备注：素食", "北京市朝阳区建国路9号", false},
        {"王五 北京市朝阳区建国路子9号", "北京市朝阳区建国路9号", false},  // a misread 子 after 路
        {"王五 广冻省广州市天河路，3号", "广东省广州市天河路3号",
         false},  // province repaired, commas gone
        {"王五 北京市朝阳区建国路8号（东门）", "北京市朝阳区建国路8号（东门",
         false},  // only the ends are trimmed
    };
    for (const Case& c : cases) {
        const Json rows = rows_of(c.line, fields);
        ASSERT_EQ(rows.size(), 1u) << c.line;
        EXPECT_EQ(rows[0]["address"], c.address) << c.line;
        EXPECT_EQ(rows[0]["warnings"].size(), c.warning ? 1u : 0u) << c.line;
    }
}

TEST(AddRow, APhoneInsideTheAddressIsRemoved) {
    EXPECT_EQ(rows_of("王五 北京市朝阳区建国路8号 13812345678", basic_fields()),
              Json::array({row(
                  R"({"name": "王 五", "addr": "北京市朝阳区建国路8号", "phone": "13812345678"})",
                  "王 五", "北京市朝阳区建国路8号", "13812345678")}));
}

TEST(AddRow, NothingToShow) {
    // A template without name, address and phone fields, toggles or other values.
    const Json none =
        core::loads(R"([{"id": "t", "label": "标题"}, {"id": "d", "label": "日期"}])");
    EXPECT_EQ(rows_of("王五 北京市朝阳区\n李四", none), Json::array());
    // No name and no address.
    EXPECT_EQ(rows_of("abc", basic_fields()), Json::array());
}

}  // namespace
}  // namespace vornel::recognition
