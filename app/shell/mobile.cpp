#include "shell/mobile.h"

#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "shell/api.h"
#include "shell/context.h"

#include <filesystem>

namespace vornel::shell {

namespace {
constexpr int WARM_ATTEMPTS = 4;
constexpr double WARM_PAUSE_SECONDS = 1.5;
}  // namespace

MobileServer::MobileServer(Api& api, int port, std::string host)
    : api_(api), port_(port), host_(std::move(host)) {}

std::pair<bool, std::string> MobileServer::start() {
    std::lock_guard lock(lifecycle_mutex_);
    if (running) return {true, ""};
    last_error_ = MOBILE_UNAVAILABLE;
    return {false, last_error_};
}

std::string safe_template_id(const core::Json& template_id) {
    std::string safe;
    for (char32_t c : core::decode_utf8(core::decode_lossy(core::to_str(template_id))))
        if (core::is_alnum(c) || c == U'-' || c == U'_') safe += core::encode_utf8(c);
    return safe.empty() ? "tpl" : safe;
}

void MobileServer::invalidate_thumb(const core::Json& template_id) {
    try {
        const std::string prefix = safe_template_id(template_id) + "-";
        const std::filesystem::path folder = api_.context().paths.data_dir / "thumbs";
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (core::starts_with(it->path().filename().string(), prefix)) {
                std::error_code ignored;
                std::filesystem::remove(it->path(), ignored);
            }
        }
    } catch (...) {
        // A stale thumbnail left behind is re-rendered later; nothing to report.
    }
}

int MobileServer::warm_thumbs() {
    return 0;
}

void _warm_thumbs_async(AppContext& ctx) {
    MobileServer* mobile = ctx.mobile;
    if (mobile == nullptr || !mobile->running) return;
    for (int attempt = 0; attempt < WARM_ATTEMPTS; ++attempt) {
        try {
            if (mobile->warm_thumbs() != 0) return;
        } catch (...) {
            // A failed attempt is followed by the pause and the next attempt.
        }
        ctx.clock_ref().sleep(core::Seconds(WARM_PAUSE_SECONDS));
    }
}

}  // namespace vornel::shell
