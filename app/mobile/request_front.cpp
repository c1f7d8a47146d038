// The phone request front: every request passes the client-address check, the per-address
// rate limit, the static pages, the access-code check and the POST body rules before a route
// runs, and every answer leaves through _send with the same security headers.
//
// Failures answer as the error record {"error": text}. The service's own failures
// (MobileError) carry the text for the phone user; any other failure answers
// "服务器内部错误" and goes to the error log whole, so no path, database or library text
// reaches the phone.
#include "core/base64.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/query.h"
#include "core/text.h"
#include "core/thread.h"
#include "mobile/mobile_server.h"
#include "platform/http_server.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace vornel::mobile {

namespace {

namespace fs = std::filesystem;

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'";
constexpr const char* TOKEN_HEADER = "X-Vornel-Token";
constexpr int RATE_WINDOW_SECONDS = 60;
constexpr std::int64_t MAX_JSON_BODY = 2'000'000;
constexpr std::int64_t MAX_IMAGE_BODY = 48'000'000;
constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";

constexpr const char* LAN_ONLY = "仅允许局域网访问";
constexpr const char* TOO_MANY = "请求过于频繁，请稍后再试";
constexpr const char* WRONG_CODE = "访问码不正确";
constexpr const char* NOT_FOUND = "not found";
constexpr const char* NO_SUCH_FILE = "资源不存在";
constexpr const char* BAD_LENGTH = "请求数据异常";
constexpr const char* BAD_JSON = "数据格式错误";
constexpr const char* NO_SUCH_JOB = "任务不存在";
constexpr const char* PREVIEW_EXPIRED = "预览已过期，请重新预览";
constexpr const char* IMAGE_EMPTY = "图片为空";
constexpr const char* CAPTURE_BAD_IMAGE = "图片为空或格式不正确";
constexpr const char* CAPTURE_REFUSED = "图片保存失败或过大";
// Bytes of a raw image body read and encoded in one step (a multiple of 3, so that the
// pieces' base64 joins into the base64 of the whole).
constexpr std::size_t IMAGE_READ_CHUNK = 3 * 256 * 1024;
// The characters a media type's subtype may hold (an RFC 7230 token without the quote-like
// ones): the hand-over's data URI reaches the desktop page, so nothing may ride in it that
// ends an attribute or a string there.
constexpr std::string_view MEDIA_TOKEN_MARKS = "!#$&^_.+-";

struct StaticPage {
    const char* path;
    const char* file;
};
constexpr std::array<StaticPage, 7> STATIC_PAGES = {{
    {"/m", "mobile.html"},
    {"/", "mobile.html"},
    {"/index.html", "mobile.html"},
    {"/capture", "template_capture.html"},
    {"/mobile.css", "mobile.css"},
    {"/template_capture.js", "template_capture.js"},
    {"/mobile.js", "mobile.js"},
}};

// Media types of the files the service sends, by extension.
struct MediaType {
    const char* extension;
    const char* type;
};
constexpr std::array<MediaType, 10> MEDIA_TYPES = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/vnd.microsoft.icon"},
    {".txt", "text/plain"},
}};

struct PostRoute {
    const char* route;
    std::int64_t max_length;
};
constexpr std::array<PostRoute, 8> POST_ROUTES = {{
    {"/api/print", MAX_JSON_BODY},
    {"/api/preview", MAX_JSON_BODY},
    {"/api/print-array", MAX_JSON_BODY},
    {"/api/ocr", MAX_IMAGE_BODY},
    {"/api/ocr/parse", MAX_JSON_BODY},
    {"/api/batch-import", MAX_JSON_BODY},
    {"/api/smart-fill", MAX_JSON_BODY},
    {"/api/template-capture", MAX_IMAGE_BODY},
}};

std::string guess_type(const std::string& name) {
    const std::string extension = core::lower(fs::path(name).extension().string());
    for (const auto& entry : MEDIA_TYPES)
        if (extension == entry.extension) return entry.type;
    return "application/octet-stream";
}

