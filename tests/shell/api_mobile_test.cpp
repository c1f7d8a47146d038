// The phone service's bridge methods as the desktop page calls them: status, link and QR
// code, the switch and its setting, the photo hand-over, each without a service object too;
// and the hand-over end to end, the stand-in capture page in headless Chromium uploading a
// canvas as a phone would.
#include "core/fs.h"
#include "core/regex.h"
#include "shell/api.h"
#include "shell/mobile.h"
#include "store_bridge_fixture.h"
#include "support/component.h"
#include "support/raw_http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Checked at 654 for an executable file; when it is missing, the browser test is reported as a
// missing component instead of running.
constexpr const char* CHROMIUM = "/usr/bin/chromium";

// Returns the port that a loopback holder bound to port 0 was given. The holder lives only inside
// this function, unlike the one at 534, which is kept alive so that a start on its port fails.
int free_loopback_port() {
    vornel::test::PortHolder holder(0, "127.0.0.1");
    return holder.port();
}

// The expected key lists at 498, 522 and 558 are not sorted, so these checks depend on the Json
// type keeping the order in which a reply's keys were written.
std::vector<std::string> keys_of(const Json& record) {
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    return keys;
}

// Each test gets its own MobileServer over the fixture's api on a fresh loopback port, and
// ctx.mobile points at it so the bridge methods reach the same object the test inspects.
class MobileBridge : public vornel::shell::test::StoreBridgeTest {
  protected:
    MobileBridge() { use_service(free_loopback_port()); }
    // ctx.mobile is cleared before the server is destroyed, so the context never holds a pointer
    // to a freed server.
    ~MobileBridge() override {
        ctx.mobile = nullptr;
        mobile.reset();
    }
    // The same order applies when the server is replaced: the pointer is cleared first, then the
    // old server is destroyed by the assignment, then ctx points at the new one.
    void use_service(int port) {
        ctx.mobile = nullptr;
        mobile = std::make_unique<MobileServer>(*api, port, "127.0.0.1");
        ctx.mobile = mobile.get();
    }
    // Reads the settings file again on each call, so it shows what was persisted. A missing key
    // yields the text "absent", which can never compare equal to true or false.
    Json stored_setting(const char* key) {
        const Json settings = core::loads(core::read_file(ctx.paths.settings_path));
        return settings.contains(key) ? settings[key] : Json("absent");
    }
    // The desktop link joins the LAN address, the configured port, the "/m" path and the token
    // carried in the fragment.
    std::string link() const {
        return "http://" + mobile->lan_ip() + ":" + std::to_string(mobile->port) +
               "/m#t=" + mobile->token;
    }
};

// With no service object, each method answers with its own reply shape and error text instead of
// throwing.
TEST_F(MobileBridge, WithoutAServiceObject) {
    ctx.mobile = nullptr;
    EXPECT_EQ(core::dumps_line(call("get_mobile_info")),
              R"({"enabled": false, "error": "服务未初始化"})");
    EXPECT_EQ(core::dumps_line(call("get_mobile_qr")),
              R"({"enabled": false, "qr": "", "url": ""})");
    EXPECT_EQ(core::dumps_line(call("set_mobile_enabled", {true})),
              R"({"enabled": false, "ok": false, "error": "服务未初始化"})");
    EXPECT_EQ(core::dumps_line(call("generator_capture_start")),
              R"({"ok": false, "error": "手机服务未初始化"})");
    EXPECT_EQ(core::dumps_line(call("generator_capture_status", {"sid"})),
              R"({"ok": false, "error": "手机服务未初始化"})");
    EXPECT_FALSE(fs::exists(ctx.paths.settings_path));  // nothing saved
    // The call fails only because its argument is missing, not because the service is absent.
    EXPECT_FALSE(page("set_mobile_enabled").ok);        // a call without its argument fails
}

