/*
 * Tests for silent_print_image, which prints one image taken from a data URI on a fake spooler and
 * reports success only when the job wait confirms it. Each test builds a request, runs the print,
 * and then checks the result message, the log lines written to log_sink and what the FakeSpooler
 * recorded (documents, drawings, jobs, handles). Failures are injected per spooler call with
 * fail(). Tests that run several cases use a fresh FakeSpooler for each case, so that every case
 * sees exactly one document.
 */
#include "print_fixture.h"
#include "test_images.h"

#include <gmock/gmock.h>

namespace vornel::printing::testing {
namespace {

using platform::JOB_STATUS_PRINTING;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture helpers that build requests, run prints against the fixture's spooler and read back the
// single resulting document and its pixels.
class SilentPrint : public PrintFixture {
  protected:
    // The default request is a 4×8 solid PNG for printer "Office" at 125×360 mm, offset (10,-10)
    // and paper 0, as the first log line of the worked example shows.
    PrintRequest request(Json image = data_uri(solid_png(4, 8, 200, 10, 10))) {
        return PrintRequest{std::move(image), "Office", 125, 360, 10, -10, 0};
    }
    PrintResult print(const PrintRequest& r, const WaitFunc& wait = {}) {
        return silent_print_image(services(), r, log_sink(), wait);
    }
    // The one document the print made.
    FakeSpooler::Document document() {
        auto docs = spooler.documents();
        EXPECT_EQ(docs.size(), 1u);
        return docs.empty() ? FakeSpooler::Document{} : docs.front();
    }
    std::uint32_t pixel(int x, int y) {
        // Reads from the first drawing of that document; at(0) throws when nothing was drawn, and
        // the bounds check reports a coordinate outside the decoded image.
        const auto& image = *document().drawings.at(0).image;
        EXPECT_TRUE(x >= 0 && x < image.width && y >= 0 && y < image.height);
        return image.pixel(x, y);
    }
};

// At 600 dpi the expected target is 125 mm × 600 / 25.4 ≈ 2952.8 → 2952 wide and 360 mm → 8503.9 →
// 8503 high, so both sizes are truncated.
TEST_F(SilentPrint, PrintsTheWorkedExampleAndWaitsForTheJob) {
    const PrintResult result = print(request());
    ASSERT_TRUE(result.ok) << result.msg;
    EXPECT_EQ(result.to_json().dump(), R"J({"status":"success"})J");

    const auto doc = document();
    EXPECT_EQ(doc.printer, "Office");
    EXPECT_EQ(doc.name, "Vornel Print");
    // Paper id 0 applies no paper, so the document keeps the printer's default.
    EXPECT_EQ(doc.paper_id, std::nullopt);
    EXPECT_EQ(doc.pages, 1);
    EXPECT_TRUE(doc.ended);
    ASSERT_EQ(doc.drawings.size(), 1u);
    EXPECT_EQ(doc.drawings[0].image->width, 4);
    EXPECT_EQ(doc.drawings[0].image->height, 8);
    // The destination is 4034 − 1082 = 2952 wide and 7680 − (−823) = 8503 high. That is the full
    // target size, even though the 4×8 image has a different aspect ratio.
    const auto& d = doc.drawings[0].dest;
    EXPECT_EQ(std::vector<long long>({d.left, d.top, d.right, d.bottom}),
              std::vector<long long>({1082, -823, 4034, 7680}));
    // The log order here is start, device context, StartDoc with the job id, then completion after
    // the queue confirmed the job.
    EXPECT_THAT(log,
                ElementsAre("打印开始 printer='Office' paper_id=0 w=125 h=360 offset=(10,-10)",
                            "DC printable=4960x7014 dpi=600x600 target=2952x8503",
                            "StartDoc=" + std::to_string(doc.job_id), "打印完成（队列已确认）"));
}

// Sizes and paper ids may also be numeric text with surrounding spaces. Paper 8 changes the
// printable area to 7016×9920, while the target computed from millimetres stays 2952×8503.
TEST_F(SilentPrint, TakesSizesAsNumericTextAndPaperIdsThatApply) {
    PrintRequest r = request();
    r.w_mm = "125";
    r.h_mm = " 360.0 ";
    r.paper_id = "8";
    ASSERT_TRUE(print(r).ok);
    const auto doc = document();
    EXPECT_EQ(doc.paper_id, 8);
    EXPECT_EQ(log[1], "DC printable=7016x9920 dpi=600x600 target=2952x8503");
}

TEST_F(SilentPrint, PaperThatCannotBeAppliedFallsBackToTheDefaultPaper) {
    // Zero, negative, non-numeric, unknown, null and too-large paper ids all fall back to the
    // default paper without failing the print.
    for (const Json& paper :
         {Json(0), Json(-3), Json("abc"), Json(77), Json(nullptr), Json(70000)}) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        PrintServices s{fresh, clock, true, {}};
        PrintRequest r = request();
        r.paper_id = paper;
        ASSERT_TRUE(silent_print_image(s, r).ok) << paper.dump();
        ASSERT_EQ(fresh.documents().size(), 1u);
        EXPECT_EQ(fresh.documents()[0].paper_id, std::nullopt) << paper.dump();
    }
    // Even a valid paper id falls back when the device context with that paper is refused, and the
    // print still succeeds.
    spooler.fail(FakeSpooler::Call::create_dc_with_paper, "CreateDC: the device mode was refused");
    PrintRequest r = request();
    r.paper_id = 8;
    EXPECT_TRUE(print(r).ok);
    EXPECT_EQ(document().paper_id, std::nullopt);
}

// When the printer reports zero capabilities, 300 dpi is assumed and the printable area becomes
// the target itself: 125 × 300 / 25.4 ≈ 1476.4 → 1476 and 360 → 4251.
TEST_F(SilentPrint, ResolutionAndPrintableAreaFallbacks) {
    auto p = office_printer();
    p.name = "Odd";
    p.caps = {0, 0, 0, 0};
    spooler.add_printer(p);
    PrintRequest r = request();
    r.printer_name = "Odd";
    // With a zero offset and a printable area equal to the target, the image lands at the origin.
    r.offset_x = 0;
    r.offset_y = 0;
    ASSERT_TRUE(print(r).ok);
    EXPECT_EQ(log[1], "DC printable=1476x4251 dpi=300x300 target=1476x4251");
    const auto& d = document().drawings.at(0).dest;
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 0);
}