// path: the target up to the first "?" or "#", as sent; query: after "?" up to "#".
std::pair<std::string, std::string> split_target(std::string_view target) {
    const std::size_t end = target.find_first_of("?#");
    const std::string path(target.substr(0, end));
    std::string query;
    if (end != std::string_view::npos && target[end] == '?') {
        const std::string_view rest = target.substr(end + 1);
        query = std::string(rest.substr(0, rest.find('#')));
    }
    return {path, query};
}

// The id of "/api/jobs/<id>" and "/api/thumb/<id>": the text after the last "/", as sent.
std::string last_segment(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// POST "/api/print"'s copies: a number cut toward zero, a text holding a whole number, true
// as 1; anything else (or a false value) 1; then limited to 1..99.
int copies_of(const Json& value) {
    if (!core::truthy(value)) return 1;
    const auto n = value.is_string() || value.is_number() || value.is_boolean()
                       ? core::to_int_saturating(value)
                       : std::nullopt;
    if (!n) return 1;
    return static_cast<int>(std::clamp<std::int64_t>(*n, 1, MAX_COPIES));
}

std::string first_value(const core::QueryMap& qs, const std::string& name) {
    const auto it = qs.find(name);
    return it == qs.end() || it->second.empty() ? "" : it->second.front();
}

// The media type of a content type: the part before its first ";", all of it without one.
std::string media_type_of(const std::string& content_type) {
    return content_type.substr(0, content_type.find(';'));
}

// "image/" and a subtype of token characters only.
bool plain_image_type(std::string_view media_type) {
    constexpr std::string_view prefix = "image/";
    if (!core::starts_with(media_type, prefix) || media_type.size() == prefix.size()) return false;
    for (const char c : media_type.substr(prefix.size())) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && MEDIA_TOKEN_MARKS.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// A payload member, or null when the key is absent.
const Json& field_of(const Json& payload, const char* key) {
    return core::member(payload, key);
}

// A payload member that the route defaults when it is absent or false.
Json field_or(const Json& payload, const char* key, const char* fallback) {
    const Json& value = core::member(payload, key);
    return core::truthy(value) ? value : Json(fallback);
}

// Holds one of the service's slots for large bodies while a request over LARGE_BODY_BYTES
// is read and handled.
class LargeBodySlot {
  public:
    LargeBodySlot(BodySlots& slots, bool large) : slots_(large ? &slots : nullptr) {
        if (slots_ != nullptr) slots_->acquire();
    }
    ~LargeBodySlot() {
        if (slots_ != nullptr) slots_->release();
    }
    LargeBodySlot(const LargeBodySlot&) = delete;
    LargeBodySlot& operator=(const LargeBodySlot&) = delete;

  private:
    BodySlots* slots_;
};

// A request's answer: the status code and the error text or result, raised from inside a
// route so that the pipeline answers in one place.
struct Answer {
    int code;
    Json body;
};

class Handler {
  public:
    Handler(MobileServerCore& server, fs::path base_dir, platform::HttpExchange& exchange)
        : server_(server), base_dir_(std::move(base_dir)), exchange_(exchange) {}

    void do_GET();
    void do_POST();

  private:
    void _send(int code, std::string_view body, const std::string& ctype = JSON_TYPE);
    void _json(const Json& obj, int code = 200) { _send(code, core::dumps_line(obj)); }
    void _error(int code, const std::string& text) { _json(Json{{"error", text}}, code); }
    void _file(const std::string& name);
    bool _token_ok(const core::QueryMap& qs) const;
    // Runs one step under the catch-all: the service's own failures with their text, any
    // other with the internal-error text and the detail in the error log.
    template <class F>
    void guarded(F&& body);
    bool get_route(const std::string& path, const core::QueryMap& qs);
    void post_json_route(const std::string& route, const Json& payload);
    void post_image_route(const std::string& route, const core::QueryMap& qs,
                          const std::string& content_type, std::size_t length);
    // The body as "data:<media type>;base64,<body>", encoded while it is read so that the
    // body's bytes and their text are never held whole at once; nothing when the peer ends
    // or stalls before the whole body arrived.
    std::optional<std::string> read_image_uri(std::size_t length, const std::string& media_type);
    bool drain_body(std::size_t length);

    MobileServerCore& server_;
    fs::path base_dir_;
    platform::HttpExchange& exchange_;
};

void Handler::_send(int code, std::string_view body, const std::string& ctype) {
    // A peer that went away ends the request silently: send reports it, nothing more.
    exchange_.send(code,
                   {{"Content-Type", ctype},
                    {"Content-Length", std::to_string(body.size())},
                    {"Cache-Control", "no-store"},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"},
                    {"X-Frame-Options", "DENY"},
                    {"Content-Security-Policy", CONTENT_SECURITY_POLICY}},
                   body);
}

void Handler::_file(const std::string& name) {
    // Read fresh on every request, in one open: a page replaced in the bundle folder is
    // served at once.
    const std::optional<std::string> bytes = core::read_regular_file(base_dir_ / name);
    if (!bytes) {
        _error(404, NO_SUCH_FILE);
        return;
    }
    std::string type = guess_type(name);
    if (core::starts_with(type, "text/") || core::ends_with(type, "javascript"))
        type += "; charset=utf-8";
    _send(200, *bytes, type);
}

bool Handler::_token_ok(const core::QueryMap& qs) const {
    std::string presented;
    if (const auto it = qs.find("t"); it != qs.end() && !it->second.empty()) {
        presented = it->second.front();
    } else if (const auto header = exchange_.request().header(TOKEN_HEADER)) {
        // Header bytes that are no UTF-8 cannot hold the code.
        if (!core::is_valid_utf8(*header)) return false;
        presented = core::strip(*header);
    }
    if (presented.empty()) return false;
    return core::constant_time_equals(presented, server_.token);
}

template <class F>
void Handler::guarded(F&& body) {
    try {
        body();
    } catch (const Answer& answer) {
        _json(answer.body, answer.code);
    } catch (const MobileError& e) {
        _error(500, e.what());
    } catch (...) {
        core::report_thread_error("mobile-request", std::current_exception());
        _error(500, INTERNAL_ERROR);
    }
}

bool Handler::get_route(const std::string& path, const core::QueryMap& qs) {
    const auto check = [&] {
        if (!_token_ok(qs)) throw Answer{403, Json{{"error", WRONG_CODE}}};
    };
    if (path == "/api/ping") {
        check();
        _json(Json{{"ok", true}, {"enabled", server_.running.load()}});
    } else if (path == "/api/print-array") {
        check();
        _json(Json{
            {"array", to_json(server_.get_print_array_config(first_value(qs, "template_id")))}});
    } else if (path == "/api/templates") {
        check();
        Json list = Json::array();
        for (const auto& t : server_.public_templates()) list.push_back(t.to_json());
        _json(Json{{"templates", std::move(list)}});
    } else if (path == "/api/info") {
        check();
        Json temple = server_.temple_info().to_json();
        Json tags = server_.print_tags();
        Json last = server_.last_print_tag();
        _json(Json{{"temple", std::move(temple)},
                   {"tags", std::move(tags)},
                   {"last_tag", std::move(last)}});
    } else if (path == "/api/records") {
        check();
        Json list = Json::array();
        for (const auto& r : server_.public_records()) list.push_back(r.to_json());
        _json(Json{{"records", std::move(list)}});
    } else if (core::starts_with(path, "/api/thumb/")) {
        check();
        _json(Json{{"image", server_.render_thumb(last_segment(path))}});
    } else if (core::starts_with(path, "/api/jobs/")) {
        check();
        const auto job = server_.job_info(last_segment(path));
        if (!job) throw Answer{404, Json{{"error", NO_SUCH_JOB}}};
        _json(job->to_json());
    } else {
        return false;
    }
    return true;
}

void Handler::do_GET() {
    const std::string& ip = exchange_.request().peer_ip;
    if (!MobileServerCore::_client_allowed(ip)) return _error(403, LAN_ONLY);
    if (!server_._allow_request(ip, server_.options().get_rate_limit, RATE_WINDOW_SECONDS))
        return _error(429, TOO_MANY);
    guarded([&] {
        const auto [path, query] = split_target(exchange_.request().target);
        const core::QueryMap qs = core::parse_query(query);
        for (const auto& page : STATIC_PAGES)
            if (path == page.path) return _file(page.file);
        if (!get_route(path, qs)) _error(404, NOT_FOUND);
    });
}

void Handler::post_json_route(const std::string& route, const Json& payload) {
    if (!payload.is_object()) throw MobileError(PAYLOAD_NOT_OBJECT);
    if (route == "/api/smart-fill") {
        // Every failure of the text entry is the service's: never a bad request.
        try {
            _json(server_.smart_fill(field_of(payload, "text"),
                                     field_or(payload, "template_id", "")));
        } catch (const MobileError& e) {
            _error(500, e.what());
        }
        return;
    }
    const auto refusals_are_bad_requests = [&](auto&& call) {
        try {
            _json(call());
        } catch (const MobileValueError& e) {
            _error(400, e.what());
        }
    };
    if (route == "/api/ocr") {
        return refusals_are_bad_requests([&] {
            return server_.ocr_image(field_of(payload, "image"), field_or(payload, "mode", "auto"),
                                     field_or(payload, "template_id", ""));
        });
    }
    if (route == "/api/ocr/parse") {
        return refusals_are_bad_requests([&] {
            return server_.ocr_parse(field_of(payload, "text"), field_of(payload, "template_id"));
        });
    }
    if (route == "/api/batch-import") {
        return refusals_are_bad_requests([&] {
            return server_
                .import_batch_rows(field_of(payload, "template_id"), field_of(payload, "tag"),
                                   field_of(payload, "rows"))
                .to_json();
        });
    }
    const Json template_id = payload.contains("template_id") ? payload["template_id"] : Json();
    if (route == "/api/print-array") {
        const auto field = [&](const char* key) {
            return payload.contains(key) ? payload[key] : Json();
        };
        try {
            const auto config =
                server_.set_print_array_config(template_id, field("cols"), field("rows"));
            _json(Json{{"array", to_json(config)}});
        } catch (const MobileError& e) {
            _error(400, e.what());
        } catch (...) {
            core::report_thread_error("mobile-request", std::current_exception());
            _error(400, INTERNAL_ERROR);
        }
        return;
    }
    const Json given_data = payload.contains("data") ? payload["data"] : Json();
    Json data = core::truthy(given_data) ? given_data : Json::object();
    if (route == "/api/preview") {
        if (!data.is_object() || server_.find_template(template_id).is_null())
            throw Answer{400, Json{{"error", TEMPLATE_MISSING}}};
        const auto array_cfg = server_.get_print_array_config(template_id);
        _json(server_.create_preview(template_id, data, array_cfg));
        return;
    }
    // "/api/print"
    const Json given_preview = payload.contains("preview_id") ? payload["preview_id"] : Json();
    const std::string preview_id = core::truthy(given_preview) ? core::to_str(given_preview) : "";
    Json print_template_id = template_id;
    if (!preview_id.empty()) {
        const auto preview = server_.find_preview(preview_id);
        if (!preview) throw Answer{400, Json{{"error", PREVIEW_EXPIRED}}};
        print_template_id = preview->template_id;
        data = core::truthy(preview->data) ? preview->data : Json::object();
    } else if (!data.is_object() || server_.find_template(template_id).is_null()) {
        throw Answer{400, Json{{"error", TEMPLATE_MISSING}}};
    }
    const int copies = copies_of(payload.contains("copies") ? payload["copies"] : Json());
    const Json given_tag = payload.contains("tag") ? payload["tag"] : Json();
    const std::string tag = core::truthy(given_tag) ? core::to_str(given_tag) : "";
    const std::string job_id = server_.enqueue(
        print_template_id, data, preview_id.empty() ? Json() : Json(preview_id), copies, tag);
    _json(Json{{"job_id", job_id}, {"status", "queued"}});
}

std::optional<std::string> Handler::read_image_uri(std::size_t length,
                                                   const std::string& media_type) {
    std::string uri = "data:" + media_type + ";base64,";
    uri.reserve(uri.size() + (length + 2) / 3 * 4);
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(IMAGE_READ_CHUNK, length - done);
        const auto chunk = exchange_.read_body(n);
        if (!chunk) return std::nullopt;
        uri += core::base64_encode(*chunk);
        done += n;
    }
    return uri;
}

bool Handler::drain_body(std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(IMAGE_READ_CHUNK, length - done);
        if (!exchange_.read_body(n)) return false;
        done += n;
    }
    return true;
}

