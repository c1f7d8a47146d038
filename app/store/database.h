// The local data store: the one gateway to the SQLite database "vornel_data.db" (tables
// `templates` and `print_records`), and the page's thumbnail cache file.
//
// One DatabaseCore object serves the whole program. Every thread gets its own SQLite
// connection (opened on first use, closed when the thread or the object goes), and every
// statement of the record and template operations runs under the object's one re-entrant
// lock. Each write operation is one transaction, committed before the lock is released;
// a failed write is rolled back before its error reaches the caller, so nothing of it
// remains and the connection holds no write lock afterwards.
//
// Values cross as core::Json. Column values are bound as SQLite values: text, numbers and
// null as themselves, true and false as 1 and 0; a list or a map as a column value fails
// the call before anything is written. Nothing a caller passes reaches SQL other than as a
// bound parameter.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;

namespace vornel::store {

namespace detail {
struct Connection;
}

using core::Json;

// A failure of a store operation. name() is the error's kind as the page's error object
// shows it ("OperationalError", "IntegrityError", "ProgrammingError", "ValueError",
// "TypeError", "KeyError", "JSONDecodeError"); what() is the message.
class StoreError : public std::runtime_error {
  public:
    StoreError(std::string name, const std::string& message);
    const std::string& name() const noexcept { return name_; }

  private:
    std::string name_;
};

// A failure reported by SQLite (or by binding a value SQLite cannot hold). what() is
// SQLite's own message ("database is locked", "disk I/O error",
// "NOT NULL constraint failed: print_records.template_id").
class DatabaseError : public StoreError {
  public:
    // code: SQLite's extended result code; 0 for a value that could not be bound.
    DatabaseError(int code, const std::string& message);
    int code() const noexcept { return code_; }
    int primary_code() const noexcept { return code_ & 0xff; }
    // True for the primary codes that count as operational failures (busy, locked, I/O,
    // cannot open, ...): those are retried when the database is opened at start-up.
    bool operational() const noexcept;

  private:
    int code_;
};

inline constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{30000};

// Seams of the constructor. The defaults are what the program uses.
struct DatabaseOptions {
    // Pauses between open attempts and "now" stamps; null: the system clock.
    core::Clock* clock = nullptr;
    // SQLite VFS name for every connection; empty: the default VFS.
    std::string vfs = {};
    // How long a statement waits for another connection's lock before it fails as
    // "database is locked"; every connection gets it.
    std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT;
};

// update_record's result: the record id (what callers other than the bridge's reprint
// rule use) and whether a stored row was rewritten.
struct UpdateResult {
    std::int64_t id = 0;
    bool changed = false;
};

class DatabaseCore {
  public:
    // Opens (or creates) the database at db_path, retrying a failing open, prepares the
    // tables and seeds default templates from bundle_dir / exe_dir. When preparing the tables
    // meets a disk I/O error, the side files ("-wal", "-shm") are set aside in a recovery
    // folder once and the tables are prepared again. Throws the failure that stopped it.
    DatabaseCore(std::string db_path, std::string bundle_dir, std::string exe_dir,
                 DatabaseOptions options = {});
    virtual ~DatabaseCore();
    DatabaseCore(const DatabaseCore&) = delete;
    DatabaseCore& operator=(const DatabaseCore&) = delete;

    const std::string& db_path() const noexcept { return db_path_; }
    const std::string& bundle_dir() const noexcept { return bundle_dir_; }
    const std::string& exe_dir() const noexcept { return exe_dir_; }

