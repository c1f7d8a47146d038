// validate_action per model reply, p50 and p99, beside core::loads of the same reply texts:
// every reply is parsed before it is validated, so the parse is the reference. Replies are
// shaped like the model's: a 5-step plan, 30 fields, 20 batch rows, page commands, simple
// queries and answers, and refused ones. Each sample is the mean of a few repetitions of
// one reply, so the clock's own cost stays small beside the work.
#include "assistant/knowledge/actions.h"
#include "core/json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace actions = vornel::assistant::actions;
namespace core = vornel::core;
using Clock = std::chrono::steady_clock;
using core::Json;

// kind groups the replies into rows of the table, and text is the reply's JSON exactly as it is
// parsed and timed.
struct Reply {
    std::string kind;
    std::string text;
};

// Cycles through 8 surnames and 6 given names; names(i) and names(i + 3) always have different
// surnames, so each batch row holds two different names.
std::string names(int i) {
    static const char* const surnames[] = {"张", "王", "李", "赵", "陈", "刘", "杨", "黄"};
    static const char* const given[] = {"明远", "秀英", "建国", "桂兰", "志强", "玉珍"};
    return std::string(surnames[i % 8]) + given[i % 6];
}

std::vector<Reply> replies() {
    std::vector<Reply> out;
    // A 5-step plan.
    out.push_back(
        {"plan",
         core::dumps(Json{
             {"action", "plan"},
             {"args",
              {{"steps",
                Json::array(
                    {{{"action", "app_command"}, {"args", {{"name", "new_template"}}}},
                     {{"action", "app_command"},
                      {"args", {{"name", "editor_right_tab"}, {"args", {{"tab", "content"}}}}}},
                     {{"action", "app_command"},
                      {"args", {{"name", "editor_open_tool"}, {"args", {{"tool", "text"}}}}}},
                     {{"action", "fill_fields"},
                      {"args", {{"values", {{"往生者", "张明远"}, {"阳上人", "张秀英"}}}}}},
                     {{"action", "set_print_array"}, {"args", {{"cols", 2}, {"rows", 3}}}}})},
               {"summary", "新建牌位模板，填写姓名并设置阵列"}}}})});
    // 30 fields.
    Json values = Json::object();
    // Builds 30 distinct keys whose names cycle.
    for (int i = 0; i < 30; ++i) values["字段" + std::to_string(i + 1)] = names(i);
    out.push_back(
        {"fields", core::dumps(Json{{"action", "fill_fields"}, {"args", {{"values", values}}}})});
    // 20 batch rows.
    Json rows = Json::array();
    for (int i = 0; i < 20; ++i) {
        rows.push_back({{"往生者", names(i)}, {"阳上人", names(i + 3)}, {"日期", "2026-12-16"}});
    }
    out.push_back(
        {"batch", core::dumps(Json{{"action", "add_batch_rows"}, {"args", {{"rows", rows}}}})});
    // Page commands.
    out.push_back({"command", R"({"action": "app_command", "args": {"name": "editor_toggle_lock", )"
                              R"("args": {"name": "标题", "locked": true}}})"});
    out.push_back({"command", R"({"action": "app_command", "args": {"name": "editor_move_layer", )"
                              R"("args": {"name": "图层2", "direction": "up"}}})"});
    out.push_back(
        {"command", R"({"action": "app_command", "args": {"name": "open_history_stats"}})"});
    // Simple ones.
    out.push_back(
        {"simple", R"({"action": "search_records", "args": {"query": "张三", "limit": 10}})"});
    out.push_back({"simple",
                   R"({"action": "answer", "args": {"text": "批量打印在左侧菜单的批量表格里，)"
                   R"(选好模板后逐行填写即可。"}})"});
    out.push_back({"simple", R"({"action": "set_theme", "args": {"mode": "dark"}})"});
    // Refused ones.
    out.push_back({"refused", R"({"action": "run_shell", "args": {"cmd": "dir"}})"});
    out.push_back({"refused", R"({"action": "plan", "args": {"steps": [{"action": "app_command", )"
                              R"("args": {"name": "new_template"}}, {"action": "app_command", )"
                              R"("args": {"name": "delete_template"}}]}})"});
    out.push_back({"refused", R"({"action": "set_theme", "args": {"mode": "blue"}})"});
    return out;
}

