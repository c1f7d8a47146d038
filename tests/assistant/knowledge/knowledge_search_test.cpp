// Knowledge retrieval: normalisation, alias expansion, scoring and ranking, clauses, the
// prompt excerpt, the confident and best answers, and the classifier fall-back of related.
#include "assistant/knowledge/knowledge.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::knowledge {
namespace {

const KnowledgeEntry* entry(std::size_t position) {
    return &KNOWLEDGE.at(position - 1);
}

std::vector<std::string> titles(const std::vector<const KnowledgeEntry*>& entries) {
    std::vector<std::string> out;
    for (const KnowledgeEntry* e : entries) out.push_back(e->title);
    return out;
}

TEST(CorrectTypos, RowsApplyInOrderLiterally) {
    EXPECT_EQ(correct_typos("打映模版，二围码"), "打印模板，二维码");
    EXPECT_EQ(correct_typos("打印机脱机"), "打印机离线");
    EXPECT_EQ(correct_typos("不工作了"), "没反应了");
    EXPECT_EQ(correct_typos(""), "");
    EXPECT_EQ(correct_typos("Windows"), "Windows");  // case-sensitive, nothing to change
}

TEST(Norm, TyposTrimAssistantNamesLowerCaseAndAsciiSpaces) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  小助手在吗 ", "ai助手在吗"},
        {"智能助手", "ai助手"},
        {"打印 机", "打印机"},
        {"打印\u3000机", "打印\u3000机"},  // the ideographic space inside stays
        {"\u3000Windows 7\u3000", "windows7"},
        {"模版", "模板"},
        {"打印\t机", "打印\t机"},
        {"", ""},
        {" \u3000 ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(_norm(c.in), c.out) << c.in;
}

TEST(Expand, AliasesOfTheCorrectedTextInTableOrderLowerCased) {
    EXPECT_EQ(_expand(_norm("字太小")), "字太小 字体设置");
    // The capital canonical phrase is appended in lower case.
    EXPECT_EQ(_expand(_norm("白屏")), "白屏 webview2");
    // A wrong form is corrected first: the alias of the right form applies, never the
    // alias spelled with the wrong form.
    EXPECT_EQ(_expand(_norm("模版")), "模板");
    EXPECT_EQ(_expand(_norm("二维玛")), "二维码 手机");
    // Every alias leading to a phrase appends it again.
    EXPECT_EQ(_expand(_norm("偏左偏右")), "偏左偏右 偏移 偏移");
    EXPECT_EQ(_expand(""), "");
}

TEST(Search, TheScoringExample) {
    const KnowledgeEntry example{{"打印机离线", "离线", "打印机", "驱动"}, "打印机离线", "x"};
    EXPECT_EQ(detail::score_entry(example, "打印机离线"), 64);
    // A key with a wrong form is corrected like the question and met exactly.
    const KnowledgeEntry corrected_key{{"模版板"}, "无关标题", "x"};
    EXPECT_EQ(detail::score_entry(corrected_key, "模版板"), 4 * 3 + 20);
    // The question rule: removing the space makes 打映, which only the expansion's second
    // typo pass turns into 打印, so the key 映机器 is in the question but not in the expansion.
    const KnowledgeEntry question_only{{"映机器", "打印机器"}, "无关标题", "x"};
    EXPECT_EQ(detail::score_entry(question_only, "打 映机器"), 3 + (2 * 4 + 6));
    const KnowledgeEntry exact_then_more{{"打印", "打印"}, "无关", "x"};
    EXPECT_EQ(detail::score_entry(exact_then_more, "打印"), 2 * (4 * 2 + 20));
}

TEST(Search, TheQuestionsTheTableAnswers) {
    struct Case {
        const char* question;
        std::size_t entry;
        const char* part_of_answer;
    } cases[] = {
        {"支持Win7吗", 10, "Windows 10/11"},   {"模板和纸张有什么区别", 17, "模板决定"},
        {"字太小怎么办", 26, "字体"},          {"打印记录为空怎么办", 504, "打印中"},
        {"打印失败怎么回填", 505, "回填"},     {"空内容能打印吗", 506, "图片"},
        {"整体位置偏移怎么累计", 507, "-200"}, {"打印机脱机了", 81, "脱机使用打印机"},
    };
    for (const Case& c : cases) {
        const std::string a = answer(c.question);
        EXPECT_EQ(a, entry(c.entry)->answer) << c.question;
        EXPECT_TRUE(core::contains(a, c.part_of_answer)) << c.question;
    }
    EXPECT_EQ(answer("今天天气怎么样"), "");
    EXPECT_TRUE(search("今天天气怎么样").empty());
}

TEST(Search, LimitTableOrderOnTiesAndDuplicateTitles) {
    const auto printing = search("打印", 3);
    ASSERT_FALSE(printing.empty());
    EXPECT_LE(printing.size(), 3u);
    EXPECT_EQ(printing.front(), entry(18));
    EXPECT_EQ(search("打印", 1).size(), 1u);
    EXPECT_LE(search("打印", 513).size(), 513u);
    EXPECT_TRUE(search("打印", 0).empty());

    // Two entries of equal score come out in table order.
    EXPECT_EQ(detail::score_of(24, "模板底图和模板字段"),
              detail::score_of(26, "模板底图和模板字段"));
    const auto tie = search("模板底图和模板字段", 2);
    ASSERT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie[0], entry(25));
    EXPECT_EQ(tie[1], entry(27));
    // The same over every title as a question: scores never rise down the list, and equal
    // scores keep table order.
    int ties = 0;
    for (const KnowledgeEntry& e : KNOWLEDGE) {
        const auto found = search(e.title, 513);
        for (std::size_t i = 1; i < found.size(); ++i) {
            const int before = detail::score_of(
                static_cast<std::size_t>(found[i - 1] - KNOWLEDGE.data()), e.title);
            const int after =
                detail::score_of(static_cast<std::size_t>(found[i] - KNOWLEDGE.data()), e.title);
            ASSERT_GE(before, after) << e.title;
            if (before == after) {
                ++ties;
                EXPECT_LT(found[i - 1], found[i]) << e.title;
            }
        }
    }
    EXPECT_GT(ties, 0);

