// The table file import beside openpyxl and Python's csv module doing the same steps
// (table_import_peer.py on Debian's python3 with python3-openpyxl, from
// bash scripts/setup.sh --bench): a 10,000-row by 20-column workbook (shared strings,
// integers, floats, dates), the same table as UTF-8 CSV, a 20 MiB GB18030 CSV, each as Base64
// the way the page sends it; and a 600 MiB zip bomb's refusal. Every side runs in a child
// process of its own: the median of 5 wall times, the peak resident memory by wait4.
#include "assistant/data_entry/table_import.h"
#include "assistant/data_entry/xlsx_reader.h"
#include "bench_support.h"
#include "core/base64.h"
#include "core/pyvalue.h"
#include "table_files.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace de = vornel::assistant::data_entry;
namespace fs = std::filesystem;

namespace {

constexpr int ROWS = 10'000;
constexpr int COLUMNS = 20;
constexpr int RUNS = 5;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The child: one import of the Base64 text in a file, its row count or message on one line.
int child(const char* b64_file, const char* name) {
    const de::ParsedTableFile r =
        de::parse_table_file(vornel::core::Json(read_file(b64_file)), vornel::core::Json(name));
    std::cout << (r.ok ? std::to_string(r.row_count) : r.message) << "\n";
    return 0;
}

// Column c of data row i (0-based): five kinds of four columns each.
std::string text_cell(int i, int c) {
    return fmt::format("姓名{}号{}", i % 997, c);
}
long long int_cell(int i, int c) {
    return 13'800'000'000LL + i * 31LL + c;
}
double float_cell(int i, int c) {
    return (i * 7 + c) / 8.0 + 0.1;
}
lxw_datetime date_cell(int i, int c) {
    return {2000 + (i + c) % 25, 1 + i % 12, 1 + i % 28, 0, 0, 0};
}

std::string workbook() {
    return vornel::testing::xlsx_bytes([](lxw_workbook* wb) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, "名单");
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format_index(date, 14);
        for (int c = 0; c < COLUMNS; ++c)
            worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c),
                                   c == 0 ? "姓名" : fmt::format("列{}", c).c_str(), nullptr);
        for (int i = 0; i < ROWS; ++i) {
            const auto row = static_cast<lxw_row_t>(i + 1);
            for (int c = 0; c < COLUMNS; ++c) {
                const auto col = static_cast<lxw_col_t>(c);
                switch (c % 4) {
                    case 0:
                        worksheet_write_string(ws, row, col, text_cell(i, c).c_str(), nullptr);
                        break;
                    case 1:
                        worksheet_write_number(ws, row, col, static_cast<double>(int_cell(i, c)),
                                               nullptr);
                        break;
                    case 2:
                        worksheet_write_number(ws, row, col, float_cell(i, c), nullptr);
                        break;
                    default: {
                        lxw_datetime d = date_cell(i, c);
                        worksheet_write_datetime(ws, row, col, &d, date);
                    }
                }
            }
        }
    });
}

std::string csv_text() {
    std::string out;
    for (int c = 0; c < COLUMNS; ++c)
        out += (c ? "," : "") + (c == 0 ? std::string("姓名") : fmt::format("列{}", c));
    out += "\n";
    for (int i = 0; i < ROWS; ++i) {
        for (int c = 0; c < COLUMNS; ++c) {
            if (c) out += ",";
            switch (c % 4) {
                case 0:
                    out += text_cell(i, c);
                    break;
                case 1:
                    out += std::to_string(int_cell(i, c));
                    break;
                case 2:
                    out += vornel::core::float_repr(float_cell(i, c));
                    break;
                default: {
                    const lxw_datetime d = date_cell(i, c);
                    out += fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
                }
            }
        }
        out += "\n";
    }
    return out;
}