    // ---- print records ----
    // Every record, newest first (create_time as text descending, then id descending); each
    // a map of id, template_id, content_data, style_data, create_time, status, source, tag,
    // print_count.
    Json get_records();
    // The same records in the same order, decoded alike, each handed to visit in turn while
    // the statement runs under the store's lock, so a reader that only counts or filters
    // keeps no list of them. A record that fails to decode (or a database error) throws
    // what get_records throws, after visit has seen the records before it. visit must not
    // write to the store from another thread and wait for it (the lock is held).
    void for_each_record(const std::function<void(Json&& record)>& visit);
    // The listing as one-line JSON text (core::dumps's layout), the same bytes as
    // core::dumps(get_records()) and the same failures, made in one pass: each record is
    // written as it is read and then dropped, so no list of them is ever held. `depth` is the
    // number of lists and maps the text stands in when it is part of a larger one (a backup's
    // payload), for the nesting limit. A record that fails to decode throws what get_records
    // throws; a value that has no JSON text (a stored text that is not UTF-8, a value nested
    // too deeply) throws core::JsonError, but only once every record has been decoded, so a
    // decoding failure anywhere comes first, as it does for get_records followed by dumps.
    std::string get_records_json(int depth = 0);
    // Inserts one record and returns its new id.
    std::int64_t save_record(const Json& template_id, const Json& content_data,
                             const Json& style_data, const Json& status,
                             const Json& create_time = nullptr, const Json& source = "desktop",
                             const Json& tag = "", const Json& print_count = 1);
    // Reprint: rewrites record record_id, adding print_count to its stored count, all under
    // one hold of the lock. changed is false when no record has that id (nothing changes).
    UpdateResult update_record(const Json& record_id, const Json& template_id,
                               const Json& content_data, const Json& style_data, const Json& status,
                               const Json& source = "desktop", const Json& tag = "",
                               const Json& create_time = nullptr, const Json& print_count = 0);
    // Delete the record whose id equals record_id (bound unchanged) / every record; true.
    bool delete_record(const Json& record_id);
    bool delete_all_records();

    // ---- templates ----
    // Every template in storage order, each a map of every column, `fields` decoded to a list.
    Json get_templates();
    // The first template (in storage order) whose id, in its text form, is the given text,
    // or null: the record get_templates holds for it, read alone.
    Json get_template_by_text_id(std::string_view id);
    // Stores a template whole (REPLACE by id) and returns the id used: data's own `id` as it
    // came (text as a rule), or a new text "custom_" + 8 hex digits when data has none.
    Json save_template(const Json& data);
    // Deletes the template whose id equals t_id; true.
    bool delete_template(const Json& t_id);
    // A number that changes whenever a row of table templates is inserted, changed or deleted
    // through any connection of this object (SQLite's update hook counts them), so a value
    // computed from a template can be kept while the number stays the same.
    std::uint64_t templates_generation() const noexcept {
        return template_writes_.load(std::memory_order_acquire);
    }

    // ---- the lock ----
    // Runs fn under the store's one re-entrant lock. A caller that needs several operations
    // as one step (a reprint's update and its fallback insert) runs them inside with_lock.
    template <class F>
    decltype(auto) with_lock(F&& fn) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return std::forward<F>(fn)();
    }

  protected:
    // For tools built on the store that look behind its operations (the tests' probe of
    // the connection a failed write leaves behind); the program uses none of them.
    std::recursive_mutex& lock() noexcept { return lock_; }
    // The calling thread's connection, opened (with its settings) on first use. Throws
    // DatabaseError when it cannot be opened; the next call tries again.
    sqlite3* connection();
    // Closes the calling thread's connection; its next use opens a new one.
    void drop_connection();

  private:
    using Connection = detail::Connection;
    struct Slot;
    struct ThreadSlots;

    Slot& thread_slot();
    Connection& conn();
    Connection& open_into_slot(bool run_pragmas);
    void close_all_connections() noexcept;
    void configure_connection(Connection& c);
    void open_with_retries();
    void recover_sqlite_sidecars();
    void init_tables();
    void create_and_upgrade_tables(Connection& c);
    void seed_from_list_file(Connection& c);
    void seed_from_single_file(Connection& c);
    void seed_builtin(Connection& c);
    std::string now_stamp() const;

    std::string db_path_;
    std::string bundle_dir_;
    std::string exe_dir_;
    DatabaseOptions options_;
    core::Clock* clock_;
    std::atomic<std::uint64_t> template_writes_{0};  // see templates_generation
    std::uint64_t serial_;  // unique per object for its life: keys the per-thread slots
    std::recursive_mutex lock_;

    struct Registry;
    std::unique_ptr<Registry> registry_;  // every slot this object opened, to close them at its end
};

// ---- the page's thumbnail cache file (thumb_cache.json) ----
inline constexpr std::size_t THUMB_CACHE_MAX_ENTRIES = 80;

// The cache as a map from key to entry; an empty map when the file is missing, unreadable,
// not JSON or not an object. Never throws.
Json get_thumb_cache(const std::filesystem::path& cache_path);
// Stores item under key's text form, keeps the 80 newest entries by `at`, and rewrites the
// file whole. True when the file was written, false otherwise. Never throws. Saves in one
// process are serialised, and each writes through a temporary file of its own.
bool save_thumb_cache(const std::filesystem::path& cache_path, const Json& key, const Json& item);

}  // namespace vornel::store
