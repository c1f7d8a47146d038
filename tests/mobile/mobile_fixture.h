// A phone service over a temporary installation: a real store and settings file, the
// bridge object's methods as the settings store serves them, the stand-in phone pages in
// the bundle folder, a fake clock, and a listener on a free loopback port.
#pragma once

#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "mobile/mobile_server.h"
#include "mobile/print_array.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vornel::mobile::test {

namespace fs = std::filesystem;
using core::Json;

inline fs::path stub_pages_dir() {
    return fs::path(VORNEL_MOBILE_PAGES);
}

// The bridge object's settings methods over one settings file.
struct SettingsApi {
    explicit SettingsApi(const fs::path& path) : settings(path) {
        api.get_setting = [this](const std::string& key) { return settings.get(key); };
        api.save_setting = [this](const std::string& key, const Json& value) {
            return settings.save(key, value);
        };
        // As the shell binds it: a file that does not read as an object stays as it is.
        api.update_setting = [this](const std::function<bool(Json&)>& change) {
            bool read = false;
            settings.update(
                [&](Json& s) {
                    read = true;
                    return change(s);
                },
                store::SettingsLayout::one_line, true, /*leave_unparsed=*/true);
            if (!read) throw MobileError(SETTINGS_UNREADABLE);
        };
    }
    store::SettingsService settings;
    MobileApi api;
};

class MobileTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"mobile"};
    fs::path bundle = dir / "bundle";
    fs::path data = dir / "data";
    core::FakeClock clock;
    std::unique_ptr<store::DatabaseCore> db;
    std::unique_ptr<SettingsApi> settings_api;
    std::unique_ptr<MobileServerCore> core;

    MobileTest() {
        fs::create_directories(bundle);
        fs::create_directories(data);
        for (const auto& entry : fs::directory_iterator(stub_pages_dir()))
            fs::copy_file(entry.path(), bundle / entry.path().filename());
        db = std::make_unique<store::DatabaseCore>(
            (data / "vornel_data.db").string(), (dir / "empty").string(), (dir / "empty").string(),
            store::DatabaseOptions{&clock, {}});
        // The store seeds a default template; each test starts from its own.
        for (const Json& t : db->get_templates()) db->delete_template(t["id"]);
        settings_api = std::make_unique<SettingsApi>(data / "settings.json");
        core = make_core();
    }
    ~MobileTest() override { core.reset(); }

    std::unique_ptr<MobileServerCore> make_core(MobileOptions options = {}, int port = 0) {
        if (options.clock == nullptr) options.clock = &clock;
        const fs::path settings_path = data / "settings.json";
        return std::make_unique<MobileServerCore>(
            settings_api->api, *db, bundle.string(), _expand_template_fields,
            [](std::string_view, const Json&) { return Json::object(); }, port, "127.0.0.1",
            [settings_path] { return store::read_settings_file(settings_path); }, data.string(),
            false, std::move(options));
    }

    void start() {
        const auto [ok, error] = core->start();
        ASSERT_TRUE(ok) << error;
    }
    int port() const { return core->listening_port(); }

    void set(const std::string& key, const Json& value) { settings_api->settings.save(key, value); }

    // A template with what the store needs and what the test gives.
    void save_template(Json t) {
        if (!t.contains("bg_color")) t["bg_color"] = "#fff";
        if (!t.contains("text_color")) t["text_color"] = "#000";
        db->save_template(t);
    }

    vornel::test::RawResponse raw(std::string_view request) {
        return vornel::test::raw_request(port(), request);
    }
    vornel::test::RawResponse get(const std::string& target, const std::string& extra = "") {
        return raw("GET " + target + " HTTP/1.0\r\n" + extra + "\r\n");
    }
    vornel::test::RawResponse get_api(const std::string& path) {
        return get(path, "X-Vornel-Token: " + core->token + "\r\n");
    }
    vornel::test::RawResponse post(const std::string& target, const std::string& body,
                                   const std::string& extra = "") {
        return raw("POST " + target + " HTTP/1.0\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
    }
    vornel::test::RawResponse post_api(const std::string& path, const std::string& body) {
        return post(path, body, "X-Vornel-Token: " + core->token + "\r\n");
    }
    static Json body_json(const vornel::test::RawResponse& r) { return core::loads(r.body); }
};

}  // namespace vornel::mobile::test
