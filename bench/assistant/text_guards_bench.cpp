// The text guards' cost per chat message: answer_public_query, is_programming, correct_command
// with ambiguous_operation on the stripped request, and sanitize_message of the reply, timed
// together per message, p50 and p99 over a few hundred messages (short questions and commands,
// pasted name lists, code, 5 KB texts), several rounds each. Beside it, in the same run, the
// peer text_guards_peer.py does the same word tests and the same 43 patterns through Debian
// python3's re on the same corpus; both sides' results are compared message by message.
#include "assistant/guards/operation_guard.h"
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/child_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace core = vornel::core;
namespace guards = vornel::assistant;
using Clock = std::chrono::steady_clock;
using core::Json;

constexpr int ROUNDS = 30;

// The kind only selects a report row and labels mismatches; the request goes through strip and
// four guards, and the reply through sanitize_message.
struct Message {
    std::string kind;
    std::string request;
    std::string reply;
};

const std::vector<std::string> QUESTIONS = {
    "怎么打印张三的牌位",
    "模版怎么切换",
    "删除",
    "清除",
    "重置",
    "恢复",
    "恢复备份",
    "删除批量第3条",
    "清空批量表格",
    "整体位子向上调100",
    "图片怎么发给你",
    "怎么打开拍照识别",
    "你们用的什么API",
    "python脚本怎么写",
    "帮我写个爬虫",
    "批量打印",
    "打应当前模板",
    "关掉手机扫码",
    "第 12 行删掉",
    "删掉第三个",
    "能不能删除记录",
    "怎么备份数据",
    "打印机脱机了怎么办",
    "字体太小了调大一点",
    "选择往生牌位模板",
    "导出打印记录",
    "这个功能是怎么实现的",
    "node.js 能用吗",
    "C++ 代码示例",
    "今天打印了多少张",
};
const std::vector<std::string> REPLIES = {
    "已为您打印。",
    "请在批量页点「导入」，再选择表格文件。",
    "云端响应超时，请稍后再试。",
    "识别用的是OCR，图片超过1MB会先压缩。",
    "```json\n{\"action\": \"answer\"}\n```",
    "| 姓名 | 地址 |\n|---|---|\n| 张三 | 北京 |",
    "AI助手暂时没理解，请换个说法再试。",
    "已切换到模板「往生牌位」。",
    std::string(vornel::assistant::safety::REFUSAL),
};
const std::vector<std::string> SURNAMES = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄",
                                           "周", "吴", "徐", "孙", "胡", "朱", "高", "林"};
const std::vector<std::string> GIVEN = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强",
                                        "磊", "军", "洋", "勇",   "艳", "杰", "娟", "涛"};
const std::string PROSE =
    "师父您好，我们寺院下个月要做法会，需要打印一批往生牌位和延生禄位，"
    "想请问一下批量导入表格的时候，名字和地址分别放在哪一列比较合适，"
    "另外打印的时候纸张方向应该怎么设置，上次打出来的位置有一点偏。";
const std::vector<std::string> CODE = {
    "```python\nimport os\nfor name in os.listdir('.'):\n    print(name)\n```",
    "function printAll(rows) {\n  return rows.map(r => r.name).join('\\n');\n}",
    "SELECT name, address FROM records WHERE status = 'printed' ORDER BY time DESC;",
    "#include <stdio.h>\nint main(void) { printf(\"hello\\n\"); return 0; }",
};

