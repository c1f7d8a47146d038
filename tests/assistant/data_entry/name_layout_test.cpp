// The name-layout question: the answer chips, the row arithmetic (the worked table whole), the
// dialogue step over the worked answers with their messages, and the slot shared by threads.
#include "assistant/data_entry/name_layout.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;
using Split = std::vector<std::int64_t>;

// Collects each chip's label in order, and records a failure for any chip whose label differs from
// its prompt, so every test that reads chips also checks that the two fields agree.
std::vector<std::string> chip_labels(const Json& chips) {
    std::vector<std::string> out;
    for (const Json& chip : chips) {
        EXPECT_EQ(chip["label"], chip["prompt"]);
        out.push_back(chip["label"].get<std::string>());
    }
    return out;
}

using Labels = std::vector<std::string>;

// The call takes a current count, two flags and a total, as the cases show. A second argument of
// true drops 自动平均, and a third of true drops 一行显示. The per-line chips come from 2, 3, 4, 5 and 10,
// keeping only counts below the total and unequal to the current count. With a total of 6 and
// current 3, the chips 2, 4 and 5 remain: 3 is current and 10 is not below 6.
TEST(LayoutSuggestions, ChipsByTotalCurrentAutoAndOneLine) {
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(std::nullopt, false, false, 2)),
              (Labels{"一行显示", "排列显示（2行）", "自动平均"}));
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(std::nullopt, false, false, 5)),
              (Labels{"一行显示", "排列显示（5行）", "每行2个", "每行3个", "每行4个", "自动平均"}));
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(std::nullopt, false, false, 12)),
              (Labels{"一行显示", "排列显示（12行）", "每行2个", "每行3个", "每行4个", "每行5个",
                      "每行10个", "自动平均"}));
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(3, true, false, 6)),
              (Labels{"一行显示", "排列显示（6行）", "每行2个", "每行4个", "每行5个"}));
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(std::nullopt, false, true, 2)),
              (Labels{"排列显示（2行）", "自动平均"}));
    // No total (or 0): the plain one-per-line label and every per-line chip.
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions()),
              (Labels{"一行显示", "排列显示", "每行2个", "每行3个", "每行4个", "每行5个",
                      "每行10个", "自动平均"}));
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(0, false, false, 0)),
              chip_labels(_assistant_layout_suggestions()));
    // A current count of 1 drops the one-per-line chip.
    EXPECT_EQ(chip_labels(_assistant_layout_suggestions(1, false, false, 3)),
              (Labels{"一行显示", "每行2个", "自动平均"}));
    // Chips are new records, keys in order.
    EXPECT_EQ(core::dumps(_assistant_layout_suggestions(std::nullopt, true, true, 2)),
              R"([{"label": "排列显示（2行）", "prompt": "排列显示（2行）"}])");
}

// True when the first and last counts match, or when any count appears twice anywhere, as {3, 3,
// 1} and {1, 2, 3, 2} show; one row or none gives false here.
TEST(EqualRows, FirstAndLastOrARepeatedCount) {
    const std::vector<std::pair<Split, bool>> cases{
        {{3}, false},      {{3, 3}, true},     {{3, 1}, false}, {{3, 3, 1}, true},
        {{2, 1, 2}, true}, {{4, 2, 3}, false}, {{}, false},     {{1, 2, 3, 2}, true}};
    for (const auto& [counts, expected] : cases) {
        EXPECT_EQ(_assistant_has_equal_rows(counts), expected) << ::testing::PrintToString(counts);
    }
}

