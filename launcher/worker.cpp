#include "launcher/worker.h"

#include "launcher/launch.h"

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vornel::launcher {

namespace fs = std::filesystem;

namespace {

// The main program file: the first launch candidate that exists.
std::optional<fs::path> main_program_file(const fs::path& folder) {
    for (const auto& candidate : main_program_candidates(folder)) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) return candidate;
    }
    return std::nullopt;
}

struct LibraryCheck {
    std::vector<std::string> missing;
    bool webkit_resolved = true;
};

// No main program: both count as present (the launch reports it). A loader that could not
// be run reports nothing missing either; the launch and the main program then speak.
LibraryCheck check_libraries(WorkerPorts& ports) {
    LibraryCheck check;
    const auto program = main_program_file(ports.launcher_folder);
    if (!program) return check;
    const auto output = ports.loader.list(*program);
    if (!output) return check;
    const LoaderReport report = parse_loader_output(*output);
    check.missing = missing_main_libraries(report);
    check.webkit_resolved = webkit_library_resolved(report);
    return check;
}

// The packages of the missing libraries, each once; nothing when one has no known package
// (it cannot be installed).
std::vector<std::string> packages_for(const std::vector<std::string>& missing, bool& all_known) {
    std::vector<std::string> packages;
    all_known = true;
    for (const auto& library : missing) {
        const auto package = package_of_library(library);
        if (!package) {
            all_known = false;
            continue;
        }
        bool seen = false;
        for (const auto& p : packages) seen = seen || p == *package;
        if (!seen) packages.push_back(*package);
    }
    return packages;
}

}  // namespace

void run_worker(LauncherState& state, WorkerPorts& ports) {
    // 1. The update hand-over marker goes at every start; a failure is ignored.
    if (!ports.launcher_folder.empty())
        ::unlink((ports.launcher_folder / UPDATE_FLAG_NAME).c_str());

    state.set_texts(CHECKING_TEXT, PREPARING_TEXT);

    // The main program's libraries.
    LibraryCheck check = check_libraries(ports);
    if (!check.missing.empty()) {
        state.set_main_text(INSTALLING_MAIN_LIBRARIES_TEXT);
        bool all_known = true;
        const auto packages = packages_for(check.missing, all_known);
        InstallOutcome outcome;
        if (all_known) {
            state.set_main_text(INSTALLING_TEXT);
            outcome = install_packages(ports.runner, ports.clock, packages);
        }
        if (outcome.ran()) check = check_libraries(ports);
        if (!outcome.ran() || !check.missing.empty()) {
            bool unused = true;
            state.set_error(main_libraries_message(
                check.missing, packages_for(check.missing, unused), outcome));
        }
    }

    // WebKitGTK, only when the libraries are there.
    if (state.error().empty()) {
        state.set_main_text(CHECKING_WEBKIT_TEXT);
        // The loader's last report tells whether its library resolved; only after an
        // install is the loader asked again.
        if (!(check.webkit_resolved && ports.webkit.find())) {
            state.set_main_text(INSTALLING_WEBKIT_TEXT);
            // There is no download of our own to show: the installing text follows at once,
            // for the package manager that fetches and installs.
            state.set_main_text(INSTALLING_TEXT);
            const InstallOutcome outcome =
                install_packages(ports.runner, ports.clock, {WEBKIT_PACKAGE});
            const bool present =
                outcome.ran() && check_libraries(ports).webkit_resolved && ports.webkit.find();
            if (!present) state.set_error(webkit_message(outcome));
        }
    }

    if (state.error().empty()) state.set_texts(STARTING_MAIN_TEXT, PLEASE_WAIT_TEXT);
    state.mark_worker_finished();
}

void run_worker(LauncherState& state) {
    SystemLoaderProbe loader;
    SystemWebKitSearch webkit;
    SystemElevatedRunner runner;
    SystemWorkerClock clock;
    WorkerPorts ports{launcher_folder(), loader, webkit, runner, clock};
    run_worker(state, ports);
}

}  // namespace vornel::launcher
