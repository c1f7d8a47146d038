/*
 * Every accessor holds the state's one mutex for its whole read or write, so the reader gets a
 * copy and never a half-written string. set_texts changes both lines under a single lock, so
 * texts() never pairs a new main text with an old secondary one.
 */
#include "launcher/state.h"

#include <utility>

namespace vornel::launcher {

StatusTexts LauncherState::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

void LauncherState::set_main_text(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.main = std::move(text);
}

void LauncherState::set_secondary_text(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.secondary = std::move(text);
}

void LauncherState::set_texts(std::string main, std::string secondary) {
    std::lock_guard lock(mutex_);
    texts_.main = std::move(main);
    texts_.secondary = std::move(secondary);
}

std::string LauncherState::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void LauncherState::set_error(std::string message) {
    std::lock_guard lock(mutex_);
    error_ = std::move(message);
}

}  // namespace vornel::launcher
