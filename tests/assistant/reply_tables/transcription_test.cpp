// The reply tables' words and texts, checked against digests of their exact text: a changed
// character in a word list changes which questions a handler takes, one in an answer what
// the user reads.
#include "assistant/reply_tables/tables.h"
#include "core/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::reply_tables::test {
namespace {

// Puts sep only between items. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

// Copies the word list into strings and joins them with "|".
std::string words(const Words& list) {
    return joined(std::vector<std::string>(list.begin(), list.end()), "|");
}

std::string lines(const std::vector<std::string>& rows) {
    return joined(rows, "\n");
}
// The blank line between blocks keeps the table boundaries in the digested text.
std::string blocks(const std::vector<std::string>& parts) {
    return joined(parts, "\n\n");
}

TEST(ReplyTablesText, PageAnswerTables) {
    std::vector<std::string> parts;
    // The tables are digested in this fixed order, so reordering them also changes the digest.
    for (const PageTable* table :
         {&BATCH_WINDOW_TABLE, &HISTORY_TABLE, &SETTINGS_TABLE, &TEMPLATE_MANAGEMENT_TABLE,
          &PRINT_PAGE_TABLE, &VERSION_FEEDBACK_TABLE}) {
        std::vector<std::string> rows;
        for (const WordsAnswer& entry : table->entries) {
            // Each row is the entry's words, a tab, and its answer.
            rows.push_back(words(entry.words) + "\t" + std::string(entry.answer));
        }
        // The table's overview ends the block as a row with an empty words column.
        rows.push_back("\t" + std::string(table->overview));
        parts.push_back(lines(rows));
    }
    EXPECT_EQ(core::sha256_hex(blocks(parts)),
              "79c086a92f2d87d0f93749a97638f289f13ca78f1ff9b326d1fb8a7e74630fd2");
}

TEST(ReplyTablesText, GuideWordsAndAnswers) {
    // Checking the count first makes an added or removed rule fail here, not only through a
    // changed digest.
    ASSERT_EQ(EDITOR_RULES.size(), 22u);
    std::vector<std::string> word_rows;
    std::vector<std::string> answers;
    for (const WordsAnswer& rule : EVERY_SCREEN_RULES) {
        word_rows.push_back(words(rule.words));
        answers.emplace_back(rule.answer);
    }
    for (const EditorRule& rule : EDITOR_RULES) {
        // The link and numbering rules' own tests are checked by behaviour.
        if (rule.kind != EditorRuleKind::unless_printer && rule.kind != EditorRuleKind::numbering) {
            word_rows.push_back(words(rule.words));
        }
        // Panel answers are built with the open tab's name, so their fixed text is left out.
        if (rule.kind != EditorRuleKind::panel) answers.emplace_back(rule.answer);
    }
    EXPECT_EQ(core::sha256_hex(blocks({lines(word_rows), lines(answers)})),
              "3533927754971d311e056ac1d909c5ec24f6ca7fd81c30bacf1ba275b1102058");
}

TEST(ReplyTablesText, ScreenTriggersFeaturesAndHowTo) {
    std::vector<std::string> features;
    for (const ScreenLines& row : FEATURE_LINES) features.push_back(words(row.lines));
    std::vector<std::string> how_to;
    for (const ScreenLine& row : HOWTO_LINES) how_to.emplace_back(row.line);
    // Triggers, feature word lists and how-to lines form three blocks of one digest.
    EXPECT_EQ(core::sha256_hex(blocks({words(TRIGGERS), lines(features), lines(how_to)})),
              "c9acf9a85f95f4c251c8c5212f039d8d127e9e22775a0739258e2cdec99f1ddd");
}

TEST(ReplyTablesText, SmalltalkRules) {
    ASSERT_EQ(SMALLTALK_RULES.size(), 27u);
    std::vector<std::string> rows;
    for (const SmalltalkRule& rule : SMALLTALK_RULES) {
        std::string message(rule.message);
        // The what-now reply is built from a head, a slot and a tail, or from the no-page text, so
        // all three pieces are digested in place of the message.
        if (rule.reply == SmalltalkReply::what_now) {
            message = std::string(WHAT_NOW_HEAD) + "%s" + std::string(WHAT_NOW_TAIL) + "|" +
                      std::string(WHAT_NOW_NO_PAGE);
        }
        rows.push_back(words(rule.phrases) + "\t" + message);
    }
    EXPECT_EQ(core::sha256_hex(lines(rows)),
              "03b6ceb3636c4347d0e09b40d42ad4c3aaa80fc5763727e6f1fe391689050b8d");
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
