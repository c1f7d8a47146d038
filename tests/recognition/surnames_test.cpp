// The surname table shared by the name splitters and the assistant.
#include "assistant/surnames/chinese_names.h"

#include "core/text.h"

#include <gtest/gtest.h>

namespace vornel::assistant {
namespace {

TEST(Surnames, TableSizes) {
    EXPECT_EQ(core::length(SURNAME_TEXT), 490u);
    EXPECT_EQ(SURNAMES.size(), 428u);
}

TEST(Surnames, BothCharactersOfACompoundSurnameAreMembers) {
    for (char32_t c : std::u32string(U"欧阳万俟上官东门和于第福")) EXPECT_EQ(SURNAMES.count(c), 1u);
    for (char32_t c : std::u32string(U"独付覃肖1 a")) EXPECT_EQ(SURNAMES.count(c), 0u);
}

TEST(Surnames, IsSurnameTestsTheFirstCharacter) {
    for (const char* text : {"王", "王五", "欧阳", "俟"}) EXPECT_TRUE(is_surname(text)) << text;
    for (const char* text : {"", "1王", " 王", "a", "独孤"}) EXPECT_FALSE(is_surname(text)) << text;
    EXPECT_FALSE(is_surname("\xff\xfe"));  // not UTF-8: no failure, no surname
}

}  // namespace
}  // namespace vornel::assistant
