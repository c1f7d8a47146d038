// The resolver's record queries called directly (search "" "" 20, finding by name, finding by
// tag and this month, counting today and this month, the statistics report) on seeded store
// files of 10,000 and 100,000 print records, beside the peer record_queries_peer.py doing the
// same on the same file with Debian python3's sqlite3 and json. Both sides run as processes
// of their own, so each reports its own peak resident set; p50 and p99 per operation. Both
// answer every operation first and the run fails unless they answer alike.
//
// usage: record_queries_bench [SIZE...]      (default 10000 100000)
#include "assistant/commands/commands.h"
#include "core/json.h"
#include "core/text.h"
#include "core/clock.h"
#include "record_seeder.h"
#include "store/database.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace cmd = vornel::assistant::commands;
namespace core = vornel::core;
namespace store = vornel::store;
namespace fs = std::filesystem;
using core::Json;
using Steady = std::chrono::steady_clock;

// 30 tags, some inside others (法会 in 水陆法会 and 法会二).
const std::vector<std::string> TAGS{
    "法会",   "水陆法会", "法会二", "清明法会", "超度",     "超度法会", "放生", "放生法会",
    "盂兰盆", "盂兰盆会", "药师",   "药师法会", "地藏",     "地藏法会", "观音", "观音诞",
    "浴佛",   "浴佛节",   "冬至",   "冬至超度", "春节祈福", "祈福",     "消灾", "消灾延寿",
    "往生",   "往生莲位", "佛七",   "禅七",     "梁皇宝忏", "三时系念"};
// The labels are assigned in order. Because a record has at most 8 fields, every record uses a
// prefix of this list.
const std::vector<std::string> LABELS{"姓名", "地址", "阳上", "往生者",
                                      "祈福", "备注", "籍贯", "日期"};
const std::vector<std::string> NAMES{"张三丰",
                                     "李四",
                                     "王五",
                                     "赵六",
                                     "陈明",
                                     "刘氏",
                                     "周淑芬",
                                     "吴国华",
                                     "郑秀英",
                                     "孙建国",
                                     "北京市朝阳区建国路八十八号",
                                     "杭州市西湖区灵隐路",
                                     "合家平安",
                                     "福慧增长",
                                     "莲位往生",
                                     "上海市浦东新区"};

// Pads to two digits: 7 becomes "07" and 12 stays "12".
std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// A store file of `size` records: 4-8 fields, 30 tags (a tenth untagged), 24 months back
// from now with some records today, 5% failed prints.
void seed(const fs::path& folder, int size) {
    vornel::bench::RecordSeeder seeder(folder);
    // The fixed seed makes each size produce the same file on every run.
    std::mt19937 random(20261216);
    const auto now = std::chrono::system_clock::now();
    const int year = std::stoi(core::format_local(now, "%Y"));
    const int month = std::stoi(core::format_local(now, "%m"));
    const std::string today = core::format_local(now, "%Y-%m-%d");
    for (int i = 0; i < size; ++i) {
        Json content = Json::object();
        // A record has from 4 to 8 fields. This never exceeds the 8 entries of LABELS, which are
        // indexed by f.
        const int fields = 4 + static_cast<int>(random() % 5);
        for (int f = 0; f < fields; ++f) {
            std::string value = NAMES[random() % NAMES.size()];
            // About one value in 50 gets the suffix 平安. Together with the name 合家平安, this gives
            // the find-by-name query something to match.
            if (random() % 50 == 0) value += "平安";
            content[LABELS[static_cast<std::size_t>(f)]] = value;
        }
        std::string created;
        // About one record in 200 is dated today, so the count-today query has records to find.
        if (random() % 200 == 0) {
            created = today;
        } else {
            const int back = static_cast<int>(random() % 24);
            int m = month - back, y = year;
            // Going back across a year boundary wraps the month. For example, month 3 with back 5
            // gives -2, which becomes month 10 of the previous year.
            while (m < 1) {
                m += 12;
                --y;
            }
            created =
                std::to_string(y) + "-" + two(m) + "-" + two(1 + static_cast<int>(random() % 28));
        }
        created += " " + two(static_cast<int>(random() % 24)) + ":" +
                   two(static_cast<int>(random() % 60)) + ":" +
                   two(static_cast<int>(random() % 60));
        vornel::bench::RecordSeeder::Row row;
        row.content = core::dumps(content);
        row.created = std::move(created);
        // One record in ten has no tag, and the rest get one of the 30 TAGS.
        row.tag = random() % 10 == 0 ? "" : TAGS[random() % TAGS.size()];
        row.template_id = "tpl" + std::to_string(random() % 12);
        row.status = random() % 20 == 0 ? "打印出错" : "打印成功";
        row.style = "{\"font\": \"宋体\", \"size\": 28}";
        row.print_count = 1 + static_cast<int>(random() % 3);
        seeder.add(row);
    }
    // Rows only reach the file at commit, after every add.
    seeder.commit();
}

// Reduces a reply to its message and the ids of its records. This is the form both sides are
// compared on.
Json answer_of(const Json& reply) {
    Json ids = Json::array();
    for (const Json& r : core::member(reply, "records")) ids.push_back(r["id"]);
    return Json{{"message", reply["message"]}, {"ids", ids}};
}

