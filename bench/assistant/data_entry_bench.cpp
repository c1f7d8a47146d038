// The assistant's data-entry readers beside the floor of one core::splitlines plus core::strip
// pass over the same text: the paste handler (the table parser, then the people parser), the
// people parser and the structured field lines on a 50-line paste, a 500-name list and
// single lines of 1k, 10k and 50k characters that pass the clean-up, and the name-layout
// dialogue answering every chip for 1,000 names.
//
// Times are this thread's processor time, the best of five rounds. Printed: time per call and per
// character, the ratio to the floor, and how the time per character grows from 1k to 50k (a
// quadratic path would show as a growth near 50x).
#include "assistant/data_entry/data_entry.h"
#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace de = vornel::assistant::data_entry;
namespace core = vornel::core;
using core::Json;

// The time of this thread on the processor: other work on a shared machine does not count.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec));
    }
};

const std::vector<std::string> SURNAMES =
    core::chars("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜");
const std::vector<std::string> GIVEN = core::chars("建国立华明德秀英玉兰志强桂芳文静伟");

std::string name(std::size_t i) {
    std::string out = SURNAMES[i % SURNAMES.size()] + GIVEN[(i / SURNAMES.size()) % GIVEN.size()];
    if (i % 3 == 0) out += GIVEN[(i / 7) % GIVEN.size()];
    return out;
}

const Json& context() {
    static const Json value = [] {
        Json fields = Json::array();
        for (const auto& [id, label] : std::vector<std::pair<std::string, std::string>>{
                 {"f_name", "姓名"}, {"f_addr", "地址"}, {"f_phone", "电话"}, {"f_note", "备注"}}) {
            fields.push_back(Json{{"id", id}, {"label", label}, {"type", "text"}});
        }
        Json out = Json::object();
        out["fields"] = Json::array({"姓名", "地址", "电话", "备注"});
        out["template_fields"] = fields;
        return out;
    }();
    return value;
}

std::string paste_50() {
    std::string out;
    for (int i = 0; i < 50; ++i) {
        out += name(static_cast<std::size_t>(i)) + " 广东省广州市天河区体育西路" +
               std::to_string(i + 1) + "号 1380013" + std::to_string(1000 + i) + "\n";
    }
    return out;
}

std::string names_list(std::size_t count) {
    std::string out = "姓名：";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "、" : "") + name(i);
    return out + "\n地址：北京市朝阳区建国路8号";
}

// One line of names of about `chars` characters, with the address on the line after it.
std::string long_line(std::size_t chars) {
    std::string out = "姓名：";
    for (std::size_t i = 0, length = 3; length < chars; ++i) {
        const std::string piece = (i ? "、" : "") + name(i);
        out += piece;
        length += core::length(piece);
    }
    return out + "\n地址：北京市朝阳区建国路8号";
}

double floor_pass(const std::string& text) {
    std::size_t total = 0;
    for (const std::string& line : core::splitlines(text)) total += core::strip(line).size();
    return static_cast<double>(total);
}

// Seconds per call, the best of a few rounds, each round running at least ~50 ms.
double per_call(const std::function<void()>& call) {
    std::size_t reps = 1;
    for (;;) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < reps; ++i) call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 0.05 || reps > (1U << 20)) break;
        reps *= 2;
    }
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < reps; ++i) call();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
    }
    return best;
}

volatile double sink = 0;

struct Figure {
    double seconds;
    double per_char;
};

Figure measure(const char* reader, const std::string& input, const std::string& text,
               const std::function<bool(const Json&)>& call, double floor_seconds) {
    const Json value(text);
    bool replied = false;
    const double seconds = per_call([&] { replied = call(value); });
    const double chars = static_cast<double>(core::length(text));
    std::printf("  %-18s %-14s %10.1f us/call %8.2f ns/char  %7.1fx floor  %s\n", reader,
                input.c_str(), seconds * 1e6, seconds / chars * 1e9, seconds / floor_seconds,
                replied ? "reply" : "nothing");
    return {seconds, seconds / chars};
}

}  // namespace

int main() {
    struct Input {
        std::string label;
        std::string text;
    };
    std::vector<Input> inputs{{"50-line paste", paste_50()},
                              {"500 names", names_list(500)},
                              {"1k line", long_line(1000)},
                              {"10k line", long_line(10000)},
                              {"50k line", long_line(50000)}};
    const std::vector<std::pair<const char*, std::function<bool(const Json&)>>> readers{
        {"paste handler",
         [](const Json& text) {
             return de::_assistant_parse_paste_rows(text, context()).has_value();
         }},
        {"people parser",
         [](const Json& text) { return de::_assistant_parse_people(text, context()).has_value(); }},
        {"structured lines",
         [](const Json& text) {
             return de::_assistant_structured_fields(text, context()).has_value();
         }},
    };
    std::printf("data-entry readers beside one splitlines + strip pass (floor)\n");
    std::vector<std::vector<Figure>> figures(readers.size());
    for (const Input& input : inputs) {
        const double floor_seconds = per_call([&] { sink = floor_pass(input.text); });
        std::printf("%s: %zu characters, floor %.2f us (%.2f ns/char)\n", input.label.c_str(),
                    core::length(input.text), floor_seconds * 1e6,
                    floor_seconds / static_cast<double>(core::length(input.text)) * 1e9);
        for (std::size_t r = 0; r < readers.size(); ++r) {
            figures[r].push_back(measure(readers[r].first, input.label, input.text,
                                         readers[r].second, floor_seconds));
        }
    }
    std::printf("growth of the time per character from 1k to 50k (goal: at most 2x)\n");
    for (std::size_t r = 0; r < readers.size(); ++r) {
        std::printf("  %-18s 10k/1k %.2fx   50k/1k %.2fx\n", readers[r].first,
                    figures[r][3].per_char / figures[r][2].per_char,
                    figures[r][4].per_char / figures[r][2].per_char);
    }
    std::printf("50-line paste, paste handler: %.1f us (goal: under 1000 us)\n",
                figures[0][0].seconds * 1e6);

    // The dialogue: the question for 1,000 names, then each chip answered in turn.
    de::NameLayoutSlot slot;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 1000; ++i) names.push_back(name(i));
    slot.set({names, "北京市朝阳区建国路8号", "姓名", "地址"});
    const std::vector<std::string> answers{
        "一行显示", "排列显示（1000行）", "每行2个",  "每行3个", "每行4个",
        "每行5个",  "每行10个",           "自动平均", "三行"};
    std::string joined;
    for (const std::string& n : names) joined += n + " ";
    const double floor_seconds = per_call([&] { sink = floor_pass(joined); });
    std::printf("dialogue, 1,000 names (floor over the names as one text: %.2f us)\n",
                floor_seconds * 1e6);
    for (const std::string& answer : answers) {
        bool replied = false;
        const double seconds = per_call(
            [&] { replied = de::_assistant_name_layout_step(Json(answer), &slot).has_value(); });
        std::printf("  %-22s %10.1f us/call %7.1fx floor  %s\n", answer.c_str(), seconds * 1e6,
                    seconds / floor_seconds, replied ? "reply" : "nothing");
    }
    return 0;
}
