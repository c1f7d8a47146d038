// Developer command: the intent miss log's size and its most frequent pages, titles and
// ambiguity flags.
#include "assistant/intent/intent_tools.h"
#include "assistant/intent/miss_report.h"

#include "platform/process_env.h"
#include "shell/folders.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    namespace report = vornel::assistant::intent_miss_report;
    CLI::App app("本地意图未命中日志统计。", "intent_miss_report");
    CLI11_PARSE(app, argc, argv);
    try {
        // The log folder as the program resolves it (VORNEL_LOG_DIR, else the install root's
        // logs): the program writes there when its own folder cannot be written.
        const auto env = vornel::platform::make_process_environment();
        return report::run(vornel::assistant::intent_tools::program_folder(),
                           vornel::shell::resolve_log_dir(*env), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "intent_miss_report: " << e.what() << std::endl;
        return 1;
    }
}
