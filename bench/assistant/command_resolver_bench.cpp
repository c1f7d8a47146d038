// Latency of the local command resolver per command, p50 and p99, beside a peer script of the
// same rules on Debian python3's re (command_resolver_peer.py), in one run. Classes: texts no
// rule answers, the short commands, field edits against 12 labels, printer choice among 20
// printers, and pasted texts of 10,000 and 100,000 characters. Both sides answer every case
// first and the run fails unless they answer alike.
#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/knowledge/knowledge.h"
#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace cmd = vornel::assistant::commands;
namespace kn = vornel::assistant::knowledge;
namespace core = vornel::core;
using core::Json;
using Clock = std::chrono::steady_clock;

struct Case {
    std::string klass;
    Json text;
    Json context;
    Json history;
};

const std::vector<std::string> CLASS_ORDER{"no rule",     "short commands", "field edits",
                                           "20 printers", "10,000 chars",   "100,000 chars"};

std::string pasted(std::size_t chars, int seed) {
    static const std::vector<std::string> lines{
        "张三丰 北京市朝阳区建国路88号", "李四、王五：杭州市西湖区", "阳上 孝男 陈明 叩立",
        "往生者 刘氏 老大人 之莲位", "地址 上海市浦东新区 世纪大道100号"};
    std::string out;
    std::size_t n = 0;
    for (int i = seed; n < chars; ++i) {
        const std::string& l = lines[static_cast<std::size_t>(i) % lines.size()];
        out += l;
        out += "\n";
        n += core::length(l) + 1;
    }
    return core::slice(out, 0, static_cast<std::ptrdiff_t>(chars));
}

std::vector<Case> build_cases() {
    std::vector<Case> cases;
    const Json none;
    for (const char* t : {"查一下平安的牌位",  "今天天气怎么样",
                          "张三 北京市朝阳区", "打印机没反应怎么办",
                          "如何批量导入名单",  "帮忙看看这个",
                          "二十个牌位怎么排",  "我想做一个新的牌位",
                          "阵列 3×2",          "手机扫码打印怎么用",
                          "怎么生成批量预览",  "确认清空批量表格",
                          "寺院名称怎么修改",  "打印吧",
                          "关闭ai窗口吧",      "选择打印机 自检",
                          "好的谢谢",          "录入姓名吧",
                          "换模板有什么区别",  "你好，帮我打印"}) {
        cases.push_back({"no rule", t, none, Json::array()});
    }
    const char* punct[] = {"", "。", "！", "？"};
    int i = 0;
    for (const cmd::ShortCommand& c : cmd::short_commands()) {
        cases.push_back(
            {"short commands", std::string(c.phrase) + punct[i++ % 4], none, Json::array()});
    }
    Json labels = Json::array();
    for (const char* l : {"牌位名称", "阳上人", "地址", "地址2", "往生者", "生辰", "忌日", "孝男",
                          "孝女", "标题", "备注(左)", "编号[1]"}) {
        labels.push_back(l);
    }
    const Json fields{{"fields", labels}, {"page", "edit"}};
    for (const char* t :
         {"把牌位名称改成张三", "名字改为李四", "住址是杭州市西湖区", "地址2改成西湖区",
          "把往生者改成刘氏老大人", "生辰填为一九四零年", "忌日写成三月初三", "孝男是陈明",
          "备注(左)改成：无", "编号[1]为 7", "把标题换成往生莲位", "孝女是什么", "阳上人改成多少",
          "请把地址改为北京市。", "把生辰改成", "地址：北京市"}) {
        cases.push_back({"field edits", t, fields, Json::array()});
    }
    for (const char* t :
         {"选择打印机Hall 7", "使用打印机 office", "打印机换成epson l3150", "切换到打印机：Kitchen",
          "设置打印机 HALL 12", "选择打印机 hall", "打印机改成Canon", "换成打印机 Brother-2",
          "选择打印机 自检", "使用打印机Office Laser 3"}) {
        cases.push_back({"20 printers", t, none, Json::array()});
    }
    for (int s = 0; s < 4; ++s) {
        std::string t = pasted(10000, s);
        if (s == 1) t += "检查排版";
        if (s == 2) t = "把牌位名称改成" + core::replace(t, "\n", "，");
        cases.push_back({"10,000 chars", t, s == 2 ? fields : none, Json::array()});
    }
    for (int s = 0; s < 3; ++s) {
        std::string t = pasted(100000, s);
        if (s == 1) t += "检查排版";
        if (s == 2) t = "把牌位名称改成" + core::replace(t, "\n", "，");
        cases.push_back({"100,000 chars", t, s == 2 ? fields : none, Json::array()});
    }
    return cases;
}

