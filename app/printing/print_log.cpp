#include "printing/printing.h"

#include "core/fs.h"

namespace vornel::printing {

namespace {
constexpr const char* PRINT_LOG_NAME = "vornel_print.log";
}

void append_print_log(const std::filesystem::path& exe_dir, const std::string& msg,
                      const core::Clock& clock) {
    try {
        core::append_file(exe_dir / PRINT_LOG_NAME, core::local_stamp(clock) + " " + msg + "\n");
    } catch (...) {
        // The print log never stops a print: a folder that is not writable or a locked file
        // is ignored without a trace.
    }
}

}  // namespace vornel::printing
