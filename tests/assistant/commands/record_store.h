// A real store and settings file in a private folder for the resolver's tests, a fake clock
// and the process's time zone pinned to a POSIX rule, so that local dates are fixed.
#pragma once

#include "assistant/commands/commands.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vornel::assistant::commands::testing {

using core::Json;

using vornel::test::PinnedTimeZone;

using vornel::test::local_time;

struct RecordStore {
    PinnedTimeZone zone{"CST-8"};
    vornel::test::TempDir dir{"commands"};
    core::FakeClock clock{local_time(2026, 12, 16, 10)};
    std::unique_ptr<store::DatabaseCore> db;
    store::SettingsService settings{dir / "settings.json"};

    RecordStore() {
        std::filesystem::create_directories(dir / "bundle");
        db = std::make_unique<store::DatabaseCore>(
            (dir / "data.db").string(), (dir / "bundle").string(), (dir / "bundle").string(),
            store::DatabaseOptions{&clock});
        db->delete_template("default");  // the built-in template: tests choose their own
    }

    CommandServices services() {
        CommandServices s;
        s.db = db.get();
        s.settings = &settings;
        s.clock = clock;
        return s;
    }
    CommandResolver resolver() { return CommandResolver(services()); }

    std::int64_t save(const Json& content, const std::string& time, const std::string& tag = "",
                      const Json& status = "打印成功", const Json& count = 1,
                      const Json& template_id = "t1") {
        return db->save_record(template_id, content, Json::object(), status, time, "desktop", tag,
                               count);
    }

    // SQL run on the file behind the store's back (rows the store would not write).
    void raw(const std::string& sql) {
        sqlite3* handle = nullptr;
        if (sqlite3_open((dir / "data.db").c_str(), &handle) != SQLITE_OK)
            throw std::runtime_error("cannot open the test database");
        char* error = nullptr;
        const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close_v2(handle);
        if (rc != SQLITE_OK) throw std::runtime_error(message);
    }
};

}  // namespace vornel::assistant::commands::testing
