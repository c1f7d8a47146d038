// Shared pieces of the store's tests: a store over a private folder, a raw SQLite handle
// for looking at the file behind the store's back, and small file helpers.
#pragma once

#include "store/database.h"

#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vornel::store::test {

namespace fs = std::filesystem;
using core::Json;

// The store with what its tests look at behind its operations: the calling thread's
// connection (what a failed write leaves on it, its settings) and the store's lock.
class DatabaseProbe final : public DatabaseCore {
  public:
    using DatabaseCore::connection;
    using DatabaseCore::DatabaseCore;
    using DatabaseCore::drop_connection;
    using DatabaseCore::lock;
};

// A folder with data/, bundle/ and exe/ sub-folders and the database path in data/.
struct StoreFolders {
    vornel::test::TempDir dir{"store"};
    fs::path data = dir / "data";
    fs::path bundle = dir / "bundle";
    fs::path exe = dir / "exe";
    fs::path db = data / "vornel_data.db";

    StoreFolders() {
        fs::create_directories(data);
        fs::create_directories(bundle);
        fs::create_directories(exe);
    }

    std::unique_ptr<DatabaseProbe> open(core::Clock& clock, std::string vfs = {}) const {
        return open(DatabaseOptions{&clock, std::move(vfs)});
    }
    std::unique_ptr<DatabaseProbe> open(DatabaseOptions options) const {
        return std::make_unique<DatabaseProbe>(db.string(), bundle.string(), exe.string(),
                                               std::move(options));
    }
};

// The shared test writer and the toolkit's reader, unqualified in the store's tests.
using core::read_file;
using vornel::test::write_file;

// A plain connection to a database file, independent of the store.
class RawDb {
  public:
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_busy_timeout(db_, 0);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs sql; returns SQLite's result code.
    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    void must(const std::string& sql) {
        ASSERT_EQ(exec(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    }
    // All rows of a query, each a list of its values (integers, floats, text, null).
    std::vector<Json> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::vector<Json> out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Json row = Json::array();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER:
                        row.push_back(sqlite3_column_int64(stmt, i));
                        break;
                    case SQLITE_FLOAT:
                        row.push_back(sqlite3_column_double(stmt, i));
                        break;
                    case SQLITE_NULL:
                        row.push_back(nullptr);
                        break;
                    default:
                        row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    Json value(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() ? Json() : r.front().front();
    }
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> names;
        for (const auto& row : rows("PRAGMA table_info(" + table + ")")) names.push_back(row[1]);
        return names;
    }
    sqlite3* handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace vornel::store::test
