// Latency of the local command resolver per command, p50 and p99, beside a peer script of the
// same rules on Debian python3's re, sqlite3 and json (command_resolver_peer.py), in one run.
// Classes: texts no rule answers, the short and batch commands, field edits and toggles
// against 12 labels, printer choice among 20 printers, how-to and closing answers, record
// commands on a 10,000-record store, and pasted texts of 10,000 and 100,000 characters; the
// mixed set weighs them 40/25/10/5/10/10. The knowledge lookup relates nothing on both sides.
// Both sides answer every case first and the run fails unless they answer alike.
#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/knowledge/knowledge.h"
#include "bench_support.h"
#include "record_seeder.h"
#include "core/json.h"
#include "core/text.h"
#include "store/database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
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

// One benchmark input. Its class groups it for timing and reporting. Text, context and history go
// unchanged to both the local resolver and the peer script. Every built case carries an empty
// history array.
struct Case {
    std::string klass;
    Json text;
    Json context;
    Json history;
};

// Sets the order of the table rows and of the timing loop. Each name must match a class built in
// build_cases and a key of rounds(), because rounds().at(klass) throws for a missing key.
const std::vector<std::string> CLASS_ORDER{"no rule",      "short commands", "field edits",
                                           "20 printers",  "how-to answers", "record commands",
                                           "10,000 chars", "100,000 chars"};
// The mixed set: the share of each class, in percent.
const std::vector<std::pair<std::string, int>> MIX{{"no rule", 40},        {"short commands", 25},
                                                   {"field edits", 10},    {"20 printers", 5},
                                                   {"how-to answers", 10}, {"record commands", 10}};
// The classes whose goal is 0.1x the peer; the record commands read the store (0.3x).
bool rule_class(const std::string& klass) {
    // Only "record commands" and the two pasted classes, whose names contain "chars", return
    // false; every other class counts as a rule class.
    return klass != "record commands" && klass.find("chars") == std::string::npos;
}

// Builds a deterministic pasted text of the requested length by cycling the five lines below, each
// followed by a newline. It starts at line seed % 5, so different seeds give different texts and
// the same seed always gives the same one.
std::string pasted(std::size_t chars, int seed) {
    static const std::vector<std::string> lines{
        "张三丰 北京市朝阳区建国路88号", "李四、王五：杭州市西湖区", "阳上 孝男 陈明 叩立",
        "往生者 刘氏 老大人 之莲位", "地址 上海市浦东新区 世纪大道100号"};
    std::string out;
    std::size_t n = 0;
    // n counts characters with core::length rather than bytes, because the lines are multibyte.
    // The loop stops once n reaches chars, so the last line usually overshoots.
    for (int i = seed; n < chars; ++i) {
        const std::string& l = lines[static_cast<std::size_t>(i) % lines.size()];
        out += l;
        out += "\n";
        n += core::length(l) + 1;
    }
    // Trims the last line's overshoot so the result has the requested length.
    return core::slice(out, 0, static_cast<std::ptrdiff_t>(chars));
}