// Each row is total, rows, cap and the expected split. The first and last lines hold the same
// count x, the inner lines share the rest, and no line holds more than cap. For 10, 3, 3 the
// largest x is 3, which leaves 4 for one inner line of at most 3, and a smaller x leaves even
// more, so there is no split. Raising cap to 10 lets x be 4 with 2 inside. With one or two rows
// the names must fit one line or split evenly, so 5, 2, 3 has none.
TEST(BalancedRows, WorkedTableAndNonPositiveArguments) {
    struct Row {
        std::int64_t total, rows, cap;
        std::optional<Split> split;
    };
    const std::vector<Row> table{
        {4, 1, 4, Split{4}},
        {4, 1, 3, std::nullopt},
        {6, 2, 3, Split{3, 3}},
        {6, 2, 2, std::nullopt},
        {5, 2, 3, std::nullopt},
        {7, 3, 3, Split{3, 1, 3}},
        {8, 3, 3, Split{3, 2, 3}},
        {9, 3, 3, Split{3, 3, 3}},
        {10, 3, 3, std::nullopt},
        {10, 3, 10, Split{4, 2, 4}},
        {6, 4, 2, Split{2, 1, 1, 2}},
        {7, 4, 2, Split{2, 1, 2, 2}},
        {10, 4, 3, Split{3, 2, 2, 3}},
        {14, 4, 4, Split{4, 3, 3, 4}},
        {9, 5, 3, Split{3, 1, 1, 1, 3}},
        {11, 5, 3, Split{3, 2, 1, 2, 3}},
    };
    // Pins the table's length so a row lost in editing fails here rather than quietly narrowing
    // what is checked.
    ASSERT_EQ(table.size(), 16U);
    for (const Row& row : table) {
        EXPECT_EQ(_assistant_balanced_rows(row.total, row.rows, row.cap), row.split)
            << row.total << " " << row.rows << " " << row.cap;
    }
    // Any argument that is zero or negative, or fewer names than rows (3 names over 5 rows), gives
    // no split.
    for (const auto& [total, rows, cap] : std::vector<std::array<std::int64_t, 3>>{
             {0, 3, 3}, {7, 0, 3}, {7, 3, 0}, {-7, 3, 3}, {7, -3, 3}, {7, 3, -3}, {3, 5, 3}}) {
        EXPECT_EQ(_assistant_balanced_rows(total, rows, cap), std::nullopt)
            << total << " " << rows << " " << cap;
    }
    // A cap far beyond the names cannot overflow the test of the inner lines.
    EXPECT_EQ(_assistant_balanced_rows(10, 3, INT64_MAX), (Split{4, 2, 4}));
}

// The same walk as written: x from its highest value down, the first that fits wins.
std::optional<Split> walked(std::int64_t total, std::int64_t rows, std::int64_t cap) {
    // Shapes of fewer than three rows have no inner lines to walk, so they fall back to the
    // function under test, and the comparison covers only three rows or more.
    if (total <= 0 || rows <= 0 || cap <= 0 || rows < 3)
        return _assistant_balanced_rows(total, rows, cap);
    // The highest x that still leaves one name for each inner line: for 11 names in 5 rows, (11 -
    // 3) / 2 is 4, and a cap of 3 lowers it to 3.
    std::int64_t x =
        std::min(cap, static_cast<std::int64_t>(std::floor((total - (rows - 2)) / 2.0)));
    for (; x >= 1; --x) {
        const std::int64_t inner = total - 2 * x, lines = rows - 2;
        // The inner names fit only if each inner line gets at least one and none gets more than
        // cap; for 11, 5, 3 with x = 3 that is 3 <= 5 <= 9.
        if (lines <= inner && inner <= lines * cap) {
            // Inner lines get q names each, and r of them get one more. Half of those extra lines,
            // rounded down, come before the plain run and the rest come after it. For 5 names over
            // 3 lines, q = 1 and r = 2, giving 2, 1, 2 and the split 3, 2, 1, 2, 3.
            const std::int64_t q = inner / lines, r = inner % lines;
            Split split{x};
            for (std::int64_t i = 0; i < r / 2; ++i) split.push_back(q + 1);
            for (std::int64_t i = 0; i < lines - r; ++i) split.push_back(q);
            for (std::int64_t i = 0; i < r - r / 2; ++i) split.push_back(q + 1);
            split.push_back(x);
            return split;
        }
    }
    // No x from its highest value down to 1 fits, so no split exists for this shape.
    return std::nullopt;
}

// Compares the function with the walk over every total 1 to 30, rows 3 to 12 and cap 1 to 12,
// which is 3600 shapes; the assertion stops at the first disagreement and prints the shape.
TEST(BalancedRows, AgreesWithTheWalkOverSmallShapes) {
    for (std::int64_t total = 1; total <= 30; ++total) {
        for (std::int64_t rows = 3; rows <= 12; ++rows) {
            for (std::int64_t cap = 1; cap <= 12; ++cap) {
                ASSERT_EQ(_assistant_balanced_rows(total, rows, cap), walked(total, rows, cap))
                    << total << " " << rows << " " << cap;
            }
        }
    }
}