Json printer_names() {
    Json names = Json::array();
    for (int i = 1; i <= 14; ++i) names.push_back("Hall " + std::to_string(i));
    for (const char* p : {"Office Laser 3", "EPSON L3150 Series", "Canon G3800", "Brother-2",
                          "Kitchen Label", "Office Inkjet"}) {
        names.push_back(p);
    }
    return names;
}

std::map<std::string, int> rounds() {
    return {{"no rule", 200},     {"short commands", 50}, {"field edits", 200},
            {"20 printers", 300}, {"10,000 chars", 60},   {"100,000 chars", 15}};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main() {
    const std::vector<Case> cases = build_cases();
    const Json printers = printer_names();
    const auto round_counts = rounds();

    cmd::CommandServices services;
    services.get_printers = [&] { return Json{{"printers", printers}, {"default", printers[0]}}; };
    Json history = Json::array();
    services.history = [&] { return history; };
    const cmd::CommandResolver resolver(services);

    // The peer's input and its run.
    Json spec{{"printers", printers}, {"cases", Json::array()}, {"rounds", Json::object()}};
    Json typos = Json::array();
    for (const auto& [written, becomes] : kn::TYPO_MAP)
        typos.push_back(Json::array({written, becomes}));
    spec["typo_map"] = typos;
    for (const auto& [k, n] : round_counts) spec["rounds"][k] = n;
    for (const Case& c : cases) {
        spec["cases"].push_back(Json{
            {"class", c.klass}, {"text", c.text}, {"context", c.context}, {"history", c.history}});
    }
    char dir_template[] = "/tmp/command_resolver_bench.XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string in_path = std::string(dir) + "/cases.json";
    const std::string out_path = std::string(dir) + "/peer.json";
    std::ofstream(in_path, std::ios::binary) << core::dumps(spec);
    const std::string command = std::string("/usr/bin/python3 ") + COMMAND_RESOLVER_PEER_SCRIPT +
                                " " + in_path + " " + out_path;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the peer script failed: %s\n", command.c_str());
        return 1;
    }
    const Json peer = core::loads(read_all(out_path));
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    ::rmdir(dir);

    // Both answer alike.
    int differ = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        history = cases[i].history;
        const auto ours = resolver._assistant_local_command(cases[i].text, cases[i].context);
        const Json mine = ours ? *ours : Json();
        if (mine != peer["results"][i]) {
            ++differ;
            std::fprintf(stderr, "differs (%s) %s\n  ours: %s\n  peer: %s\n",
                         cases[i].klass.c_str(),
                         core::slice(cases[i].text.get<std::string>(), 0, 40).c_str(),
                         core::slice(core::dumps(mine), 0, 300).c_str(),
                         core::slice(core::dumps(peer["results"][i]), 0, 300).c_str());
        }
    }
    if (differ) {
        std::fprintf(stderr, "%d of %zu cases answered differently\n", differ, cases.size());
        return 1;
    }

    std::printf("local command resolver, %zu cases answered alike by both\n", cases.size());
    std::printf("%-16s %8s %12s %12s %12s %12s %8s %8s\n", "class", "samples", "ours p50 us",
                "ours p99 us", "peer p50 us", "peer p99 us", "p50 x", "p99 x");
    bool goal = true;
    std::map<std::string, double> p50s;
    for (const std::string& klass : CLASS_ORDER) {
        std::vector<const Case*> members;
        for (const Case& c : cases) {
            if (c.klass == klass) members.push_back(&c);
        }
        std::vector<double> ours;
        for (int r = 0; r < round_counts.at(klass); ++r) {
            for (const Case* c : members) {
                const auto start = Clock::now();
                auto reply = resolver._assistant_local_command(c->text, c->context);
                const auto stop = Clock::now();
                ours.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            }
        }
        std::vector<double> theirs;
        for (const Json& ns : peer["latency_ns"][klass])
            theirs.push_back(ns.get<double>() / 1000.0);
        const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
        const double t50 = percentile(theirs, 0.5), t99 = percentile(theirs, 0.99);
        p50s[klass] = o50;
        std::printf("%-16s %8zu %12.2f %12.2f %12.2f %12.2f %8.3f %8.3f\n", klass.c_str(),
                    ours.size(), o50, o99, t50, t99, o50 / t50, o99 / t99);
        if (o50 > 0.1 * t50 || o99 > 0.1 * t99) goal = false;
    }
    std::printf("growth from 10,000 to 100,000 characters (p50): %.1fx\n",
                p50s["100,000 chars"] / p50s["10,000 chars"]);
    std::printf("goal (at most 0.1x the peer at p50 and p99 in every class): %s\n",
                goal ? "met" : "not met");
    return 0;
}
