// End to end in one process: the real window host (WebKitGTK under a private Xvfb) shows the
// project's test page with the program's bridge object; a real Api prints through the CUPS
// spooler on a private cupsd with a CUPS-PDF queue; the phone service listens on a free
// loopback port. The test plays the phone: it previews a tablet, prints it twice, polls the
// job to its end, and asks for the template's thumbnail.
//
// Without Xvfb or the private cupsd the test fails with the reason under CI=true and is
// skipped, with the reason, elsewhere.
#include "support/cups_server.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/cups/cups_spooler.h"
#include "platform/window_host.h"
#include "shell/api.h"
#include "shell/context.h"
#include "shell/database.h"
#include "shell/mobile.h"
#include "store/settings.h"
#include "support/component.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace vornel::mobile::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;
using vornel::test::CupsServer;

// This queue is created on the private cupsd, and the template's printer field names it so that
// the prints land there.
constexpr const char* PDF_QUEUE = "VornelPhonePDF";
// The test page is copied from this directory, which the VORNEL_TEST_PAGES_DIR macro supplies.
const fs::path PAGES = VORNEL_TEST_PAGES_DIR;

// One X server and one cupsd for the program: GTK opens its display once per process.
class Components : public ::testing::Environment {
  public:
    // Setup stops at the first missing piece and records the reason in unavailable. cups stays
    // null on every failure path, including a failed Xvfb, and the fixture checks only that
    // pointer.
    void SetUp() override {
        xvfb = vornel::test::try_start<vornel::test::XvfbServer>("Xvfb", unavailable);
        if (!xvfb) return;
        // DISPLAY must be set before any GTK window host is made so that GTK connects to the
        // private Xvfb. The memory GSettings backend keeps settings writes in the process.
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (auto reason = CupsServer::unavailable_reason()) {
            unavailable = *reason;
            return;
        }
        cups = vornel::test::try_start<CupsServer>("the private cupsd", unavailable);
        if (!cups) return;
        try {
            cups->add_pdf_queue(PDF_QUEUE, vornel::test::CUPS_PDF_PPD, {"Label=2"});
        } catch (const std::exception& e) {
            // Dropping the cupsd makes the tests treat the component as unavailable.
            cups.reset();
            unavailable = std::string("the CUPS-PDF queue cannot be added: ") + e.what();
        }
    }
    void TearDown() override { cups.reset(); }  // Xvfb stays: GTK keeps its connection

    static inline std::unique_ptr<vornel::test::XvfbServer> xvfb;
    static inline std::unique_ptr<CupsServer> cups;
    static inline std::string unavailable;
};
// gtest takes ownership of the environment and runs its SetUp before the first test. The pointer
// is kept only so that the registration runs during static initialisation.
const auto* const COMPONENTS = ::testing::AddGlobalTestEnvironment(new Components);

// This is the name of the user running the test, used to find the CUPS-PDF output. It is empty if
// the user has no passwd entry.
std::string user_name() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

