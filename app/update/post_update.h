// What the start-up and the page's ready call do after an update.
//
// An update leaves two marker files in the marker folder: "update_progress.flag" while a
// hand-over runs (it keeps the progress window open) and "post_update.flag", written by the
// installer or the updater once the new files are in place, until the new version's page
// is up. The marker folder is VORNEL_INSTALL_ROOT as it stands when that is set and not
// empty (the launcher sets it to the install root), else the folder of the running
// executable made absolute: both steps run before the shell has worked the install root out.
#pragma once

#include <chrono>
#include <filesystem>

namespace vornel::core {
class Clock;
}
namespace vornel::platform {
class ProcessEnvironment;
class Processes;
}  // namespace vornel::platform

namespace vornel::update {

inline constexpr const char* POST_UPDATE_FLAG = "post_update.flag";
inline constexpr const char* INSTALL_ROOT_VAR = "VORNEL_INSTALL_ROOT";
// The leftover instances get this long to end, and then the start waits this much more, so
// that they have let go of the single-instance lock.
inline constexpr std::chrono::milliseconds STALE_END_LIMIT{8000};
inline constexpr double STALE_PAUSE_SECONDS = 0.8;

// The marker folder; empty when it cannot be told (no executable path).
std::filesystem::path marker_folder(const platform::ProcessEnvironment& env);

// At every start, before the single-instance step. Nothing in a development run, nor
// without a regular file post_update.flag in the marker folder. Otherwise every other
// process of this user whose image is this program's own executable file (a replaced file
// counts by its path) is ended by force, the step waits until they are gone (8 s at most),
// and then pauses 0.8 s on the clock. Never fails.
void _clear_stale_after_update(const platform::ProcessEnvironment& env,
                               platform::Processes& processes, core::Clock& clock,
                               bool development_run);

// From the page's ready call: removes post_update.flag and then update_progress.flag from
// the marker folder, each only when it is a regular file and each whatever became of the
// other. Never fails.
void _finish_update_flags(const platform::ProcessEnvironment& env);

}  // namespace vornel::update