// Builds a pending question of count names, 王某0, 王某1 and so on, with a fixed address and fixed
// labels that the step tests read back as the keys and values of the reply.
NameLayoutQuestion question_of(std::size_t count) {
    NameLayoutQuestion question;
    for (std::size_t i = 0; i < count; ++i)
        question.names.push_back("王某" + std::to_string(i));  // no display space
    question.address = "北京市朝阳区建国路8号";
    question.name_label = "祈福人姓名";
    question.addr_label = "家庭住址";
    return question;
}

// Rebuilds the step's message for a split: the counts joined by " / ", the number of lines, then
// the detail. For {3, 1, 3} with 首尾行数量相等 it reads 已排列：每行 3 / 1 / 3 个，共 3 行；首尾行数量相等。可点下面其他按钮继续调整。
std::string message_of(const Split& split, const std::string& detail) {
    std::string counts;
    for (std::size_t i = 0; i < split.size(); ++i) {
        if (i > 0) counts += " / ";
        counts += std::to_string(split[i]);
    }
    return "已排列：每行 " + counts + " 个，共 " + std::to_string(split.size()) + " 行；" + detail +
           "。可点下面其他按钮继续调整。";
}

// The split of a laid-out name value: names per line.
Split split_of(const std::string& value) {
    // Starts with one empty line. A newline opens the next line's count, a space ends a name, and
    // the first other byte after either starts a name. All bytes of one multi-byte character fall
    // inside one name, so 王某0 counts once, while a display-spaced two-character name would count
    // as two.
    Split split{0};
    bool in_name = false;
    for (char c : value) {
        if (c == '\n') {
            split.push_back(0);
            in_name = false;
        } else if (c == ' ') {
            in_name = false;
        } else if (!in_name) {
            in_name = true;
            ++split.back();
        }
    }
    return split;
}

// Each row is a name count, an answer, the split it must lay out and the message detail. With 5
// names, 每行10个 collapses to one line with the one-line detail. With 5 names, 每行3个 gives 3, 2 with
// the natural detail because the edges cannot match, while with 8 names the same answer gives 3,
// 2, 3. With 7 names, 两行 gives 4, 3.
TEST(NameLayoutStep, WorkedAnswersWithTheirMessages) {
    struct Row {
        std::size_t names;
        std::string answer;
        Split split;
        std::string detail;
    };
    const std::string one = "已按一行显示", equal = "首尾行数量相等",
                      natural = "首尾行无法相等，按自然行排列";
    const std::vector<Row> table{
        {5, "一行显示", {5}, one},
        {5, "排列显示（5行）", {1, 1, 1, 1, 1}, equal},
        {5, "每行2个", {2, 1, 2}, equal},
        {5, "每行3个", {3, 2}, natural},
        {5, "每行4个", {4, 1}, natural},
        {5, "每行10个", {5}, one},
        {5, "自动平均", {2, 1, 2}, equal},
        {5, "4行", {2, 1, 2}, equal},
        {6, "每行4个", {4, 2}, natural},
        {7, "每行2个", {2, 1, 2, 2}, equal},
        {7, "三行", {3, 1, 3}, equal},
        {7, "两行", {4, 3}, natural},
        {7, "上3个下2个", {3, 1, 3}, equal},
        {8, "每行3个", {3, 2, 3}, equal},
        {10, "每行3个", {3, 2, 2, 3}, equal},
        {10, "自动平均", {4, 2, 4}, equal},
        {12, "每行5个", {5, 2, 5}, equal},
        {12, "每行10个", {10, 2}, natural},
    };
    // Pins the row count, as the balanced-rows table does.
    ASSERT_EQ(table.size(), 18U);
    for (const Row& row : table) {
        // Uses a fresh slot for each row, so one answer's pending question cannot carry into the
        // next.
        NameLayoutSlot slot;
        slot.set(question_of(row.names));
        const std::optional<Json> reply = _assistant_name_layout_step(row.answer, &slot);
        ASSERT_TRUE(reply) << row.answer;
        EXPECT_EQ((*reply)["action"], "fill_fields");
        EXPECT_EQ((*reply)["message"], message_of(row.split, row.detail)) << row.answer;
        // Recovers the names per line from the laid-out value, which must match the split the
        // message states.
        EXPECT_EQ(split_of((*reply)["args"]["values"]["祈福人姓名"].get<std::string>()), row.split)
            << row.names << " " << row.answer;
        EXPECT_EQ((*reply)["args"]["values"]["家庭住址"], "北京市朝阳区建国路8号");
        ASSERT_TRUE(slot.get()) << "a layout keeps the question";
        // The pending record still holds every name, so a following answer can lay out the same
        // names again.
        EXPECT_EQ(slot.get()->names.size(), row.names);
    }
}

