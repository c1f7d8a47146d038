// Named mutexes that other processes see: the marker that keeps a second copy of the program
// from running beside the first.
//
// Windows names them "Global\<name>" (every signed-in user shares the name) or
// "Local\<name>" / "<name>" (the current sign-in only). On Linux a mutex is an exclusive
// flock on a lock file named after it: "Global\" names in /tmp, the others in
// $XDG_RUNTIME_DIR, else in /tmp with the user id in the file name. The lock is held for as
// long as the NamedMutex object lives; the system drops it when the process ends, in
// whatever way it ends, so a crashed holder never leaves a stale lock behind.
//
// make_lock_file_mutexes() gives the real one; FakeNamedMutexes
// (platform/testing/fake_named_mutex.h) plays other processes for tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vornel::platform {

// A mutex this process holds; released when the object goes.
class NamedMutex {
  public:
    virtual ~NamedMutex() = default;
};

enum class MutexStatus {
    created,  // this process holds it now
    exists,   // another process holds a mutex of that name
    failed,   // it could not be created (no place for it, no access): nothing is held
};

struct MutexCreation {
    MutexStatus status = MutexStatus::failed;
    std::unique_ptr<NamedMutex> mutex;  // set exactly when status is created
    std::string error;                  // why, when status is failed
};

class NamedMutexes {
  public:
    virtual ~NamedMutexes() = default;
    // Creates the mutex and takes it, without waiting. Never throws.
    virtual MutexCreation create(const std::string& name) = 0;
};

// Where the lock files go.
struct LockFolders {
    std::filesystem::path global_dir = "/tmp";
    // $XDG_RUNTIME_DIR; unset or empty: /tmp with the user id in the file name.
    std::optional<std::string> runtime_dir;
    unsigned uid = 0;
};

// The lock file of a mutex name: "Global\X" → <global_dir>/X.lock; "Local\X" or "X" →
// <runtime_dir>/X.lock, or <global_dir>/X.<uid>.lock without a runtime folder. Nothing for
// a name that cannot be a file name (empty, ".", "..", or holding "/" or a NUL).
std::optional<std::filesystem::path> mutex_lock_path(const std::string& name,
                                                     const LockFolders& folders);

// The real mutexes over lock files; runtime_dir is the value of $XDG_RUNTIME_DIR.
std::unique_ptr<NamedMutexes> make_lock_file_mutexes(std::optional<std::string> runtime_dir);
// The same with every folder chosen (tests).
std::unique_ptr<NamedMutexes> make_lock_file_mutexes(LockFolders folders);

}  // namespace vornel::platform