// While stopped, the QR reply still carries the full link; only the code image is empty.
TEST_F(MobileBridge, StatusAndQrCode) {
    EXPECT_EQ(call("get_mobile_info"), mobile->info());
    // Stopped: the whole link, code included, and no QR code.
    EXPECT_EQ(core::dumps_line(call("get_mobile_qr")),
              core::dumps_line(Json{{"enabled", false}, {"qr", ""}, {"url", link()}}));
    ASSERT_TRUE(mobile->start().first);
    const Json qr = call("get_mobile_qr");
    EXPECT_EQ(keys_of(qr), (std::vector<std::string>{"enabled", "url", "qr"}));
    EXPECT_EQ(qr["url"], link());
    EXPECT_TRUE(qr["qr"].get<std::string>().starts_with("data:image/svg+xml;base64,"));
    EXPECT_EQ(call("get_mobile_info")["enabled"], true);
}

// The steps run in order, and each one starts from the state the previous step left. An argument
// counts as on when it is true, a non-empty text or a non-empty array. Every on call starts one
// more warm-up thread, even when the service is already running. Off calls start none.
TEST_F(MobileBridge, TheSwitchStartsStopsAndRemembers) {
    struct Step {
        Json argument;
        bool running_after;
        int preheats_after;
    };
    const Step steps[] = {
        {true, true, 1},
        {true, true, 2},  // already running: nothing restarted, one more pre-render
        {false, false, 2},
        {"false", true, 3},  // a non-empty text is on
        {0, false, 3},
        {Json::object(), false, 3},  // off while stopped
        {Json::array({0}), true, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.argument.dump());
        // Every reply has the same six keys in the same order, whether the switch turned the
        // service on or off.
        const Json reply = call("set_mobile_enabled", {step.argument});
        EXPECT_EQ(keys_of(reply),
                  (std::vector<std::string>{"enabled", "port", "ip", "url", "error", "ok"}));
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["enabled"], step.running_after);
        EXPECT_EQ(reply["error"], "");
        EXPECT_EQ(mobile->running.load(), step.running_after);
        EXPECT_EQ(mobile->preheat_threads_started(), step.preheats_after);
        // After each step, the saved setting matches whether the service is running.
        EXPECT_EQ(stored_setting("talvore_mobile_enabled"), step.running_after);
    }
}

TEST_F(MobileBridge, AFailedStartIsSavedAndReported) {
    // The holder keeps the port bound for the whole test, so the server built on it cannot listen.
    vornel::test::PortHolder holder(0, "127.0.0.1");
    use_service(holder.port());
    const Json reply = call("set_mobile_enabled", {true});
    const std::string failure = reply["error"];
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["enabled"], false);
    EXPECT_TRUE(failure.starts_with("端口 " + std::to_string(holder.port()) + " 无法监听："))
        << failure;
    // The wish to run is saved even though the start failed, and no warm-up thread is started for
    // a service that is not running.
    EXPECT_EQ(stored_setting("talvore_mobile_enabled"), true);  // the next start tries again
    EXPECT_EQ(mobile->preheat_threads_started(), 0);

    // Off after the failure: ok, the failure still shown until a start succeeds.
    const Json off = call("set_mobile_enabled", {false});
    // Turning off succeeds, but the reply still carries the last start error until a later start
    // clears it.
    EXPECT_EQ(off["ok"], true);
    EXPECT_EQ(off["error"], failure);
    EXPECT_EQ(stored_setting("talvore_mobile_enabled"), false);

    // The hand-over cannot start the service either.
    EXPECT_EQ(core::dumps_line(call("generator_capture_start")),
              core::dumps_line(Json{{"ok", false}, {"error", failure}}));
}