// Surrounding spaces in the answer are trimmed. Two-character names are shown with a space between
// their characters, and the three-character name is left whole. Afterwards the chips drop 一行显示 as
// the current layout, and with 3 names only 每行2个 is below the total.
TEST(NameLayoutStep, OneLineReplyWholeAndDisplayNames) {
    NameLayoutSlot slot;
    slot.set({{"王某", "李某某", "张某"}, "上海市", "姓名", "地址"});
    const std::optional<Json> reply = _assistant_name_layout_step(" 一行显示 ", &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        core::dumps(*reply),
        R"({"ok": true, "action": "fill_fields", "args": {"values": {"姓名": "王 某 李某某 张 某", "地址": "上海市"}}, )"
        R"("message": "已排列：每行 3 个，共 1 行；已按一行显示。可点下面其他按钮继续调整。", )"
        R"("suggestions": [{"label": "排列显示（3行）", "prompt": "排列显示（3行）"}, )"
        R"({"label": "每行2个", "prompt": "每行2个"}, {"label": "自动平均", "prompt": "自动平均"}]})");
}

// An answer is read only while a question is pending in a given slot; cancel words clear the slot,
// and any other text that is not a layout drops the question.
TEST(NameLayoutStep, CancelAndAnswersThatGiveNoLayout) {
    // No question pending, or no slot: nothing, and nothing changes.
    NameLayoutSlot empty;
    EXPECT_EQ(_assistant_name_layout_step("每行3个", &empty), std::nullopt);
    EXPECT_FALSE(empty.get());
    EXPECT_EQ(_assistant_name_layout_step("每行3个", nullptr), std::nullopt);

    // The cancel words match whole after trimming: 取消吧 below contains 取消 yet is not read as a
    // cancel.
    for (const char* cancel : {"取消排列", "取消", "不排了", "算了", "退出排列", " 取消 "}) {
        NameLayoutSlot slot;
        slot.set(question_of(3));
        const std::optional<Json> reply = _assistant_name_layout_step(cancel, &slot);
        ASSERT_TRUE(reply) << cancel;
        EXPECT_EQ(
            core::dumps(*reply),
            R"({"ok": true, "action": "get_current_state", "message": "已取消排列，姓名和地址没有填入。"})");
        EXPECT_FALSE(slot.get());
    }
    // Not a layout answer: nothing, and the question is dropped.
    for (const char* other : {"取消吧", "打印", "每行零个", "0行", "每行二三个", "", "一列"}) {
        NameLayoutSlot slot;
        slot.set(question_of(3));
        // Each of these texts gets no reply and clears the slot; 一列 is checked apart because it is
        // a layout answer and keeps the question.
        const std::optional<Json> reply = _assistant_name_layout_step(other, &slot);
        if (std::string(other) == "一列") {
            ASSERT_TRUE(reply);  // 一列 is the vertical layout
            EXPECT_TRUE(slot.get());
            continue;
        }
        EXPECT_EQ(reply, std::nullopt) << other;
        EXPECT_FALSE(slot.get()) << other;
    }
    // A question without names is dropped even for a layout answer.
    NameLayoutSlot slot;
    // A question with an empty names list is dropped even when the answer is a valid layout.
    slot.set({{}, "北京市", "姓名", "地址"});
    EXPECT_EQ(_assistant_name_layout_step("一行显示", &slot), std::nullopt);
    EXPECT_FALSE(slot.get());
}