// Builds every case grouped by class. Context is empty except for three groups: the field edits
// (12 labels on the edit page), the record commands (two tags) and the seed-2 pasted case of each
// length.
std::vector<Case> build_cases() {
    std::vector<Case> cases;
    const Json none;
    for (const char* t : {"今天天气怎么样",   "张三 北京市朝阳区",
                          "帮忙看看这个",     "师父辛苦了",
                          "寺院名称怎么修改", "打印吧",
                          "关闭ai窗口吧",     "好的谢谢",
                          "录入姓名吧",       "换模板有什么区别",
                          "你好，帮我打印",   "明天几点开始",
                          "师父说要写两份",   "往生者刘氏老大人",
                          "这个颜色不太对",   "纸张放好了",
                          "阳上孝男陈明叩立", "下载",
                          "选择打印机",       "备份"}) {
        cases.push_back({"no rule", t, none, Json::array()});
    }
    for (const char* t : {"生成批量预览", "打开批量预览", "保存批量表格", "清空批量数据",
                          "删除批量第3条", "保存当前到批量", "打印当前", "新建模板", "打开设置",
                          "查看记录", "打开浅色模式", "打开手机扫码"}) {
        cases.push_back({"short commands", t, none, Json::array()});
    }
    // The i-th phrase from the short-command table gets ending punct[i % 4]. For example, i = 5
    // ends in "。" and i = 7 in "？". Cases are added for every entry of the table, so this class
    // grows with it.
    const char* punct[] = {"", "。", "！", "？"};
    int i = 0;
    for (const cmd::ShortCommand& c : cmd::short_commands()) {
        cases.push_back(
            {"short commands", std::string(c.phrase) + punct[i++ % 4], none, Json::array()});
    }
    // The 12 labels that field edits resolve against. They include labels with brackets,
    // parentheses and a digit suffix.
    Json labels = Json::array();
    for (const char* l : {"牌位名称", "阳上人", "地址", "地址2", "往生者", "生辰", "忌日", "孝男",
                          "孝女", "标题", "备注(左)", "编号[1]"}) {
        labels.push_back(l);
    }
    const Json fields{{"fields", labels}, {"page", "edit"}};
    for (const char* t : {"把牌位名称改成张三",
                          "名字改为李四",
                          "住址是杭州市西湖区",
                          "地址2改成西湖区",
                          "把往生者改成刘氏老大人",
                          "生辰填为一九四零年",
                          "忌日写成三月初三",
                          "孝男是陈明",
                          "备注(左)改成：无",
                          "编号[1]为 7",
                          "把标题换成往生莲位",
                          "孝女是什么",
                          "阳上人改成多少",
                          "请把地址改为北京市。",
                          "把生辰改成",
                          "地址：北京市",
                          "打印合家",
                          "取消孝男",
                          "勾选备注",
                          "不要标题"}) {
        cases.push_back({"field edits", t, fields, Json::array()});
    }
    for (const char* t :
         {"阵列在哪里",         "位置怎么调",       "f10干什么",      "批量csv",
          "模板怎么编辑",       "标签在哪里",       "导出按钮在哪里", "恢复数据怎么弄",
          "手机打开的步骤",     "手机怎么连接",     "历史在哪里",     "快捷键",
          "统计在哪里",         "升级教程",         "字体在哪里设置", "设置在哪里",
          "怎么打印",           "哪里下载安装包",   "教程",           "能做什么",
          "怎么按日期删除记录", "每个位置不同内容", "如何新建模板",   "导出打印记录"}) {
        cases.push_back({"how-to answers", t, none, Json::array()});
    }
    const Json tags{{"tags", Json::array({"清明法会", "水陆法会"})}};
    for (const char* t :
         {"查一下平安的牌位", "找这个月水陆法会的记录", "今天打印了多少张", "本月打印了多少",
          "本月统计", "最近打印记录", "删除标签清明法会", "搜索平安"}) {
        cases.push_back({"record commands", t, tags, Json::array()});
    }
    for (const char* t :
         {"选择打印机Hall 7", "使用打印机 office", "打印机换成epson l3150", "切换到打印机：Kitchen",
          "设置打印机 HALL 12", "选择打印机 hall", "打印机改成Canon", "换成打印机 Brother-2",
          "选择打印机 自检", "使用打印机Office Laser 3"}) {
        cases.push_back({"20 printers", t, none, Json::array()});
    }
    // For seeds 0 to 3: seed 1 gets a layout request appended, and seed 2 becomes a field edit
    // with newlines turned into commas. Only seed 2 carries the fields context. The
    // 100,000-character loop below repeats this for seeds 0 to 2.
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

// The 20 printers both sides choose among: "Hall 1" to "Hall 14", then six named models. main
// reports the first, "Hall 1", as the default.
Json printer_names() {
    Json names = Json::array();
    for (int i = 1; i <= 14; ++i) names.push_back("Hall " + std::to_string(i));
    for (const char* p : {"Office Laser 3", "EPSON L3150 Series", "Canon G3800", "Brother-2",
                          "Kitchen Label", "Office Inkjet"}) {
        names.push_back(p);
    }
    return names;
}

// Timing rounds per class. Each round times every member once, so samples = rounds × members. For
// example, 20 no-rule texts × 200 gives 4,000 samples, and 10 printer cases × 300 gives 3,000. The
// peer gets the same counts.
std::map<std::string, int> rounds() {
    return {{"no rule", 200},     {"short commands", 50},  {"field edits", 150},
            {"20 printers", 300}, {"how-to answers", 150}, {"record commands", 5},
            {"10,000 chars", 60}, {"100,000 chars", 15}};
}

// A store file of 10,000 print records: a few fields each, 30 tags (a tenth untagged),
// the last 24 months, some today, 5% failed.
void seed_store(const std::filesystem::path& folder) {
    {
        // Opened in its own block so that this object goes out of scope before the seeder opens
        // the same folder.
        vornel::store::DatabaseCore tables((folder / "data.db").string(), folder.string(),
                                           folder.string());
        tables.delete_template("default");  // no stored template answers a name here
    }
    vornel::bench::RecordSeeder seeder(folder);
    const std::vector<std::string> names{"张三丰", "李四", "王五", "陈明", "刘氏", "平安"};
    // Fixed seed 38 makes names, tags and statuses repeat from run to run. The dates still follow
    // the current clock.
    std::mt19937 random(38);
    const std::string this_month = core::format_local(std::chrono::system_clock::now(), "%Y-%m");
    const std::string today = core::format_local(std::chrono::system_clock::now(), "%Y-%m-%d");
    for (int i = 0; i < 10000; ++i) {
        Json content = Json::object();
        // Names repeat with a suffix of i % 97, so many records share a name for the searches to
        // find.
        content["牌位名称"] = names[random() % names.size()] + std::to_string(i % 97);
        content["阳上人"] = names[random() % names.size()];
        content["地址"] = "杭州市西湖区" + std::to_string(i) + "号";
        const int back = static_cast<int>(random() % 24);
        vornel::bench::RecordSeeder::Row row;
        // About 1 record in 100 is dated today. Otherwise back 0 gives this month, and any other
        // value builds the month from back. For example, back 7 with draws 3 and 5 gives
        // "2021-08-13 15:00:00" (2020 + 7 % 6, "0" + (1 + 7 % 9), "-1" + 3, " 1" + 5).
        row.created = (random() % 100 == 0 ? today
                                           : (back == 0 ? this_month
                                                        : std::to_string(2020 + back % 6) + "-0" +
                                                              std::to_string(1 + back % 9)) +
                                                 "-1" + std::to_string(random() % 9)) +
                      " 1" + std::to_string(random() % 10) + ":00:00";
        row.content = core::dumps(content);
        // About one record in ten gets an empty tag; the rest get "法会0" to "法会29".
        row.tag = random() % 10 == 0 ? "" : "法会" + std::to_string(random() % 30);
        row.template_id = "tpl" + std::to_string(random() % 12);
        // About 1 record in 20 is marked as failed.
        row.status = random() % 20 == 0 ? "打印出错" : "打印成功";
        row.print_count = 1 + static_cast<int>(random() % 3);
        seeder.add(row);
    }
    // Rows are written only at this commit, after all 10,000 are added.
    seeder.commit();
}

// The mixed set's samples: each class's samples repeated to its share of the whole.
std::vector<double> mixed(const std::map<std::string, std::vector<double>>& samples) {
    std::vector<double> out;
    // Each class contributes percent × 100 samples, cycling its own samples when it has fewer. "no
    // rule" gives 4,000 and "short commands" 2,500; the shares sum to 100, so the set always holds
    // 10,000 samples.
    for (const auto& [klass, percent] : MIX) {
        const std::vector<double>& v = samples.at(klass);
        for (int k = 0; k < percent * 100; ++k)
            out.push_back(v[static_cast<std::size_t>(k) % v.size()]);
    }
    return out;
}

std::string read_all(const std::string& path) {
    // Binary mode returns the peer's output bytes untouched for the JSON parser.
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

    // mkdtemp replaces the XXXXXX in place, so the name must be a writable array. It returns null
    // on failure.
    char dir_template[] = "/tmp/command_resolver_bench.XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(dir);
    seed_store(folder);
    // The resolver's record commands go through this store, opened after seed_store has committed
    // its rows.
    vornel::store::DatabaseCore db((folder / "data.db").string(), folder.string(), folder.string());

    cmd::CommandServices services;
    // Every call reports all 20 printers, with "Hall 1" as the default.
    services.get_printers = [&] { return Json{{"printers", printers}, {"default", printers[0]}}; };
    Json history = Json::array();
    // Captures history by reference, so the service returns whatever main last assigned before
    // each resolve.
    services.history = [&] { return history; };
    services.related = [](const std::string&, int) { return Json::array(); };
    services.db = &db;
    const cmd::CommandResolver resolver(services);

    // The peer's input and its run.
    Json spec{{"printers", printers},
              {"cases", Json::array()},
              {"rounds", Json::object()},
              {"db", (folder / "data.db").string()},
              {"download", cmd::DOWNLOAD_PAGE_URL}};
    Json typos = Json::array();
    // The typo map is sent as [written, becomes] pairs so the peer applies the same corrections.
    for (const auto& [written, becomes] : kn::TYPO_MAP)
        typos.push_back(Json::array({written, becomes}));
    spec["typo_map"] = typos;
    for (const auto& [k, n] : round_counts) spec["rounds"][k] = n;
    for (const Case& c : cases) {
        spec["cases"].push_back(Json{
            {"class", c.klass}, {"text", c.text}, {"context", c.context}, {"history", c.history}});
    }
    const std::string in_path = (folder / "cases.json").string();
    const std::string out_path = (folder / "peer.json").string();
    // The temporary stream is flushed and closed at the end of this statement, before the peer
    // reads the file.
    std::ofstream(in_path, std::ios::binary) << core::dumps(spec);
    if (vornel::bench::run_program({"python3", COMMAND_RESOLVER_PEER_SCRIPT, in_path, out_path}) !=
        0) {
        std::fprintf(stderr, "the peer script failed\n");
        return 1;
    }
    // The peer writes "results" in case order and "latency_ns" per class name.
    const Json peer = core::loads(read_all(out_path));

    // Both answer alike.
    int differ = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Sets the shared history before resolving, since the history service reads it at call
        // time.
        history = cases[i].history;
        const auto ours = resolver._assistant_local_command(cases[i].text, cases[i].context);
        // An unanswered case becomes a default Json, which is compared against the peer's entry
        // for the same case.
        const Json mine = ours ? *ours : Json();
        if (mine != peer["results"][i]) {
            ++differ;
            std::fprintf(stderr, "differs (%s) %s\n  ours: %s\n  peer: %s\n",
                         cases[i].klass.c_str(),
                         core::slice(cases[i].text.get<std::string>(), 0, 40).c_str(),
                         core::slice(core::dumps(mine), 0, 300).c_str(),
                         core::slice(core::dumps(peer["results"][i]), 0, 300).c_str());
        }
        // A no-rule case that ours answers counts even when the peer agrees, so one case can add
        // two to differ.
        if (cases[i].klass == "no rule" && ours) {
            ++differ;
            std::fprintf(stderr, "answered in the no-rule class: %s\n",
                         cases[i].text.get<std::string>().c_str());
        }
    }
    std::filesystem::remove_all(folder);
    if (differ) {
        std::fprintf(stderr, "%d of %zu cases answered differently\n", differ, cases.size());
        return 1;
    }

    std::printf("local command resolver, %zu cases answered alike by both\n", cases.size());
    std::printf("%-16s %8s %12s %12s %12s %12s %8s %8s\n", "class", "samples", "ours p50 us",
                "ours p99 us", "peer p50 us", "peer p99 us", "p50 x", "p99 x");
    // Starts as met; row clears it when a class with a limit misses.
    bool goal = true;
    std::map<std::string, std::vector<double>> ours_by_class, theirs_by_class;
    // Prints one table row in microseconds, with ratios of ours over the peer. A limit of 0 checks
    // no goal. Returns our median for the growth line.
    const auto row = [&](const std::string& klass, const std::vector<double>& ours,
                         const std::vector<double>& theirs, double limit) {
        const auto o = vornel::bench::figures(ours);
        const auto t = vornel::bench::figures(theirs);
        std::printf("%-16s %8zu %12.2f %12.2f %12.2f %12.2f %8.3f %8.3f\n", klass.c_str(),
                    ours.size(), o.median, o.p99, t.median, t.p99, o.median / t.median,
                    o.p99 / t.p99);
        // Both p50 and p99 must stay within limit × peer. For example, limit 0.1 with a peer p50
        // of 50 us allows ours at most 5 us.
        if (limit > 0 && (o.median > limit * t.median || o.p99 > limit * t.p99)) goal = false;
        return o.median;
    };
    std::map<std::string, double> p50s;
    for (const std::string& klass : CLASS_ORDER) {
        std::vector<const Case*> members;
        for (const Case& c : cases) {
            if (c.klass == klass) members.push_back(&c);
        }
        std::vector<double>& ours = ours_by_class[klass];
        for (int r = 0; r < round_counts.at(klass); ++r) {
            for (const Case* c : members) {
                const auto start = Clock::now();
                // Only the resolve call is timed; the reply is not checked here, as the check
                // above already compared every case.
                auto reply = resolver._assistant_local_command(c->text, c->context);
                // ms_since is multiplied by 1000 to give microseconds, matching the header.
                ours.push_back(vornel::bench::ms_since(start) * 1000.0);
            }
        }
        std::vector<double>& theirs = theirs_by_class[klass];
        // The peer reports nanoseconds; dividing by 1000 gives microseconds.
        for (const Json& ns : peer["latency_ns"][klass])
            theirs.push_back(ns.get<double>() / 1000.0);
        // Rule classes get 0.1, record commands 0.3, and the pasted classes 0, which means no
        // goal.
        p50s[klass] = row(klass, ours, theirs,
                          rule_class(klass) ? 0.1 : (klass == "record commands" ? 0.3 : 0));
    }
    row("mixed set", mixed(ours_by_class), mixed(theirs_by_class), 0);
    // p50 ratio of the two pasted lengths. For example, 2 us and 20 us print 10.0x.
    std::printf("growth from 10,000 to 100,000 characters (p50): %.1fx\n",
                p50s["100,000 chars"] / p50s["10,000 chars"]);
    std::printf(
        "goal (at most 0.1x the peer at p50 and p99 for the rule classes, 0.3x for the "
        "record commands): %s\n",
        goal ? "met" : "not met");
    return 0;
}
