// The phone service object `mobile`.
//
// This build has no phone service: the object is made for the bridge object as the
// start-up expects, but start() binds nothing and reports that the service is not
// available, so nothing listens on the phone port. Its thumbnail cache operations work on
// the files the service would keep, so a template change still drops stale thumbnails.
#pragma once

#include "core/json.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace vornel::shell {

class Api;
struct AppContext;

inline constexpr int MOBILE_PORT = 8765;
inline constexpr const char* MOBILE_HOST = "0.0.0.0";
inline constexpr const char* MOBILE_UNAVAILABLE = "此版本不含手机网页版服务，未监听任何端口";

class MobileServer {
  public:
    // Builds the service's state only: no thread, no socket.
    explicit MobileServer(Api& api, int port = MOBILE_PORT, std::string host = MOBILE_HOST);

    // (ok, error text). Never listens in this build: (false, MOBILE_UNAVAILABLE).
    std::pair<bool, std::string> start();

    // Drops the template's cached thumbnails: every file in DATA_DIR/thumbs whose name begins
    // with the template's file-safe id and "-". Failures are ignored.
    void invalidate_thumb(const core::Json& template_id);

    // Pre-renders the thumbnails of every template through the page; returns how many.
    // Nothing to render while the service does not run.
    int warm_thumbs();

    int port() const { return port_; }
    const std::string& host() const { return host_; }

    std::atomic<bool> running{false};

  private:
    Api& api_;
    int port_;
    std::string host_;
    std::mutex lifecycle_mutex_;
    std::string last_error_;
};

// The file-safe form of a template id: only letters and digits of any script, "-" and "_"
// are kept; "tpl" when nothing is left.
std::string safe_template_id(const core::Json& template_id);

// Phone thumbnails rendered in advance (run on a background thread from the window's loaded
// event): returns at once when there is no phone service or it does not run; otherwise up to
// 4 attempts, 1.5 s apart, until one renders something.
void _warm_thumbs_async(AppContext& ctx);

}  // namespace vornel::shell
