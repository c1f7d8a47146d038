// The diagnosis's printer group on the real CUPS spooler: a print server that accepts and
// never answers holds the reply for the whole wait and no longer, and its worker ends once
// the server goes; a private cupsd with two CUPS-PDF queues gives their names and default.
#include "assistant/commands/commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "platform/cups/cups_spooler.h"
#include "printing/printing.h"
#include "support/component.h"
#include "support/cups_server.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vornel::assistant::commands {
namespace {

using core::Json;
using namespace std::chrono_literals;

// The printing bridge's check over one spooler; the worker's copy of the check keeps the
// spooler alive for as long as it runs.
struct CupsCheck {
    std::unique_ptr<platform::Spooler> spooler;
    printing::PrintServices services;
    explicit CupsCheck(const std::string& server)
        : spooler(platform::make_cups_spooler(server)), services{*spooler, core::system_clock()} {}
};

CommandServices diagnosis_services(const std::shared_ptr<CupsCheck>& check,
                                   const test::TempDir& dir) {
    CommandServices s;
    s.program = {"7.0.0", dir / "data", dir.path(), dir / "logs" / "vornel_error.log"};
    s.check_printers = [check] { return printing::check_printers(check->services); };
    return s;
}

std::vector<std::string> lines_of(const Json& reply) {
    return core::split(reply.value("message", ""), "\n");
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DiagnosisOnCups, PrintServerThatNeverAnswers) {
    test::TempDir dir("diagnosis_hang");
    test::SilentListener listener;
    auto check = std::make_shared<CupsCheck>("127.0.0.1:" + std::to_string(listener.port()));
    std::weak_ptr<CupsCheck> watch = check;
    CommandServices services = diagnosis_services(check, dir);
    check.reset();

    const auto started = std::chrono::steady_clock::now();
    const Json reply = _assistant_diagnose(services, "打印机没反应", Json::object());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, 3.5);
    const auto lines = lines_of(reply);
    EXPECT_TRUE(has_line(lines, "默认打印机：未设置")) << reply.dump();
    EXPECT_TRUE(has_line(lines, "可用打印机：未检测到")) << reply.dump();
    EXPECT_TRUE(has_line(lines, "1. 系统没有默认打印机，请到“系统设置”选择打印机。"));
    EXPECT_GE(listener.accepted(), 1u);

    // The server goes: the check fails, the worker ends and lets go of the spooler.
    services.check_printers = nullptr;
    listener.close();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(watch.expired()) << "the printer worker still runs after its server closed";
}

TEST(DiagnosisOnCups, PrivateServerWithTwoQueues) {
    std::string unavailable;
    std::unique_ptr<test::CupsServer> server;
    if (auto reason = test::CupsServer::unavailable_reason()) {
        unavailable = *reason;
    } else {
        server = test::try_start<test::CupsServer>("the private cupsd", unavailable);
    }
    VORNEL_REQUIRE_COMPONENT(server != nullptr, unavailable);
    server->add_pdf_queue("VornelAlpha", test::CUPS_PDF_PPD);
    server->add_pdf_queue("VornelBeta", test::CUPS_PDF_PPD);
    const auto r = server->run({"lpadmin", "-d", "VornelBeta"});
    ASSERT_EQ(r.status, 0) << r.output;

    test::TempDir dir("diagnosis_cups");
    const CommandServices services =
        diagnosis_services(std::make_shared<CupsCheck>(server->address()), dir);
    const auto lines = lines_of(_assistant_diagnose(services, "打印", Json::object()));
    EXPECT_TRUE(has_line(lines, "默认打印机：VornelBeta"));
    EXPECT_TRUE(has_line(lines, "可用打印机：VornelAlpha、VornelBeta"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return core::starts_with(l, "打印机异常");
    }));
    EXPECT_TRUE(has_line(lines, "1. 先检查打印机是否在线、纸张是否放好、驱动是否正常。"));
}

}  // namespace
}  // namespace vornel::assistant::commands
