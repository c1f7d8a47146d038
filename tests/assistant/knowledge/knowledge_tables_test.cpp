// The knowledge tables as compiled in: their size and order (fingerprinted), the entries
// other subsystems name, and the content rules every written entry must keep.
#include "assistant/knowledge/knowledge.h"
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"

#include "core/digest.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::knowledge {
namespace {

std::size_t position_of(const KnowledgeEntry* entry) {
    return static_cast<std::size_t>(entry - KNOWLEDGE.data()) + 1;
}

// Entries 1 to this one have their keys and answers written: the whole table.
constexpr std::size_t kCompleteThrough = 513;

// How the intent model's long-keyword stage compares phrases: lower case, no ASCII spaces.
std::string plain(std::string_view text) {
    return core::replace(core::lower(text), " ", "");
}

bool either_holds(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && (core::contains(a, b) || core::contains(b, a));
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
    EXPECT_EQ(KNOWLEDGE[1].title, "形状工具");
}

// The entries that other parts of the system name carry exactly these keys, in this order;
// none is added to lift a figure of the classifier's self-check.
TEST(KnowledgeTables, TheNamedEntriesKeepTheirKeys) {
    const std::vector<std::pair<std::size_t, std::vector<std::string>>> named = {
        {1, {"新界面", "模板编辑器布局", "左侧工具栏", "工具栏顺序", "当前界面", "属性面板",
             "模板编辑器怎么用"}},
        {10, {"win7", "windows 7", "旧系统", "windows 10", "windows 11", "系统要求"}},
        {17, {"模板和纸张", "模板纸张", "纸张区别", "有什么区别"}},
        {18, {"打印", "怎么打印", "如何打印", "立即打印", "F8"}},
        {19, {"打印没反应", "不出纸", "打印机队列", "打印失败", "打印空白", "打印模糊", "重影"}},
        {22, {"模板偏", "偏移", "偏位", "位置微调", "位置不对", "对不齐"}},
        {26, {"字体", "字号", "字宽", "字间距", "行距", "加粗", "文字颜色"}},
        {69, {"权限", "只读", "操作员", "管理员", "关闭AI助手"}},
        {81, {"打印机脱机", "脱机", "离线", "打印机离线", "打印机不在线", "打印机显示脱机",
              "显示脱机"}},
        {212, {"本地理解", "错别字", "模版", "阵例", "字休", "二围码", "中文数字"}},
        {489, {"延生牌位", "往生牌位", "禄位", "莲位", "红牌位", "黄牌位", "祈福牌位", "超荐牌位",
               "阳上", "先考", "先妣", "显考", "显妣", "超度", "超荐", "禄位是什么", "莲位是什么",
               "延生牌位和往生牌位区别", "牌位类型"}},
        {504, {"打印记录为空", "打印记录为空怎么办", "记录没有内容", "打印后记录空", "记录是空数据",
               "打印记录空"}},
        {505, {"打印失败回填", "打印失败怎么回填", "打印失败如何重打", "失败重打", "回填重打",
               "打印失败怎么办", "缺纸重打"}},
        {506, {"空内容禁止打印", "空内容能打印吗", "空内容可以打印吗", "没有内容能打印吗",
               "没有内容不能打印", "空打", "输入为空打印", "图片编号不算内容"}},
        {507, {"整体位置偏移", "偏移累计", "再往上调", "偏移和模板绑定", "记录保存偏移吗"}},
        {508, {"关闭整体位置微调", "关闭微调窗口", "关闭当前窗口", "关闭弹窗"}},
    };
    for (const auto& [position, keys] : named)
        EXPECT_EQ(KNOWLEDGE[position - 1].keys, keys) << "entry " << position;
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
        // The chat passes a reply that opens like code, a table or JSON through untouched.
        const std::string opening = core::strip(e.answer);
        for (const char* marker : {"{", "[", "|", "```"})
            EXPECT_FALSE(core::starts_with(opening, marker)) << "answer opens with " << marker;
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

TEST(KnowledgeContent, TheWrittenRangeIsComplete) {
    ASSERT_LE(kCompleteThrough, KNOWLEDGE.size());
    for (std::size_t i = 0; i < kCompleteThrough; ++i) {
        EXPECT_FALSE(KNOWLEDGE[i].keys.empty()) << "entry " << i + 1 << " " << KNOWLEDGE[i].title;
        EXPECT_FALSE(KNOWLEDGE[i].answer.empty()) << "entry " << i + 1 << " " << KNOWLEDGE[i].title;
    }
}

// Keys are questions as a user types them: none found in small talk or in a vague question,
// no bare generic word where no other part asks for one, no typo the search corrects first,
// and in every entry one key that the chat's guards let through to the knowledge base.
TEST(KnowledgeContent, KeysReadAsSpecificQuestions) {
    const std::string small_talk = _norm("今天天气怎么样");
    const std::string vague = _norm("这个怎么设置");
    // The bare words allowed, each in the one entry that other stages rely on.
    const std::set<std::pair<std::string, std::size_t>> allowed_bare = {{"打印", 18}, {"模板", 23}};
    // The entries that quote typos on purpose (the typo explanation, the offline printer).
    const std::set<std::size_t> quoting_typos = {81, 212};
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        const KnowledgeEntry& e = KNOWLEDGE[i];
        if (e.keys.empty()) continue;
        const std::size_t position = i + 1;
        SCOPED_TRACE("entry " + std::to_string(position) + " " + e.title);
        bool one_reaches_the_base = false;
        for (const std::string& key : e.keys) {
            const std::string k = _norm(key);
            EXPECT_FALSE(core::contains(small_talk, k)) << key;
            if (core::length(k) >= 3) {
                EXPECT_FALSE(core::contains(vague, k)) << key;
            }
            const std::string as_typed = plain(key);
            if (as_typed == "打印" || as_typed == "模板" || as_typed == "设置") {
                EXPECT_TRUE(allowed_bare.count({as_typed, position})) << "bare key " << key;
            }
            if (!quoting_typos.count(position)) {
                for (const auto& [wrong, right] : TYPO_MAP)
                    EXPECT_FALSE(core::contains(key, wrong)) << key << " holds " << wrong;
            }
            // The chat answers questions about the implementation, about photos and about
            // programming before it asks the knowledge base.
            const bool reaches =
                !public_guard::answer_public_query(key) && !safety::is_programming(key);
            one_reaches_the_base = one_reaches_the_base || reaches;
        }
        EXPECT_TRUE(one_reaches_the_base) << "every key holds a word the guards answer";
    }
}

// The chat passes every finished answer through the reply filter, which replaces a whole
// reply naming one of the assistant's internal terms (in any letter case), or opening like
// code or a table, by a fixed "not available" sentence: a written answer must pass it as it
// stands, or it would never reach the user.
TEST(KnowledgeContent, EveryAnswerPassesTheReplyFilterUnchanged) {
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        const KnowledgeEntry& e = KNOWLEDGE[i];
        if (e.answer.empty()) continue;
        EXPECT_EQ(public_guard::sanitize_message(e.answer), e.answer)
            << "entry " << i + 1 << " " << e.title;
        const std::string lowered = core::lower(e.answer);
        for (const std::string_view term : public_guard::_DEV_TERMS) {
            EXPECT_FALSE(core::contains(lowered, term))
                << "entry " << i + 1 << " " << e.title << " names " << term;
        }
    }
}

