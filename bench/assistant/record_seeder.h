// Print records written straight into a store file in one transaction, for the benchmarks that
// need a store of many thousands of records quickly (the store's own insert path commits each
// record). The file is made by the store first, so its schema is the program's.
#pragma once

#include "store/database.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vornel::bench {

class RecordSeeder {
  public:
    struct Row {
        std::string template_id;
        std::string content;  // the record's fields as JSON text
        std::string style = "{}";
        std::string created;  // "%Y-%m-%d %H:%M:%S"
        std::string status = "打印成功";
        std::string tag;
        int print_count = 1;
    };

    // Creates the store file in `folder` (named `file_name`) and opens a transaction on it.
    explicit RecordSeeder(const std::filesystem::path& folder,
                          const std::string& file_name = "data.db")
        : file_(folder / file_name) {
        std::filesystem::create_directories(folder);
        { store::DatabaseCore tables(file_.string(), folder.string(), folder.string()); }
        if (sqlite3_open(file_.c_str(), &db_) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open the seeded store file");
        }
        exec("BEGIN");
        if (sqlite3_prepare_v2(db_,
                               "INSERT INTO print_records (template_id, content_data, style_data, "
                               "create_time, status, source, tag, print_count) "
                               "VALUES (?,?,?,?,?,'desktop',?,?)",
                               -1, &insert_, nullptr) != SQLITE_OK) {
            fail();
        }
    }
    ~RecordSeeder() {
        sqlite3_finalize(insert_);
        sqlite3_close_v2(db_);  // an uncommitted transaction is rolled back
    }
    RecordSeeder(const RecordSeeder&) = delete;
    RecordSeeder& operator=(const RecordSeeder&) = delete;

    const std::filesystem::path& file() const { return file_; }

    void add(const Row& row) {
        sqlite3_bind_text(insert_, 1, row.template_id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, row.content.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 3, row.style.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 4, row.created.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 5, row.status.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 6, row.tag.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert_, 7, row.print_count);
        if (sqlite3_step(insert_) != SQLITE_DONE) fail();
        sqlite3_reset(insert_);
    }

    // Any statement inside the transaction (e.g. a bulk INSERT ... SELECT).
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    void commit() { exec("COMMIT"); }

  private:
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(db_)); }

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace vornel::bench