std::string to_gb18030(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 16, '\0');
    const int32_t n = ucnv_convert("gb18030", "utf-8", out.data(), static_cast<int32_t>(out.size()),
                                   utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("gb18030 conversion failed");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A 20 MiB GB18030 CSV: the table's rows repeated until one more would pass the limit.
std::string large_gb18030_csv(const std::string& table) {
    const std::string body = to_gb18030(table.substr(table.find('\n') + 1));
    std::string out = to_gb18030(table.substr(0, table.find('\n') + 1));
    while (out.size() + body.size() <= de::TABLE_FILE_MAX_BYTES) out += body;
    return out;
}

struct Side {
    double ms = 0;
    long peak_kb = 0;
    std::string answer;
};

Side measure(const std::vector<std::string>& argv, int runs) {
    std::vector<double> times;
    Side side;
    for (int i = 0; i < runs; ++i) {
        const vornel::bench::ChildRun run = vornel::bench::run_child(argv);
        if (run.status != 0) throw std::runtime_error("child failed: " + argv[0]);
        times.push_back(run.ms);
        side.peak_kb = std::max(side.peak_kb, run.peak_kb);
        side.answer = run.output.substr(0, run.output.find('\n'));
    }
    side.ms = vornel::bench::median(times);
    return side;
}

struct Case {
    const char* what;
    const char* name;
    bool peer;
};
constexpr Case CASES[] = {
    {"workbook 10,000 x 20", "名单.xlsx", true},
    {"UTF-8 CSV 10,000 x 20", "名单.csv", true},
    {"GB18030 CSV 20 MiB", "名单.csv", true},
    {"zip bomb 600 MiB", "炸弹.xlsx", false},
};

// The generator, a child of its own so that the measuring process stays small: a child's peak
// memory as wait4 reports it includes what its parent held when it was started. Writes each
// case's Base64 text to <dir>/<index>.b64 and prints the file sizes, one a line.
int generate(const fs::path& dir) {
    const std::string table = csv_text();
    const std::string files[] = {workbook(), table, large_gb18030_csv(table),
                                 vornel::testing::zip_bomb(600 * de::MIB)};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        write_file(dir / fmt::format("{}.b64", i), vornel::core::base64_encode(files[i]));
        std::cout << files[i].size() << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--generate") return generate(argv[2]);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path dir = fs::temp_directory_path() / fmt::format("vornel_table_bench_{}", getpid());
    fs::create_directories(dir);
    const vornel::bench::ChildRun generated =
        vornel::bench::run_child({self, "--generate", dir.string()});
    if (generated.status != 0) throw std::runtime_error("generating the files failed");
    std::istringstream sizes(generated.output);

    fmt::print("{:<24} {:>10} {:>12} {:>12} {:>10} {:>10} {:>8} {:>8}  {}\n", "case", "bytes",
               "ours ms", "peer ms", "ours MiB", "peer MiB", "speed", "memory", "answers");
    for (std::size_t i = 0; i < std::size(CASES); ++i) {
        const Case& c = CASES[i];
        std::size_t bytes = 0;
        sizes >> bytes;
        const std::string file = (dir / fmt::format("{}.b64", i)).string();
        const Side ours = measure({self, "--child", file, c.name}, RUNS);
        Side peer;
        if (c.peer)
            peer = measure({"/usr/bin/python3", TABLE_IMPORT_PEER_SCRIPT, file, c.name}, RUNS);
        const auto mib = [](long kb) { return kb / 1024.0; };
        if (c.peer) {
            fmt::print(
                "{:<24} {:>10} {:>12.1f} {:>12.1f} {:>10.1f} {:>10.1f} {:>7.1f}x {:>7.2f}x  {} / "
                "{}\n",
                c.what, bytes, ours.ms, peer.ms, mib(ours.peak_kb), mib(peer.peak_kb),
                peer.ms / ours.ms, static_cast<double>(peer.peak_kb) / ours.peak_kb, ours.answer,
                peer.answer);
        } else {
            fmt::print("{:<24} {:>10} {:>12.1f} {:>12} {:>10.1f} {:>10} {:>8} {:>8}  {}\n", c.what,
                       bytes, ours.ms, "-", mib(ours.peak_kb), "-", "-", "-", ours.answer);
        }
    }
    fmt::print(
        "(peer: Debian python3 {} with openpyxl read_only/data_only and csv.Sniffer/reader; the "
        "bomb is refused by ours only: openpyxl would inflate all 600 MiB)\n",
        fs::path(TABLE_IMPORT_PEER_SCRIPT).filename().string());
    fs::remove_all(dir);
    return 0;
}
