#include "shell/context.h"

namespace vornel::shell {

AppPaths AppPaths::derive(const fs::path& exe_dir, const fs::path& install_root,
                          const fs::path& data_dir, const fs::path& log_dir) {
    AppPaths p;
    p.exe_dir = exe_dir;
    p.bundle_dir = exe_dir;
    p.install_root = install_root;
    p.data_dir = data_dir;
    p.log_dir = log_dir;
    p.db_path = data_dir / "vornel_data.db";
    p.settings_path = data_dir / "settings.json";
    p.error_log_path = log_dir / "vornel_error.log";
    p.thumb_cache_path = data_dir / "thumb_cache.json";
    p.local_images_dir = data_dir / "local_images";
    p.online_image_cache = data_dir / "online_cache" / "images";
    p.online_image_history = data_dir / "online_cache" / "history" / "images";
    return p;
}

AppContext& app() {
    static AppContext context;
    return context;
}

}  // namespace vornel::shell
