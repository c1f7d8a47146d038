// The resolver's tables as transcribed: fingerprints of the word tables, typo tables, the
// short-command table and the patterns, and the short-command table's shape.
#include "assistant/commands/tables.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

namespace vornel::assistant::commands {
namespace {

// Joins the words with one newline between them and none at the end, so an empty span gives an
// empty string.
std::string joined(std::span<const std::string_view> words) {
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += "\n";
        out += w;
    }
    return out;
}

// Puts a blank line between tables, so moving a word from the end of one table to the start of the
// next changes the fingerprint. A leading empty table adds no separator, because the separator is
// written only once the output is non-empty.
std::string tables_joined(std::initializer_list<std::span<const std::string_view>> tables) {
    std::string out;
    for (const auto& t : tables) {
        if (!out.empty()) out += "\n\n";
        out += joined(t);
    }
    return out;
}

// Each pair becomes one line, the written form and what it becomes joined by a tab, appended in
// table order.
template <std::size_t N>
void add_pairs(std::vector<std::string>& lines, const std::array<TypoPair, N>& pairs) {
    for (const TypoPair& p : pairs)
        lines.push_back(std::string(p.written) + "\t" + std::string(p.becomes));
}

// The fingerprint covers every word, the order within each table and the order of the tables. Any
// edit to a listed table changes the digest, which must then be replaced on purpose.
TEST(ResolverTables, WordTablesOfTheFirstRulesAsTranscribed) {
    const std::string text =
        tables_joined({TEMPLATE_SERVICE_WORDS, PAGE_QUESTION_WORDS, ENTRY_PHRASES,
                       INPUT_CHECK_WORDS, INPUT_CHECK_HOWTO_WORDS, INPUT_CLEANUP_WORDS,
                       PREPRINT_CHECK_WORDS, LAYOUT_CHECK_WORDS, TEMPLATE_CHANGE_WORDS,
                       TEMPLATE_CHANGE_HOWTO_WORDS, PREVIEW_FINE_WORDS, SKEWED_PRINT_WORDS});
    EXPECT_EQ(core::sha256_hex(text),
              "4ba07b0b0e597cb7e54a7a892ce9913a4c363cd6c4699a8e20c97adbcaca3cda");
}

// Both typo tables feed one list of lines joined by single newlines, so nothing marks where the
// first table ends. Moving the last pair of the first table to the front of the second leaves this
// digest unchanged.
TEST(ResolverTables, TypoTablesAsTranscribed) {
    std::vector<std::string> lines;
    add_pairs(lines, TYPO_TABLE_FIRST);
    add_pairs(lines, TYPO_TABLE_SECOND);
    EXPECT_EQ(core::sha256_hex(core::join(lines, "\n")),
              "01194f94775de28d900977af662f1305a94af7e49a3f2d2899024288a98136c7");
}

// Same scheme as the first word-table test: tables split by blank lines, words by newlines.
TEST(ResolverTables, FieldToggleAndConfirmationListsAsTranscribed) {
    const std::string text =
        tables_joined({EDIT_QUESTION_WORDS, PRINTER_NON_NAMES, CUSTOM_TEMPLATE_WORDS,
                       HOUSEHOLD_OPTIONS, TOGGLE_OFF_VERBS, TOGGLE_BLOCKED_WORDS, GREETINGS,
                       PRINTING_PAGE_WORDS, PAGE_VERBS, TEMPLATE_SWITCH_WORDS, TEMPLATE_HOWTO_WORDS,
                       TEMPLATE_SEPARATORS, CONFIRMATION_WORDS, FILL_MARKERS});
    EXPECT_EQ(core::sha256_hex(text),
              "3152c8e58b5171626d36d7973b44448767bb70047815dae79774133ac72f2ecd");
}

// Each pattern is copied into a std::string and joined by newlines, so the digest tracks the exact
// pattern text and its position in this list.
TEST(ResolverTables, PatternsAsWritten) {
    const std::vector<std::string> patterns{
        std::string(POLITE_PREFIX_PATTERN),  std::string(EDIT_PATTERN_HEAD),
        std::string(EDIT_PATTERN_TAIL),      std::string(PRINTER_CHOOSE_PATTERN),
        std::string(PRINTER_CHANGE_PATTERN), std::string(TOGGLE_PATTERN),
        std::string(BATCH_ROW_PATTERN)};
    EXPECT_EQ(core::sha256_hex(core::join(patterns, "\n")),
              "1da0050e455efb56491c6181dd8e62a19d07906fc9c2777304f9b4cd8491acf1");
}

// The size check pins the count separately from the digest. Six named patterns plus the fallback
// and the cut pattern make eight, so RECORD_NAME_PATTERNS must hold exactly seven entries for the
// total to be 15.
TEST(ResolverTables, ArrayTemplateAndRecordPatternsAsTranscribed) {
    std::vector<std::string_view> patterns{ARRAY_COLS_ROWS_PATTERN,  ARRAY_TIMES_PATTERN,
                                           ARRAY_ROWS_COLS_PATTERN,  ARRAY_SINGLE_PATTERN,
                                           TEMPLATE_ORDINAL_PATTERN, SHORT_NAME_END_PATTERN};
    patterns.insert(patterns.end(), RECORD_NAME_PATTERNS.begin(), RECORD_NAME_PATTERNS.end());
    patterns.push_back(RECORD_NAME_FALLBACK_PATTERN);
    patterns.push_back(RECORD_NAME_CUT_PATTERN);
    EXPECT_EQ(patterns.size(), 15u);
    EXPECT_EQ(core::sha256_hex(joined(patterns)),
              "4577841c889847e9c5928fe4a382c755da17ec3905d022be483fdeec8e0e40dd");
}

// Each short command becomes one line: phrase, command and the args serialized by core::dumps,
// separated by tabs. Any change to an argument's value or to its serialized form changes the
// digest.
TEST(ResolverTables, ShortCommandsAsTranscribedWithDistinctPhrases) {
    std::vector<std::string> lines;
    std::set<std::string_view> phrases;
    for (const ShortCommand& c : short_commands()) {
        lines.push_back(std::string(c.phrase) + "\t" + std::string(c.command) + "\t" +
                        core::dumps(c.args));
        // std::set::insert returns false in .second when the phrase is already present, which
        // flags a duplicate phrase.
        EXPECT_TRUE(phrases.insert(c.phrase).second) << c.phrase << " twice";
        EXPECT_TRUE(c.args.is_object()) << c.phrase;
        // Every short command must name a command listed in PAGE_COMMANDS.
        EXPECT_NE(std::find(PAGE_COMMANDS.begin(), PAGE_COMMANDS.end(), c.command),
                  PAGE_COMMANDS.end())
            << c.command;
    }
    // The table has exactly 95 entries; adding or removing one needs this count and the digest
    // updated together.
    EXPECT_EQ(lines.size(), 95u);
    EXPECT_EQ(core::sha256_hex(core::join(lines, "\n")),
              "671485716e0833eba8828062667e282185b11a2d95e6ec743e02611079e30f47");
}

// Messages are joined in the order listed here, so reordering this list also changes the digest.
TEST(ResolverTables, TemplateHistoryAndTagMessagesAsTranscribed) {
    const std::vector<std::string_view> messages{
        SAVE_TO_BATCH_MESSAGE,   PRINT_CURRENT_MESSAGE,  NEW_TEMPLATE_MESSAGE,
        DELETE_TEMPLATE_MESSAGE, SET_PRINTER_MESSAGE,    CLEAR_HISTORY_MESSAGE,
        OPEN_STATS_MESSAGE,      STATS_QUESTION_MESSAGE, ADD_TAG_MESSAGE,
        DELETE_BY_DATE_MESSAGE,  DELETE_RECORD_MESSAGE};
    EXPECT_EQ(core::sha256_hex(joined(messages)),
              "b581b52c13daffe85f636d680e320edb8d6b48a37691e4c976f31c4a0952d832");
}

// Same joining as the messages test, over the how-to answers in this order.
TEST(ResolverTables, HowToAnswersAsTranscribed) {
    const std::vector<std::string_view> answers{
        ARRAY_ANSWER,    POSITION_ANSWER, SAVE_TO_BATCH_ANSWER, BATCH_ANSWER,
        TEMPLATE_ANSWER, TAG_ANSWER,      EXPORT_ANSWER,        BACKUP_ANSWER,
        PHONE_ANSWER,    HISTORY_ANSWER,  SHORTCUT_ANSWER,      STATS_ANSWER,
        UPDATE_ANSWER,   FONT_ANSWER,     SETTINGS_ANSWER,      PRINT_ANSWER};
    EXPECT_EQ(core::sha256_hex(joined(answers)),
              "8876a8c8e2eeaac9f2cffbe16a6e277ea0acf6029c805e88dc161e6a62578a38");
}

// Only duplicates are caught. An action or page command that appears once passes, and nothing here
// checks that every one is used.
TEST(ResolverTables, VocabularyNamesEachActionAndPageCommandOnce) {
    std::set<std::string_view> actions, commands;
    for (const ActionRight& a : ACTION_RIGHTS)
        EXPECT_TRUE(actions.insert(a.action).second) << a.action;
    for (std::string_view c : PAGE_COMMANDS) EXPECT_TRUE(commands.insert(c).second) << c;
}

}  // namespace
}  // namespace vornel::assistant::commands
