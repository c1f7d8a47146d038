// Backups: collecting the image folders, writing them back inside those folders only,
// removing images a restored backup does not hold, the settings restore and the automatic
// backup before a restore.
#include "store/backup.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/path_check.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/kept_files.h"
#include "store/database.h"
#include "store/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace vornel::store {

namespace fs = std::filesystem;

namespace {

// The absolute form of a path with "." and ".." resolved by their text alone (links are
// not followed) and no trailing separator.
fs::path absolute_normal(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

struct RelativePath {
    std::string system;  // with the system's separators (the entries of `skipped`)
    std::string key;     // the file key: "/" separators
};

// A file's path relative to the program folder. There is none when the two share no root;
// that fails the whole call, as the backup could not name the file.
RelativePath relative_to_exe(const fs::path& exe_dir, const fs::path& file) {
    const fs::path relative = absolute_normal(file).lexically_relative(absolute_normal(exe_dir));
    if (relative.empty())
        throw StoreError("ValueError",
                         "path is on another volume than the program folder: " + file.string());
    return RelativePath{relative.string(), relative.generic_string()};
}

std::vector<fs::path> image_folders(const BackupPlaces& places) {
    return {places.local_images, places.online_image_cache, places.online_image_history};
}

using core::is_folder;

// Every file below folder, top-down: a folder's own files (in the order the file system
// lists them) before those of its sub-folders. Linked sub-folders are not entered, and a
// folder that cannot be listed is passed over.
template <class Visit>
void walk_files(const fs::path& folder, Visit&& visit) {
    std::vector<fs::path> files;
    std::vector<fs::path> subfolders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_directory(kind_error)) {
            if (!it->is_symlink(kind_error)) subfolders.push_back(it->path());
        } else {
            files.push_back(it->path());
        }
    }
    if (error) return;
    for (const fs::path& file : files) visit(file);
    for (const fs::path& subfolder : subfolders) walk_files(subfolder, visit);
}

template <class Visit>
void walk_images(const BackupPlaces& places, Visit&& visit) {
    for (const fs::path& folder : image_folders(places)) {
        if (!is_folder(folder)) continue;
        walk_files(folder, [&](const fs::path& file) {
            if (is_image_name(file.filename().string())) visit(file);
        });
    }
}

// A key as the page sends it, in the form it is compared and joined in: backslashes made
// slashes and the leading slashes removed, so "\x\y.png" and "/x/y.png" mean "x/y.png".
std::string normalise_key(const Json& key) {
    std::string text = !core::truthy(key) ? std::string()
                       : key.is_string()  ? key.get<std::string>()
                                          : core::to_str(key);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text.substr(std::min(text.find_first_not_of('/'), text.size()));
}

// The lexical rule: the target's text begins with an allowed folder's text and a separator
// (so the folders themselves, and siblings whose names only begin alike, are refused).
bool lexically_inside(const fs::path& target, const std::vector<fs::path>& roots) {
    const std::string text = target.string();
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
        return core::starts_with(text, root.string() + "/");
    });
}

std::string decode_content(const Json& content) {
    if (!core::truthy(content)) return {};
    if (!content.is_string())
        throw StoreError("TypeError",
                         "argument should be a bytes-like object or ASCII string, not '" +
                             std::string(content.type_name()) + "'");
    const std::string& text = content.get_ref<const std::string&>();
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        throw StoreError("ValueError", "string argument should contain only ASCII characters");
    return core::base64_decode(text);
}

// Writes one restored file. The lexical check has passed; a link inside an image folder
// could still lead elsewhere, so the target's folder is resolved link by link (links whose
// destination is missing included: a folder made through one would land there) and checked
// before any folder is made, and again once the folders exist. The bytes go to a new
// temporary file renamed over the target: a link standing at the target's name is
// replaced, never written through.
void write_restored_file(const fs::path& target, const Json& content,
                         const std::vector<fs::path>& roots) {
    const fs::path parent = target.parent_path();
    if (!core::path_under_roots(parent, roots))
        throw StoreError("ValueError",
                         "target leads outside the image folders: " + target.string());
    fs::create_directories(parent);
    if (!core::path_under_roots(parent, roots))
        throw StoreError("ValueError",
                         "target leads outside the image folders: " + target.string());
    core::atomic_write_file(target, decode_content(content));
}

void add_error(Json& errors, const std::string& key) {
    if (errors.size() < BACKUP_MAX_ERRORS) errors.push_back(key);
}

