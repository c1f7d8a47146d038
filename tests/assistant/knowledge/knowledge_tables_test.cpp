// The knowledge tables as compiled in: their size and order (fingerprinted), the entries
// other subsystems name, and the content rules every written entry must keep.
#include "assistant/knowledge/knowledge.h"

#include "core/digest.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vornel::assistant::knowledge {
namespace {

std::size_t position_of(const KnowledgeEntry* entry) {
    return static_cast<std::size_t>(entry - KNOWLEDGE.data()) + 1;
}

TEST(KnowledgeTables, SizesAndOrderMatchTheirFingerprints) {
    ASSERT_EQ(TYPO_MAP.size(), 34u);
    ASSERT_EQ(ALIASES.size(), 184u);
    ASSERT_EQ(KNOWLEDGE.size(), 513u);

    std::string titles;
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        if (i) titles += '\n';
        titles += KNOWLEDGE[i].title;
    }
    EXPECT_EQ(core::sha256_hex(titles),
              "5c5b721a5300c966f90619da925bc1f4cfd9fa70f642673abf4995a60f590c01");

    std::string rows;
    bool first = true;
    for (const TextMap* map : {&TYPO_MAP, &ALIASES}) {
        for (const auto& [wrong, right] : *map) {
            if (!first) rows += '\n';
            first = false;
            rows += wrong + "\t" + right;
        }
    }
    EXPECT_EQ(core::sha256_hex(rows),
              "34c5bd9f9f69e2adf0bbda7769cde22e4077733e2ce9227c2c5a870eea3bbc98");
}

TEST(KnowledgeTables, MapsKeepTheirDocumentedShape) {
    std::set<std::string> aliases, canonical;
    for (const auto& [alias, phrase] : ALIASES) {
        aliases.insert(alias);
        canonical.insert(phrase);
    }
    EXPECT_EQ(aliases.size(), 184u);
    EXPECT_EQ(canonical.size(), 92u);
    // No right form of the typo table holds a wrong form, so no replacement feeds another.
    for (const auto& [wrong_a, right_a] : TYPO_MAP) {
        for (const auto& [wrong_b, right_b] : TYPO_MAP)
            EXPECT_FALSE(core::contains(right_a, wrong_b));
    }
}

TEST(KnowledgeTables, TheEntriesOtherSubsystemsName) {
    // Titles the intent model's hand rules return.
    EXPECT_EQ(KNOWLEDGE[503].title, "打印记录为空");
    EXPECT_EQ(KNOWLEDGE[505].title, "空内容禁止打印");
    EXPECT_EQ(KNOWLEDGE[507].title, "关闭当前窗口");
    EXPECT_EQ(KNOWLEDGE[0].keys.front(), "新界面");
    EXPECT_EQ(KNOWLEDGE[488].keys.size(), 19u);
    // The one repeated title: the first lookup by it finds entry 22, never 507.
    EXPECT_EQ(KNOWLEDGE[21].title, "整体位置微调");
    EXPECT_EQ(KNOWLEDGE[506].title, "整体位置微调");
    const KnowledgeEntry* first = nullptr;
    for (const KnowledgeEntry& e : KNOWLEDGE) {
        if (e.title == "整体位置微调") {
            first = &e;
            break;
        }
    }
    EXPECT_EQ(position_of(first), 22u);
    // An entry not written yet carries its title alone.
    EXPECT_EQ(KNOWLEDGE[1].title, "形状工具");
}

// The bounds every entry with content keeps; the entries still to be written are skipped.
// Later content is held to the same rules, so this test grows with the table.
TEST(KnowledgeContent, EveryWrittenEntryKeepsTheBounds) {
    std::set<std::string> answers;
    int written = 0;
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        const KnowledgeEntry& e = KNOWLEDGE[i];
        SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + e.title);
        const auto title_length = core::length(e.title);
        EXPECT_GE(title_length, 2u);
        EXPECT_LE(title_length, 24u);
        if (e.keys.empty() && e.answer.empty()) continue;
        ++written;
        EXPECT_GE(e.keys.size(), 3u);
        EXPECT_LE(e.keys.size(), 19u);
        for (const std::string& key : e.keys) {
            EXPECT_GE(core::length(key), 2u) << key;
            EXPECT_LE(core::length(key), 22u) << key;
        }
        const auto answer_length = core::length(e.answer);
        EXPECT_GE(answer_length, 39u);
        EXPECT_LE(answer_length, 330u);
        EXPECT_EQ(core::splitlines(e.answer).size(), 1u) << "line break in the answer";
        EXPECT_TRUE(answers.insert(e.answer).second) << "answer repeated";
    }
    EXPECT_GE(written, 16);
}

TEST(KnowledgeContent, EveryKeyFindsItsEntryAndEveryEntryLeadsForOneKey) {
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        const KnowledgeEntry& e = KNOWLEDGE[i];
        if (e.keys.empty()) continue;
        SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + e.title);
        bool leads_once = false;
        for (const std::string& key : e.keys) {
            const auto found = search(key, 3);
            bool holds = false;
            for (const KnowledgeEntry* f : found) holds = holds || f == &e;
            EXPECT_TRUE(holds) << "search(" << key << ") misses the entry";
            ASSERT_FALSE(found.empty()) << key;
            bool first_has_key = false;
            for (const std::string& k : found.front()->keys) {
                first_has_key = first_has_key || _norm(k) == _norm(key);
            }
            EXPECT_TRUE(first_has_key)
                << "first result of " << key << " is " << found.front()->title;
            leads_once = leads_once || found.front() == &e;
        }
        EXPECT_TRUE(leads_once) << "the entry is first for none of its keys";
    }
}

}  // namespace
}  // namespace vornel::assistant::knowledge
