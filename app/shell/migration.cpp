#include "shell/migration.h"

#include "core/clock.h"
#include "core/fs.h"
#include "core/text.h"
#include "platform/process_env.h"
#include "shell/context.h"
#include "shell/folders.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <vector>

namespace vornel::shell {

namespace {

constexpr const char* DB_NAME = "vornel_data.db";
// The database's side files, in the order the app-data step takes them.
constexpr std::array<const char*, 2> SIDE_SUFFIXES = {"-wal", "-shm"};
constexpr std::array<const char*, 2> SETTINGS_FILES = {"settings.json", "thumb_cache.json"};
constexpr std::array<const char*, 3> FLAT_FOLDERS = {"local_images", "online_cache", "thumbs"};
constexpr std::array<const char*, 4> APP_DATA_FOLDERS = {"local_images", "online_cache", "thumbs",
                                                         "ocr"};
constexpr const char* ERROR_LOG_NAME = "vornel_error.log";
constexpr const char* EMPTY_MARK = ".empty_";
constexpr const char* SET_ASIDE_SUFFIX = ".bak";
constexpr const char* BACKUP_PREFIX = "legacy_backup_";
constexpr int BACKUP_NAME_TRIES = 1000;
// An older database is "much larger" when it is over 1 MiB and the current one is smaller
// than half of it (both strict).
constexpr std::uintmax_t RESTORE_MIN_OLDER_SIZE = 1048576;
constexpr double RESTORE_SIZE_RATIO = 0.5;

// --- the log's messages ---

std::string empty_replaced_message(const fs::path& set_aside, const std::string& name) {
    return "空数据库已移到 " + set_aside.string() + "，并恢复旧版平铺数据库 " + name;
}
std::string restored_message(const fs::path& src_dir, const fs::path& data_dir,
                             const fs::path& backup) {
    return "已从旧数据目录恢复数据库：" + src_dir.string() + " -> " + data_dir.string() +
           "（旧库备份：" + backup.string() + "）";
}
std::string restore_failed_message(const fs::path& src_dir, const std::string& error) {
    return "旧数据目录恢复失败：" + src_dir.string() + "（" + error + "）";
}
std::string file_added_message(const std::string& name) {
    return "已补充旧数据文件：" + name;
}
std::string folder_merged_message(const std::string& name) {
    return "已补充旧数据目录：" + name;
}

// --- looking at entries (never throwing) ---

using core::entry_exists;
using core::is_file;
using core::is_folder;

std::optional<std::uintmax_t> size_of(const fs::path& p) {
    std::error_code error;
    const auto size = fs::file_size(p, error);
    if (error) return std::nullopt;
    return size;
}

fs::path with_suffix(const fs::path& p, const std::string& suffix) {
    return fs::path(p.string() + suffix);
}

bool is_empty_file(const fs::path& p) {
    return is_file(p) && size_of(p) == std::uintmax_t{0};
}

// A database is empty only when its main file is 0 bytes and no non-empty write-ahead log
// stands beside it: a database whose pages still sit in its "-wal" holds data.
bool database_is_empty(const fs::path& db) {
    if (!is_empty_file(db)) return false;
    const fs::path wal = with_suffix(db, "-wal");
    return !is_file(wal) || size_of(wal) == std::uintmax_t{0};
}

// --- the two kinds of file operation ---

// A copy keeps the file's times and permission bits; an existing target file is replaced.
void copy_keeping_times(const fs::path& from, const fs::path& to) {
    core::copy_file_keeping_times(from, to);
}

void copy_tree_keeping_times(const fs::path& from, const fs::path& to) {
    if (fs::is_symlink(fs::symlink_status(from))) {
        fs::copy_symlink(from, to);
    } else if (fs::is_directory(from)) {
        fs::create_directory(to);
        for (const auto& entry : fs::directory_iterator(from))
            copy_tree_keeping_times(entry.path(), to / entry.path().filename());
    } else {
        copy_keeping_times(from, to);
    }
}

// The copy half of a move across volumes. A copy that fails half-way is removed again: a
// cut-short database left in the data folder would be taken for the real one at the next
// start, while the whole source is still in its place.
void copy_across_volumes(const fs::path& from, const fs::path& to) {
    try {
        copy_tree_keeping_times(from, to);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        throw;
    }
}

// Rename; across volumes a copy and then the removal of the source (a folder with all its
// content). The target must not exist: nothing is ever moved over an entry.
void move_entry(const fs::path& from, const fs::path& to) {
    if (entry_exists(to))
        throw fs::filesystem_error("cannot move", from, to,
                                   std::make_error_code(std::errc::file_exists));
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) return;
    if (error != std::errc::cross_device_link)
        throw fs::filesystem_error("cannot move", from, to, error);
    copy_across_volumes(from, to);
    fs::remove_all(from);
}

// "<path>.empty_<stamp>.bak": where a data-folder file replaced because it is empty goes.
fs::path set_aside_path(const fs::path& p, const std::string& stamp) {
    return fs::path(p.string() + EMPTY_MARK + stamp + SET_ASIDE_SUFFIX);
}

// Sets aside the side files that stand beside a database that is empty or missing: they
// cannot belong to the database that is about to take its place.
void set_aside_side_files(const fs::path& db, const std::string& stamp) {
    for (const char* suffix : SIDE_SUFFIXES) {
        const fs::path side = with_suffix(db, suffix);
        if (entry_exists(side)) move_entry(side, set_aside_path(side, stamp));
    }
}

void move_side_files(const fs::path& from_db, const fs::path& to_db) {
    for (const char* suffix : SIDE_SUFFIXES) {
        const fs::path side = with_suffix(from_db, suffix);
        if (is_file(side)) move_entry(side, with_suffix(to_db, suffix));
    }
}

std::string file_stamp_now(const AppContext& ctx) {
    return core::file_stamp(ctx.clock_ref());
}

// --- the flat layout ---

// The flat database moves together with its side files: into a data folder without a
// database, or in place of an empty one (which is set aside with its own side files). A data
// folder whose database holds data keeps it, and the flat database and its side files stay.
// Flat side files without a flat database stay too: they belong to no database here.
void migrate_flat_database(AppContext& ctx) {
    const fs::path src = ctx.paths.install_root / DB_NAME;
    const fs::path dst = ctx.paths.data_dir / DB_NAME;
    if (!is_file(src)) return;
    try {
        if (!entry_exists(dst)) {
            set_aside_side_files(dst, file_stamp_now(ctx));
            move_entry(src, dst);
            move_side_files(src, dst);
        } else if (database_is_empty(dst)) {
            const std::string stamp = file_stamp_now(ctx);
            const fs::path backup = set_aside_path(dst, stamp);
            move_entry(dst, backup);
            set_aside_side_files(dst, stamp);
            move_entry(src, dst);
            _data_migration_log(ctx, empty_replaced_message(backup, DB_NAME));
            move_side_files(src, dst);
        }
    } catch (...) {
        // Ends the handling of the database silently; what was done stays done.
    }
}

void migrate_flat_file(AppContext& ctx, const std::string& name) {
    const fs::path src = ctx.paths.install_root / name;
    const fs::path dst = ctx.paths.data_dir / name;
    if (!is_file(src)) return;
    try {
        if (!entry_exists(dst)) {
            move_entry(src, dst);
        } else if (is_empty_file(dst)) {
            const fs::path backup = set_aside_path(dst, file_stamp_now(ctx));
            move_entry(dst, backup);
            move_entry(src, dst);
            _data_migration_log(ctx, empty_replaced_message(backup, name));
        }
    } catch (...) {
        // As for the database: silent, and what was done stays done.
    }
}

// A folder moves only when the data folder has nothing of that name; nothing is merged.
void move_if_target_free(const fs::path& src, const fs::path& dst) {
    try {
        if (!entry_exists(dst)) move_entry(src, dst);
    } catch (...) {
        // A failed move leaves the source where it was; the next start tries again.
    }
}

// --- the app-data layout ---

// The older data folders to look at, in order, each made absolute; the data folder itself,
// repeats and folders that do not exist are left out.
std::vector<fs::path> older_data_folders(const AppContext& ctx) {
    fs::path cwd;
    try {
        cwd = ctx.process ? ctx.process->current_directory() : fs::current_path();
    } catch (...) {
        // A working folder that is gone adds no candidate; the others are still looked at.
    }
    std::vector<fs::path> candidates = {ctx.paths.install_root / "app" / "data"};
    if (core::lower(ctx.paths.exe_dir.filename().string()) == "app")
        candidates.push_back(ctx.paths.exe_dir / "data");
    std::vector<fs::path> result;
    for (const auto& candidate : candidates) {
        const fs::path p = make_absolute(candidate, cwd);
        if (p.empty() || p.string() == ctx.paths.data_dir.string()) continue;
        if (std::find(result.begin(), result.end(), p) != result.end()) continue;
        if (is_folder(p)) result.push_back(p);
    }
    return result;
}

// Whether the data folder's database should give way to the older one of src_size bytes
// (main files compared).
bool restore_wanted(std::uintmax_t src_size, const fs::path& dst_db) {
    if (!is_file(dst_db) || database_is_empty(dst_db)) return true;
    const auto dst_size = size_of(dst_db);
    if (!dst_size) return false;
    return src_size > RESTORE_MIN_OLDER_SIZE &&
           static_cast<double>(*dst_size) < static_cast<double>(src_size) * RESTORE_SIZE_RATIO;
}

// A new backup folder for one restore: "legacy_backup_<stamp>", with "_2", "_3", ... when
// that name is taken, so that no restore overwrites the copies of an earlier one.
fs::path make_backup_folder(const fs::path& data_dir, const std::string& stamp) {
    fs::create_directories(data_dir);
    const std::string base = std::string(BACKUP_PREFIX) + stamp;
    for (int n = 1; n <= BACKUP_NAME_TRIES; ++n) {
        const fs::path folder = data_dir / (n == 1 ? base : base + "_" + std::to_string(n));
        if (entry_exists(folder)) continue;
        if (fs::create_directory(folder)) return folder;
    }
    throw fs::filesystem_error("no free backup folder name", data_dir / base,
                               std::make_error_code(std::errc::file_exists));
}

// Replaces the data folder's database by the older one, after copying the current one and
// its side files into a new backup folder. The current side files are removed before the
// database is overwritten: a side file that cannot be removed ends the restore while the
// current database is still whole, so no foreign write-ahead log is left beside the
// restored database.
void restore_database(AppContext& ctx, const fs::path& src_dir, const std::string& stamp) {
    const fs::path src_db = src_dir / DB_NAME;
    const fs::path dst_db = ctx.paths.data_dir / DB_NAME;
    try {
        const fs::path backup = make_backup_folder(ctx.paths.data_dir, stamp);
        if (is_file(dst_db)) copy_keeping_times(dst_db, backup / DB_NAME);
        for (const char* suffix : SIDE_SUFFIXES) {
            const fs::path side = with_suffix(dst_db, suffix);
            if (is_file(side)) copy_keeping_times(side, with_suffix(backup / DB_NAME, suffix));
        }
        for (const char* suffix : SIDE_SUFFIXES) {
            const fs::path side = with_suffix(dst_db, suffix);
            if (entry_exists(side)) fs::remove(side);
        }
        copy_keeping_times(src_db, dst_db);
        for (const char* suffix : SIDE_SUFFIXES) {
            const fs::path side = with_suffix(src_db, suffix);
            if (is_file(side)) copy_keeping_times(side, with_suffix(dst_db, suffix));
        }
        _data_migration_log(ctx, restored_message(src_dir, ctx.paths.data_dir, backup));
    } catch (const std::exception& e) {
        _data_migration_log(ctx, restore_failed_message(src_dir, e.what()));
    } catch (...) {
        _data_migration_log(ctx, restore_failed_message(src_dir, "unknown error"));
    }
}

void add_missing_settings_files(AppContext& ctx, const fs::path& src_dir) {
    for (const char* name : SETTINGS_FILES) {
        const fs::path src = src_dir / name;
        const fs::path dst = ctx.paths.data_dir / name;
        if (!is_file(src) || is_file(dst)) continue;
        try {
            copy_keeping_times(src, dst);
            _data_migration_log(ctx, file_added_message(name));
        } catch (...) {
            // Not logged; the next start tries again.
        }
    }
}

std::vector<fs::directory_entry> sorted_entries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries{fs::directory_iterator(folder),
                                             fs::directory_iterator{}};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

// Copies the files of `folder` that `target` lacks, then goes down into its subfolders (links
// to folders are not followed). A folder that cannot be listed is passed over; any other
// error ends the whole walk.
void merge_walk(const fs::path& folder, const fs::path& target) {
    std::vector<fs::directory_entry> entries;
    try {
        entries = sorted_entries(folder);
    } catch (const fs::filesystem_error&) {
        return;
    }
    fs::create_directories(target);
    std::vector<fs::path> subfolders;
    for (const auto& entry : entries) {
        const fs::path& p = entry.path();
        if (is_folder(p)) {
            if (!fs::is_symlink(fs::symlink_status(p))) subfolders.push_back(p);
            continue;
        }
        const fs::path to = target / p.filename();
        if (!entry_exists(to)) copy_keeping_times(p, to);
    }
    for (const auto& sub : subfolders) merge_walk(sub, target / sub.filename());
}

void merge_older_folders(AppContext& ctx, const fs::path& src_dir) {
    for (const char* name : APP_DATA_FOLDERS) {
        const fs::path src = src_dir / name;
        if (!is_folder(src)) continue;
        try {
            merge_walk(src, ctx.paths.data_dir / name);
            _data_migration_log(ctx, folder_merged_message(name));
        } catch (...) {
            // Ends the walk of this folder silently; the next name goes on as usual.
        }
    }
}

void migrate_older_folder(AppContext& ctx, const fs::path& src_dir, const std::string& stamp) {
    const fs::path src_db = src_dir / DB_NAME;
    if (!is_file(src_db)) return;
    const auto src_size = size_of(src_db);
    // An older folder without data is passed over whole: its settings and images too.
    if (!src_size || database_is_empty(src_db)) return;
    if (restore_wanted(*src_size, ctx.paths.data_dir / DB_NAME))
        restore_database(ctx, src_dir, stamp);
    add_missing_settings_files(ctx, src_dir);
    merge_older_folders(ctx, src_dir);
}

}  // namespace

