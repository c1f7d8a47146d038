// Printing on a real, private CUPS server: a CUPS-PDF queue whose A4 paper has margins and
// a second queue that is disabled. The printed PDF is checked with poppler-utils.
#include "core/fs.h"
#include "core/text.h"
#include "platform/cups/cups_spooler.h"
#include "printing/printing.h"
#include "shell/api.h"
#include "shell/context.h"
#include "support/component.h"
#include "support/cups_server.h"
#include "support/temp_dir.h"
#include "test_images.h"

#include <cups/cups.h>
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <chrono>
#include <memory>
#include <thread>

namespace vornel::printing::testing {
namespace {

namespace fs = std::filesystem;
using test::CupsServer;
using test::make_pdf_ppd;
using test::run_command;
using ::testing::Contains;

constexpr const char* PDF_QUEUE = "VornelPDF";
constexpr const char* OFF_QUEUE = "VornelOff";
constexpr int DPI = 300;
// The margins of A4 on the PDF queue (millimetres) and its paper size (595 × 842 points).
constexpr double LEFT = 10, BOTTOM = 8, RIGHT = 5, TOP = 15;
constexpr double PAGE_W = 595 / 72.0 * 25.4;
constexpr double PAGE_H = 842 / 72.0 * 25.4;
constexpr double TOLERANCE_MM = 0.5;
constexpr double RENDER_DPI = 150;

// One private server for the whole program: starting cupsd takes a moment. When it cannot
// start, every test fails (CI=true) or is skipped with the reason.
class Server : public ::testing::Environment {
  public:
    void SetUp() override {
        if (auto reason = CupsServer::unavailable_reason()) {
            unavailable = *reason;
            return;
        }
        server = test::try_start<CupsServer>("the private cupsd", unavailable);
        if (!server) return;
        try {
            add_queues(*server);
        } catch (const std::exception& e) {
            server.reset();
            unavailable = std::string("the CUPS-PDF queues cannot be added: ") + e.what();
        }
    }
    void TearDown() override { server.reset(); }

    static inline std::unique_ptr<CupsServer> server;
    static inline std::string unavailable;

  private:
    static void add_queues(const CupsServer& cups) {
        const fs::path ppd = make_pdf_ppd(cups.root(), LEFT, BOTTOM, RIGHT, TOP, DPI);
        // Label=2 names each PDF "<title>-job_<id>.pdf", so a test finds its own file.
        cups.add_pdf_queue(PDF_QUEUE, ppd, {"Label=2"});
        cups.add_pdf_queue(OFF_QUEUE, ppd);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"cupsdisable", OFF_QUEUE}, {"lpadmin", "-d", PDF_QUEUE}}) {
            const auto r = cups.run(args);
            if (r.status != 0) throw std::runtime_error(args[0] + " failed: " + r.output);
        }
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new Server);

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;  // millimetres from the page's top left
};

struct Rendered {
    double page_w = 0, page_h = 0;  // millimetres
    Box dark;                       // where the page is not white
};

class CupsPrinting : public ::testing::Test {
  protected:
    void SetUp() override {
        VORNEL_REQUIRE_COMPONENT(Server::server != nullptr, Server::unavailable);
        spooler = platform::make_cups_spooler(Server::server->address());
        context.paths =
            shell::AppPaths::derive(dir / "app", dir.path(), dir / "data", dir / "logs");
        fs::create_directories(context.paths.exe_dir);
        context.print_available = true;
        context.spooler = spooler.get();
        api = std::make_unique<shell::Api>(context);
    }
    void TearDown() override {
        for (const auto& pdf : pdfs) {
            std::error_code ignored;
            fs::remove(pdf, ignored);
        }
    }