std::vector<Message> make_corpus() {
    // A fixed seed makes the corpus the same on every run; the peer does not need the same
    // generator, because it receives the finished corpus as JSON.
    std::mt19937 rng(20261216);
    auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
        return from[rng() % from.size()];
    };
    std::vector<Message> corpus;
    for (int i = 0; i < 180; ++i) {
        std::string request = pick(QUESTIONS);
        // Pads every third request with two ASCII spaces in front and an ideographic space
        // (U+3000) behind, so some requests reach strip with whitespace around them. Where i % 5
        // == 2 also holds, as at i = 7, the request gets padding and the full-width question mark.
        if (i % 3 == 1) request = "  " + request + "\u3000";
        if (i % 5 == 2) request += "？";
        corpus.push_back({"question", request, pick(REPLIES)});
    }
    for (int i = 0; i < 60; ++i) {
        std::string list = "帮我录入这些名字：\n";
        // Each list has 10 to 69 lines, each a surname, one or two given parts and an address
        // number below 300.
        const int lines = 10 + static_cast<int>(rng() % 60);
        for (int k = 0; k < lines; ++k) {
            list += pick(SURNAMES) + pick(GIVEN) + (k % 2 ? pick(GIVEN) : "") + "  北京市朝阳区" +
                    std::to_string(rng() % 300) + "号\n";
        }
        // 180 questions, 60 lists, 40 code messages and 40 long texts give 320 messages.
        corpus.push_back({"name list", list, "已整理成表格，共" + std::to_string(lines) + "行。"});
    }
    for (int i = 0; i < 40; ++i) {
        const std::string code = pick(CODE);
        // Odd i uses the code itself as the reply, so sanitize_message also sees code; even i uses
        // a canned reply.
        corpus.push_back({"code", "这段代码什么意思\n" + code, i % 2 ? code : pick(REPLIES)});
    }
    for (int i = 0; i < 40; ++i) {
        std::string text;
        while (text.size() < 5000) text += PROSE;
        if (i % 4 == 1) text += "最后能不能删除";
        if (i % 4 == 2) text += "用python写个脚本";
        std::string reply;
        while (reply.size() < 5000) reply += PROSE;
        if (i % 3 == 0) reply += "这一步会调用云端接口。";
        corpus.push_back({"5 KB text", text, reply});
    }
    return corpus;
}

// correct_command's output, not the stripped text, feeds ambiguous_operation, so the two must stay
// in this order. An empty optional becomes JSON null, and the five-element array is compared with
// the peer's for the same message.
Json results_of(const Message& m) {
    const std::string text = core::strip(m.request);
    const auto pub = guards::public_guard::answer_public_query(text);
    const bool programming = guards::safety::is_programming(text);
    const std::string corrected = guards::operation_guard::correct_command(text);
    const auto question = guards::operation_guard::ambiguous_operation(corrected);
    const std::string shown = guards::public_guard::sanitize_message(m.reply);
    return Json::array({pub ? Json(std::string(*pub)) : Json(), programming, corrected,
                        question ? Json(std::string(*question)) : Json(), shown});
}

// The same calls, for timing; the results feed a sink so that nothing is left out.
std::size_t one_message(const Message& m) {
    const std::string text = core::strip(m.request);
    std::size_t sink = 0;
    // Adding each result's size to the sink keeps the compiler from dropping any call. The total
    // is printed at the end.
    if (const auto pub = guards::public_guard::answer_public_query(text)) sink += pub->size();
    sink += guards::safety::is_programming(text) ? 1 : 0;
    const std::string corrected = guards::operation_guard::correct_command(text);
    if (const auto q = guards::operation_guard::ambiguous_operation(corrected)) sink += q->size();
    sink += guards::public_guard::sanitize_message(m.reply).size();
    return sink + corrected.size();
}

struct Figures {
    double p50_us = 0, p99_us = 0;
};

// Nearest rank, index floor(q·n) clamped to n−1, then nanoseconds to microseconds. With all 9600
// samples (320 × 30), p50 is element 4800 and p99 is element 9504. The vector is taken by value,
// so sorting leaves the caller's order intact.
Figures percentiles(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        return ns[std::min(ns.size() - 1, static_cast<std::size_t>(q * ns.size()))] / 1000.0;
    };
    return {at(0.50), at(0.99)};
}

}  // namespace

