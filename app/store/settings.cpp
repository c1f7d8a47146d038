// The settings file: its readers, its one write procedure and the process-wide lock that
// every read-change-write cycle of the program takes.
#include "store/settings.h"

#include "core/fs.h"
#include "store/database.h"

#include <mutex>
#include <system_error>

namespace vornel::store {

namespace fs = std::filesystem;

namespace {

// One lock for every writer of every SettingsService in the process: the file is one
// shared object, and services made by different subsystems must not interleave their
// read-change-write cycles.
std::mutex& settings_lock() {
    static std::mutex lock;
    return lock;
}

constexpr std::string_view UNRESERVED_MARKS = "_.-~";

// The file holds service keys: a new one (and a copy set aside) is for its owner alone. A file
// that is already there keeps the mode its owner gave it.
constexpr fs::perms OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What a writer found in the file before changing it.
struct Current {
    enum class State { missing, object, damaged, not_object };
    State state = State::missing;
    Json value = Json::object();
    std::string bytes;  // the file's content as found (damaged files are copied from it)
};

bool file_exists(const fs::path& path) {
    std::error_code error;
    const bool exists = fs::exists(path, error);
    // A folder that cannot be searched hides whether the file is there: writing over it
    // could replace settings nobody could read, so this counts as an unreadable file.
    if (error && error != std::errc::no_such_file_or_directory)
        throw core::FileError("cannot open " + path.string() + ": " + error.message());
    return exists;
}

// Reads the file for a writer. A file that exists but cannot be read throws: taking it as
// empty would overwrite the user's settings with only the writer's own keys.
Current read_current(const fs::path& path) {
    Current current;
    if (!file_exists(path)) return current;
    try {
        current.bytes = core::read_file(path);
    } catch (const core::FileError&) {
        if (!file_exists(path)) return current;  // removed in the meantime: no file
        throw;
    }
    Json parsed;
    if (!core::try_loads(core::strip_bom(current.bytes), parsed)) {
        current.state = Current::State::damaged;
    } else if (!parsed.is_object()) {
        current.state = Current::State::not_object;
    } else {
        current.state = Current::State::object;
        current.value = std::move(parsed);
    }
    return current;
}

// Keeps a damaged file's bytes beside it under a name of its own before it is replaced.
// Throws when no copy can be made: then nothing may replace the file.
void set_aside_damaged(const fs::path& path, const std::string& bytes, const core::Clock& clock) {
    const std::string base =
        path.filename().string() + DAMAGED_SETTINGS_SUFFIX + core::file_stamp(clock);
    fs::path copy = path.parent_path() / base;
    for (int n = 2; file_exists(copy); ++n)
        copy = path.parent_path() / (base + "_" + std::to_string(n));
    core::AtomicWriteOptions options;
    options.permissions = OWNER_ONLY;
    core::atomic_write_file(copy, bytes, options);
}

std::string layout_text(const Json& settings, SettingsLayout layout) {
    return layout == SettingsLayout::one_line ? core::dumps_line(settings)
                                              : core::dumps_indent(settings, 2);
}

void write_settings(const fs::path& path, const Json& settings, SettingsLayout layout, bool sync) {
    core::AtomicWriteOptions options;
    options.fsync = sync;
    options.permissions = OWNER_ONLY;
    core::atomic_write_file(path, layout_text(settings, layout), options);
}

[[noreturn]] void fail_not_object(const fs::path& path) {
    throw StoreError("TypeError", path.filename().string() + " 的内容不是 JSON 对象，未写入设置");
}

}  // namespace

std::string batch_rows_key(std::string_view template_id, std::string_view tag) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const std::string_view source = tag.empty() ? std::string_view(BATCH_ROWS_UNTAGGED) : tag;
    std::string key = std::string(KEY_BATCH_ROWS_PREFIX) + std::string(template_id) + "_";
    for (const char ch : source) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alnum(c) || UNRESERVED_MARKS.find(ch) != std::string_view::npos) {
            key += ch;
        } else {
            key += '%';
            key += HEX[c >> 4];
            key += HEX[c & 0xF];
        }
    }
    return key;
}

Json read_settings_file(const fs::path& settings_path) {
    try {
        const std::string bytes = core::read_file(settings_path);
        Json value;
        if (core::try_loads(core::strip_bom(bytes), value) && value.is_object()) return value;
    } catch (...) {
        // Missing or unreadable: no settings, every reader takes its defaults.
    }
    return Json::object();
}

SettingsService::SettingsService(fs::path settings_path, core::Clock* clock)
    : path_(std::move(settings_path)), clock_(clock) {}

Json SettingsService::read_all() const {
    return read_settings_file(path_);
}

Json SettingsService::get(const Json& key) const {
    if (!key.is_string()) return nullptr;
    const Json settings = read_all();
    const auto it = settings.find(key.get_ref<const std::string&>());
    return it == settings.end() ? Json(nullptr) : *it;
}

bool SettingsService::update(const std::function<bool(Json& settings)>& change,
                             SettingsLayout layout, bool sync, bool leave_unparsed) {
    std::lock_guard hold(settings_lock());
    Current current = read_current(path_);
    if (leave_unparsed &&
        (current.state == Current::State::damaged || current.state == Current::State::not_object))
        return false;
    if (current.state == Current::State::not_object) fail_not_object(path_);
    if (!change(current.value)) return false;
    if (current.state == Current::State::damaged)
        set_aside_damaged(path_, current.bytes, clock_ ? *clock_ : core::system_clock());
    write_settings(path_, current.value, layout, sync);
    return true;
}

bool SettingsService::save(const std::string& key, const Json& value) {
    update(
        [&](Json& settings) {
            settings[key] = value;
            return true;
        },
        SettingsLayout::one_line, /*sync=*/true);
    return true;
}

bool SettingsService::remove(const std::string& key) {
    std::lock_guard hold(settings_lock());
    Current current;
    try {
        current = read_current(path_);
    } catch (const core::FileError&) {
        return true;  // unreadable: nothing can be removed, and the file stays as it is
    }
    if (current.state != Current::State::object || !current.value.contains(key)) return true;
    current.value.erase(key);
    write_settings(path_, current.value, SettingsLayout::one_line, /*sync=*/true);
    return true;
}

void SettingsService::restore(const Json& backup_settings) {
    std::lock_guard hold(settings_lock());
    Current current = read_current(path_);
    const Json before = current.state == Current::State::object ? current.value : Json::object();
    Json merged = before;
    for (const auto& [key, value] : backup_settings.items()) merged[key] = value;
    for (const char* key : RESTORE_KEEPS_CURRENT) {
        const auto it = before.find(key);
        if (it != before.end())
            merged[key] = *it;
        else
            merged.erase(key);
    }
    // A restore replaces whatever is there, a list or broken text included: keep a copy.
    if (current.state == Current::State::damaged || current.state == Current::State::not_object)
        set_aside_damaged(path_, current.bytes, clock_ ? *clock_ : core::system_clock());
    write_settings(path_, merged, SettingsLayout::indented, /*sync=*/false);
}

}  // namespace vornel::store