    // Prints a tablet of w × h mm (by default solid dark, rendered at the queue's
    // resolution); returns the job id of the print (read back from the print log).
    int print(double w_mm, double h_mm, int offset_x, int offset_y, int paper_id,
              std::string image = {}) {
        // File times may be coarser than the clock: a second's margin keeps a fresh file.
        print_started = fs::file_time_type::clock::now() - std::chrono::seconds(1);
        const auto w_px = static_cast<std::uint32_t>(w_mm / 25.4 * DPI);
        const auto h_px = static_cast<std::uint32_t>(h_mm / 25.4 * DPI);
        if (image.empty()) image = data_uri(solid_png(w_px, h_px, 40, 40, 40));
        const Json result = api->call(
            "silent_print_image", {image, PDF_QUEUE, w_mm, h_mm, offset_x, offset_y, paper_id, 30});
        EXPECT_EQ(result.dump(), R"J({"status":"success"})J") << log_text();
        const std::string log = log_text();
        const auto at = log.rfind("StartDoc=");
        return at == std::string::npos ? 0 : std::stoi(log.substr(at + 9));
    }
    std::string log_text() {
        try {
            return core::read_text(context.paths.exe_dir / "vornel_print.log");
        } catch (const std::exception&) {
            return {};
        }
    }