// The hand-over starts the service without saving the switch setting and without warming up
// thumbnails.
TEST_F(MobileBridge, HandOverStartsTheServiceAndHandsThePhotoOnce) {
    const Json first = call("generator_capture_start");
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"ok", "sid", "url", "qr"}));
    EXPECT_EQ(first["ok"], true);
    const std::string sid = first["sid"];
    // Each session id is 11 characters from the URL-safe alphabet, and each start makes a new one,
    // as checked at 571.
    EXPECT_TRUE(core::Regex("[A-Za-z0-9_-]{11}").full_match(sid).has_value()) << sid;
    EXPECT_EQ(first["url"], "http://" + mobile->lan_ip() + ":" + std::to_string(mobile->port) +
                                "/capture#t=" + mobile->token + "&sid=" + sid);
    EXPECT_TRUE(first["qr"].get<std::string>().starts_with("data:image/svg+xml;base64,"));
    // Started for the hand-over only: no setting, no thumbnail warm-up.
    EXPECT_TRUE(mobile->running);
    EXPECT_EQ(mobile->preheat_threads_started(), 0);
    EXPECT_FALSE(fs::exists(ctx.paths.settings_path));

    const Json second = call("generator_capture_start");
    EXPECT_NE(second["sid"], first["sid"]);

    EXPECT_EQ(core::dumps_line(call("generator_capture_status", {sid})),
              R"({"ok": true, "pending": true})");
    // The status call trims the spaces around the id. It hands the stored image over once; the
    // next status call for the same id is pending again.
    ASSERT_TRUE(mobile->store_capture(sid, "data:image/png;base64,AAAA"));
    EXPECT_EQ(core::dumps_line(call("generator_capture_status", {" " + sid + " "})),
              R"({"ok": true, "pending": false, "image": "data:image/png;base64,AAAA"})");
    EXPECT_EQ(call("generator_capture_status", {sid})["pending"], true);
    // The earlier id stays usable.
    ASSERT_TRUE(mobile->store_capture(first["sid"], "data:image/png;base64,BB"));
    EXPECT_EQ(call("generator_capture_status", {first["sid"]})["image"],
              "data:image/png;base64,BB");
}

// A phone's print-array change and batch import over a settings file that cannot be read
// as an object: the write fails, the phone is told, and the file stays byte for byte (no
// fresh file holding only the phone's key, which would reset the desktop's settings).
TEST_F(MobileBridge, PhoneWritesLeaveASettingsFileThatCannotBeReadAsItIs) {
    Json t{{"id", "t1"},
           {"name", "牌位"},
           {"bg_color", "#fff"},
           {"text_color", "#000"},
           {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}}})}};
    // The template is saved through the server's own database, so the phone routes can find "t1".
    mobile->database.save_template(t);
    ASSERT_TRUE(mobile->start().first);
    const int port = mobile->listening_port();
    // The token is sent as the "t" query parameter rather than as a request header.
    const auto post = [&](const std::string& path, const Json& body) {
        const std::string text = core::dumps_line(body);
        return vornel::test::raw_request(
            port, "POST " + path + "?t=" + mobile->token +
                      " HTTP/1.0\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" +
                      text);
    };
    const Json array_change{{"template_id", "t1"}, {"cols", 2}, {"rows", 1}};
    const Json import{{"template_id", "t1"},
                      {"tag", ""},
                      {"rows", Json::array({Json{{"name", "张三"}}})}};
    const std::string refused = R"({"error": "设置文件无法读取，未写入设置"})";

    struct Case {
        const char* name;
        std::string bytes;
    };
    // None of the four cases can be read as a settings object. The print-array route answers 400
    // and the batch import answers 500, both with the same refusal body. The file keeps its exact
    // bytes, and no file whose name contains "damaged" appears in the data folder.
    const std::vector<Case> cases = {
        {"cut short", R"({"talvore_temple_name": "慈云寺", "talvore_printer": "Ca)"},
        {"not UTF-8", "{\"talvore_temple_name\": \"\xff\xfe\"}"},
        {"a list", R"(["talvore_temple_name"])"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vornel::test::write_file(ctx.paths.settings_path, c.bytes);
        const auto array = post("/api/print-array", array_change);
        EXPECT_EQ(array.status, 400);
        EXPECT_EQ(array.body, refused);
        const auto batch = post("/api/batch-import", import);
        EXPECT_EQ(batch.status, 500);
        EXPECT_EQ(batch.body, refused);
        EXPECT_EQ(core::read_file(ctx.paths.settings_path), c.bytes);
        for (const auto& entry : fs::directory_iterator(ctx.paths.data_dir))
            EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos)
                << entry.path();
    }

    // A file that cannot be read at all: the write fails as well and nothing replaces it.
    fs::remove(ctx.paths.settings_path);
    // A directory at the settings path makes reading fail outright rather than parse badly.
    fs::create_directory(ctx.paths.settings_path);
    EXPECT_EQ(post("/api/print-array", array_change).status, 400);
    EXPECT_EQ(post("/api/batch-import", import).status, 500);
    EXPECT_TRUE(fs::is_directory(ctx.paths.settings_path));
    fs::remove(ctx.paths.settings_path);

    // A readable file keeps every desktop key beside the phone's.
    vornel::test::write_file(ctx.paths.settings_path, R"({"talvore_temple_name": "慈云寺"})");
    EXPECT_EQ(post("/api/print-array", array_change).status, 200);
    EXPECT_EQ(post("/api/batch-import", import).status, 200);
    const Json stored = core::loads(core::read_file(ctx.paths.settings_path));
    EXPECT_EQ(stored["talvore_temple_name"], "慈云寺");
    EXPECT_TRUE(stored.contains("talvore_print_array_configs"));
    EXPECT_TRUE(stored.contains(store::batch_rows_key("t1", "")));
}