TEST_F(SilentPrint, FlattensTransparencyOntoWhite) {
    // RGBA: opaque red, fully transparent, half-transparent black.
    PngSpec rgba{3, 1, PngType::rgba, {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 128}, {}, {}};
    ASSERT_TRUE(print(request(data_uri(png_bytes(rgba)))).ok);
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(1, 0), 0xFFFFFFu);
    // Fully transparent becomes white, so transparency is flattened onto a white background.
    EXPECT_EQ(pixel(2, 0), 0x7F7F7Fu);  // (0·128 + 255·127) / 255 rounded
}

TEST_F(SilentPrint, FlattensPaletteTransparencyAndKeepsGreys) {
    PngSpec palette{2,  1, PngType::palette, {0, 1}, {0, 0, 255, 10, 20, 30},
                    {0}};  // entry 0 transparent
    ASSERT_TRUE(print(request(data_uri(png_bytes(palette)))).ok);
    // Palette entry 0 is transparent through tRNS, so it prints white. Entry 1 is (10,20,30),
    // which is 0x0A141E.
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(pixel(1, 0), 0x0A141Eu);

    // A second print on the fixture spooler would make document() see two documents, so a fresh
    // spooler is used.
    FakeSpooler fresh(clock);
    fresh.add_printer(office_printer());
    PngSpec grey{2, 1, PngType::grey, {0x40, 0xC0}, {}, {}};
    ASSERT_TRUE(
        silent_print_image({fresh, clock, true, {}}, request(data_uri(png_bytes(grey)))).ok);
    const auto& image = *fresh.documents().at(0).drawings.at(0).image;
    ASSERT_EQ(image.width, 2);
    EXPECT_EQ(image.pixel(0, 0), 0x404040u);
    EXPECT_EQ(image.pixel(1, 0), 0xC0C0C0u);

    FakeSpooler third(clock);
    third.add_printer(office_printer());
    // A JPEG payload is decoded too; only its width is checked.
    ASSERT_TRUE(silent_print_image({third, clock, true, {}},
                                   request(data_uri(jpeg_bytes(8, 8, 0, 0, 255), "image/jpeg")))
                    .ok);
    EXPECT_EQ(third.documents().at(0).drawings.at(0).image->width, 8);
}