    // Both entries titled 整体位置微调 may come back from search, one from search_multi.
    const auto both = search("整体位置微调偏移累计", 3);
    bool has22 = false, has507 = false;
    for (const KnowledgeEntry* e : both) {
        has22 = has22 || e == entry(22);
        has507 = has507 || e == entry(507);
    }
    EXPECT_TRUE(has22 && has507);
    int with_title = 0;
    for (const KnowledgeEntry* e : search_multi("整体位置微调偏移累计", 5))
        with_title += e->title == "整体位置微调";
    EXPECT_EQ(with_title, 1);
}

TEST(Search, EmptyQuestionsFindNothing) {
    for (const char* q : {"", "   ", "\u3000\t\n", " 　 "}) {
        EXPECT_TRUE(search(q).empty());
        EXPECT_TRUE(search_multi(q).empty());
        EXPECT_EQ(answer(q), "");
        EXPECT_EQ(answer_if_confident(q), "");
        EXPECT_EQ(prompt_text(q), "");
    }
}

TEST(Search, AssistantNamesCaseAndSpacesAsTheRulesRead) {
    // 小助手 is read as AI助手, and the key "关闭AI助手" of entry 69 is met exactly.
    EXPECT_EQ(answer("关闭小助手"), entry(69)->answer);
    EXPECT_EQ(answer("关闭智能助手"), entry(69)->answer);
    EXPECT_EQ(answer("WINDOWS 7"), entry(10)->answer);
    EXPECT_EQ(search("立即 打印", 1).front(), entry(18));
}

