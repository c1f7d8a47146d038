// A bridge object over a temporary installation (<root>/app, <root>/data, <root>/logs and
// a home folder), a real store and settings service, the phone service object, the fake
// window host and a recording folder opener. Calls go through the window as the page's do.
#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_opener.h"
#include "platform/testing/fake_process_env.h"
#include "platform/testing/fake_window_host.h"
#include "shell/api.h"
#include "shell/context.h"
#include "shell/database.h"
#include "shell/mobile.h"
#include "store/settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vornel::shell::test {

namespace fs = std::filesystem;
using core::Json;
using vornel::test::write_file;

class StoreBridgeTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"store-bridge"};
    fs::path home = dir / "home";
    core::FakeClock clock;
    platform::FakeProcessEnvironment process{dir / "app" / "VornelPrinter", dir.path()};
    platform::FakeFolderOpener opener;
    platform::FakeWindowHost host;
    AppContext ctx;
    std::unique_ptr<Database> db;
    std::unique_ptr<store::SettingsService> settings;
    std::unique_ptr<Api> api;
    std::unique_ptr<MobileServer> mobile;
    std::shared_ptr<platform::FakeWindow> window;

    StoreBridgeTest() {
        ctx.paths = AppPaths::derive(dir / "app", dir.path(), dir / "data", dir / "logs");
        for (const fs::path& folder :
             {ctx.paths.exe_dir, ctx.paths.data_dir, ctx.paths.log_dir, home})
            fs::create_directories(folder);
        process.set_env("HOME", home.string());
        ctx.process = &process;
        ctx.clock = &clock;
        ctx.folder_opener = &opener;
        ctx.window_host = &host;
        db = std::make_unique<Database>(ctx.paths, store::DatabaseOptions{&clock, {}});
        ctx.db = db.get();
        settings = std::make_unique<store::SettingsService>(ctx.paths.settings_path, &clock);
        ctx.settings = settings.get();
        api = std::make_unique<Api>(ctx);
        ctx.api = api.get();
        mobile = std::make_unique<MobileServer>(*api);
        ctx.mobile = mobile.get();
        platform::WindowOptions options;
        options.bridge = &api->bridge();
        host.create_window(options);
        window = host.main_window();
    }

    // The page's call: the reply or the error object.
    platform::PageReply page(const std::string& method, const std::vector<Json>& args = {}) {
        return window->call_from_page(method, args);
    }
    // A call that must succeed: its value.
    Json call(const std::string& method, const std::vector<Json>& args = {}) {
        const platform::PageReply reply = page(method, args);
        EXPECT_TRUE(reply.ok) << method << ": " << reply.value.dump();
        return reply.value;
    }
};

}  // namespace vornel::shell::test
