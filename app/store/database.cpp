// DatabaseCore's spine: per-thread connections, the start-up open with its retries, and
// the one-time recovery of damaged write-ahead-log side files.
#include "store/database.h"

#include "store/sqlite_detail.h"

#include "core/clock.h"
#include "core/fs.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vornel::store {

namespace {

namespace fs = std::filesystem;

constexpr int OPEN_ATTEMPTS = 6;
constexpr core::Seconds OPEN_RETRY_PAUSE{0.5};
constexpr const char* SIDE_FILE_SUFFIXES[] = {"-wal", "-shm"};

// Each object gets a serial that is never reused, so a thread's slot can never be taken
// for the slot of a later object that happens to live at the same address.
std::atomic<std::uint64_t> next_serial{1};

}  // namespace

// One thread's connection for one object. The thread owns it; the object keeps a weak
// reference so that it can close the connections of threads that outlive it.
struct DatabaseCore::Slot {
    std::mutex
        mutex;  // taken only to open/close, which the owning thread and the object may race on
    std::unique_ptr<Connection> conn;
    bool object_gone = false;
};

// The calling thread's slots, one per object it used; its end closes them all.
struct DatabaseCore::ThreadSlots {
    std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> by_serial;

    ~ThreadSlots() {
        for (auto& [serial, slot] : by_serial) {
            std::lock_guard<std::mutex> hold(slot->mutex);
            slot->conn.reset();
        }
    }

    static ThreadSlots& current() {
        thread_local ThreadSlots slots;
        return slots;
    }
};

struct DatabaseCore::Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Slot>> slots;

    void add(const std::shared_ptr<Slot>& slot) {
        std::lock_guard<std::mutex> hold(mutex);
        std::erase_if(slots, [](const std::weak_ptr<Slot>& s) { return s.expired(); });
        slots.push_back(slot);
    }
};

namespace {

int busy_timeout_ms(const DatabaseOptions& options) {
    return static_cast<int>(options.busy_timeout.count());
}

// Opens the file with the store's connection settings: read-write, created when missing,
// the busy time-out (30 seconds unless the options say otherwise), usable from any thread.
// No journal mode is set, so the file keeps the mode it has.
sqlite3* open_handle(const std::string& path, const DatabaseOptions& options) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   options.vfs.empty() ? nullptr : options.vfs.c_str());
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw DatabaseError(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_timeout_ms(options));
    return db;
}

// The two settings statements every connection gets; their failures are ignored, as a
// connection that cannot take them still works with SQLite's defaults.
void run_connection_pragmas(sqlite3* db, const DatabaseOptions& options) {
    const std::string busy = "PRAGMA busy_timeout=" + std::to_string(busy_timeout_ms(options));
    sqlite3_exec(db, busy.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

}  // namespace

DatabaseCore::DatabaseCore(std::string db_path, std::string bundle_dir, std::string exe_dir,
                           DatabaseOptions options)
    : db_path_(std::move(db_path)),
      bundle_dir_(std::move(bundle_dir)),
      exe_dir_(std::move(exe_dir)),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &core::system_clock()),
      serial_(next_serial.fetch_add(1)),
      registry_(std::make_unique<Registry>()) {
    // Runs before the object is shared, so no lock is taken.
    try {
        open_with_retries();
        configure_connection(conn());
        try {
            init_tables();
        } catch (const DatabaseError& e) {
            if (!e.operational() ||
                std::string_view(e.what()).find("disk I/O") == std::string_view::npos) {
                throw;
            }
            // Damaged side files: set them aside (while the failing connection still holds
            // the file), then start again on a fresh connection. A second failure ends it.
            recover_sqlite_sidecars();
            drop_connection();
            open_into_slot(false);
            configure_connection(conn());
            init_tables();
        }
    } catch (...) {
        close_all_connections();
        throw;
    }
}

DatabaseCore::~DatabaseCore() {
    close_all_connections();
}