TEST(QueryParts, SeparatorsShortPiecesAndTrimming) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    } cases[] = {
        {"打印机脱机，另外字太小怎么办", {"打印机脱机", "字太小怎么办"}},
        {"  打印机脱机  ", {"打印机脱机"}},
        {"a,模板;纸张、字体\n底图", {"模板", "纸张", "字体", "底图"}},
        {"如果打印失败然后重打", {"打印失败", "重打"}},
        {"而且并且还有另外同时顺便以及但是", {}},
        {"，，打印 。", {"打印"}},
        {"打，印", {}},  // pieces of one character are dropped
        {"", {}},
        {" \u3000 ", {}},
        {"打印\u3000 失败；", {"打印\u3000 失败"}},
    };
    for (const Case& c : cases) EXPECT_EQ(_query_parts(c.text), c.parts) << c.text;
}

TEST(SearchMulti, WholeTextThenClausesTwoEachNoTitleTwice) {
    const std::string q = "打印机脱机，另外字太小怎么办";
    const auto found = search_multi(q, 5);
    std::vector<std::string> expected;
    std::vector<std::string> seen;
    for (const std::string& part : std::vector<std::string>{q, "打印机脱机", "字太小怎么办"}) {
        for (const KnowledgeEntry* e : search(part, 2)) {
            if (std::find(seen.begin(), seen.end(), e->title) != seen.end()) continue;
            seen.push_back(e->title);
            expected.push_back(e->title);
        }
    }
    if (expected.size() > 5) expected.resize(5);
    EXPECT_EQ(titles(found), expected);
    bool has26 = false;
    for (const KnowledgeEntry* e : found) has26 = has26 || e == entry(26);
    EXPECT_TRUE(has26);
    EXPECT_LE(search_multi(q, 1).size(), 1u);
    EXPECT_EQ(search_multi(q, 1).front(), found.front());
}

TEST(PromptText, RenderedEntriesCutAtMaxChars) {
    const std::string whole = prompt_text("打印机脱机");
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(core::starts_with(whole, "【" + search_multi("打印机脱机").front()->title + "】"));
    const auto entries = search_multi("打印机脱机", 5);
    std::string expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) expected += "\n";
        expected += "【" + entries[i]->title + "】" + entries[i]->answer;
    }
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(prompt_text("打印机脱机", 10), core::slice(expected, 0, 10));
    EXPECT_EQ(core::length(prompt_text("打印机脱机", 10)), 10u);
    EXPECT_EQ(prompt_text("打印机脱机", 100000), expected);
}

TEST(AnswerIfConfident, ExactKeysLongContainedKeysAndNothingElse) {
    struct Case {
        const char* question;
        std::size_t entry;  // 0: the empty text
    } cases[] = {
        {"打印没反应", 19},   // an exact key
        {"打印", 18},         // short, but exact
        {"打印失败了吗", 0},  // only keys of 4 or fewer characters inside
        {"请问打印记录为空怎么办呢", 504},
        {"打印没反应打印失败回填", 505},  // the longest contained key wins
        {"打印记录空打印没反应", 19},     // equal lengths: the first in table order
        {"打印机显示脱机", 81},
        {"字太小怎么办", 0},  // aliases take no part here
        {"模板编辑器布局在哪", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer_if_confident(c.question), c.entry ? entry(c.entry)->answer : "")
            << c.question;
    }
}

