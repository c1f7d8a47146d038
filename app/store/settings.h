// The settings file "settings.json" in the data folder: the preferences the page keeps and
// the switches and state the program keeps itself, one JSON object whose member order is
// part of the file (a changed key stays in its place, a new key goes last).
//
// Readers parse the file afresh on every call, so a change is seen by the very next read in
// any thread. Every read-change-write of the file in the program runs through a
// SettingsService and so under one process-wide lock: overlapping writers (the page saving
// two keys at once, the phone service, the restore, the statistics client, the download
// marks) never lose each other's change. Each write goes to a temporary file of its own
// beside the target and is renamed over it, so a reader never sees a half-written file.
//
// A file whose content does not decode or parse is copied aside as
// "settings.json.damaged_<stamp>" before a writer replaces it, so nobody's settings vanish
// silently. A leading UTF-8 byte-order mark (a file saved by a text editor) is read as if it
// were not there; the program never writes one.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vornel::store {

using core::Json;

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
inline constexpr const char* DAMAGED_SETTINGS_SUFFIX = ".damaged_";

// ---- keys that the program's own code reads or writes ----
// The page keeps further keys of its own; the file keeps every key unchanged. Keys marked
// "JSON text" hold a text whose content is JSON, encoded by their writer.
inline constexpr const char* KEY_TEMPLE_NAME = "talvore_temple_name";        // text
inline constexpr const char* KEY_THEME_MODE = "talvore_theme_mode";          // "light" or other
inline constexpr const char* KEY_MOBILE_ENABLED = "talvore_mobile_enabled";  // boolean
inline constexpr const char* KEY_PRINTER = "talvore_printer";                // text
inline constexpr const char* KEY_PRINT_TAGS = "talvore_print_tags";          // JSON text: list
inline constexpr const char* KEY_LAST_PRINT_TAG = "talvore_last_print_tag";  // text
inline constexpr const char* KEY_LOGO = "talvore_logo";                      // data URI
inline constexpr const char* KEY_PRINT_ARRAY_CONFIGS = "talvore_print_array_configs";  // JSON text
inline constexpr const char* KEY_BATCH_ROWS_PREFIX =
    "talvore_batch_rows_";  // JSON text, see batch_rows_key
inline constexpr const char* KEY_ASSISTANT_ROLE = "talvore_assistant_role";        // text
inline constexpr const char* KEY_ASSISTANT_ENABLED = "talvore_assistant_enabled";  // "1" or "0"
inline constexpr const char* KEY_PENDING_UPDATE = "talvore_pending_update";        // the page's
inline constexpr const char* KEY_LAST_UPDATE_CHECK = "talvore_last_update_check";  // the page's
inline constexpr const char* KEY_UPDATE_URL = "talvore_update_url";                // text
inline constexpr const char* KEY_STATS_ENABLED = "talvore_stats_enabled";          // switch
inline constexpr const char* KEY_STATS_ENDPOINT = "talvore_stats_endpoint";        // text
inline constexpr const char* KEY_STATS_KEY = "talvore_stats_key";                  // text
inline constexpr const char* KEY_STATS_INSTALL_ID = "talvore_stats_install_id";    // 32 hex digits
inline constexpr const char* KEY_STATS_LAST_DAY = "talvore_stats_last_day";        // "%Y-%m-%d"
inline constexpr const char* KEY_ONLINE_DOWNLOADED_TEMPLATES =
    "online_downloaded_templates";                                                       // list
inline constexpr const char* KEY_ONLINE_DOWNLOADED_IMAGES = "online_downloaded_images";  // list

// The tag under which a batch table without a tag is kept.
inline constexpr const char* BATCH_ROWS_UNTAGGED = "无标签";

// Keys whose current value a restore keeps: a backup from another time or machine must not
// start a wrong update or redirect where updates come from and reports go.
inline constexpr std::array<const char*, 5> RESTORE_KEEPS_CURRENT = {
    KEY_PENDING_UPDATE, KEY_LAST_UPDATE_CHECK, KEY_UPDATE_URL, KEY_STATS_ENDPOINT, KEY_STATS_KEY,
};

// "talvore_batch_rows_" + template id + "_" + the tag percent-encoded (every UTF-8 byte
// except ASCII letters, digits and "_.-~" as "%XX", upper-case hex; "无标签" for no tag).
std::string batch_rows_key(std::string_view template_id, std::string_view tag);

// The whole settings object of the file; an empty object when the file is missing,
// unreadable, not UTF-8, not JSON, or not an object at the top level. Never throws.
Json read_settings_file(const std::filesystem::path& settings_path);

enum class SettingsLayout {
    one_line,  // the single-key writes: ", " and ": ", no indent, no final line break
    indented,  // the restore and the statistics client: two-space indent
};

class SettingsService {
  public:
    // clock: stamps the name of a damaged file's copy; null: the system clock.
    explicit SettingsService(std::filesystem::path settings_path, core::Clock* clock = nullptr);
    // save is virtual so that a test can watch or fail the single-key writes of a bridge
    // method; the program has only this class.
    virtual ~SettingsService() = default;
    SettingsService(const SettingsService&) = default;
    SettingsService& operator=(const SettingsService&) = default;

    const std::filesystem::path& path() const noexcept { return path_; }

    // read_settings / get_all_settings.
    Json read_all() const;
    // get_setting: the stored value, or null when the key (or a usable file) is absent.
    // A key that is not text is never a member. Never throws.
    Json get(const Json& key) const;

    // save_setting: sets one key (changed in place, or appended) and rewrites the file on
    // one line, synced before the rename. Throws, writing nothing, when the file exists but
    // cannot be read (its content would be lost) or holds JSON that is not an object.
    virtual bool save(const std::string& key, const Json& value);
    // delete_setting: removes one key, written as save writes. An absent key, or a file that
    // is missing, unreadable, damaged or not an object, writes nothing. Always true unless
    // the write itself fails (then it throws).
    bool remove(const std::string& key);
    // The settings restore: the backup's keys over the current object, the keys of
    // RESTORE_KEEPS_CURRENT kept as they are now (or left out when absent now); written with
    // two-space indentation. Throws when the file exists but cannot be read, or when the
    // write fails; a damaged current file is copied aside first.
    void restore(const Json& backup_settings);

    // For the program's other writers (statistics client, download marks, phone service):
    // runs change on the current object under the settings lock and writes the result when
    // change returns true. A damaged file is copied aside and taken as an empty object; an
    // unreadable file or a top-level value that is not an object throws before change runs.
    // With leave_unparsed, a file that exists but does not read as an object (damaged or
    // another JSON value) is left exactly as it is: change does not run and nothing is
    // written (a writer that must not replace content it failed to read). Returns whether
    // the file was written.
    bool update(const std::function<bool(Json& settings)>& change, SettingsLayout layout,
                bool sync = false, bool leave_unparsed = false);

  private:
    std::filesystem::path path_;
    core::Clock* clock_;
};

}  // namespace vornel::store