void DatabaseCore::close_all_connections() noexcept {
    std::lock_guard<std::mutex> hold(registry_->mutex);
    for (auto& weak : registry_->slots) {
        if (auto slot = weak.lock()) {
            std::lock_guard<std::mutex> hold_slot(slot->mutex);
            slot->conn.reset();
            slot->object_gone = true;
        }
    }
    registry_->slots.clear();
}

DatabaseCore::Slot& DatabaseCore::thread_slot() {
    auto& slots = ThreadSlots::current();
    auto it = slots.by_serial.find(serial_);
    if (it != slots.by_serial.end()) return *it->second;
    // Forget the slots of objects that are gone before adding this one.
    std::erase_if(slots.by_serial, [](const auto& entry) {
        std::lock_guard<std::mutex> hold(entry.second->mutex);
        return entry.second->object_gone;
    });
    auto slot = std::make_shared<Slot>();
    registry_->add(slot);
    return *slots.by_serial.emplace(serial_, std::move(slot)).first->second;
}

namespace {

// Counts the writes to table templates (the update hook runs for every row a statement of the
// connection inserts, updates or deletes).
void count_template_write(void* counter, int, const char*, const char* table, sqlite3_int64) {
    if (table != nullptr && std::strcmp(table, "templates") == 0)
        static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

detail::Connection& DatabaseCore::open_into_slot(bool run_pragmas) {
    Slot& slot = thread_slot();
    auto conn = std::make_unique<Connection>(open_handle(db_path_, options_));
    sqlite3_update_hook(conn->db, count_template_write, &template_writes_);
    if (run_pragmas) run_connection_pragmas(conn->db, options_);
    std::lock_guard<std::mutex> hold(slot.mutex);
    slot.conn = std::move(conn);
    return *slot.conn;
}

detail::Connection& DatabaseCore::conn() {
    Slot& slot = thread_slot();
    {
        std::lock_guard<std::mutex> hold(slot.mutex);
        if (slot.conn) return *slot.conn;
    }
    return open_into_slot(true);
}

sqlite3* DatabaseCore::connection() {
    return conn().db;
}

void DatabaseCore::drop_connection() {
    Slot& slot = thread_slot();
    std::lock_guard<std::mutex> hold(slot.mutex);
    slot.conn.reset();
}

void DatabaseCore::configure_connection(Connection& c) {
    // The statement cache plays the thread's fresh cursor: nothing is carried over from
    // statements run before the settings.
    run_connection_pragmas(c.db, options_);
}

void DatabaseCore::open_with_retries() {
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        try {
            open_into_slot(false);
            return;
        } catch (const DatabaseError& e) {
            if (!e.operational()) throw;
            clock_->sleep(OPEN_RETRY_PAUSE);
        }
    }
    // The slot is still empty: conn() makes the last attempt, whose failure ends the start.
    conn();
}

void DatabaseCore::recover_sqlite_sidecars() {
    try {
        const fs::path db_file(db_path_);
        const fs::path folder =
            db_file.parent_path() / ("db_recovery_" + core::file_stamp(*clock_));
        fs::create_directories(folder);

        std::vector<fs::path> files{db_file};
        for (const char* suffix : SIDE_FILE_SUFFIXES) files.emplace_back(db_path_ + suffix);
        // Copies keep contents, permission bits and access and modification times; each
        // failure is skipped so that the other files are still saved.
        for (const auto& file : files) {
            if (!core::is_file(file)) continue;
            try {
                core::copy_file_keeping_times(file, folder / file.filename());
            } catch (const core::FileError&) {
                // skipped: the next file is still copied
            }
        }
        for (std::size_t i = 1; i < files.size(); ++i) {
            std::error_code ec;
            if (!fs::exists(files[i], ec)) continue;
            fs::rename(files[i], folder / (files[i].filename().string() + ".moved"), ec);
        }
        detail::say("数据库旁文件异常，已备份到: " + folder.string());
    } catch (const std::exception& e) {
        detail::say(std::string("数据库旁文件恢复失败: ") + e.what());
    }
}

std::string DatabaseCore::now_stamp() const {
    return core::local_stamp(*clock_);
}

}  // namespace vornel::store