void Handler::post_image_route(const std::string& route, const core::QueryMap& qs,
                               const std::string& content_type, std::size_t length) {
    const std::string media_type = media_type_of(content_type);
    if (route == "/api/template-capture") {
        // The body is read before the refusal, so the phone gets the answer, not a reset.
        if (length == 0 || !plain_image_type(media_type)) {
            if (!drain_body(length)) return _error(400, BAD_LENGTH);
            return _error(400, CAPTURE_BAD_IMAGE);
        }
        const std::string sid = first_value(qs, "sid");
        auto uri = read_image_uri(length, media_type);
        // A body cut short is no photo: nothing is stored.
        if (!uri) return _error(400, BAD_LENGTH);
        if (!server_.store_capture(sid, std::move(*uri))) return _error(400, CAPTURE_REFUSED);
        return _json(Json{{"ok", true}});
    }
    // "/api/ocr" with an image body.
    if (length == 0) return _error(400, IMAGE_EMPTY);
    auto uri = read_image_uri(length, media_type);
    if (!uri) return _error(400, BAD_LENGTH);
    const auto mode = qs.find("mode");
    const std::string mode_text =
        mode == qs.end() || mode->second.empty() ? "auto" : mode->second.front();
    try {
        _json(server_.ocr_image(std::move(*uri), mode_text, first_value(qs, "template_id")));
    } catch (const MobileValueError& e) {
        _error(400, e.what());
    }
}

