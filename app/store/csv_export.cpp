#include "store/csv_export.h"

#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <stdexcept>

namespace vornel::store {

namespace fs = std::filesystem;

namespace {

std::string replace_forbidden_runs(std::string_view name) {
    std::string out;
    bool in_run = false;
    for (const char ch : name) {
        const bool forbidden = CSV_NAME_FORBIDDEN.find(ch) != std::string_view::npos;
        if (forbidden && !in_run) out += '_';
        if (!forbidden) out += ch;
        in_run = forbidden;
    }
    return out;
}

}  // namespace

std::string csv_file_name(const Json& proposed) {
    std::string name = core::text_or_empty(proposed);
    if (name.empty()) name = DEFAULT_CSV_NAME;
    name = core::strip(replace_forbidden_runs(name));
    if (name.empty()) name = DEFAULT_CSV_NAME;
    if (!core::ends_with(core::lower(name), CSV_EXTENSION)) name += CSV_EXTENSION;
    return name;
}

fs::path export_folder(const fs::path& home) {
    const fs::path downloads = home / DOWNLOADS_FOLDER;
    return core::is_folder(downloads) ? downloads : home / DESKTOP_FOLDER;
}

fs::path save_batch_csv(const fs::path& home, const Json& filename, const Json& text) {
    const std::string name = csv_file_name(filename);
    // The system cuts a name at a null character: the file written would not be the one named.
    if (name.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
    const fs::path folder = export_folder(home);
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::string content = core::text_or_empty(text);
    // The page may have put a byte-order mark of its own in front: the file carries one.
    if (core::starts_with(content, UTF8_BOM)) content.erase(0, 3);
    core::AtomicWriteOptions options;
    core::atomic_write_file(path, UTF8_BOM + content, options);
    return path;
}

}  // namespace vornel::store
