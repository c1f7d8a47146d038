// Backups of the user's data: the image files of the three image folders collected for the
// page's own backups, the automatic backup written before every restore, and the restore of
// settings and image files.
//
// Files in a backup are named by their file key: the path relative to the program folder
// (EXE_DIR) with "/" separators, e.g. "../data/local_images/lotus.png"; their content is the
// file's bytes in standard base64. A restore writes only inside the three image folders.
#pragma once

#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornel::store {

using core::Json;

class DatabaseCore;
class SettingsService;

inline constexpr std::uintmax_t BACKUP_MAX_IMAGE_BYTES = 8'388'608;       // 8 MiB, inclusive
inline constexpr std::uintmax_t BACKUP_MAX_TOTAL_BYTES = 188'743'680;     // 180 MiB, inclusive
inline constexpr std::uintmax_t BACKUP_MAX_NAMES_FILE_BYTES = 2'097'152;  // 2 MiB, inclusive
inline constexpr std::size_t BACKUP_MAX_ERRORS = 20;                      // error entries returned
inline constexpr std::size_t AUTO_BACKUPS_KEPT = 20;  // newest automatic backups kept

// Extensions of image files, compared in lower case.
inline constexpr std::array<std::string_view, 6> IMAGE_EXTENSIONS = {
    ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp",
};

inline constexpr const char* BACKUPS_FOLDER = "backups";  // inside EXE_DIR
inline constexpr const char* AUTO_BACKUP_PREFIX = "restore_before_";
inline constexpr const char* AUTO_BACKUP_SUFFIX = ".json";
inline constexpr const char* BACKUP_FORMAT = "talvore-backup";
inline constexpr const char* BACKUP_FORMAT_VERSION = "2.0";

inline constexpr const char* MSG_BAD_SETTINGS = "设置数据格式不正确";
inline constexpr const char* MSG_BAD_FILE_LIST = "文件清单格式不正确";

// Where the backed-up files live.
struct BackupPlaces {
    std::filesystem::path exe_dir;               // file keys are relative to it
    std::filesystem::path local_images;          // LOCAL_IMAGES_DIR
    std::filesystem::path online_image_cache;    // ONLINE_IMAGE_CACHE
    std::filesystem::path online_image_history;  // ONLINE_IMAGE_HISTORY
    std::filesystem::path names_file;            // ONLINE_IMAGE_CACHE/names.json
    // DATA_DIR: the automatic backups go to its backups folder when EXE_DIR cannot be
    // written (empty: always EXE_DIR).
    std::filesystem::path data_dir{};
};

// The folder of the automatic backups: EXE_DIR/backups, or DATA_DIR/backups when EXE_DIR
// cannot be written.
std::filesystem::path auto_backup_folder(const BackupPlaces& places);

struct BackupLimits {
    std::uintmax_t max_image_bytes = BACKUP_MAX_IMAGE_BYTES;
    std::uintmax_t max_total_bytes = BACKUP_MAX_TOTAL_BYTES;
    std::uintmax_t max_names_file_bytes = BACKUP_MAX_NAMES_FILE_BYTES;
};

// The automatic backup file's content.
struct BackupPayload {
    std::string app_version;
    std::string timestamp;  // ISO 8601 local time, six fraction digits unless they are zero
    Json templates = Json::array();
    Json records = Json::array();
    Json settings = Json::object();
    Json files = Json::object();

    // format, version, app_version, timestamp, templates, records, settings, files.
    Json to_json() const;
};

// True for a file name with one of IMAGE_EXTENSIONS (the part after the last dot that is
// not a leading dot), in any case.
bool is_image_name(std::string_view file_name);

// {status "success", files, count, skipped}: every image file of the three folders that
// fits the limits, and the names file when it fits; skipped lists the relative paths left
// out. A single file's failure goes to skipped, never to the result's status.
Json get_backup_files(const BackupPlaces& places, const BackupLimits& limits = {});

// {status "success"|"partial", count, errors}: writes each entry back inside the three
// folders; {status "success", count 0} when files is not a map.
Json restore_backup_files(const BackupPlaces& places, const Json& files);

// {status "success"|"partial", removed, errors}: deletes the image files of the three
// folders whose keys keep_files (a map's keys or a list) does not name;
// {status "error", msg} for any other kind of argument.
Json cleanup_restored_images(const BackupPlaces& places, const Json& keep_files);

// {status "success", count} after putting the backup's settings over the current file;
// {status "error", msg} when settings is not a map. A write failure throws.
Json restore_all_settings(SettingsService& settings, const Json& backup_settings);

// {status "success", path} after writing <auto_backup_folder>/restore_before_<stamp>.json (owner
// only) and pruning to the newest AUTO_BACKUPS_KEPT; {status "error", msg} when it failed.
// rename: the last step of the file's rewrite (core::AtomicWriteOptions::rename); empty:
// the real rename.
Json create_auto_backup(const BackupPlaces& places, DatabaseCore& db, SettingsService& settings,
                        const std::string& app_version, const core::Clock& clock,
                        const core::RenameStep& rename = {});

// The file name of an automatic backup written at t: "restore_before_%Y%m%d_%H%M%S_<ms>.json".
std::string auto_backup_name(std::chrono::system_clock::time_point t);
// ISO 8601 local time with microseconds, the fraction left out when it is zero.
std::string iso_timestamp(std::chrono::system_clock::time_point t);

}  // namespace vornel::store
