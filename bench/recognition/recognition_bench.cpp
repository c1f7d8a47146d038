// The row parser's speed: a 600-line mixed list, and single lines of 1k to 10k characters that
// the clean-up keeps and that drive the name-and-address split through its address-word
// stage, or the label scan through hundreds of labels. For the long lines the time per
// character ("per_char") must stay flat from 1k to 10k: the BigO line fits N, not N^2.
#include "core/json.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/row_parser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vornel::core::Json;
namespace rec = vornel::recognition;

Json template_fields() {
    return vornel::core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"},
        {"id": "phone", "label": "电话"}, {"id": "hj", "label": "合家", "isCheckbox": true, "default": "合家"},
        {"id": "fh", "label": "法会"}, {"id": "no", "label": "号"}])");
}

// A list as typed or recognised: numbered name-and-address lines, names waiting for the
// address on the next line, household words, phones, labels, headings, noise and page markers.
std::string mixed_list(std::size_t lines) {
    const std::vector<std::string> surnames = {"李", "王", "张", "刘", "陈",   "杨",
                                               "赵", "黄", "周", "吴", "欧阳", "司马"};
    const std::vector<std::string> given = {"伟", "芳", "娜", "敏", "静",   "丽",
                                            "强", "磊", "军", "洋", "建国", "秀英"};
    const std::vector<std::string> places = {
        "北京市朝阳区",       "上海市浦东新区",     "广东省广州市天河区", "湖北省武汉市武昌区",
        "浙江省杭州市西湖区", "四川省成都市武侯区", "广冻省深圳市南山区"};
    const std::vector<std::string> roads = {"建国路", "人民路", "中山大街",
                                            "解放巷", "幸福村", "东风路子"};
    std::mt19937 random(7);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    const auto name = [&] { return pick(surnames) + pick(given); };
    const auto number = [&] { return std::to_string(random() % 300 + 1); };
    const auto phone = [&] { return "13" + std::to_string(100000000 + random() % 900000000); };
    std::string text = "登记表\n序号 姓名 地址 电话\n";
    for (std::size_t i = 0; text.size() < 1 || i < lines; ++i) {
        const std::string numbering = std::to_string(i + 1) + ". ";
        switch (random() % 10) {
            case 0:
                text +=
                    numbering + name() + "合家 " + pick(places) + pick(roads) + number() + "号\n";
                break;
            case 1:
                text += numbering + name() + "、" + name() + "\n" + pick(places) + pick(roads) +
                        number() + "号\n";
                ++i;
                break;
            case 2:
                text += numbering + name() + " " + pick(places) + pick(roads) + number() + "号 " +
                        phone() + "\n";
                break;
            case 3:
                text +=
                    "姓名：" + name() + "\n地址：" + pick(places) + pick(roads) + number() + "号\n";
                ++i;
                break;
            case 4:
                text += "第" + std::to_string(i / 20 + 1) + "页\n";
                break;
            case 5:
                text += numbering + name() + " " + pick(places) + "\n" + pick(roads) + "一二号\n";
                ++i;
                break;
            case 6:
                text += "电话：" + phone() + "\n";
                break;
            case 7:
                text += numbering + name() + "阖家\n";
                break;
            case 8:
                text += "法会：清明超度\n";
                break;
            default:
                text += numbering + name() + pick(places) + pick(roads) + number() + "号\n";
                break;
        }
    }
    return text;
}

// A line of `size` characters that survives the clean-up (it holds address words) and that
// no stage of the name-and-address split can cut, so the address-word stage walks all of it:
// every piece between commas holds digits, so no prefix ends in a name. The template's 号
// label occurs twice in each piece without a colon, so the label scan finds and skips it.
std::string address_word_line(std::size_t size) {
    const std::string unit = "甲乙丙丁1号路2号街，";  // 11 characters, 4 address words
    std::string line;
    for (std::size_t n = 0; n + 11 <= size; n += 11) line += unit;
    return line;
}

// A line of `size` characters holding a template label every 10 characters, each with a name.
std::string label_line(std::size_t size) {
    const std::vector<std::string> names = {"李四", "王五", "赵六", "孙七", "周八", "吴九"};
    std::string line;
    for (std::size_t n = 0, i = 0; n + 10 <= size; n += 10, ++i)
        line += "姓名：" + names[i % names.size()] + "乙丙丁，";
    return line;
}

void per_char(benchmark::State& state, std::size_t size) {
    state.SetComplexityN(static_cast<std::int64_t>(size));
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(size),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseMixedList(benchmark::State& state) {
    const std::string text = mixed_list(600);
    const Json fields = template_fields();
    std::size_t rows = 0;
    for (auto _ : state) {
        const rec::RecognitionTable table = rec::_ocr_parse_rows(text, fields);
        rows = table.count;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["lines"] = static_cast<double>(vornel::core::splitlines(text).size());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ParseMixedList)->Unit(benchmark::kMillisecond);

// The long-line benchmarks run at these lengths (in characters) and fit a complexity to them.
void line_lengths(benchmark::internal::Benchmark* b) {
    for (const int length : {1000, 2000, 5000, 10000}) b->Arg(length);
    b->Complexity()->Unit(benchmark::kMicrosecond);
}

void BM_ParseAddressWordLine(benchmark::State& state) {
    const std::string line = address_word_line(static_cast<std::size_t>(state.range(0)));
    const Json fields = template_fields();
    for (auto _ : state) benchmark::DoNotOptimize(rec::_ocr_parse_rows(line, fields));
    per_char(state, vornel::core::length(line));
}
BENCHMARK(BM_ParseAddressWordLine)->Apply(line_lengths);

void BM_SplitAddressWordLine(benchmark::State& state) {
    const std::string line = address_word_line(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rec::_ocr_split_name_address(line));
    per_char(state, vornel::core::length(line));
}
BENCHMARK(BM_SplitAddressWordLine)->Apply(line_lengths);

void BM_ParseLabelLine(benchmark::State& state) {
    const std::string line = label_line(static_cast<std::size_t>(state.range(0)));
    const Json fields = template_fields();
    for (auto _ : state) benchmark::DoNotOptimize(rec::_ocr_parse_rows(line, fields));
    per_char(state, vornel::core::length(line));
}
BENCHMARK(BM_ParseLabelLine)->Apply(line_lengths);

}  // namespace

BENCHMARK_MAIN();
