// The migration of older layouts into the data and log folders (run right after they are
// created, before the derived paths are set).
//
// Not built yet: both steps do nothing. Their call points in the start-up are in place.
#pragma once

namespace vornel::shell {

struct AppContext;

// Data kept flat beside the program by older editions (ctx.paths: exe_dir, bundle_dir,
// install_root, data_dir and log_dir are set).
void _migrate_legacy_layout(AppContext& ctx);
// Data kept in the per-user application-data folder by older editions.
void _migrate_legacy_app_data(AppContext& ctx);

}  // namespace vornel::shell
