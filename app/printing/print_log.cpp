/*
 * Finds where the print log lives and appends time-stamped lines to it: print_log_path lets
 * kept_file_place choose between the program folder and the log folder, and append_print_log
 * writes each line to whichever path it returns.
 */
#include "printing/printing.h"

#include "core/fs.h"
#include "platform/kept_files.h"

namespace vornel::printing {

namespace {
constexpr const char* PRINT_LOG_NAME = "vornel_print.log";
}

std::filesystem::path print_log_path(const std::filesystem::path& exe_dir,
                                     const std::filesystem::path& log_dir) {
    return platform::kept_file_place(exe_dir / PRINT_LOG_NAME, log_dir / PRINT_LOG_NAME);
}

void append_print_log(const std::filesystem::path& exe_dir, const std::filesystem::path& log_dir,
                      const std::string& msg, const core::Clock& clock) {
    const std::filesystem::path path = print_log_path(exe_dir, log_dir);
    // Only the log folder is ever created, and only when the chosen path lies in it; the program
    // folder is taken as it is.
    if (path.parent_path() == log_dir) std::filesystem::create_directories(log_dir);
    core::append_file(path, core::local_stamp(clock) + " " + msg + "\n");
}

}  // namespace vornel::printing
