#include "update/stats_client.h"

namespace vornel::update {

void start_async(const std::filesystem::path& /*settings_path*/,
                 const std::string& /*app_version*/) {}

}  // namespace vornel::update
