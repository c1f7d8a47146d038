#include "shell/store_folders.h"

#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/security_utils.h"
#include "platform/opener.h"
#include "store/csv_export.h"

namespace vornel::shell {

namespace fs = std::filesystem;

namespace {

core::Json error_result(const std::string& message) {
    return core::Json{{"status", "error"}, {"message", message}};
}

core::Json success_result(const fs::path& path) {
    return core::Json{{"status", "success"}, {"path", path.string()}};
}

platform::FolderOpener& opener_of(const AppContext& ctx) {
    return ctx.folder_opener ? *ctx.folder_opener : platform::system_folder_opener();
}

// The folder a requested path stands for: the path itself, or a file's folder. A pasted
// path may come with blanks and double quotes around it.
fs::path requested_folder(const std::string& text) {
    fs::path folder = text;
    if (core::is_file(folder)) folder = fs::absolute(folder).parent_path();
    return folder;
}

}  // namespace

std::optional<fs::path> home_folder(const AppContext& ctx) {
    const std::optional<std::string> home = ctx.env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
}

std::vector<fs::path> open_path_roots(const AppContext& ctx) {
    std::vector<fs::path> roots;
    if (const auto home = home_folder(ctx)) {
        roots.push_back(*home / store::DOWNLOADS_FOLDER);
        roots.push_back(*home / store::DESKTOP_FOLDER);
    }
    roots.push_back(ctx.paths.data_dir);
    roots.push_back(ctx.paths.log_dir);
    return roots;
}

core::Json save_batch_csv(const AppContext& ctx, const core::Json& filename,
                          const core::Json& text) {
    try {
        const auto home = home_folder(ctx);
        if (!home) return error_result(MSG_NO_HOME_FOLDER);
        return success_result(store::save_batch_csv(*home, filename, text));
    } catch (const std::exception& e) {
        return error_result(e.what());
    }
}

core::Json open_path(const AppContext& ctx, const core::Json& path) {
    try {
        const std::string text = core::strip(core::strip(core::text_or_empty(path)), "\"");
        if (text.empty()) return error_result(MSG_EMPTY_PATH);
        // The system would read such a path only up to its null character: it names no folder.
        if (text.find('\0') != std::string::npos) return error_result(MSG_NO_SUCH_FOLDER);
        const fs::path folder = requested_folder(text);
        if (!core::is_folder(folder)) return error_result(MSG_NO_SUCH_FOLDER);
        if (!online::path_under_roots(folder, open_path_roots(ctx)))
            return error_result(MSG_FOLDER_NOT_ALLOWED);
        // The folder that was checked is the one opened: its links resolved now.
        opener_of(ctx).open_folder(fs::canonical(folder));
        return success_result(folder);
    } catch (const std::exception& e) {
        return error_result(e.what());
    }
}

}  // namespace vornel::shell