TEST(NameLayoutStep, ChosenCountsAndChips) {
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void; a missing reply gives no labels, which then fails the comparison.
    const auto chips_after = [](const std::string& answer, std::size_t names) {
        NameLayoutSlot slot;
        slot.set(question_of(names));
        const std::optional<Json> reply = _assistant_name_layout_step(answer, &slot);
        EXPECT_TRUE(reply) << answer;
        return reply ? chip_labels((*reply)["suggestions"]) : Labels{};
    };
    // 竖排 lays out one per line but keeps offering the one-per-line chip.
    EXPECT_EQ(chips_after("竖排", 3),
              (Labels{"一行显示", "排列显示（3行）", "每行2个", "自动平均"}));
    // After a layout, the chip for that layout disappears: here 排列显示（3行）, and below it 自动平均 and
    // 每行3个.
    EXPECT_EQ(chips_after("排列显示（3行）", 3), (Labels{"一行显示", "每行2个", "自动平均"}));
    EXPECT_EQ(chips_after("自动平均", 2), (Labels{"一行显示", "排列显示（2行）"}));
    EXPECT_EQ(chips_after("每行3个", 5),
              (Labels{"一行显示", "排列显示（5行）", "每行2个", "每行4个", "自动平均"}));
    // 3个一行 and full-width digits read as counts; an empty label falls back.
    NameLayoutSlot slot;
    // Empty labels fall back to the keys 名称 and 地址. The same slot serves the three answers below,
    // since each layout keeps the question; with four names, 3 per line gives a line of three and
    // a line of one.
    slot.set({{"甲乙", "丙丁", "戊己", "庚辛"}, "", "", ""});
    std::optional<Json> reply = _assistant_name_layout_step("３个一行", &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(core::dumps((*reply)["args"]),
              R"({"values": {"名称": "甲 乙 丙 丁 戊 己\n庚 辛", "地址": ""}})");
    // The per-line phrase replaces the one-per-line family's 1.
    reply = _assistant_name_layout_step("排列显示 每行2个", &slot);
    ASSERT_TRUE(reply);
    // Two per line over the same four names gives two lines of two.
    EXPECT_EQ((*reply)["args"]["values"]["名称"], "甲 乙 丙 丁\n戊 己 庚 辛");
    // 自动 overrides a line count: three lines wanted, so two names a line.
    reply = _assistant_name_layout_step("4行 自动", &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["message"], message_of({2, 2}, "首尾行数量相等"));
}

// When both labels name the same field, its value holds the names and then the address on the
// following line, and the slot keeps both labels.
TEST(NameLayoutStep, OneLabelForNamesAndAddress) {
    NameLayoutSlot slot;
    slot.set({{"王某", "李某"}, "北京市", "姓名地址", "姓名地址"});
    const std::optional<Json> reply = _assistant_name_layout_step("一行显示", &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(core::dumps((*reply)["args"]), R"({"values": {"姓名地址": "王 某 李 某\n北京市"}})");
    EXPECT_EQ(slot.get()->name_label, "姓名地址");
    EXPECT_EQ(slot.get()->addr_label, "姓名地址");
}

// get is empty until set, and to_json lists names, address, name_label and addr_label in that
// order. Each set replaces every field, and clear empties the slot.
TEST(NameLayoutSlot, RecordOrderAndWholeReplacement) {
    NameLayoutSlot slot;
    EXPECT_FALSE(slot.get());
    slot.set({{"王某", "李某"}, "北京市", "姓名", "地址"});
    EXPECT_EQ(
        core::dumps(slot.get()->to_json()),
        R"({"names": ["王某", "李某"], "address": "北京市", "name_label": "姓名", "addr_label": "地址"})");
    slot.set({{"赵某", "钱某", "孙某"}, "", "名称", "地址"});
    EXPECT_EQ(
        core::dumps(slot.get()->to_json()),
        R"({"names": ["赵某", "钱某", "孙某"], "address": "", "name_label": "名称", "addr_label": "地址"})");
    slot.clear();
    EXPECT_FALSE(slot.get());
}

// Eight writers each store 2000 records whose every field is one tag, with 2 to 8 copies of that
// tag as names. Meanwhile four readers check that each record they see has all its fields equal,
// so a mixture from two writers is counted as torn.
TEST(NameLayoutSlot, EightWritersWhileOthersReadSeeWholeRecords) {
    NameLayoutSlot slot;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                const std::string tag = std::to_string(w) + ":" + std::to_string(i);
                NameLayoutQuestion question;
                for (int n = 0; n < 2 + (i % 7); ++n) question.names.push_back(tag);
                question.address = tag;
                question.name_label = tag;
                question.addr_label = tag;
                slot.set(std::move(question));
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const std::optional<NameLayoutQuestion> seen = slot.get();
                if (!seen) continue;
                ++reads;
                bool whole = seen->names.size() >= 2 && seen->address == seen->name_label &&
                             seen->addr_label == seen->address;
                for (const std::string& name : seen->names) whole = whole && name == seen->address;
                if (!whole) ++torn;
            }
        });
    }
    // The writers are the first eight threads. They are joined before stop is raised, so the
    // readers keep reading through the whole write phase; then the readers are joined.
    for (int w = 0; w < 8; ++w) threads[w].join();
    stop = true;
    for (std::size_t t = 8; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(torn.load(), 0);
    // Checks that the readers did see records, so a torn count of zero means something.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace vornel::assistant::data_entry
