// The on-site diagnosis's reply time with a print server that never answers (the real CUPS
// spooler aimed at a loopback listener that accepts and stays silent), a store of 100,000
// print records and a 50 MB error log, beside its physical limit: the 3-second printer wait
// plus the same diagnosis with a printer check that answers at once. And the error-log step
// (the tail read from the end of the file) beside reading and decoding the whole log, as the
// plain form of the step does, on the same file.
//
// usage: diagnosis_bench [RUNS]      (default 20)
#include "assistant/commands/call.h"
#include "assistant/commands/commands.h"
#include "bench_support.h"
#include "record_seeder.h"
#include "core/clock.h"
#include "core/text.h"
#include "platform/cups/cups_spooler.h"
#include "printing/printing.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/raw_http.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cmd = vornel::assistant::commands;
namespace core = vornel::core;
namespace bench = vornel::bench;
namespace fs = std::filesystem;
using core::Json;

constexpr int RECORDS = 100000;
constexpr std::size_t LOG_BYTES = 50u << 20;

// 100,000 records in one statement, every twentieth a failed print.
void seed_records(const fs::path& folder) {
    bench::RecordSeeder seeder(folder);
    seeder.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(RECORDS) +
        ") INSERT INTO print_records (template_id, content_data, style_data, create_time, "
        "status, source, tag, print_count) SELECT 'tpl', '{\"姓名\": \"张三' || i || '\"}', "
        "'{}', printf('2026-%02d-%02d %02d:%02d:00', 1 + i % 12, 1 + i % 28, i % 24, i % 60), "
        "CASE WHEN i % 20 = 0 THEN '打印出错' ELSE '打印成功' END, 'desktop', "
        "CASE WHEN i % 10 = 0 THEN '' ELSE '清明法会' END, 1 FROM n");
    seeder.commit();
}

void write_log(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string line =
        "2026-12-16 10:00:00 启动失败 Traceback (most recent call last): 打印机无法连接\n";
    for (std::size_t n = 0; n < LOG_BYTES; n += line.size()) out << line;
    out << "\xff最后一行";
}

// The plain form of the log step: the whole file read and decoded, its last characters kept.
std::string whole_log_tail(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return core::slice(core::decode_dropping_invalid(bytes.str()),
                       -static_cast<std::ptrdiff_t>(cmd::detail::LOG_TAIL_CHARACTERS));
}

struct CupsCheck {
    std::unique_ptr<vornel::platform::Spooler> spooler;
    vornel::printing::PrintServices services;
    explicit CupsCheck(const std::string& server)
        : spooler(vornel::platform::make_cups_spooler(server)),
          services{*spooler, core::system_clock()} {}
};

std::vector<double> time_runs(int runs, const std::function<void()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(bench::time_once(fn));
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path folder =
        fs::temp_directory_path() / ("vornel_diagnosis_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "logs");
    const fs::path log_path = folder / "logs" / "vornel_error.log";
    int status = 0;
    try {
        seed_records(folder);
        write_log(log_path);
        vornel::store::DatabaseCore db((folder / "data.db").string(), folder.string(),
                                       folder.string());
        vornel::store::SettingsService settings(folder / "settings.json");
        settings.save("talvore_printer", "VornelPDF");
        settings.save("talvore_mobile_enabled", true);

        vornel::test::SilentListener listener;
        auto check = std::make_shared<CupsCheck>("127.0.0.1:" + std::to_string(listener.port()));
        cmd::CommandServices hanging;
        hanging.db = &db;
        hanging.settings = &settings;
        hanging.program = {"7.0.0", folder / "data", folder, log_path};
        hanging.check_printers = [check] {
            return vornel::printing::check_printers(check->services);
        };
        cmd::CommandServices prompt = hanging;
        const Json report =
            Json{{"default", "VornelPDF"},
                 {"printers", Json::array({Json{{"name", "VornelPDF"}, {"error", ""}}})},
                 {"error", ""}};
        prompt.check_printers = [report] { return report; };

        // The two kinds of run alternate, so that both meet the same load on the machine.
        const Json context = Json{{"template", "往生牌位"}};
        std::vector<double> slow_ms, fast_ms;
        for (int i = 0; i < runs; ++i) {
            std::string slow_message, fast_message;
            slow_ms.push_back(bench::time_once([&] {
                slow_message =
                    cmd::_assistant_diagnose(hanging, "打印机没反应", context)["message"];
            }));
            fast_ms.push_back(bench::time_once([&] {
                fast_message = cmd::_assistant_diagnose(prompt, "打印机没反应", context)["message"];
            }));
            if (!core::contains(slow_message, "默认打印机：未设置") ||
                !core::contains(fast_message, "默认打印机：VornelPDF")) {
                throw std::runtime_error("unexpected reply");
            }
        }
        const auto slow = bench::figures(slow_ms);
        const auto fast = bench::figures(fast_ms);
        const double wait_ms =
            std::chrono::duration<double, std::milli>(cmd::DIAGNOSIS_PRINTER_WAIT).count();
        const double limit = wait_ms + fast.median;
        // Each hanging run beside the prompt run next to it: what the wait adds beyond itself.
        std::vector<double> excess;
        for (int i = 0; i < runs; ++i) excess.push_back(slow_ms[i] - wait_ms - fast_ms[i]);
        const auto paired = bench::figures(excess);

        std::string tail, whole;
        const auto tail_step =
            bench::figures(time_runs(runs, [&] { tail = cmd::detail::log_tail(log_path); }));
        const auto whole_step =
            bench::figures(time_runs(runs, [&] { whole = whole_log_tail(log_path); }));
        if (tail != whole) throw std::runtime_error("the two log readings differ");

        std::printf("on-site diagnosis, %d records, %zu MB error log, %d runs\n", RECORDS,
                    LOG_BYTES >> 20, runs);
        std::printf("  print server never answers   median %9.1f ms   p99 %9.1f ms\n", slow.median,
                    slow.p99);
        std::printf("  printer check answers at once median %8.1f ms   p99 %9.1f ms\n", fast.median,
                    fast.p99);
        std::printf("  physical limit (%.0f ms wait + prompt median) %9.1f ms\n", wait_ms, limit);
        std::printf("  p99 - limit %+8.1f ms   p99 / limit %.4f   (goal: within 50 ms)\n",
                    slow.p99 - limit, slow.p99 / limit);
        std::printf(
            "  paired: hanging run - (wait + prompt run)  median %+7.1f ms   p99 %+7.1f ms\n",
            paired.median, paired.p99);
        std::printf("error-log step\n");
        std::printf("  tail read from the end        median %9.3f ms   p99 %9.3f ms\n",
                    tail_step.median, tail_step.p99);
        std::printf("  whole log read and decoded    median %9.3f ms   p99 %9.3f ms\n",
                    whole_step.median, whole_step.p99);
        std::printf("  whole / tail (medians) %.0fx   (goal: at least 100x)\n",
                    whole_step.median / tail_step.median);

        // The hanging workers end once their server goes.
        listener.close();
        check.reset();
        hanging.check_printers = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "diagnosis_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
