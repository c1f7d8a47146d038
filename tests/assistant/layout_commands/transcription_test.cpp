// The grammars' patterns and word tables, checked against digests of their exact text: a
// changed character in a pattern or a table changes which sentences the grammars take.
#include "assistant/layout_commands/vocabulary.h"
#include "core/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::layout_commands::test {
namespace {

// Separators go only between words, so an empty list gives "" and a single word comes back
// unchanged. The default "|" is the joint inside every phrase line and word row, so changing it
// changes both vocabulary digests.
std::string joined(const Words& words, std::string_view sep = "|") {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += sep;
        out += words[i];
    }
    return out;
}

// Rows are joined by newlines with none after the last, so an empty string in rows becomes a blank
// line; the vocabulary uses that blank line to mark where one table ends and the next begins.
std::string lines(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += "\n";
        out += rows[i];
    }
    return out;
}

// Each row becomes word, tab, value on its own line, so a changed word, value or row order all
// change the digest.
std::string pairs(const std::vector<WordValue>& table) {
    std::vector<std::string> rows;
    for (const auto& row : table)
        rows.push_back(std::string(row.word) + "\t" + std::string(row.value));
    return lines(rows);
}

std::string word_rows(const std::vector<WordsValue>& table) {
    std::vector<std::string> rows;
    // The words of one row are joined by "|" before the tab, so moving a word between rows also
    // changes the digest.
    for (const auto& row : table) rows.push_back(joined(row.words) + "\t" + std::string(row.value));
    return lines(rows);
}

TEST(LayoutVocabulary, PatternsAreTheGrammarsOwn) {
    const Words patterns = {
        TARGET_NAME_PATTERN,
        RENAME_PATTERN,
        ORDINAL_PATTERN,
        CONTENT_PATTERN,
        LETTER_SPACING_PATTERN,
        LINE_SPACING_PATTERN,
        OPACITY_PATTERN,
        ROTATE_PATTERN,
        FONT_SIZE_PATTERN,
        WIDTH_PATTERN,
        HEIGHT_PATTERN,
        CLEAR_SIZE_PATTERN,
        TEXT_ALIGN_PATTERN,
        MOVE_PATTERN,
        FIRST_TARGET_NAME_PATTERN,
        FIRST_CLEAR_SIZE_PATTERN,
        FIRST_CLEAR_WIDTH_TEST,
        FIRST_TEXT_ALIGN_PATTERN,
    };
    // Patterns are joined in the order listed, so reordering this list changes the digest just as
    // editing one pattern does.
    EXPECT_EQ(core::sha256_hex(joined(patterns, "\n")),
              "0144ae7f8eb5deb98ece106d9b1fc33bd90b060d9df3b70ead63b2a426864ce5");
}

TEST(LayoutVocabulary, WordTablesAreTheGrammarsOwn) {
    const std::string phrases =
        lines({joined(HELP_PHRASES), joined(UNDO_PHRASES), joined(SAVE_PHRASES),
               joined(HOW_TO_WORDS), joined(ORDINAL_SELECT_WORDS), joined(RESET_PHRASES),
               joined(FONT_BIGGER_WORDS), joined(FONT_SMALLER_WORDS)});
    // Stops the test before the loop can index scope_names past its end when the two tables differ
    // in length.
    ASSERT_EQ(SCOPE_WORDS.size(), scope_names.size());
    std::vector<std::string> scopes;
    for (std::size_t i = 0; i < SCOPE_WORDS.size(); ++i) {
        // Rows of the two tables pair up by index, not by lookup, so each scope must sit at the
        // same position in both.
        EXPECT_EQ(SCOPE_WORDS[i].scope, scope_names[i].word);
        scopes.push_back(std::string(SCOPE_WORDS[i].scope) + "\t" + joined(SCOPE_WORDS[i].words) +
                         "\t" + std::string(scope_names[i].value));
    }
    const std::string vocabulary =
        lines({phrases, "", pairs(add_map), "", lines(scopes), "", pairs(LAYER_PHRASES), "",
               pairs(color_map), "", pairs(font_map), "", word_rows(MULTI_ALIGN_WORDS), "",
               word_rows(TEXT_ALIGN_WORDS), "", word_rows(FIELD_ALIGN_WORDS)});
    EXPECT_EQ(core::sha256_hex(vocabulary),
              "2e3edaa1b98ff512e2b95e49a74b008d6a89a48db204521307f7af34cb4a7317");
}

}  // namespace
}  // namespace vornel::assistant::layout_commands::test
