#include "update/post_update.h"

#include "core/clock.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "update/hand_over.h"

#include <initializer_list>
#include <system_error>
#include <vector>

namespace vornel::update {

namespace fs = std::filesystem;

namespace {

bool is_regular_marker(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && !error;
}

// Every process of this user, other than this one, that runs this executable.
std::vector<int> leftover_instances(const platform::Processes& processes,
                                    const fs::path& own_image) {
    std::vector<int> found;
    const int self = platform::current_process_id();
    // The image first: one link read rules out nearly every process, and only the few
    // left have their status read for the user.
    for (const int pid : processes.pids()) {
        if (pid == self) continue;
        const auto image = processes.image_path(pid);
        if (image && *image == own_image && processes.same_user(pid)) found.push_back(pid);
    }
    return found;
}

}  // namespace

fs::path marker_folder(const platform::ProcessEnvironment& env) {
    try {
        if (const auto root = env.get_env(INSTALL_ROOT_VAR); root && !root->empty())
            return fs::path(*root);
        fs::path exe = env.executable_path();
        if (!exe.is_absolute()) exe = env.current_directory() / exe;
        return exe.lexically_normal().parent_path();
    } catch (...) {
        return {};
    }
}

void _clear_stale_after_update(const platform::ProcessEnvironment& env,
                               platform::Processes& processes, core::Clock& clock,
                               bool development_run) {
    try {
        if (development_run) return;
        const fs::path folder = marker_folder(env);
        if (folder.empty() || !is_regular_marker(folder / POST_UPDATE_FLAG)) return;
        try {
            const fs::path own_image = env.executable_path();
            std::vector<int> ended;
            for (const int pid : leftover_instances(processes, own_image))
                if (processes.kill_forced(pid)) ended.push_back(pid);
            if (!ended.empty()) processes.wait_ended(ended, STALE_END_LIMIT);
        } catch (...) {
            // Whatever could not be ended meets the single-instance step as usual.
        }
        clock.sleep(core::Seconds(STALE_PAUSE_SECONDS));
    } catch (...) {
        // The clean-up never stops the start.
    }
}

void _finish_update_flags(const platform::ProcessEnvironment& env) {
    fs::path folder;
    try {
        folder = marker_folder(env);
    } catch (...) {
        return;
    }
    if (folder.empty()) return;
    for (const char* name : {POST_UPDATE_FLAG, updater::UPDATE_PROGRESS_FLAG}) {
        try {
            const fs::path flag = folder / name;
            std::error_code ignored;
            if (is_regular_marker(flag)) fs::remove(flag, ignored);
        } catch (...) {
            // One flag that cannot go does not keep the other.
        }
    }
}

}  // namespace vornel::update
