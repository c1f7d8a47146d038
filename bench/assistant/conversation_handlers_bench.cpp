// The chat turn's five conversation handlers in the order the dispatcher runs them (the
// short-command rewrite, whose result becomes the turn text, then the elliptical commands, the
// self commands, the troubleshooting dialogue, the correction and the follow-up, up to the
// first reply; the cloud calls answered at once by fakes) over 10,000 utterances (short
// commands, follow-ups, typical questions, 300-character pastes), each timed alone, beside the
// floor of reading the same words once: one PCRE2 alternation of every word list and pattern
// these handlers read (their own tables and patterns, the capability phrases and the workflow
// keywords), all its matches found over the same text. Prints p50 and p99 per utterance of both
// and the ratios.
#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/conversation_handlers.h"
#include "assistant/conversation/conversation.h"
#include "assistant/knowledge/capabilities.h"
#include "assistant/knowledge/decision_tree.h"
#include "bench_support.h"
#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace chat = vornel::assistant::chat;
namespace core = vornel::core;
namespace bench = vornel::bench;
using core::Json;

constexpr std::size_t UTTERANCES = 10000;

// Fills UTTERANCES texts by cycling index i % 4: short command, follow-up, question, paste. Each
// kind gets a quarter, 2,500 each. Fixed seed 46 makes the list identical on every run.
std::vector<std::string> utterances() {
    const std::vector<std::string> short_commands = {
        "打开批量打印", "第三页", "删除第2行", "打印当前", "换下一个模板", "打开",
        "关闭二维码",   "第五个", "上一页",    "用这个",   "选第一个",     "打开手机扫码"};
    const std::vector<std::string> followups = {
        "然后呢？", "还是不行",        "不对", "你答错了", "这个怎么办", "还是不行啊", "接下来呢",
        "没解决。", "不对，应该是3列", "咋整", "那呢",     "错"};
    const std::vector<std::string> questions = {
        "打印偏了怎么办",       "模板保存失败怎么处理",  "怎么导出CSV",       "打印机脱机了",
        "二维码打不开",         "批量打印越来越偏",      "查知识库 WebView2", "你能做什么",
        "用决策树排查打印空白", "DeepSeek改写 打印歪了", "启动卡在80%没反应", "字段怎么居中"};
    std::mt19937 random(46);
    const std::vector<std::string> surnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄"};
    const std::vector<std::string> given = {"建国", "秀英", "明", "丽华", "志强", "桂兰"};
    // Appends a surname and a given name, then with one chance in three an address and a newline,
    // otherwise "、". It repeats until at least 300 characters and cuts the text to exactly 300.
    const auto paste = [&] {
        std::string text;
        while (core::length(text) < 300) {
            text += surnames[random() % surnames.size()] + given[random() % given.size()];
            text += random() % 3 == 0
                        ? "，北京市朝阳区建国路" + std::to_string(random() % 99) + "号\n"
                        : "、";
        }
        return core::slice(text, 0, 300);
    };
    std::vector<std::string> out;
    out.reserve(UTTERANCES);
    for (std::size_t i = 0; out.size() < UTTERANCES; ++i) {
        switch (i % 4) {
            case 0:
                out.push_back(short_commands[random() % short_commands.size()]);
                break;
            case 1:
                out.push_back(followups[random() % followups.size()]);
                break;
            case 2:
                out.push_back(questions[random() % questions.size()]);
                break;
            default:
                out.push_back(paste());
                break;
        }
    }
    return out;
}

// Copies each element into out as a std::string. It accepts any range whose elements construct a
// string.
template <class Words>
void add_words(std::vector<std::string>& out, const Words& words) {
    for (const auto& word : words) out.emplace_back(word);
}

