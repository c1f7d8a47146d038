// The phone service object `mobile`: the phone service core bound to this program's objects.
//
// Its constructor hands the core the database, the bundle and data folders, the settings
// reader, the print-array expansion, the recognition table and the bridge object's methods
// (settings, print records, printing, the assistant).
#pragma once

#include "core/json.h"
#include "mobile/mobile_api.h"
#include "mobile/mobile_server.h"

#include <string>

namespace vornel::shell {

class Api;
struct AppContext;

inline constexpr int MOBILE_PORT = 8765;
inline constexpr const char* MOBILE_HOST = "0.0.0.0";

namespace detail {
// The bridge object's methods as the phone service calls them; a base of MobileServer so that
// it exists before the core that holds a reference to it.
struct MobileApiBinding {
    explicit MobileApiBinding(Api& api);
    mobile::MobileApi bound_api;
};
}  // namespace detail

class MobileServer : private detail::MobileApiBinding, public mobile::MobileServerCore {
  public:
    // No thread, no socket. Throws std::logic_error when the context has no database yet.
    explicit MobileServer(Api& api, int port = MOBILE_PORT, std::string host = MOBILE_HOST);
};

// Phone thumbnails rendered in advance (run on a background thread from the window's loaded
// event): returns at once when there is no phone service or it does not run; otherwise up to
// 4 preheat passes, each followed by a 1.5 s pause, until one counts a thumbnail.
void _warm_thumbs_async(AppContext& ctx);

}  // namespace vornel::shell