constexpr int REPEATS = 8;    // repetitions averaged into one sample
constexpr int ROUNDS = 4000;  // samples per reply

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[at];
}

template <class Fn>
double timed_ns(Fn&& fn) {
    // One pair of clock reads per sample, averaged over REPEATS runs.
    const auto start = Clock::now();
    for (int r = 0; r < REPEATS; ++r) fn();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / REPEATS;
}

// Keeps the measured work from being optimised away.
std::size_t sink = 0;

}  // namespace

int main() {
    const std::vector<Reply> all = replies();
    std::vector<Json> parsed;
    // Each reply is parsed once up front, so the validate timing covers only validation on a ready
    // Json.
    for (const Reply& r : all) parsed.push_back(core::loads(r.text));

    std::vector<double> parse_all, validate_all;
    std::vector<std::string> kinds;
    for (const Reply& r : all) {
        // Kinds are kept in first-seen order: plan, fields, batch, command, simple, refused.
        if (std::find(kinds.begin(), kinds.end(), r.kind) == kinds.end()) kinds.push_back(r.kind);
    }
    std::vector<std::vector<double>> parse_by(kinds.size()), validate_by(kinds.size());

    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The position of this reply's kind in kinds; the search happens outside the timed
            // lambdas.
            const std::size_t k = static_cast<std::size_t>(
                std::find(kinds.begin(), kinds.end(), all[i].kind) - kinds.begin());
            // Adding the size to sink keeps the parse result in use.
            const double p = timed_ns([&] { sink += core::loads(all[i].text).size(); });
            const double v = timed_ns([&] {
                try {
                    sink += actions::validate_action(parsed[i]).size();
                } catch (const actions::ActionError& e) {
                    // The refused replies throw ActionError, and adding the message's first byte
                    // keeps that path in use as well.
                    sink += e.what()[0];
                }
            });
            // Each sample goes into both the overall lists and its kind's lists; parse_all[i] and
            // validate_all[i] stay paired.
            parse_all.push_back(p);
            validate_all.push_back(v);
            parse_by[k].push_back(p);
            validate_by[k].push_back(v);
        }
    }

    std::printf("validate_action beside core::loads of the same reply texts (ns per reply)\n");
    std::printf("%-10s %6s %12s %12s %12s %12s %8s\n", "replies", "bytes", "loads p50",
                "validate p50", "loads p99", "validate p99", "p50 ratio");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        // The table shows the mean reply length per kind; for example, the three command replies
        // show their total bytes divided by 3.
        std::size_t bytes = 0, count = 0;
        for (const Reply& r : all) {
            if (r.kind == kinds[k]) {
                bytes += r.text.size();
                ++count;
            }
        }
        const double lp50 = percentile(parse_by[k], 0.5), vp50 = percentile(validate_by[k], 0.5);
        std::printf("%-10s %6zu %12.0f %12.0f %12.0f %12.0f %8.2f\n", kinds[k].c_str(),
                    bytes / count, lp50, vp50, percentile(parse_by[k], 0.99),
                    percentile(validate_by[k], 0.99), vp50 / lp50);
    }
    const double lp50 = percentile(parse_all, 0.5), vp50 = percentile(validate_all, 0.5);
    const double lp99 = percentile(parse_all, 0.99), vp99 = percentile(validate_all, 0.99);
    std::printf("%-10s %6s %12.0f %12.0f %12.0f %12.0f %8.2f\n", "all", "", lp50, vp50, lp99, vp99,
                vp50 / lp50);
    // A ratio of sums weights each reply by its time, unlike the p50 ratio, which compares
    // medians.
    double parse_sum = 0, validate_sum = 0;
    for (std::size_t i = 0; i < parse_all.size(); ++i) {
        parse_sum += parse_all[i];
        validate_sum += validate_all[i];
    }
    std::printf("mean per reply over the mix: loads %.0f ns, validate %.0f ns, ratio %.2f\n",
                parse_sum / static_cast<double>(parse_all.size()),
                validate_sum / static_cast<double>(validate_all.size()), validate_sum / parse_sum);
    // Printing sink makes the measured results observable.
    std::printf("(checksum %zu)\n", sink);
    // The goal is only printed; the program returns 0 whether or not it is met.
    std::printf("ratio validate/loads: p50 %.2f, p99 %.2f (goal: at most 0.50)\n", vp50 / lp50,
                vp99 / lp99);
    return 0;
}