// Every word and phrase the handlers read, as one alternation.
std::string floor_pattern() {
    std::vector<std::string> words;
    add_words(words, chat::NEXT_STEP_PHRASES);
    add_words(words, chat::STILL_BROKEN_PHRASES);
    add_words(words, chat::triggers);
    add_words(words, core::chars(chat::END_PUNCTUATION));
    add_words(words, chat::LAYOUT_WORDS);
    add_words(words, chat::HOW_TO_WORDS);
    add_words(words, chat::STRONG_COMPLAINT_WORDS);
    add_words(words, chat::SHORT_COMPLAINTS);
    add_words(words, chat::CATALOGUE_WORDS);
    add_words(words, chat::REWRITE_PREFIXES);
    add_words(words, chat::KNOWLEDGE_SEARCH_PREFIXES);
    add_words(words, chat::TROUBLESHOOTING_PREFIXES);
    add_words(words, chat::CANCEL_WORDS);
    add_words(words, core::chars(chat::ELLIPTICAL_TRIM));
    add_words(words, core::chars(chat::SHORT_COMMAND_TRIM));
    add_words(words, chat::SHORT_COMMAND_FILLERS);
    add_words(words, chat::SHORT_COMMAND_PRONOUNS);
    add_words(words, chat::BARE_CLOSING_COMMANDS);
    add_words(words, chat::open_words);
    add_words(words, chat::close_words);
    add_words(words, chat::EXPLICIT_TARGET_WORDS);
    for (const auto& target : chat::targets) add_words(words, target.words);
    for (const auto& capability : vornel::assistant::capabilities::CAPABILITIES)
        add_words(words, capability.phrases);
    for (const auto& [id, workflow] : vornel::assistant::decision_tree::WORKFLOWS)
        add_words(words, workflow.keywords);
    // The elliptical rules' patterns and phrases (the handler keeps them to itself).
    std::string pattern =
        R"((?:批量)?第\s*([0-9一二三四五六七八九十两]+)\s*页|(?:删除|删掉|去掉)?\s*第\s*(\d+)\s*(?:条|行))"
        R"(|第\s*([0-9一二三四五六七八九十两]+)\s*个?\s*模板)";
    add_words(words, std::vector<std::string>{
                         "上一页", "前一页", "上页", "下一页", "后一页", "下页", "删除它", "删掉它",
                         "去掉它", "当前字段是什么", "这个字段是什么", "这个字段叫什么",
                         "当前字段叫什么", "当前模板有哪些字段", "这个模板有哪些字段",
                         "模板字段有哪些", "现在批量第几页", "批量第几页", "当前批量第几页"});
    // Escaping makes each word match literally. The separator check avoids a leading '|' and
    // always adds one here, since the pattern starts non-empty.
    for (const std::string& word : words) {
        if (!pattern.empty()) pattern += '|';
        pattern += core::regex_escape(word);
    }
    return pattern;
}

}  // namespace