    // The PDF of a job, once the queue has finished it (CUPS-PDF writes the file while
    // the job is still processing).
    fs::path pdf_of(int job_id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto handle = spooler->open_printer(PDF_QUEUE);
        for (auto job = handle->job(job_id); !job || !job->finished; job = handle->job(job_id)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "job " << job_id << " did not finish\n"
                              << Server::server->error_log();
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        auto pdf = CupsServer::wait_for_pdf(cupsUser(), job_id, print_started, 20);
        if (!pdf) {
            ADD_FAILURE() << "no PDF for job " << job_id << "\n" << Server::server->error_log();
            return {};
        }
        pdfs.push_back(*pdf);
        return *pdf;
    }

    Rendered render(const fs::path& pdf) {
        Rendered out;
        const auto info = run_command({"pdfinfo", pdf.string()});
        double w = 0, h = 0;
        for (const auto& line : core::split(info.output, "\n")) {
            if (line.rfind("Page size:", 0) == 0)
                std::sscanf(line.c_str(), "Page size: %lf x %lf", &w, &h);
        }
        out.page_w = w / 72 * 25.4;
        out.page_h = h / 72 * 25.4;
        const fs::path prefix = dir / "page";
        const auto r = run_command({"pdftoppm", "-r", std::to_string(static_cast<int>(RENDER_DPI)),
                                    "-gray", "-singlefile", pdf.string(), prefix.string()});
        EXPECT_EQ(r.status, 0) << r.output;
        out.dark = dark_box(core::read_file(prefix.string() + ".pgm"));
        return out;
    }

    // The bounding box of the pixels darker than mid-grey in a binary PGM, in millimetres.
    static Box dark_box(const std::string& pgm) {
        int width = 0, height = 0, max = 0, consumed = 0;
        std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &max, &consumed);
        const unsigned char* pixels =
            reinterpret_cast<const unsigned char*>(pgm.data()) + consumed + 1;
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (pixels[static_cast<std::size_t>(y) * width + x] < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        const double mm = 25.4 / RENDER_DPI;
        return {left * mm, top * mm, (right + 1) * mm, (bottom + 1) * mm};
    }

    // Where the image should be, worked out here from the paper, margins and resolution:
    // centred on the printable area in whole device pixels, shifted by the offsets, with
    // the margins added, then cut to the printable area.
    static Box expected(double w_mm, double h_mm, int offset_x, int offset_y) {
        const double px = 25.4 / DPI;
        const long long printable_w = static_cast<long long>((PAGE_W - LEFT - RIGHT) / px);
        const long long printable_h = static_cast<long long>((PAGE_H - TOP - BOTTOM) / px);
        const long long target_w = static_cast<long long>(w_mm / px);
        const long long target_h = static_cast<long long>(h_mm / px);
        const long long x = static_cast<long long>(std::floor((printable_w - target_w) / 2.0)) +
                            static_cast<long long>(offset_x * (DPI / 25.4 / 3));
        const long long y = static_cast<long long>(std::floor((printable_h - target_h) / 2.0)) +
                            static_cast<long long>(offset_y * (DPI / 25.4 / 3));
        Box b{LEFT + x * px, TOP + y * px, LEFT + (x + target_w) * px, TOP + (y + target_h) * px};
        b.left = std::max(b.left, LEFT);
        b.top = std::max(b.top, TOP);
        b.right = std::min(b.right, PAGE_W - RIGHT);
        b.bottom = std::min(b.bottom, PAGE_H - BOTTOM);
        return b;
    }

    static void expect_near(const Box& got, const Box& want) {
        EXPECT_NEAR(got.left, want.left, TOLERANCE_MM);
        EXPECT_NEAR(got.top, want.top, TOLERANCE_MM);
        EXPECT_NEAR(got.right, want.right, TOLERANCE_MM);
        EXPECT_NEAR(got.bottom, want.bottom, TOLERANCE_MM);
    }

    test::TempDir dir{"printing-cups"};
    std::unique_ptr<platform::Spooler> spooler;
    shell::AppContext context;
    std::unique_ptr<shell::Api> api;
    std::vector<fs::path> pdfs;
    fs::file_time_type print_started;
};

TEST_F(CupsPrinting, CheckPrintersReportsTheDisabledQueueWorkingOffline) {
    const Json report = api->call("check_printers");
    EXPECT_EQ(report["default"], PDF_QUEUE);
    EXPECT_EQ(report["error"], "");
    ASSERT_EQ(report["printers"].size(), 2u) << report.dump();
    for (const auto& entry : report["printers"]) {
        EXPECT_EQ(entry["driver"], "Generic CUPS-PDF Printer (w/ options)");
        EXPECT_EQ(entry["port"], "cups-pdf:/");
        EXPECT_GT(entry["papers"].get<int>(), 20);
        if (entry["name"] == OFF_QUEUE) {
            EXPECT_EQ(entry["status_text"], "工作离线");
            EXPECT_EQ(entry["offline"], true);
        } else {
            EXPECT_EQ(entry["status_text"], "就绪");
            EXPECT_EQ(entry["offline"], false);
        }
    }
    EXPECT_EQ(api->call("get_printers")["default"], PDF_QUEUE);
}

TEST_F(CupsPrinting, PapersCarryTheWindowsIdsAndStayTheSame) {
    const Json papers = api->call("get_papers", {PDF_QUEUE});
    EXPECT_EQ(papers[0].dump(), R"J({"name":"默认纸张 (跟随打印机)","id":0})J");
    Json a4 = {{"name", "A4"}, {"id", 9}};
    Json letter = {{"name", "Letter"}, {"id", 1}};
    EXPECT_THAT(papers, Contains(a4));
    EXPECT_THAT(papers, Contains(letter));
    EXPECT_EQ(api->call("get_papers", {PDF_QUEUE}), papers);
}

TEST_F(CupsPrinting, PrintsAtItsSizeAndPlaceWithTheMarginsAdded) {
    const int job = print(100, 150, 30, -15, 9);
    ASSERT_GE(job, Server::server->first_job_id());  // this server's own range of job ids
    const fs::path pdf = pdf_of(job);
    ASSERT_FALSE(pdf.empty());
    const Rendered page = render(pdf);
    EXPECT_NEAR(page.page_w, PAGE_W, TOLERANCE_MM);
    EXPECT_NEAR(page.page_h, PAGE_H, TOLERANCE_MM);
    expect_near(page.dark, expected(100, 150, 30, -15));

    // The image reaches the PDF at its own pixel size: nothing on the way scaled it or
    // flattened the page into a raster.
    const auto images = run_command({"pdfimages", "-list", pdf.string()});
    EXPECT_THAT(images.output, ::testing::HasSubstr(" 1181  1771 ")) << images.output;

    // The finished job is still followed by its id: the watcher answers at once.
    EXPECT_EQ(api->call("_wait_print_job", {PDF_QUEUE, job}).dump(), R"J([true,""])J");
}

TEST_F(CupsPrinting, CutsOffWhatLiesOutsideThePrintableArea) {
    // A tablet taller than the printable area, and a paper id the queue does not have:
    // the print goes on with the queue's default paper (A4).
    const int job = print(125, 360, 10, -10, 4242);
    ASSERT_GT(job, 0);
    const fs::path pdf = pdf_of(job);
    ASSERT_FALSE(pdf.empty());
    const Rendered page = render(pdf);
    EXPECT_NEAR(page.page_h, PAGE_H, TOLERANCE_MM);
    const Box want = expected(125, 360, 10, -10);
    EXPECT_DOUBLE_EQ(want.top, TOP);
    EXPECT_DOUBLE_EQ(want.bottom, PAGE_H - BOTTOM);
    expect_near(page.dark, want);
}

// The printed page shows the image's own pixels: blocks of distinct colours, some half or
// wholly transparent (blended onto white), on a tablet that sticks out over the left edge
// of the printable area. Every block centre is compared with the colour it must have, and
// what lies beyond the edge must be white.
TEST_F(CupsPrinting, PrintsTheImagesOwnPixelsWhereTheyShow) {
    constexpr int BLOCK = 8, COLS = 60, ROWS = 40;
    constexpr int W = BLOCK * COLS, H = BLOCK * ROWS;
    auto colour = [](int bx, int by) {
        const std::uint8_t r = static_cast<std::uint8_t>((bx * 53 + by * 17) % 256);
        const std::uint8_t g = static_cast<std::uint8_t>((bx * 29 + by * 71 + 40) % 256);
        const std::uint8_t b = static_cast<std::uint8_t>((bx * 11 + by * 37 + 90) % 256);
        const std::uint8_t a = (bx + by) % 7 == 0 ? 128 : (bx + by) % 11 == 0 ? 0 : 255;
        return std::array<std::uint8_t, 4>{r, g, b, a};
    };
    PngSpec spec{W, H, PngType::rgba, {}, {}, {}};
    spec.samples.resize(static_cast<std::size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const auto c = colour(x / BLOCK, y / BLOCK);
            std::copy(c.begin(), c.end(), spec.samples.begin() + (y * W + x) * 4);
        }
    }
    // A size a little over the pixel count, so the target is exactly the image's size.
    const double w_mm = (W + 0.1) * 25.4 / DPI, h_mm = (H + 0.1) * 25.4 / DPI;
    constexpr int OFFSET_X = -300, OFFSET_Y = 20;
    const int job = print(w_mm, h_mm, OFFSET_X, OFFSET_Y, 9, data_uri(png_bytes(spec)));
    ASSERT_GT(job, 0);
    const fs::path pdf = pdf_of(job);
    ASSERT_FALSE(pdf.empty());