// Bad image data fails with its text before any printer is touched; no job is left behind.
TEST_F(SilentPrint, BadImageDataFailsWithItsText) {
    struct Case {
        Json image;
        const char* message;
    };
    const std::string b64 = core::base64_encode(solid_png(2, 2, 1, 2, 3));
    // Every case fails while decoding, before any printer handle is opened.
    const Case cases[] = {
        {Json(b64), "图片数据不是 data URI（缺少逗号）"},  // the base64 data alone, no prefix
        {Json("data:image/png;base64,QUJDR"), "图片数据的 base64 编码无效"},
        {Json("data:image/png;base64," + core::base64_encode("not an image at all")),
         "无法识别图片"},
        {Json(data_uri(png_bytes({0, 0, PngType::rgb, {}, {}, {}}))), "无法识别图片"},  // 0 × 0
        {Json("data:image/png;base64,"), "无法识别图片"},
        {Json(nullptr), "图片数据不是文本"},
    };
    for (const auto& c : cases) {
        log.clear();
        const PrintResult result = print(request(c.image));
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.msg, StartsWith(c.message)) << c.image.dump().substr(0, 60);
        // The log holds exactly two lines per case: the start line and the failure line.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_THAT(log[1], StartsWith("打印失败: ImageError('"));
    }
    EXPECT_TRUE(spooler.documents().empty());
    // Neither a document nor a printer handle may exist after decoding failures.
    EXPECT_EQ(spooler.handles_opened(), 0);
}

TEST_F(SilentPrint, TheImageIsTakenUpToASecondComma) {
    // Text after a second comma is ignored, so the image is decoded from the part between the
    // first and second comma.
    const std::string uri = data_uri(solid_png(2, 2, 1, 2, 3)) + ",trailing,parts";
    EXPECT_TRUE(print(request(uri)).ok);
}

TEST_F(SilentPrint, UnknownPrinterPrintsOnTheDefaultPrinter) {
    PrintRequest r = request();
    r.printer_name = "Gone";
    ASSERT_TRUE(print(r).ok);
    // An unknown printer name is logged and replaced by the system default printer.
    EXPECT_EQ(log[1], "打印机名无效，改用系统默认打印机: 'Gone' -> 'Office'");
    EXPECT_EQ(document().printer, "Office");
}

TEST_F(SilentPrint, UnknownPrinterWithoutAnotherDefaultCannotConnect) {
    PrintRequest r = request();
    r.printer_name = "Gone";
    // With no default printer there is nothing to fall back to, and the error names the requested
    // printer.
    spooler.set_default(std::nullopt);
    PrintResult result = print(r);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.msg, StartsWith("无法连接打印机："));
    EXPECT_THAT(result.msg, HasSubstr("Gone"));
    EXPECT_THAT(log.back(), StartsWith("连接打印机失败: SpoolerError('"));

    // The requested printer is the default one and cannot be opened: no replacement.
    log.clear();
    // The default printer itself cannot be opened, so no other printer is tried; the log has only
    // the start line and the failure line.
    spooler.fail(FakeSpooler::Call::open_printer, "OpenPrinter: access denied", "Office");
    spooler.set_default("Office");
    result = print(request());
    EXPECT_EQ(result.msg, "无法连接打印机：OpenPrinter: access denied");
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(spooler.documents().empty());
}

