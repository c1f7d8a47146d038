#include "shell/migration.h"

namespace vornel::shell {

void _migrate_legacy_layout(AppContext& /*ctx*/) {}

void _migrate_legacy_app_data(AppContext& /*ctx*/) {}

}  // namespace vornel::shell