// Questions in the short, colloquial words staff type, each about the subject of one of our
// entries: the search puts that entry first. Every row names a thing the entry's answer
// covers, said without the entry's title.
TEST(KnowledgeContent, StaffWordingsFindTheirEntryFirst) {
    const struct {
        const char* question;
        const char* title;
    } cases[] = {
        {"打印机红灯一直闪", "打印机状态异常"},
        {"喷头堵了打出来断线", "打印头清洗和喷嘴检查"},
        {"宣纸怎么打", "打印纸张类型选择"},
        {"框太小字装不下", "模板编辑框边缘缩放"},
        {"字自动变小了怎么回事", "编辑框文字自动缩放"},
        {"编号从几开始", "编号字段设置"},
        {"表头对不上怎么办", "批量导入字段匹配"},
        {"导入的表格串列了", "批量导入列错位排查"},
        {"前面的0没了", "CSV 前导零、逗号和换行"},
        {"记录里的名字错了", "重新打印或修改历史记录"},
        {"这个法会打了哪些", "按标签查询记录"},
        {"删昨天的记录", "删除某天记录"},
        {"批量里加一行", "批量新增行"},
        {"格子间距怎么调", "打印阵列的行列、方向和间距"},
        {"一家几口一个地址", "多人共用一个地址"},
        {"手机打完提示什么", "手机端确认打印"},
        {"db太大了", "数据库文件过大"},
        {"远程连接能打印吗", "远程桌面下显示和打印"},
    };
    for (const auto& c : cases) {
        const auto found = search(c.question, 1);
        ASSERT_FALSE(found.empty()) << c.question;
        EXPECT_EQ(found.front()->title, c.title) << c.question;
    }
}

TEST(KnowledgeContent, APhraseIsAKeyOfAFewEntriesAtMost) {
    std::map<std::string, std::set<std::size_t>> owners;
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        for (const std::string& key : KNOWLEDGE[i].keys) owners[_norm(key)].insert(i + 1);
    }
    for (const auto& [key, entries] : owners) EXPECT_LE(entries.size(), 3u) << key;
}

// The intent model's long-keyword stage names, beside its hit, the first other entry with a
// key inside the matched phrase or around it; these hits and their neighbours stay put.
TEST(KnowledgeContent, LongKeywordNeighboursStayPut) {
    const auto first_neighbour = [](const std::string& phrase, const std::string& hit_title) {
        const std::string word = plain(phrase);
        for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
            const KnowledgeEntry& e = KNOWLEDGE[i];
            if (e.title.empty() || e.title == hit_title) continue;
            for (const std::string& key : e.keys) {
                if (either_holds(plain(key), word)) return i + 1;
            }
        }
        return std::size_t{0};
    };
    EXPECT_EQ(first_neighbour("模板编辑器怎么用", KNOWLEDGE[0].title), 23u);
    EXPECT_EQ(first_neighbour("打印阵列", "打印阵列"), 18u);
    EXPECT_EQ(first_neighbour("删除标签", "删除标签"), 36u);
    const auto holds = [](std::size_t position, const char* key) {
        const auto& keys = KNOWLEDGE[position - 1].keys;
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    EXPECT_TRUE(holds(23, "模板"));
    EXPECT_TRUE(holds(36, "标签"));
    // The shape tool has one entry: no other key is part of its name or holds it.
    for (std::size_t i = 0; i < KNOWLEDGE.size(); ++i) {
        if (i == 1) continue;
        for (const std::string& key : KNOWLEDGE[i].keys) {
            EXPECT_FALSE(either_holds(plain(key), plain("形状工具")))
                << "entry " << i + 1 << " key " << key;
        }
    }
}

}  // namespace
}  // namespace vornel::assistant::knowledge