// Keeps the newest AUTO_BACKUPS_KEPT automatic backups by modification time. Any failure
// while listing or reading a time cancels the pruning before anything is deleted; a file
// that cannot be deleted stays. Only names of automatic backups are ever considered.
void prune_auto_backups(const fs::path& folder) noexcept {
    try {
        std::vector<std::pair<fs::file_time_type, fs::path>> backups;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!core::starts_with(name, AUTO_BACKUP_PREFIX) ||
                !core::ends_with(name, AUTO_BACKUP_SUFFIX))
                continue;
            backups.emplace_back(fs::last_write_time(entry.path()), entry.path());
        }
        std::stable_sort(backups.begin(), backups.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = AUTO_BACKUPS_KEPT; i < backups.size(); ++i) {
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(backups[i].second, error)))
                fs::remove(backups[i].second, error);
        }
    } catch (...) {
        // Pruning is housekeeping: the backup itself was written.
    }
}

std::int64_t micros_of_second(std::chrono::system_clock::time_point t) {
    const auto since = t.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    return std::chrono::duration_cast<std::chrono::microseconds>(since - whole).count();
}

Json status_only(const char* status) {
    return Json{{"status", status}};
}

}  // namespace

bool is_image_name(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return false;
    // Leading dots belong to the name (".png" is a hidden file without an extension).
    if (file_name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return false;
    const std::string extension = core::lower(file_name.substr(dot));
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) !=
           IMAGE_EXTENSIONS.end();
}

Json BackupPayload::to_json() const {
    Json out = Json::object();
    out["format"] = BACKUP_FORMAT;
    out["version"] = BACKUP_FORMAT_VERSION;
    out["app_version"] = app_version;
    out["timestamp"] = timestamp;
    out["templates"] = templates;
    out["records"] = records;
    out["settings"] = settings;
    out["files"] = files;
    return out;
}

std::string auto_backup_name(std::chrono::system_clock::time_point t) {
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(micros_of_second(t) / 1000));
    return std::string(AUTO_BACKUP_PREFIX) + core::format_local(t, "%Y%m%d_%H%M%S") + "_" + millis +
           AUTO_BACKUP_SUFFIX;
}

std::string iso_timestamp(std::chrono::system_clock::time_point t) {
    std::string out = core::format_local(t, "%Y-%m-%dT%H:%M:%S");
    if (const std::int64_t micros = micros_of_second(t); micros != 0) {
        out += fmt::format(".{:06d}", micros);
    }
    return out;
}

Json get_backup_files(const BackupPlaces& places, const BackupLimits& limits) {
    Json files = Json::object();
    Json skipped = Json::array();
    std::uintmax_t total = 0;
    int count = 0;
    walk_images(places, [&](const fs::path& file) {
        const RelativePath relative = relative_to_exe(places.exe_dir, file);
        try {
            const std::uintmax_t size = fs::file_size(file);
            if (size > limits.max_image_bytes || total + size > limits.max_total_bytes) {
                skipped.push_back(relative.system);
                return;
            }
            files[relative.key] = core::base64_encode(core::read_file(file));
            total += size;
            ++count;
        } catch (const std::exception&) {
            skipped.push_back(relative.system);
        }
    });
    try {
        const fs::path& names = places.names_file;
        if (fs::is_regular_file(names)) {
            const std::uintmax_t size = fs::file_size(names);
            if (size <= limits.max_names_file_bytes && total + size <= limits.max_total_bytes)
                files[relative_to_exe(places.exe_dir, names).key] =
                    core::base64_encode(core::read_file(names));
        }
    } catch (const std::exception&) {
        // The names file only labels images; a backup without it is still whole.
    }
    Json result = status_only("success");
    result["files"] = std::move(files);
    result["count"] = count;
    result["skipped"] = std::move(skipped);
    return result;
}

Json restore_backup_files(const BackupPlaces& places, const Json& files) {
    if (!files.is_object()) {
        Json result = status_only("success");
        result["count"] = 0;
        return result;
    }
    std::vector<fs::path> roots;
    for (const fs::path& folder : image_folders(places)) roots.push_back(absolute_normal(folder));
    const fs::path exe_dir = absolute_normal(places.exe_dir);

    Json errors = Json::array();
    bool failed = false;
    int count = 0;
    for (const auto& [key, content] : files.items()) {
        const std::string normalised = normalise_key(key);
        try {
            const fs::path target = absolute_normal(exe_dir / normalised);
            if (!lexically_inside(target, roots)) {
                failed = true;
                add_error(errors, normalised);
                continue;
            }
            write_restored_file(target, content, roots);
            ++count;
        } catch (const std::exception&) {
            failed = true;
            add_error(errors, normalised);
        }
    }
    Json result = status_only(failed ? "partial" : "success");
    result["count"] = count;
    result["errors"] = std::move(errors);
    return result;
}

