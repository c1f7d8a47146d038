// The phone service's bridge methods: its status, the phone link with its QR code, the
// switch that starts or stops it and remembers the choice for the next start, and the photo
// hand-over to the template generator. Each asks the context for the service object first:
// none exists until the start-up has made it.
#include "core/pyvalue.h"
#include "core/random.h"
#include "mobile/qr.h"
#include "shell/api.h"
#include "shell/mobile.h"

namespace vornel::shell {

namespace {

using core::Json;
using platform::req;

constexpr const char* NOT_INITIALISED = "服务未初始化";
constexpr const char* CAPTURE_NOT_INITIALISED = "手机服务未初始化";
constexpr const char* CAPTURE_START_FAILED = "手机服务启动失败";
constexpr const char* NO_QR_COMPONENT = "缺少二维码组件";
constexpr const char* KEY_MOBILE_ENABLED = "talvore_mobile_enabled";
// Bytes of a hand-over id (11 URL-safe characters), as random as the phone service's other
// tokens.
constexpr std::size_t CAPTURE_SID_BYTES = 8;

Json error_record(const char* message) {
    return Json{{"ok", false}, {"error", message}};
}

Json get_mobile_qr(MobileServer* mobile) {
    if (mobile == nullptr) return Json{{"enabled", false}, {"qr", ""}, {"url", ""}};
    const Json status = mobile->info();
    const Json& url = core::member(status, "url");
    const std::string link = url.is_string() ? url.get<std::string>() : "";
    if (!core::truthy(core::member(status, "enabled")))
        return Json{{"enabled", false}, {"qr", ""}, {"url", link}};
    try {
        const std::string qr = mobile::qr_svg_data_url(link);
        if (qr.empty())
            return Json{{"enabled", true}, {"url", link}, {"qr", ""}, {"error", NO_QR_COMPONENT}};
        return Json{{"enabled", true}, {"url", link}, {"qr", qr}};
    } catch (const std::exception& e) {
        return Json{{"enabled", true}, {"url", link}, {"qr", ""}, {"error", e.what()}};
    }
}

Json set_mobile_enabled(Api& api, MobileServer* mobile, const Json& enabled) {
    if (mobile == nullptr)
        return Json{{"enabled", false}, {"ok", false}, {"error", NOT_INITIALISED}};
    const bool on = core::truthy(enabled);
    bool ok = true;
    std::string err;
    if (on) {
        std::tie(ok, err) = mobile->start();
        // The thumbnails are drawn in the background; the switch answers at once.
        if (ok) mobile->preheat_thumbs_async();
    } else {
        mobile->stop();
    }
    // Saved also after a failed start: the next program start tries again.
    api.call("save_setting", {KEY_MOBILE_ENABLED, on});
    Json status = mobile->info();
    status["ok"] = ok;
    if (!ok) status["error"] = err;
    return status;
}

Json generator_capture_start(MobileServer* mobile) {
    if (mobile == nullptr) return error_record(CAPTURE_NOT_INITIALISED);
    if (!mobile->running) {
        // Started for this hand-over only: the switch setting and the thumbnail warm-up stay
        // the user's choice.
        const auto [ok, err] = mobile->start();
        if (!ok) return Json{{"ok", false}, {"error", err.empty() ? CAPTURE_START_FAILED : err}};
    }
    const std::string sid = core::token_urlsafe(CAPTURE_SID_BYTES);
    const std::string url = mobile->capture_url(sid);
    std::string qr;
    try {
        qr = mobile::qr_svg_data_url(url);
    } catch (...) {
        // The link still works without its picture: the page shows the link.
    }
    return Json{{"ok", true}, {"sid", sid}, {"url", url}, {"qr", qr}};
}

Json generator_capture_status(MobileServer* mobile, const Json& sid) {
    if (mobile == nullptr) return error_record(CAPTURE_NOT_INITIALISED);
    auto image = mobile->take_capture(sid);
    if (!image) return Json{{"ok", true}, {"pending", true}};
    return Json{{"ok", true}, {"pending", false}, {"image", std::move(*image)}};
}

}  // namespace

void register_mobile_methods(Api& api) {
    Api* self = &api;
    const auto mobile = [self] { return self->context().mobile; };
    api.bridge().add("get_mobile_info", {}, [mobile](const std::vector<Json>&) {
        MobileServer* m = mobile();
        if (m == nullptr) return Json{{"enabled", false}, {"error", NOT_INITIALISED}};
        return m->info();
    });
    api.bridge().add("get_mobile_qr", {},
                     [mobile](const std::vector<Json>&) { return get_mobile_qr(mobile()); });
    api.bridge().add("set_mobile_enabled", {req("enabled")},
                     [self, mobile](const std::vector<Json>& a) {
                         return set_mobile_enabled(*self, mobile(), a[0]);
                     });
    api.bridge().add("generator_capture_start", {}, [mobile](const std::vector<Json>&) {
        return generator_capture_start(mobile());
    });
    api.bridge().add(
        "generator_capture_status", {req("sid")},
        [mobile](const std::vector<Json>& a) { return generator_capture_status(mobile(), a[0]); });
}

}  // namespace vornel::shell
