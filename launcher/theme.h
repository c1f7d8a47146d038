// The splash's colour theme, read from the main program's settings file without parsing it
// as JSON: the launcher looks for the quoted key "talvore_theme_mode", then the first ":",
// then the value between the next two double quotes. Only the five bytes "light" give the
// light theme; anything else (no file, an empty file, under 20 bytes, another value, a
// search that runs off the end) gives the dark one.
#pragma once

#include <filesystem>
#include <string_view>

namespace vornel::launcher {

// "<launcher folder>/data/settings.json"
std::filesystem::path settings_path(const std::filesystem::path& launcher_folder);

// The search over bytes already read.
bool light_theme_in(std::string_view bytes);

// Reads the file in pieces (so a huge file costs no memory) and never throws.
bool read_light_theme(const std::filesystem::path& settings_file);

}  // namespace vornel::launcher