class PhonePrintE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // Because cups is null whenever Xvfb or the cupsd failed, this one check covers both
        // components.
        VORNEL_REQUIRE_COMPONENT(Components::cups != nullptr, Components::unavailable);
        // Every application path is placed under the temporary directory, so nothing outside it is
        // touched.
        ctx.paths = shell::AppPaths::derive(dir / "app", dir.path(), dir / "data", dir / "logs");
        for (const fs::path& folder : {ctx.paths.exe_dir, ctx.paths.data_dir, ctx.paths.log_dir})
            fs::create_directories(folder);
        // The test page is copied under the name app65.html, the same file that run_page later
        // opens.
        fs::copy_file(PAGES / "app65_test.html", ctx.paths.exe_dir / "app65.html");
        spooler = platform::make_cups_spooler(Components::cups->address());
        ctx.spooler = spooler.get();
        ctx.print_available = true;
        host = platform::make_gtk_window_host();
        ctx.window_host = host.get();
        db = std::make_unique<shell::Database>(ctx.paths, store::DatabaseOptions{});
        ctx.db = db.get();
        settings = std::make_unique<store::SettingsService>(ctx.paths.settings_path);
        ctx.settings = settings.get();
        // Api receives the context only after the spooler, window host, database and settings are
        // set in it.
        api = std::make_unique<shell::Api>(ctx);
        ctx.api = api.get();
        // Port 0 lets the system pick a free port, which is read back through listening_port().
        // The service is only built here; the test starts it.
        phone = std::make_unique<shell::MobileServer>(*api, 0, "127.0.0.1");
        ctx.mobile = phone.get();
    }
    void TearDown() override {
        // The phone service is stopped before the PDFs are removed. The error_code overload of
        // remove keeps a missing file from throwing.
        if (phone) phone->stop();
        for (const auto& pdf : pdfs) {
            std::error_code ignored;
            fs::remove(pdf, ignored);
        }
    }

    // Opens the page, runs the window loop here and plays the phone from a worker once the
    // page has loaded; the window is closed at the end.
    void run_page(const std::function<void()>& phone_side) {
        platform::WindowOptions options;
        options.title = "phone print";
        options.url = (ctx.paths.exe_dir / "app65.html").string();
        options.bridge = &api->bridge();
        auto window = host->create_window(options);
        ctx.set_main_window(window);
        // The loaded handler may fire more than once, and a second set_value would throw, so
        // call_once guards it. Shared ownership keeps the promise and flag alive for as long as
        // the window holds the handler.
        auto loaded = std::make_shared<std::promise<void>>();
        auto once = std::make_shared<std::once_flag>();
        window->add_loaded_handler(
            [loaded, once] { std::call_once(*once, [&] { loaded->set_value(); }); });
        // The worker waits up to 60 s for the load. Whether the phone side passes, fails, throws
        // or times out, the worker destroys the window so that host->run() returns and the join
        // can finish.
        std::thread driver([&, loaded] {
            if (loaded->get_future().wait_for(60s) != std::future_status::ready) {
                ADD_FAILURE() << "the page did not load";
            } else {
                try {
                    phone_side();
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "the phone's side failed: " << e.what();
                }
            }
            window->destroy();
        });
        // The window loop runs on the test's own thread while the worker plays the phone.
        host->run();
        driver.join();
    }

    // This is a raw HTTP/1.0 POST with the token in the query string. The body is still parsed
    // when the status is not 200, so later checks show what came back.
    Json phone_post(const std::string& route, const Json& body) {
        const std::string text = core::dumps_line(body);
        const auto r = vornel::test::raw_request(
            phone->listening_port(), "POST " + route + "?t=" + phone->token +
                                         " HTTP/1.0\r\nContent-Type: application/json\r\n"
                                         "Content-Length: " +
                                         std::to_string(text.size()) + "\r\n\r\n" + text);
        EXPECT_EQ(r.status, 200) << route << ": " << r.body;
        return core::loads(r.body);
    }
    Json phone_get(const std::string& path) {
        const auto r = vornel::test::raw_request(
            phone->listening_port(), "GET " + path + "?t=" + phone->token + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return core::loads(r.body);
    }

    // The CUPS job ids of the prints, read back from the print log.
    std::vector<int> printed_job_ids() {
        std::vector<int> ids;
        const std::string log = [&] {
            try {
                return core::read_file(ctx.paths.exe_dir / "vornel_print.log");
            } catch (...) {
                return std::string();
            }
        }();
        // Each "StartDoc=" marker in the print log is followed by a job id. stoi reads the leading
        // digits after the 9-character marker, and the search resumes one character later.
        for (std::size_t at = log.find("StartDoc="); at != std::string::npos;
             at = log.find("StartDoc=", at + 1))
            ids.push_back(std::stoi(log.substr(at + 9)));
        return ids;
    }

    vornel::test::TempDir dir{"phone-print"};
    shell::AppContext ctx;
    std::unique_ptr<platform::Spooler> spooler;
    std::unique_ptr<platform::WindowHost> host;
    std::unique_ptr<shell::Database> db;
    std::unique_ptr<store::SettingsService> settings;
    std::unique_ptr<shell::Api> api;
    std::unique_ptr<shell::MobileServer> phone;
    std::vector<fs::path> pdfs;
};