void _data_migration_log(const AppContext& ctx, const std::string& message) {
    try {
        fs::create_directories(ctx.paths.log_dir);
        core::append_file(ctx.paths.log_dir / MIGRATION_LOG_NAME,
                          "[" + core::local_stamp(ctx.clock_ref()) + "] " + message + "\r\n");
    } catch (...) {
        // The line is lost; the migration goes on.
    }
}

void _migrate_legacy_layout(AppContext& ctx) {
    try {
        migrate_flat_database(ctx);
        for (const char* name : SETTINGS_FILES) migrate_flat_file(ctx, name);
        for (const char* name : FLAT_FOLDERS) {
            const fs::path src = ctx.paths.install_root / name;
            if (is_folder(src)) move_if_target_free(src, ctx.paths.data_dir / name);
        }
        const fs::path error_log = ctx.paths.install_root / ERROR_LOG_NAME;
        if (is_file(error_log)) move_if_target_free(error_log, ctx.paths.log_dir / ERROR_LOG_NAME);
    } catch (...) {
        // Never stops the start-up.
    }
}

void _migrate_legacy_app_data(AppContext& ctx) {
    try {
        const std::vector<fs::path> older = older_data_folders(ctx);
        if (older.empty()) return;
        const std::string stamp = file_stamp_now(ctx);  // once per run, before any folder is read
        for (const auto& src_dir : older) migrate_older_folder(ctx, src_dir, stamp);
    } catch (...) {
        // Never stops the start-up.
    }
}

}  // namespace vornel::shell
