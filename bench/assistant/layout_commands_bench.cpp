// The editor layout grammars as the chat pipeline chains them (the main grammar, then the
// first one when it gives nothing), editor open with 12 field labels, beside the floor of one
// core::length pass over the same texts.
//
// Short: 2,000 instructions (the grammars' own examples and variants built from labels,
// operations, numbers and units), each timed alone: p50 and p99.
// Long: sentences of 1k, 10k and 50k characters that no rule takes, built so that the rename
// pattern's lazy run is at its longest (runs without separators, rename keywords without a
// verb or a new name): time per sentence, per character, the ratio to the floor and how the
// time per character grows from 1k to 50k.
#include "assistant/layout_commands/layout_commands.h"
#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace lc = vornel::assistant::layout_commands;
namespace core = vornel::core;
using Clock = std::chrono::steady_clock;
using core::Json;

const std::vector<std::string> LABELS = {"姓名", "地址",     "上联", "下联", "落款", "日期",
                                         "称谓", "亡者姓名", "阳上", "编号", "标题", "备注"};

std::optional<Json> chained(const Json& text, const Json& context) {
    if (auto reply = lc::_assistant_layout_command_v2(text, context); reply && !reply->empty())
        return reply;
    return lc::_assistant_layout_command(text, context);
}

std::vector<std::string> short_instructions() {
    std::vector<std::string> out = {
        "姓名左移5",
        "地址右移5毫米",
        "姓名和地址左对齐",
        "所有文字加粗",
        "姓名颜色红色",
        "撤销",
        "添加文字",
        "添加字段",
        "新增编号",
        "怎么排版",
        "姓名上移",
        "姓名左移2.5像素",
        "姓名左移5MM",
        "姓名左移５",
        "姓名2加粗",
        "全部文字字号30",
        "全部左移5",
        "所有文字左对齐",
        "姓名左对齐",
        "选中第二十三个字段",
        "选中第十个图层",
        "第三个字段加粗",
        "选中第零个字段",
        "姓名字号大一点",
        "姓名大一点",
        "姓名颜色粉色",
        "宽度自动",
        "高度取消",
        "把姓名的名称改成亡者姓名",
        "姓名名称改成。",
        "下款左移5",
        "保存一下",
        "选中姓名",
        "排版吧",
        "怎么让姓名居中",
        "添加编号字段",
        "插入一个段落",
        "帮我加个文本",
        "新增字段",
        "添加一张图片",
        "姓名右移3毫米",
        "把地址右移",
        "姓名往下",
        "姓名上移一层",
        "选中姓名加粗",
        "姓名旋转-90度",
        "姓名转正",
        "字号大一点",
        "大一点",
        "宽自动",
        "姓名宽度清除",
        "姓名高取消",
        "姓名宽度改成50毫米",
        "姓名文字靠右",
        "姓名靠右",
        "姓名水平居中",
        "复位",
    };
    const std::vector<std::string> operations = {
        "左移%",     "右移%毫米",  "上移%mm",     "下移%像素", "往左",       "向右一点",
        "字号改成%", "字号大一点", "宽度%",       "高度设为%", "宽自动",     "旋转%度",
        "转正",      "透明度%",    "字间距%",     "行距%",     "颜色蓝色",   "字体楷体",
        "加粗",      "取消加粗",   "置顶",        "下移一层",  "居中",       "文字靠左",
        "横排",      "复制",       "内容改成%号", "复位",      "名称改成新%"};
    const std::vector<std::string> numbers = {"5", "12", "2.5", "30", "0.5", "１０", "100"};
    std::mt19937 random(42);
    while (out.size() < 2000) {
        const std::string& label = LABELS[random() % LABELS.size()];
        std::string op = operations[random() % operations.size()];
        const auto at = op.find('%');
        if (at != std::string::npos) op.replace(at, 1, numbers[random() % numbers.size()]);
        switch (random() % 5) {
            case 0:
                out.push_back("把" + label + op);
                break;
            case 1:
                out.push_back(label + "和" + LABELS[random() % LABELS.size()] + op);
                break;
            case 2:
                out.push_back("所有文字" + op);
                break;
            default:
                out.push_back(label + op);
                break;
        }
    }
    return out;
}

// About n characters that no rule takes: runs without white space or commas, rename keywords
// without a verb, and a rename keyword and verb with nothing after them at the end.
std::string long_sentence(std::size_t n) {
    const std::string run = "甲乙丙丁戊己庚辛壬癸";  // 10 characters
    std::string out;
    std::size_t length = 0;
    while (length + 14 < n) {
        out += run;
        length += 10;
        if (length % 200 == 0) {
            out += "名称";
            length += 2;
        }
    }
    while (length + 4 < n) {
        out += "子";
        ++length;
    }
    return out + "名称改成";
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

template <typename F>
double time_us(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

volatile std::size_t sink = 0;

}  // namespace

int main() {
    Json context = Json::object();
    context["editor_open"] = true;
    context["fields"] = LABELS;

    const auto instructions = short_instructions();
    for (const auto& s : instructions) sink = sink + chained(s, context).has_value();  // warm-up
    std::vector<double> grammar, floor;
    std::size_t replies = 0;
    for (int pass = 0; pass < 5; ++pass) {
        for (const auto& s : instructions) {
            grammar.push_back(time_us([&] { replies += chained(s, context).has_value(); }));
            floor.push_back(time_us([&] { sink = sink + core::length(s); }));
        }
    }
    std::printf("short instructions: %zu (x5 passes), %zu replies per pass\n", instructions.size(),
                replies / 5);
    const double g50 = percentile(grammar, 0.5), g99 = percentile(grammar, 0.99);
    const double f50 = percentile(floor, 0.5), f99 = percentile(floor, 0.99);
    std::printf("  grammars:      p50 %8.2f us   p99 %8.2f us   (goal: p99 under 30 us)\n", g50,
                g99);
    std::printf("  length floor:  p50 %8.3f us   p99 %8.3f us\n", f50, f99);
    std::printf("  ratio to floor: p50 %.0fx, p99 %.0fx\n", g50 / f50, g99 / f99);

    std::printf("\nlong sentences that no rule takes:\n");
    std::printf("  %7s %14s %12s %14s %12s\n", "chars", "grammars us", "ns/char", "floor us",
                "ratio");
    double per_char_1k = 0, per_char_50k = 0;
    for (const std::size_t n : {1000u, 10000u, 50000u}) {
        const std::string s = long_sentence(n);
        const std::size_t chars = core::length(s);
        if (chained(s, context)) {
            std::printf("  a rule took the %zu-character sentence: the benchmark is wrong\n",
                        chars);
            return 1;
        }
        const int reps = n <= 1000 ? 2000 : n <= 10000 ? 200 : 40;
        std::vector<double> g, f;
        for (int i = 0; i < reps; ++i) {
            g.push_back(time_us([&] { sink = sink + chained(s, context).has_value(); }));
            f.push_back(time_us([&] { sink = sink + core::length(s); }));
        }
        const double gm = percentile(g, 0.5), fm = percentile(f, 0.5);
        const double per_char = gm * 1000.0 / static_cast<double>(chars);
        if (n == 1000) per_char_1k = per_char;
        if (n == 50000) per_char_50k = per_char;
        std::printf("  %7zu %14.1f %12.2f %14.2f %11.0fx\n", chars, gm, per_char, fm, gm / fm);
    }
    std::printf("  time per character, 50k against 1k: %.2fx (goal: at most 2x)\n",
                per_char_50k / per_char_1k);
    return 0;
}