// Entry 212 explains typing errors and quotes wrong forms of the typo table as keys. Read
// through the table they would be words of other entries (二围码 → 二维码, 模版 → 模板) and
// take their questions; they are compared as written with the question as typed instead.
TEST(Search, KeysWrittenWithATypoMatchOnlyTheTypoAsTyped) {
    const KnowledgeEntry* typos = entry(212);
    EXPECT_EQ(detail::score_of(211, "二维码"), 0);
    EXPECT_EQ(detail::score_of(211, "二围码"), 4 * 3 + 20);  // exact, as typed
    EXPECT_EQ(detail::score_of(211, "模版怎么删"), 4);     // contained, two characters
    EXPECT_NE(answer_if_confident("二维码"), typos->answer);
    EXPECT_EQ(answer_if_confident("二围码"), typos->answer);
    for (const char* question : {"二维码不出来", "阵列怎么取消", "模板怎么删"}) {
        const auto found = search(question, 1);
        ASSERT_FALSE(found.empty()) << question;
        EXPECT_NE(found.front(), typos) << question;
    }
    // The offline printer's keys quote 脱机, which the table reads as 离线: typed either way
    // the question still finds that entry. Its keys 脱机 and 打印机脱机 are words of its own
    // title, so they are read as 离线 and 打印机离线 and count for a question typed with 离线.
    EXPECT_EQ(detail::score_of(80, "状态显示离线"), 2 * 2 + 2 * 2);
    // 打印机离线 is exact twice over: as its own key and as 打印机脱机 read through the table.
    EXPECT_EQ(detail::score_of(80, "打印机离线"), 2 * (4 * 5 + 20) + 2 * 2 + 2 * 2 + (2 * 5 + 4));
    for (const char* question : {"打印机脱机", "打印机离线", "打印机显示脱机了", "打印机老是离线"}) {
        const auto found = search(question, 1);
        ASSERT_FALSE(found.empty()) << question;
        EXPECT_EQ(found.front(), entry(81)) << question;
    }
}

struct ClassifierFixture : ::testing::Test {
    void TearDown() override { set_intent_classifier(nullptr); }
};

TEST_F(ClassifierFixture, RelatedFallsBackOnTheClassifierAndSwallowsItsFailures) {
    int calls = 0;
    std::optional<IntentHitTitle> hit;
    bool fail = false;
    set_intent_classifier([&](const std::string&) -> std::optional<IntentHitTitle> {
        ++calls;
        if (fail) throw std::runtime_error("model file missing");
        return hit;
    });

    // The clause search finds entries: the classifier is not asked.
    EXPECT_FALSE(related("打印机脱机").empty());
    EXPECT_EQ(calls, 0);

    hit = IntentHitTitle{"整体位置微调"};
    auto found = related("今天天气怎么样");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front(), entry(22));  // the first entry of that title
    EXPECT_EQ(calls, 1);

    hit = IntentHitTitle{"没有条目叫这个"};
    EXPECT_TRUE(related("今天天气怎么样").empty());
    hit.reset();
    EXPECT_TRUE(related("今天天气怎么样").empty());
    fail = true;
    EXPECT_TRUE(related("今天天气怎么样").empty());
    EXPECT_EQ(calls, 4);

    set_intent_classifier(nullptr);
    EXPECT_TRUE(related("今天天气怎么样").empty());
}

// The one-pass scan must rank exactly as the plain scoring (keys and titles normalised afresh).
TEST(Search, PreparedScanEqualsTheReferenceOverGeneratedQuestions) {
    std::vector<std::string> words;
    for (const KnowledgeEntry& e : KNOWLEDGE) {
        words.push_back(e.title);
        for (const std::string& k : e.keys) words.push_back(k);
    }
    for (const auto& [a, b] : ALIASES) {
        words.push_back(a);
        words.push_back(b);
    }
    for (const auto& [a, b] : TYPO_MAP) words.push_back(a);
    // Spaced wrong forms: the question keeps them, the second typo pass of the expansion
    // corrects them, so the question rule and the expansion rule part ways.
    for (const char* extra : {" ", "，", "小助手", "WINDOWS", "怎么办", "\u3000", "吗", "Ａ",
                              "打 映", "模 版机", "脱 机", "二 维玛", "阵 烈打印"}) {
        words.push_back(extra);
    }
    std::mt19937 rng(20240601);
    for (int round = 0; round < 800; ++round) {
        std::string q;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            const std::string& w = words[rng() % words.size()];
            // Sometimes only a slice of a word, so that near misses are tried too.
            if (rng() % 3 == 0) {
                const auto len = static_cast<std::ptrdiff_t>(core::length(w));
                const auto from =
                    static_cast<std::ptrdiff_t>(rng() % static_cast<unsigned>(len + 1));
                q += core::slice(w, from);
            } else {
                q += w;
            }
        }
        ASSERT_EQ(search(q, 513), detail::reference_search(q, 513)) << q;
    }
}

}  // namespace
}  // namespace vornel::assistant::knowledge