int main() {
    const std::vector<std::string> texts = utterances();

    chat::ChatNeighbours neighbours;
    // Fakes for the cloud calls: ask always answers with one fixed text, the context pass-through
    // returns its input, and rewrite returns one fixed question. No turn waits on a network.
    neighbours.ask = [](const std::string&, const Json&, const Json&) {
        return Json{{"action", "answer"}, {"args", {{"text", "先检查纸张和打印机设置。"}}}};
    };
    neighbours._assistant_cloud_context = [](const Json& context, const Json&) { return context; };
    neighbours.rewrite = [](const Json&, const Json&, std::int64_t) {
        return std::string("打印位置偏移怎么调整？");
    };
    // One memory object is passed to the handlers, the elliptical stage and the rewrite, so every
    // stage of a turn reads the same state.
    vornel::assistant::conversation::ConversationState memory;
    const chat::ConversationHandlers handlers(neighbours, memory, [] {
        return vornel::assistant::permissions::AssistantPolicy{"admin", "管理员", true, {}};
    });
    // A batch-print page with two fields and the focus on "姓名". Every stage sees this same
    // context.
    const Json context{{"page", "批量打印"},
                       {"batch_page", true},
                       {"fields", {"姓名", "地址"}},
                       {"focused_field", "姓名"}};
    const Json history = Json::array({Json{{"role", "user"}, {"content", "打印偏了"}}});

    // A named stage. A null Json from run means it gave no reply and the next stage runs.
    struct Stage {
        const char* name;
        std::function<Json(const std::string&)> run;
    };
    // The chain returns at the first non-null reply, so a stage runs only when every earlier one
    // passed.
    const std::vector<Stage> chain = {
        {"elliptical",
         [&](const std::string& t) {
             return chat::_assistant_elliptical_command(Json(t), context, memory);
         }},
        {"self command",
         [&](const std::string& t) {
             return handlers._assistant_self_command(t, context, history);
         }},
        {"decision tree",
         [&](const std::string& t) { return handlers._assistant_decision_tree(t); }},
        {"correction",
         [&](const std::string& t) {
             return handlers._assistant_correction_request(t, context, history);
         }},
        {"follow-up",
         [&](const std::string& t) { return handlers._assistant_followup(t, context, history); }},
    };
    // Compiled once, before any timing.
    const core::Regex floor(floor_pattern());

    std::size_t replies = 0, found = 0;
    // Each stage's summed time over a run, the rewrite first.
    std::vector<double> stage_ms(chain.size() + 1, 0.0), short_stage_ms(chain.size() + 1, 0.0);
    bool short_text = false;
    bool per_stage = false;
    // With per_stage off it calls fn directly, so whole-turn samples carry no extra clock reads.
    // With it on, it adds the time to the stage's total and, for short texts, to the short tally.
    const auto timed = [&](std::size_t stage, const auto& fn) {
        if (!per_stage) return fn();
        const auto start = std::chrono::steady_clock::now();
        auto result = fn();
        const double ms = bench::ms_since(start);
        stage_ms[stage] += ms;
        if (short_text) short_stage_ms[stage] += ms;
        return result;
    };
    const auto run_chain = [&](const std::string& turn_text) {
        std::string text = turn_text;
        // A non-empty rewrite replaces the text for every later stage. An absent or empty one
        // keeps the original.
        if (auto rewritten = timed(0,
                                   [&] {
                                       return chat::_assistant_contextual_short_command(
                                           Json(text), history, memory);
                                   });
            rewritten && !rewritten->empty())
            text = std::move(*rewritten);
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (!timed(i + 1, [&] { return chain[i].run(text); }).is_null()) {
                ++replies;
                return;
            }
    };
    const auto run_floor = [&](const std::string& text) { found += floor.finditer(text).size(); };
    // Warm-up pass over all texts; its counts are reset before the timed pass.
    for (const std::string& text : texts) run_chain(text), run_floor(text);  // warm-up

    std::vector<double> chain_ms, floor_ms;
    chain_ms.reserve(texts.size());
    floor_ms.reserve(texts.size());
    replies = found = 0;
    for (const std::string& text : texts) {
        // Each utterance is timed alone, chain first, then the floor over the same text.
        chain_ms.push_back(bench::time_once([&] { run_chain(text); }));
        floor_ms.push_back(bench::time_once([&] { run_floor(text); }));
    }
    // Saved now, because the per-stage pass below increments replies again.
    const std::size_t timed_replies = replies;
    per_stage = true;
    for (const std::string& text : texts) {
        // Pastes are 300 characters and the other kinds are shorter than 100, so this marks the
        // three non-paste kinds.
        short_text = core::length(text) < 100;
        run_chain(text);
    }
    const bench::Figures c = bench::figures(chain_ms);
    const bench::Figures f = bench::figures(floor_ms);
    std::printf("conversation handlers in chain order, %zu utterances (%zu replies)\n",
                texts.size(), timed_replies);
    // Figures are in milliseconds; times 1000 gives microseconds.
    std::printf("  handlers:          p50 %8.2f us   p99 %8.2f us\n", c.median * 1000,
                c.p99 * 1000);
    std::printf("  floor (one PCRE2 alternation, %zu matches): p50 %8.2f us   p99 %8.2f us\n",
                found, f.median * 1000, f.p99 * 1000);
    // For example, handlers at 6 us against a floor of 2 us print 3.00x, just at the goal.
    std::printf("  ratio handlers / floor: p50 %.2fx   p99 %.2fx (goal: within 3x)\n",
                c.median / f.median, c.p99 / f.p99);
    std::printf("  time per stage over the run (ms): short-command rewrite %.1f", stage_ms[0]);
    for (std::size_t i = 0; i < chain.size(); ++i)
        std::printf(", %s %.1f", chain[i].name, stage_ms[i + 1]);
    std::printf("\n  of which on the utterances under 100 characters (ms): rewrite %.1f",
                short_stage_ms[0]);
    for (std::size_t i = 0; i < chain.size(); ++i)
        std::printf(", %s %.1f", chain[i].name, short_stage_ms[i + 1]);
    std::printf("\n");
    return 0;
}
