// The chat chain's conversation handlers in chain order (self commands, troubleshooting
// dialogue, correction, follow-up; the cloud calls answered at once by fakes) over 10,000
// utterances (short commands, follow-ups, typical questions, 300-character pastes), each timed
// alone as the chain runs it (up to the first reply), beside the floor of reading the same words
// once: one PCRE2 alternation of every word list these handlers read (their own tables, the
// capability phrases and the workflow keywords), all its matches found over the same text.
// Prints p50 and p99 per utterance of both and the ratios.
#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/conversation_handlers.h"
#include "assistant/conversation/conversation.h"
#include "assistant/knowledge/capabilities.h"
#include "assistant/knowledge/decision_tree.h"
#include "bench_support.h"
#include "core/json.h"
#include "core/regex.h"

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
    for (const auto& capability : vornel::assistant::capabilities::CAPABILITIES)
        add_words(words, capability.phrases);
    for (const auto& [id, workflow] : vornel::assistant::decision_tree::WORKFLOWS)
        add_words(words, workflow.keywords);
    std::string pattern;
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
    neighbours.ask = [](const std::string&, const Json&, const Json&) {
        return Json{{"action", "answer"}, {"args", {{"text", "先检查纸张和打印机设置。"}}}};
    };
    neighbours._assistant_cloud_context = [](const Json& context, const Json&) { return context; };
    neighbours.rewrite = [](const Json&, const Json&, std::int64_t) {
        return std::string("打印位置偏移怎么调整？");
    };
    vornel::assistant::conversation::ConversationState memory;
    const chat::ConversationHandlers handlers(neighbours, memory, [] {
        return vornel::assistant::permissions::AssistantPolicy{"admin", "管理员", true, {}};
    });
    const Json context{{"page", "单张打印"}, {"fields", {"姓名", "地址"}}};
    const Json history = Json::array({Json{{"role", "user"}, {"content", "打印偏了"}}});

    using Stage = std::function<Json(const std::string&)>;
    const std::vector<Stage> chain = {
        [&](const std::string& t) { return handlers._assistant_self_command(t, context, history); },
        [&](const std::string& t) { return handlers._assistant_decision_tree(t); },
        [&](const std::string& t) {
            return handlers._assistant_correction_request(t, context, history);
        },
        [&](const std::string& t) { return handlers._assistant_followup(t, context, history); },
    };
    const core::Regex floor(floor_pattern());

    std::size_t replies = 0, found = 0;
    const auto run_chain = [&](const std::string& text) {
        for (const Stage& stage : chain)
            if (!stage(text).is_null()) {
                ++replies;
                return;
            }
    };
    const auto run_floor = [&](const std::string& text) { found += floor.findall(text).size(); };
    for (const std::string& text : texts) run_chain(text), run_floor(text);  // warm-up

    std::vector<double> chain_ms, floor_ms;
    chain_ms.reserve(texts.size());
    floor_ms.reserve(texts.size());
    replies = found = 0;
    for (const std::string& text : texts) {
        chain_ms.push_back(bench::time_once([&] { run_chain(text); }));
        floor_ms.push_back(bench::time_once([&] { run_floor(text); }));
    }
    const bench::Figures c = bench::figures(chain_ms);
    const bench::Figures f = bench::figures(floor_ms);
    std::printf("conversation handlers in chain order, %zu utterances (%zu replies)\n",
                texts.size(), replies);
    std::printf("  handlers:          p50 %8.2f us   p99 %8.2f us\n", c.median * 1000,
                c.p99 * 1000);
    std::printf("  floor (one PCRE2 alternation, %zu matches): p50 %8.2f us   p99 %8.2f us\n",
                found, f.median * 1000, f.p99 * 1000);
    std::printf("  ratio handlers / floor: p50 %.2fx   p99 %.2fx (goal: within 3x)\n",
                c.median / f.median, c.p99 / f.p99);
    return 0;
}
