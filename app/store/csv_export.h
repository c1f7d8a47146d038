// The CSV export of a batch table: the page's CSV text written into the user's Downloads
// folder (the Desktop when there is none), with a UTF-8 byte-order mark so that spreadsheet
// programs read the Chinese text right.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vornel::store {

using core::Json;

inline constexpr const char* DEFAULT_CSV_NAME = "批量打印.csv";
inline constexpr const char* CSV_EXTENSION = ".csv";
// Characters a file name may not hold; each run of them becomes one "_".
inline constexpr std::string_view CSV_NAME_FORBIDDEN = "\\/:*?\"<>|";
inline constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";
// The fixed folder names below the home folder (a moved Downloads folder is not followed).
inline constexpr const char* DOWNLOADS_FOLDER = "Downloads";
inline constexpr const char* DESKTOP_FOLDER = "Desktop";

// The file name for a proposed name (any value; a false value proposes nothing): forbidden
// runs made "_", white space trimmed, the default when nothing is left, ".csv" appended
// unless the name ends with it in any case.
std::string csv_file_name(const Json& proposed);

// home/Downloads when it is a folder, else home/Desktop.
std::filesystem::path export_folder(const std::filesystem::path& home);

// Writes the table and returns the file's full path: the folder is created when missing, a
// file of that name is replaced, the content is the byte-order mark once and then text
// (any value; a false value is empty) as given, one leading U+FEFF of its own dropped.
// Throws on any failure.
std::filesystem::path save_batch_csv(const std::filesystem::path& home, const Json& filename,
                                     const Json& text);

}  // namespace vornel::store
