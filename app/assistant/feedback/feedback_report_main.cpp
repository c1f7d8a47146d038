// feedback_report: the developer command that prints the feedback log's report. It reads the
// log where the program writes it, in the log folder the shell works out for a program of
// this installation (VORNEL_LOG_DIR, else the install root's "logs"), so that in the
// installed layout, where the program folder is "app", it still finds the ratings.
#include "assistant/feedback/feedback_log.h"
#include "assistant/feedback/feedback_report.h"
#include "platform/process_env.h"
#include "shell/folders.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    namespace feedback = vornel::assistant::feedback;
    vornel::platform::bind_missing_standard_streams();
    CLI::App app("AI助手反馈日志统计。", "feedback_report");
    CLI11_PARSE(app, argc, argv);
    try {
        const auto env = vornel::platform::make_process_environment();
        const auto log = feedback::feedback_log_path(vornel::shell::resolve_log_dir(*env));
        return feedback::feedback_report(log, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "feedback_report: " << e.what() << std::endl;
        return 1;
    }
}