    const fs::path prefix = dir / "colour";
    const auto r = run_command(
        {"pdftoppm", "-r", std::to_string(DPI), "-singlefile", pdf.string(), prefix.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string ppm = core::read_file(prefix.string() + ".ppm");
    int width = 0, height = 0, max = 0, consumed = 0;
    std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &consumed);
    const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data()) + consumed + 1;
    ASSERT_EQ(ppm.size(), static_cast<std::size_t>(consumed + 1) + 3ull * width * height);

    // Where the image lands, in device pixels from the printable area's corner.
    const double px = 25.4 / DPI;
    const auto printable_w = static_cast<long long>((PAGE_W - LEFT - RIGHT) / px);
    const auto printable_h = static_cast<long long>((PAGE_H - TOP - BOTTOM) / px);
    const long long draw_x = static_cast<long long>(std::floor((printable_w - W) / 2.0)) +
                             static_cast<long long>(OFFSET_X * (DPI / 25.4 / 3));
    const long long draw_y = static_cast<long long>(std::floor((printable_h - H) / 2.0)) +
                             static_cast<long long>(OFFSET_Y * (DPI / 25.4 / 3));
    ASSERT_LT(draw_x, -10 * BLOCK);  // the test's point: part of the tablet is cut off
    int compared = 0, cut_off = 0;
    for (int by = 0; by < ROWS; ++by) {
        for (int bx = 0; bx < COLS; ++bx) {
            const double cx = static_cast<double>(draw_x) + bx * BLOCK + BLOCK / 2.0;
            const double cy = static_cast<double>(draw_y) + by * BLOCK + BLOCK / 2.0;
            const int page_x = static_cast<int>(std::floor(LEFT / px + cx));
            const int page_y = static_cast<int>(std::floor(TOP / px + cy));
            if (page_x < 0 || page_y < 0 || page_x >= width || page_y >= height) continue;
            const unsigned char* got =
                pixels + (static_cast<std::size_t>(page_y) * width + page_x) * 3;
            std::array<std::uint32_t, 3> want{255, 255, 255};
            if (cx < -2) {
                ++cut_off;
            } else if (cx > 2) {
                const auto c = colour(bx, by);
                for (int i = 0; i < 3; ++i) {
                    // Blended onto white as the image library does: (c·a + 255·(255 − a)) / 255.
                    const std::uint32_t t =
                        255u * (255u - c[3]) + c[i] * std::uint32_t(c[3]) + 128u;
                    want[i] = ((t >> 8) + t) >> 8;
                }
                ++compared;
            } else {
                continue;  // on the edge itself
            }
            EXPECT_EQ((std::array<std::uint32_t, 3>{got[0], got[1], got[2]}), want)
                << "block " << bx << "," << by << " at page pixel " << page_x << "," << page_y;
        }
    }
    EXPECT_GT(compared, ROWS * 20);
    EXPECT_GT(cut_off, ROWS * 10);
}