TEST_F(SilentPrint, PrinterInformationThatCannotBeReadCannotConnect) {
    spooler.fail(FakeSpooler::Call::info, "GetPrinter: the server went away");
    const PrintResult result = print(request());
    EXPECT_EQ(result.msg, "无法连接打印机：GetPrinter: the server went away");
    EXPECT_EQ(log.back(), "连接打印机失败: SpoolerError('GetPrinter: the server went away')");
    // Failing to read printer information still closes the handle that was opened.
    EXPECT_EQ(spooler.open_handles(), 0);
}

TEST_F(SilentPrint, OfflinePrinterStartsNoDocument) {
    struct Case {
        std::uint32_t status;
        std::uint32_t attributes;
        const char* line;
    };
    // Either the status value or the attribute value alone marks the printer offline; the log
    // prints both in decimal.
    const Case cases[] = {
        {0x80, 0, "打印机离线: Office status=128 attrs=0"},
        {0, 0x400, "打印机离线: Office status=0 attrs=1024"},
    };
    for (const auto& c : cases) {
        FakeSpooler fresh(clock);
        auto p = office_printer();
        p.status = c.status;
        p.attributes = c.attributes;
        fresh.add_printer(p);
        log.clear();
        const PrintResult result =
            silent_print_image({fresh, clock, true, {}}, request(), log_sink());
        EXPECT_EQ(result.msg, "打印机当前离线，请检查电源和 USB/网络连接");
        EXPECT_EQ(log.back(), c.line);
        EXPECT_TRUE(fresh.documents().empty());
    }
}

TEST_F(SilentPrint, BadSizesAndOffsetsFailBeforeAnyJobIsStarted) {
    struct Case {
        Json w_mm;
        Json offset_x;
        const char* message;
        const char* kind;
    };
    // 0.04 mm at 600 dpi is about 0.94 pixels, which truncates to 0, so it fails like a zero
    // width. Non-numeric text, null and NaN are value errors, 1e300 overflows, and offsets must be
    // numbers, not text or null.
    const Case cases[] = {
        {0, 10, "打印尺寸计算失败（驱动 DPI 异常）", "RuntimeError"},
        {0.04, 10, "打印尺寸计算失败（驱动 DPI 异常）", "RuntimeError"},
        {"abc", 10, "打印尺寸无效：w_mm='abc'", "ValueError"},
        {nullptr, 10, "打印尺寸无效：w_mm=None", "ValueError"},
        {"nan", 10, "打印尺寸无效：w_mm='nan'", "ValueError"},
        {1e300, 10, "打印尺寸超出范围", "OverflowError"},
        {125, "10", "打印偏移无效：offset_x='10'", "TypeError"},
        {125, nullptr, "打印偏移无效：offset_x=None", "TypeError"},
    };
    for (const auto& c : cases) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        log.clear();
        PrintRequest r = request();
        r.w_mm = c.w_mm;
        r.offset_x = c.offset_x;
        const PrintResult result = silent_print_image({fresh, clock, true, {}}, r, log_sink());
        EXPECT_EQ(result.msg, c.message) << c.w_mm.dump() << " " << c.offset_x.dump();
        EXPECT_THAT(log.back(), StartsWith(std::string("打印失败: ") + c.kind + "("));
        // A document record exists but with job id 0, so validation happens after the device
        // context is made and before StartDoc.
        ASSERT_EQ(fresh.documents().size(), 1u);
        EXPECT_EQ(fresh.documents()[0].job_id, 0) << "a job was started";
        EXPECT_TRUE(fresh.queued_jobs("Office").empty());
    }
}