// The measuring process: the same operations and runs as the peer, the same output.
int measure(const std::string& db_file, int runs) {
    const fs::path folder = fs::path(db_file).parent_path();
    // The database is opened inside the measuring process, so the peak resident set reported below
    // covers this side's own work.
    store::DatabaseCore db(db_file, folder.string(), folder.string());
    cmd::CommandServices services;
    services.db = &db;
    const cmd::CommandResolver r(services);
    const std::vector<std::pair<std::string, std::function<Json()>>> operations{
        {"search 20", [&] { return r._assistant_search_records("", "", 20); }},
        {"find by name", [&] { return r._assistant_find_records("查一下平安的牌位"); }},
        {"find by tag this month",
         [&] { return r._assistant_find_records("找这个月水陆法会的记录"); }},
        {"count today", [&] { return r._assistant_count_records("今天打印了多少张"); }},
        {"count this month", [&] { return r._assistant_count_records("本月打印了多少"); }},
        {"stats report", [&] { return r._assistant_stats_report(); }},
    };
    Json out{{"operations", Json::array()}};
    for (const auto& [name, run] : operations) {
        // The first call of each operation is untimed. It supplies the answer to compare and also
        // warms up the operation before the timed runs.
        const Json answer = answer_of(run());
        Json seconds = Json::array();
        for (int i = 0; i < runs; ++i) {
            const auto start = Steady::now();
            const Json reply = run();
            seconds.push_back(std::chrono::duration<double>(Steady::now() - start).count());
        }
        out["operations"].push_back(Json{{"name", name}, {"answer", answer}, {"seconds", seconds}});
    }
    rusage usage{};
    // On Linux, ru_maxrss is reported in kilobytes. That is why it is stored as peak_kib.
    getrusage(RUSAGE_SELF, &usage);
    out["peak_kib"] = usage.ru_maxrss;
    // The whole result is printed as one JSON document on stdout, which run_process in the parent
    // parses.
    std::puts(core::dumps(out).c_str());
    return 0;
}

// Runs a command and parses its entire stdout as JSON. A failure to start, a nonzero exit status
// or unparsable output all end in an exception.
Json run_process(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return core::loads(core::strip_view(output));
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // The rank is floor(p·n − 1e-9), clamped into range. For example, with 40 samples p50 gives
    // 19, where the small epsilon turns an exact 20 into 19, and p99 gives 39, the largest sample.
    // With 15 samples, p50 gives 7 and p99 gives 14.
    const auto rank = static_cast<std::size_t>(std::max(0.0, p * values.size() - 1e-9));
    return values[std::min(rank, values.size() - 1)];
}

std::string self_path() {
    // The binary re-runs itself in --measure mode. This Linux link gives the path of that binary.
    return fs::read_symlink("/proc/self/exe").string();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // This is the child mode: it takes exactly a database file and a run count. Any other
        // arguments are read as store sizes.
        if (argc == 4 && std::string(argv[1]) == "--measure")
            return measure(argv[2], std::atoi(argv[3]));
        std::vector<int> sizes;
        // Sizes are parsed with atoi, so an argument that is not a number becomes 0.
        for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
        if (sizes.empty()) sizes = {10000, 100000};
        const fs::path root =
            fs::temp_directory_path() / ("vornel-record-bench-" + std::to_string(::getpid()));
        bool all_alike = true;
        for (int size : sizes) {
            const fs::path folder = root / std::to_string(size);
            seed(folder, size);
            const std::string db_file = (folder / "data.db").string();
            // Stores above 50,000 records get 15 timed runs, and smaller ones get 40.
            const int runs = size > 50000 ? 15 : 40;
            const Json ours = run_process("'" + self_path() + "' --measure '" + db_file + "' " +
                                          std::to_string(runs));
            const Json peer = run_process("/usr/bin/python3 '" RECORD_QUERIES_PEER_SCRIPT "' '" +
                                          db_file + "' " + std::to_string(runs));
            std::printf("\n%d records, %d runs each (seconds)\n", size, runs);
            std::printf("%-24s %9s %9s %9s %9s %7s %7s\n", "operation", "p50", "peer p50", "p99",
                        "peer p99", "x p50", "x p99");
            for (std::size_t i = 0; i < ours["operations"].size(); ++i) {
                const Json& a = ours["operations"][i];
                // Operations are paired by position, which relies on the peer listing them in the
                // same order as measure.
                const Json& b = peer["operations"][i];
                if (a["answer"] != b["answer"]) {
                    all_alike = false;
                    std::printf("ANSWERS DIFFER for %s:\n  ours %s\n  peer %s\n",
                                a["name"].get<std::string>().c_str(),
                                core::dumps(a["answer"]).c_str(), core::dumps(b["answer"]).c_str());
                }
                const auto seconds = [](const Json& list) {
                    return list.get<std::vector<double>>();
                };
                const double p50 = percentile(seconds(a["seconds"]), 0.5);
                const double p99 = percentile(seconds(a["seconds"]), 0.99);
                const double q50 = percentile(seconds(b["seconds"]), 0.5);
                const double q99 = percentile(seconds(b["seconds"]), 0.99);
                // The x columns are our time divided by the peer's, so a figure below 1 means our
                // side was faster.
                std::printf("%-24s %9.4f %9.4f %9.4f %9.4f %7.2f %7.2f\n",
                            a["name"].get<std::string>().c_str(), p50, q50, p99, q99, p50 / q50,
                            p99 / q99);
            }
            const double ours_kib = ours["peak_kib"].get<double>();
            const double peer_kib = peer["peak_kib"].get<double>();
            std::printf("peak RSS: %.1f MiB, peer %.1f MiB, ratio %.2f\n", ours_kib / 1024,
                        peer_kib / 1024, ours_kib / peer_kib);
        }
        fs::remove_all(root);
        // A difference in answers is only reported after every size has been printed and the root
        // folder removed.
        if (!all_alike) {
            std::fprintf(stderr, "the two sides answered differently\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "record_queries_bench: %s\n", e.what());
        return 1;
    }
}
