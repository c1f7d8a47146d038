// The migration of older layouts into the data and log folders. It runs at every start,
// right after those folders are created and before the database is opened; no marker
// records a finished migration, so both steps are built to find nothing left to do on the
// next run.
//
// - _migrate_legacy_layout moves what the oldest editions kept flat in the install root
//   (database, settings, caches, image folders, error log) into DATA_DIR and LOG_DIR.
// - _migrate_legacy_app_data copies from the "data" folders that later editions kept inside
//   the program folder "app": it restores an older database when the current one is
//   missing, empty or much smaller (after backing the current one up), and adds settings
//   files and image and cache files that the data folder lacks. It never changes an older
//   folder.
//
// A database travels only together with its own "-wal" and "-shm" files, and a side file
// is never left beside a database it does not belong to: SQLite would replay a foreign
// write-ahead log into the wrong database.
//
// Both note what they did in LOG_DIR/data_migration.log.
#pragma once

#include <string>

namespace vornel::shell {

struct AppContext;

inline constexpr const char* MIGRATION_LOG_NAME = "data_migration.log";

// Appends "[<local time>] <message>" and CR LF to the migration log, creating LOG_DIR first.
// Never fails: a line that cannot be written is lost.
void _data_migration_log(const AppContext& ctx, const std::string& message);

// The flat layout (ctx.paths: install_root, data_dir, log_dir are set). Never fails.
void _migrate_legacy_layout(AppContext& ctx);
// The app-data layout (ctx.paths: install_root, exe_dir, data_dir, log_dir are set). Never
// fails.
void _migrate_legacy_app_data(AppContext& ctx);

}  // namespace vornel::shell