// A step that fails after the job was created cancels it: no half-printed job stays queued.
TEST_F(SilentPrint, AFailureAfterStartDocCancelsTheJob) {
    // A failure at any step after StartDoc leaves the document cancelled and the queue empty.
    for (auto call : {FakeSpooler::Call::start_page, FakeSpooler::Call::draw_image,
                      FakeSpooler::Call::end_page, FakeSpooler::Call::end_doc}) {
        FakeSpooler fresh(clock);
        fresh.add_printer(office_printer());
        fresh.fail(call, "StretchDIBits: the device refused");
        log.clear();
        const PrintResult result =
            silent_print_image({fresh, clock, true, {}}, request(), log_sink());
        EXPECT_EQ(result.msg, "StretchDIBits: the device refused");
        EXPECT_EQ(log.back(), "打印失败: SpoolerError('StretchDIBits: the device refused')");
        ASSERT_EQ(fresh.documents().size(), 1u);
        EXPECT_TRUE(fresh.documents()[0].cancelled);
        EXPECT_TRUE(fresh.queued_jobs("Office").empty());
    }
}

TEST_F(SilentPrint, DeviceContextOrStartDocFailureIsThePrintsFailure) {
    spooler.fail(FakeSpooler::Call::create_dc, "CreateDC: no driver");
    PrintResult result = print(request());
    EXPECT_EQ(result.msg, "CreateDC: no driver");
    EXPECT_EQ(log.back(), "打印失败: SpoolerError('CreateDC: no driver')");

    // Without clearing, the create_dc failure would still fire and hide the StartDoc failure.
    spooler.clear_failures();
    spooler.fail(FakeSpooler::Call::start_doc, "StartDoc: the queue refused the job");
    result = print(request());
    EXPECT_EQ(result.msg, "StartDoc: the queue refused the job");
}

TEST_F(SilentPrint, TheWaitsAnswerDecides) {
    std::vector<std::tuple<std::string, std::int64_t, Json>> calls;
    // Records each call to the wait and answers with a failure, so the wait's answer alone decides
    // the result.
    auto failing = [&](const std::string& printer, std::int64_t job_id, const Json& timeout) {
        calls.emplace_back(printer, job_id, timeout);
        return WaitResult{false, "打印任务未出现在打印队列，无法确认打印成功"};
    };
    // The last argument is the timeout, which reaches the wait unchanged as 20.
    const PrintResult result = silent_print_image(services(), request(), log_sink(), failing, 20);
    EXPECT_EQ(result.to_json().dump(),
              R"J({"status":"error","msg":"打印任务未出现在打印队列，无法确认打印成功"})J");
    EXPECT_EQ(log.back(), "打印队列等待失败: 打印任务未出现在打印队列，无法确认打印成功");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<0>(calls[0]), "Office");
    EXPECT_EQ(std::get<1>(calls[0]), document().job_id);
    EXPECT_EQ(std::get<2>(calls[0]), 20);

    log.clear();
    // An exception thrown by the wait becomes the print's message, and the log names the exception
    // type.
    auto throwing = [](const std::string&, std::int64_t, const Json&) -> WaitResult {
        throw WaitError("等待时间无效：None");
    };
    EXPECT_EQ(print(request(), throwing).msg, "等待时间无效：None");
    EXPECT_EQ(log.back(), "打印失败: WaitError('等待时间无效：None')");
}

TEST_F(SilentPrint, TheDefaultWaitIsTheJobWatcher) {
    // The scripted job is printing at 0.0 s and is then deleted at 0.5 s before completing, so the
    // default watcher reports an interrupted job.
    spooler.script_next_job({{0.0, JOB_STATUS_PRINTING}, {0.5, 0, 0, 0, false, true}});
    const PrintResult result = silent_print_image(services(), request());
    EXPECT_EQ(result.msg, "打印任务在完成前被删除或中断，未完成打印");
}

// The start-up probe: the image decoder of this machine reads what the page renders in.
TEST(PrintSupport, TheDecoderReadsPngAndJpeg) {
    // This probe runs without the fixture and needs the real decoder on the machine.
    EXPECT_TRUE(print_support_available());
}

TEST_F(SilentPrint, WithoutPrintingSupportNothingHappens) {
    // With printing support switched off, the print fails before logging anything or opening a
    // printer.
    const PrintResult result = silent_print_image(services(false), request(), log_sink());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.msg, StartsWith("缺少库，请运行："));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(spooler.handles_opened(), 0);
}

}  // namespace
}  // namespace vornel::printing::testing
