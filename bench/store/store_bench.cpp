// store_bench [--quick]
//
// Prints save_record calls per second beside the sqlite3 shell (/usr/bin/sqlite3) running
// the same inserts on the same file, one committed statement each; then for 10k, 100k and 1M
// records (10k and 100k with --quick) the best time of get_records and of the shell running
// the same listing as one JSON array on the same file, their ratios, and how each time grew
// from the size before; and the same for the listing as JSON text, the shell's own output:
// get_records_json beside get_records followed by core::dumps, whose bytes it must equal.
// Exits 1 when get_records at 100k records takes more than twice the shell's time, and 2
// when the two texts differ.
#include "store/database.h"

#include "core/json.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vornel::core::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* SQLITE_SHELL = "/usr/bin/sqlite3";
constexpr const char* SHELL_QUERY =
    "select json_group_array(json_object('id', id, 'template_id', template_id, 'content_data', "
    "json(content_data), 'style_data', json(style_data), 'create_time', create_time, 'status', "
    "status, 'source', source, 'tag', tag, 'print_count', print_count)) from (select * from "
    "print_records order by create_time desc, id desc)";
constexpr double LIMIT_RATIO = 2.0;

// A record as the page prints one: a few fields of Chinese text and a small style map.
Json sample_content(long i) {
    return {{"f_1", "佛光注照"},
            {"f_2", "长生禄位"},
            {"f_3", "信士 张三" + std::to_string(i % 97)},
            {"f_4", "阖家平安 吉祥如意"},
            {"f_hejia", (i % 2) == 0}};
}
Json sample_style() {
    return {{"fontSize", 26},
            {"fontFamily", "'KaiTi', '楷体', serif"},
            {"offsetX", 0},
            {"offsetY", -150},
            {"color", "#000000"}};
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds records straight into the file in one transaction, in the store's own stored form,
// so that large tables are quick to build.
void fill_records(const fs::path& db_path, long from, long to) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, "
        "status, source, tag, print_count) VALUES (?, ?, ?, ?, '打印成功', 'desktop', ?, 1)",
        -1, &insert, nullptr);
    const std::string style = vornel::core::dumps(sample_style());
    for (long i = from; i < to; ++i) {
        const std::string content = vornel::core::dumps(sample_content(i));
        char time[32];
        std::snprintf(time, sizeof time, "2024-%02ld-%02ld %02ld:%02ld:%02ld", 1 + i % 12,
                      1 + i % 28, i % 24, i % 60, (i / 60) % 60);
        const std::string tag = "法会 " + std::to_string(i % 13);
        sqlite3_bind_text(insert, 1, "default", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, style.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, time, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, tag.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// One run of the shell on the file with the given arguments (and standard input, when
// given), its output discarded; the time includes its start.
double time_shell(const fs::path& db_path, std::vector<std::string> args,
                  const fs::path* input = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (input)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input->c_str(), O_RDONLY, 0);
    std::string shell = SQLITE_SHELL;
    std::string path = db_path.string();
    std::vector<char*> argv{shell.data(), path.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, SQLITE_SHELL, &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start /usr/bin/sqlite3");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
    return elapsed;
}

double time_shell_listing(const fs::path& db_path) {
    return time_shell(db_path, {"-readonly", SHELL_QUERY});
}

std::string sql_quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

// The shell's side of the save rate: a script of the same inserts save_record makes (the
// same JSON texts, the current local time), each statement its own committed transaction,
// on a connection with the store's synchronous setting.
double time_shell_saves(const fs::path& db_path, const fs::path& script, long from, long to) {
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << "PRAGMA synchronous=NORMAL;\n";
        const std::string style = sql_quoted(vornel::core::dumps(sample_style()));
        for (long i = from; i < to; ++i) {
            out << "INSERT INTO print_records (template_id, content_data, style_data, create_time, "
                   "status, "
                   "source, tag, print_count) VALUES ('default', "
                << sql_quoted(vornel::core::dumps(sample_content(i))) << ", " << style
                << ", strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), '打印成功', 'desktop', "
                   "'法会', 1);\n";
        }
    }
    return time_shell(db_path, {}, &script);
}

double time_get_records(vornel::store::DatabaseCore& db, std::size_t expected) {
    const auto start = Clock::now();
    Json records = db.get_records();
    const double elapsed = seconds_since(start);
    benchmark::DoNotOptimize(records);
    if (records.size() != expected) throw std::runtime_error("get_records returned a wrong count");
    return elapsed;
}

// The listing as JSON text: in one pass, or as the records' values written out.
double time_listing_text(vornel::store::DatabaseCore& db, bool one_pass, std::string& text) {
    const auto start = Clock::now();
    text = one_pass ? db.get_records_json() : vornel::core::dumps(db.get_records());
    return seconds_since(start);
}

// How much more a size cost than the size before it, ours / the shell's: ten times the records
// should cost about ten times the time on both sides. Empty for the first size.
std::string growth_text(double ours, double last_ours, double shell, double last_shell) {
    if (last_ours <= 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.1fx / %.1fx", ours / last_ours, shell / last_shell);
    return text;
}

template <class F>
double best_of(int runs, F&& fn) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, fn());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int runs = quick ? 2 : 5;
    char dir_template[] = "/tmp/vornel-store-bench-XXXXXX";
    const fs::path dir = mkdtemp(dir_template);
    const fs::path db_path = dir / "vornel_data.db";
    int result = 0;
    try {
        vornel::store::DatabaseCore db(db_path.string(), dir.string(), dir.string());

        const long saves = quick ? 500 : 3000;
        const Json style = sample_style();
        auto start = Clock::now();
        for (long i = 0; i < saves; ++i) {
            db.save_record("default", sample_content(i), style, "打印成功", nullptr, "desktop",
                           "法会", 1);
        }
        const double save_seconds = seconds_since(start);
        const double shell_save_seconds =
            time_shell_saves(db_path, dir / "saves.sql", saves, 2 * saves);
        std::printf(
            "save_record: %ld calls in %.3f s, %.0f per second (each a committed transaction)\n",
            saves, save_seconds, saves / save_seconds);
        std::printf("sqlite3 shell: the same %ld inserts in %.3f s, %.0f per second; ratio %.2f\n",
                    saves, shell_save_seconds, saves / shell_save_seconds,
                    save_seconds / shell_save_seconds);

        long count = 2 * saves;
        std::printf("%-10s %14s %14s %8s %14s\n", "records", "get_records", "sqlite3 shell", "ratio",
                    "growth");
        std::vector<long> targets{10000L, 100000L};
        if (!quick) targets.push_back(1000000L);
        double last_ours = 0, last_shell = 0;
        for (long target : targets) {
            fill_records(db_path, count, target);
            count = target;
            const double ours = best_of(
                runs, [&] { return time_get_records(db, static_cast<std::size_t>(target)); });
            const double shell = best_of(runs, [&] { return time_shell_listing(db_path); });
            const double ratio = ours / shell;
            const std::string growth = growth_text(ours, last_ours, shell, last_shell);
            last_ours = ours;
            last_shell = shell;
            std::printf("%-10ld %12.1f ms %12.1f ms %8.2f %14s\n", target, ours * 1e3, shell * 1e3,
                        ratio, growth.c_str());
            if (target == 100000 && ratio > LIMIT_RATIO) {
                std::printf("get_records at 100k records is more than %.0fx the shell's time\n",
                            LIMIT_RATIO);
                result = 1;
            }
        }

        // The listing as the text the shell prints, each size in a file of its own records
        // (the table above holds the largest size now), the shell timed on the same file.
        std::printf("\nthe listing as JSON text\n%-10s %14s %14s %14s %8s %8s %14s\n",
                    "records", "one pass", "tree + dumps", "sqlite3 shell", "ratio", "before",
                    "growth");
        double last_text = 0, last_text_shell = 0;
        for (long records : targets) {
            const fs::path text_dir = dir / ("text-" + std::to_string(records));
            fs::create_directories(text_dir);
            const fs::path text_db = text_dir / "vornel_data.db";
            vornel::store::DatabaseCore listing(text_db.string(), text_dir.string(),
                                                text_dir.string());
            fill_records(text_db, 0, records);
            std::string one_pass, through_tree;
            const double ours =
                best_of(runs, [&] { return time_listing_text(listing, true, one_pass); });
            const double before =
                best_of(runs, [&] { return time_listing_text(listing, false, through_tree); });
            const double shell = best_of(runs, [&] { return time_shell_listing(text_db); });
            if (one_pass != through_tree) {
                std::printf("the one-pass text differs from dumps(get_records()) at %ld records\n",
                            records);
                result = 2;
            }
            const std::string growth = growth_text(ours, last_text, shell, last_text_shell);
            last_text = ours;
            last_text_shell = shell;
            std::printf("%-10ld %11.1f ms %11.1f ms %11.1f ms %8.2f %8.2f %14s\n", records,
                        ours * 1e3, before * 1e3, shell * 1e3, ours / shell, before / shell,
                        growth.c_str());
            one_pass.clear();
            one_pass.shrink_to_fit();
            through_tree.clear();
            through_tree.shrink_to_fit();
            fs::remove_all(text_dir);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        result = 2;
    }
    fs::remove_all(dir);
    return result;
}