Json cleanup_restored_images(const BackupPlaces& places, const Json& keep_files) {
    if (!keep_files.is_object() && !keep_files.is_array()) {
        Json result = status_only("error");
        result["msg"] = MSG_BAD_FILE_LIST;
        return result;
    }
    std::set<std::string> keep;
    if (keep_files.is_object()) {
        for (const auto& [key, value] : keep_files.items()) keep.insert(normalise_key(key));
    } else {
        for (const Json& key : keep_files) keep.insert(normalise_key(key));
    }

    Json removed = Json::array();
    Json errors = Json::array();
    bool failed = false;
    walk_images(places, [&](const fs::path& file) {
        const std::string key = relative_to_exe(places.exe_dir, file).key;
        if (keep.count(key) != 0) return;
        std::error_code error;
        if (fs::remove(file, error) && !error) {
            removed.push_back(key);
        } else {
            failed = true;
            add_error(errors, key);
        }
    });
    Json result = status_only(failed ? "partial" : "success");
    result["removed"] = std::move(removed);
    result["errors"] = std::move(errors);
    return result;
}

Json restore_all_settings(SettingsService& settings, const Json& backup_settings) {
    if (!backup_settings.is_object()) {
        Json result = status_only("error");
        result["msg"] = MSG_BAD_SETTINGS;
        return result;
    }
    settings.restore(backup_settings);
    Json result = status_only("success");
    result["count"] = backup_settings.size();
    return result;
}

fs::path auto_backup_folder(const BackupPlaces& places) {
    const fs::path beside = places.exe_dir / BACKUPS_FOLDER;
    if (places.data_dir.empty()) return beside;
    // Judged by a file in the folder: the folder may not exist yet.
    return platform::kept_file_place(beside / AUTO_BACKUP_PREFIX, places.data_dir / BACKUPS_FOLDER /
                                                                      AUTO_BACKUP_PREFIX)
        .parent_path();
}

namespace {

// dumps_line(payload.to_json()) with the records' place taken by the store's listing text:
// members in order, ", " between them and ": " after each name, as the one-line layout has
// them. A listing that could not be written fails at its place, after the members before it.
std::string payload_text(const BackupPayload& payload, const std::string& records_text,
                         const std::exception_ptr& records_unwritable) {
    const Json members = payload.to_json();
    core::DumpOptions nested;
    nested.depth = 1;
    std::string out = "{";
    for (const auto& [key, value] : members.items()) {
        if (out.size() > 1) out += ", ";
        core::dump_into(out, Json(key));
        out += ": ";
        if (key != "records") {
            core::dump_into(out, value, nested);
        } else if (records_unwritable) {
            std::rethrow_exception(records_unwritable);
        } else {
            out += records_text;
        }
    }
    out += '}';
    return out;
}

}  // namespace

Json create_auto_backup(const BackupPlaces& places, DatabaseCore& db, SettingsService& settings,
                        const std::string& app_version, const core::Clock& clock,
                        const core::RenameStep& rename) {
    const fs::path folder = auto_backup_folder(places);
    fs::path path;
    try {
        fs::create_directories(folder);
        path = folder / auto_backup_name(clock.now());
        BackupPayload payload;
        payload.app_version = app_version;
        payload.timestamp = iso_timestamp(clock.now());
        payload.templates = db.get_templates();
        // The records go into the file as the listing's text: a store of many records is
        // never held as values, only as the text that is written.
        std::string records_text;
        std::exception_ptr records_unwritable;
        try {
            records_text = db.get_records_json(1);
        } catch (const core::JsonError&) {
            records_unwritable = std::current_exception();
        }
        payload.records = nullptr;
        payload.settings = settings.read_all();
        Json collected = get_backup_files(places);
        if (auto it = collected.find("files"); it != collected.end())
            payload.files = std::move(*it);
        // The backup holds every setting (keys included) and the user's data: owner only.
        // Its temporary name ends in ".tmp", so pruning never counts an unfinished one.
        core::AtomicWriteOptions options;
        options.permissions = fs::perms::owner_read | fs::perms::owner_write;
        options.rename = rename;
        core::atomic_write_file(path, payload_text(payload, records_text, records_unwritable),
                                options);
    } catch (const std::exception& e) {
        Json result = status_only("error");
        result["msg"] = e.what();
        return result;
    }
    prune_auto_backups(folder);
    Json result = status_only("success");
    result["path"] = path.string();
    return result;
}

}  // namespace vornel::store