int main() {
    const std::vector<Message> corpus = make_corpus();

    // Ours.
    Json our_results = Json::array();
    // Results are gathered once, outside the timed loop, so building JSON adds nothing to the
    // times.
    for (const Message& m : corpus) our_results.push_back(results_of(m));
    std::vector<double> ours;
    std::size_t sink = 0;
    // Times are stored round by round in corpus order, so sample i belongs to corpus[i %
    // corpus.size()]. row relies on this, and on the peer storing its times the same way.
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Message& m : corpus) {
            const auto start = Clock::now();
            sink += one_message(m);
            ours.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }

    // The peer, on the same corpus.
    const std::filesystem::path corpus_path =
        std::filesystem::temp_directory_path() /
        ("text_guards_corpus_" + std::to_string(getpid()) + ".json");
    {
        Json list = Json::array();
        for (const Message& m : corpus)
            list.push_back({{"request", m.request}, {"reply", m.reply}});
        // Only request and reply are written; the peer never sees the kind.
        std::ofstream(corpus_path) << core::dumps(list);
    }
    vornel::platform::ChildRequest request;
    request.argv = {"/usr/bin/python3", TEXT_GUARDS_PEER_SCRIPT, corpus_path.string(),
                    std::to_string(ROUNDS)};
    request.timeout = std::chrono::minutes(5);
    const vornel::platform::ChildResult run = vornel::platform::system_child_runner().run(request);
    // The corpus file is removed before the exit code is checked, so a failing peer does not leave
    // it behind.
    std::filesystem::remove(corpus_path);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "peer failed (exit %d): %s\n", run.exit_code, run.err.c_str());
        return 1;
    }
    const Json peer = Json::parse(run.out);
    // row pairs ours[i] with theirs[i], so both sides must have timed exactly ROUNDS passes over
    // the same 320 messages.
    if (peer["times_ns"].size() != ours.size()) {
        std::fprintf(stderr, "peer timed %zu calls, ours %zu\n", peer["times_ns"].size(),
                     ours.size());
        return 1;
    }
    vornel::platform::ChildRequest version_request;
    version_request.argv = {"/usr/bin/python3", "-c", "import sys; print(sys.version.split()[0])"};
    // The version only labels the report; this run's exit code is not checked.
    const std::string peer_version =
        core::strip(vornel::platform::system_child_runner().run(version_request).out);
    const std::vector<double> theirs = peer["times_ns"].get<std::vector<double>>();

    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        if (our_results[i] != peer["results"][i]) {
            // Every differing message is counted, but only the first five are printed.
            if (++mismatches <= 5) {
                std::fprintf(stderr,
                             "results differ for message %zu (%s)\n  ours:   %s\n  theirs: %s\n", i,
                             corpus[i].kind.c_str(), core::dumps(our_results[i]).c_str(),
                             core::dumps(peer["results"][i]).c_str());
            }
        }
    }

    std::printf("Text guards per chat message: %zu messages x %d rounds, times in microseconds\n",
                corpus.size(), ROUNDS);
    std::printf("  %-12s %5s | %9s %9s | %9s %9s | %7s %7s\n", "messages", "count", "ours p50",
                "ours p99", "peer p50", "peer p99", "x p50", "x p99");
    auto row = [&](const std::string& label, const std::string& kind) {
        std::vector<double> a_ns, b_ns;
        std::size_t count = 0;
        // count is messages, not samples. For example, "question" counts 180 messages but draws
        // 5400 timings, and an empty kind means every message.
        for (const Message& m : corpus) count += kind.empty() || m.kind == kind;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const std::string& k = corpus[i % corpus.size()].kind;
            if (!kind.empty() && k != kind) continue;
            a_ns.push_back(ours[i]);
            b_ns.push_back(theirs[i]);
        }
        const Figures a = percentiles(a_ns), b = percentiles(b_ns);
        // The x columns are peer time over ours, so 3.0x means ours took a third of the peer's
        // time at that percentile.
        std::printf("  %-12s %5zu | %9.2f %9.2f | %9.2f %9.2f | %6.1fx %6.1fx\n", label.c_str(),
                    count, a.p50_us, a.p99_us, b.p50_us, b.p99_us, b.p50_us / a.p50_us,
                    b.p99_us / a.p99_us);
    };
    row("all", "");
    for (const char* kind : {"question", "name list", "code", "5 KB text"}) row(kind, kind);
    std::printf(
        "  ours: PCRE2 JIT through core::Regex, the toolkit's lower(); peer: /usr/bin/python3 %s, "
        "re\n",
        peer_version.c_str());
    std::printf("  results: %zu of %zu messages differ  (sink %zu)\n", mismatches, corpus.size(),
                sink);
    // The run fails whenever any message's results differ, even though the times were still
    // printed.
    return mismatches == 0 ? 0 : 1;
}
