// `Database`: the main program's database object, the store's DatabaseCore bound to the
// program's database file (DB_PATH), bundle folder and program folder.
#pragma once

#include "shell/context.h"
#include "store/database.h"

namespace vornel::shell {

class Database final : public store::DatabaseCore {
  public:
    explicit Database(const AppPaths& paths, store::DatabaseOptions options = {})
        : store::DatabaseCore(paths.db_path.string(), paths.bundle_dir.string(),
                              paths.exe_dir.string(), options) {}
};

}  // namespace vornel::shell