TEST_F(PhonePrintE2E, APhonePreviewsPrintsTwoCopiesAndGetsTheThumbnail) {
    const Json t = {
        {"id", "phone_t1"},
        {"name", "往生牌位"},
        {"width_cm", 60.0},
        {"height_cm", 150.0},
        {"bg_color", "#f5e6c8"},
        {"text_color", "#000000"},
        {"printer", PDF_QUEUE},
        {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}, {"default", ""}}})}};
    // The template is saved through the Api before the phone service starts.
    const Json saved = api->call("save_template", {t});
    ASSERT_EQ(saved["status"], "success") << saved.dump();
    const auto [ok, error] = phone->start();
    ASSERT_TRUE(ok) << error;
    // This time is backdated by one second and passed to wait_for_pdf as the earliest time a job's
    // PDF may carry.
    const auto started = fs::file_time_type::clock::now() - 1s;

    run_page([&] {
        const Json preview = phone_post(
            "/api/preview", Json{{"template_id", "phone_t1"}, {"data", {{"name", "张三"}}}});
        EXPECT_TRUE(core::starts_with(preview.value("image", ""), "data:image/png;base64,"))
            << preview.dump().substr(0, 200);
        // The preview's own id is handed back to the print route, and two copies are asked for.
        const Json queued =
            phone_post("/api/print",
                       Json{{"preview_id", preview["preview_id"]}, {"copies", 2}, {"tag", "清明"}});
        ASSERT_EQ(queued["status"], "queued");

        Json job;
        // The job is polled up to 600 times, 100 ms apart (about 60 s), and the loop stops at the
        // first success or error.
        for (int i = 0; i < 600; ++i) {
            job = phone_get("/api/jobs/" + queued["job_id"].get<std::string>());
            if (job["status"] == "success" || job["status"] == "error") break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(job["status"], "success") << job.dump();
        EXPECT_EQ(job["message"], "打印完成（2份）");

        const Json thumb = phone_get("/api/thumb/phone_t1");
        const std::string image = thumb.value("image", "");
        EXPECT_TRUE(core::starts_with(image, "data:image/jpeg;base64,")) << image.substr(0, 60);
        // After the thumbnail request exactly one file is expected in the thumbs folder, its name
        // starting with the template id and a dash.
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(ctx.paths.data_dir / "thumbs"))
            files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(core::starts_with(files[0].filename().string(), "phone_t1-"));
        EXPECT_GT(fs::file_size(files[0]), 100u);
    });

    // This runs after the window loop has ended. Two copies must give two StartDoc entries in the
    // log.
    const std::vector<int> jobs = printed_job_ids();
    ASSERT_EQ(jobs.size(), 2u) << "every copy is its own CUPS job";
    for (int id : jobs) {
        // Each job's PDF is awaited separately, with 30 passed as the wait limit.
        const auto pdf = CupsServer::wait_for_pdf(user_name(), id, started, 30);
        EXPECT_TRUE(pdf) << "no PDF for job " << id << "\n" << Components::cups->error_log();
        if (pdf) pdfs.push_back(*pdf);
    }
    // Two copies make a single record, which carries the phone as its source, the tag, and the
    // data that was previewed.
    const Json records = api->call("get_all_records");
    ASSERT_TRUE(records.is_array());
    ASSERT_EQ(records.size(), 1u) << records.dump();
    EXPECT_EQ(records[0]["source"], "mobile");
    EXPECT_EQ(records[0]["tag"], "清明");
    EXPECT_EQ(records[0]["template_id"], "phone_t1");
    EXPECT_EQ(records[0]["content_data"], Json({{"name", "张三"}}));
}

}  // namespace
}  // namespace vornel::mobile::test