// The test pages are copied into the bundle folder, so the running service serves them to the
// browser.
TEST_F(MobileBridge, CapturePageInTheBrowserHandsItsCanvasToTheDesktop) {
    VORNEL_REQUIRE_COMPONENT(::access(CHROMIUM, X_OK) == 0,
                             "Chromium (Debian chromium) is not installed at /usr/bin/chromium");
    const fs::path pages = VORNEL_TEST_PAGES_DIR "/mobile";
    for (const auto& entry : fs::directory_iterator(pages))
        fs::copy_file(entry.path(), ctx.paths.bundle_dir / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    const Json started = call("generator_capture_start");
    ASSERT_EQ(started["ok"], true) << started.dump();
    // The service listens on loopback only; the link's LAN address is put back to it.
    std::string url = started["url"];
    const std::string lan = "http://" + mobile->lan_ip() + ":";
    ASSERT_TRUE(url.starts_with(lan)) << url;
    url = "http://127.0.0.1:" + url.substr(lan.size()) + "&test=1";

    const fs::path profile = dir / "chromium-profile";
    const fs::path err = dir / "chromium-stderr.txt";
    fs::create_directories(profile);
    // The browser runs headless with a 10000 ms virtual time budget to let the page capture and
    // upload. "--dump-dom" prints the final DOM to stdout, which popen reads. Stderr goes to a
    // file that is printed if the check fails.
    const std::string command =
        std::string(CHROMIUM) +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --disable-extensions --enable-logging=stderr --v=0 --virtual-time-budget=10000"
        " --window-size=420,720 --user-data-dir='" +
        profile.string() + "' --dump-dom '" + url + "' 2>'" + err.string() + "'";
    std::string dom;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        // Reads in 4096-byte chunks until fread returns 0, so the whole DOM is collected however
        // long it is.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) dom.append(buf, n);
        ::pclose(pipe);
    }
    // The page sets this attribute only after its upload has finished.
    EXPECT_NE(dom.find("data-upload=\"done\""), std::string::npos) << dom << core::read_file(err);

    const Json handed = call("generator_capture_status", {started["sid"]});
    EXPECT_EQ(handed["pending"], false) << handed.dump().substr(0, 200);
    // The uploaded canvas reaches the desktop as a JPEG data URI.
    EXPECT_TRUE(handed["image"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
    // Reading the status a second time returns pending, so the photo was handed over only once.
    EXPECT_EQ(core::dumps_line(call("generator_capture_status", {started["sid"]})),
              R"({"ok": true, "pending": true})");
}

}  // namespace
}  // namespace vornel::shell