TEST_F(CupsPrinting, AnImagePushedWhollyOffThePrintableAreaPrintsAnEmptyPage) {
    const int job = print(20, 20, 2000, 0, 9);
    ASSERT_GT(job, 0);
    const fs::path pdf = pdf_of(job);
    ASSERT_FALSE(pdf.empty());
    const Rendered page = render(pdf);
    EXPECT_NEAR(page.page_w, PAGE_W, TOLERANCE_MM);
    EXPECT_GT(page.dark.left, page.dark.right);  // nothing dark anywhere
}

TEST_F(CupsPrinting, ADisabledQueueRefusesThePrintBeforeAnyJob) {
    const Json result = api->call("silent_print_image",
                                  {data_uri(solid_png(10, 10, 0, 0, 0)), OFF_QUEUE, 10, 10, 0, 0});
    EXPECT_EQ(result["msg"], "打印机当前离线，请检查电源和 USB/网络连接");
    EXPECT_TRUE(spooler->open_printer(OFF_QUEUE)->jobs().empty());
    const auto jobs = Server::server->run({"lpstat", "-W", "all", "-o", OFF_QUEUE});
    EXPECT_EQ(jobs.output, "");
}

TEST_F(CupsPrinting, ADocumentThatIsNotFinishedIsCancelled) {
    std::int64_t job = 0;
    {
        auto dc = spooler->create_dc(PDF_QUEUE, 9);
        const auto caps = dc->caps();
        EXPECT_EQ(caps.dpi_x, DPI);
        EXPECT_NEAR(caps.printable_w, (PAGE_W - LEFT - RIGHT) / 25.4 * DPI, 1.5);
        job = dc->start_doc(DOCUMENT_NAME);
        ASSERT_GT(job, 0);
        dc->start_page();
    }
    const auto state = spooler->open_printer(PDF_QUEUE)->job(job);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->finished);
    EXPECT_EQ(state->status, platform::JOB_STATUS_DELETED);
    EXPECT_EQ(state->document, DOCUMENT_NAME);
}

TEST_F(CupsPrinting, UnknownPrintersAndJobs) {
    EXPECT_THROW(spooler->open_printer("NoSuchQueue"), platform::SpoolerError);
    EXPECT_EQ(spooler->open_printer(PDF_QUEUE)->job(999999), std::nullopt);
    EXPECT_THAT(api->call("_wait_print_job", {"NoSuchQueue", 1, 10})[1].get<std::string>(),
                ::testing::StartsWith("无法打开打印队列：OpenPrinter: "));
}

}  // namespace
}  // namespace vornel::printing::testing
