// The daily anonymous start-up report.
//
// This build sends no report: start_async returns at once and starts nothing.
#pragma once

#include <filesystem>
#include <string>

namespace vornel::update {

// Starts the day's start-up report on a background thread of its own and returns at once;
// every error of that thread is swallowed.
void start_async(const std::filesystem::path& settings_path, const std::string& app_version);

}  // namespace vornel::update