void Handler::do_POST() {
    const platform::HttpRequest& request = exchange_.request();
    const std::string& ip = request.peer_ip;
    if (!MobileServerCore::_client_allowed(ip)) return _error(403, LAN_ONLY);
    if (!server_._allow_post(ip)) return _error(429, TOO_MANY);
    guarded([&] {
        const auto [route, query] = split_target(request.target);
        const core::QueryMap qs = core::parse_query(query);
        const PostRoute* accepted = nullptr;
        for (const auto& entry : POST_ROUTES)
            if (route == entry.route) accepted = &entry;
        if (accepted == nullptr) return _error(404, NOT_FOUND);
        if (!_token_ok(qs)) return _error(403, WRONG_CODE);

        const auto header = request.header("Content-Length");
        std::int64_t length = 0;
        if (header && !header->empty() && core::is_valid_utf8(*header))
            length = core::to_int(*header).value_or(0);
        if (length <= 0 || length > accepted->max_length) return _error(400, BAD_LENGTH);

        const auto type_header = request.header("Content-Type");
        const std::string content_type =
            type_header && core::is_valid_utf8(*type_header) ? core::lower(*type_header) : "";
        const LargeBodySlot slot(server_.large_bodies,
                                 static_cast<std::size_t>(length) > LARGE_BODY_BYTES);
        if (route == "/api/template-capture" ||
            (route == "/api/ocr" && core::starts_with(content_type, "image/")))
            return post_image_route(route, qs, content_type, static_cast<std::size_t>(length));

        const auto body = exchange_.read_body(static_cast<std::size_t>(length));
        Json payload;
        if (!body || core::starts_with(*body, UTF8_BOM) || !core::try_loads(*body, payload))
            return _error(400, BAD_JSON);
        post_json_route(route, payload);
    });
}

}  // namespace

platform::HttpHandler MobileServerCore::_build_handler() {
    const fs::path base_dir = bundle_dir;
    return [this, base_dir](platform::HttpExchange& exchange) {
        Handler handler(*this, base_dir, exchange);
        if (exchange.request().method == "POST")
            handler.do_POST();
        else
            handler.do_GET();
    };
}

}  // namespace vornel::mobile
