/*
 * Binds the phone service core to this program's objects. MobileApiBinding fills a MobileApi table
 * with lambdas that forward to the bridge object's calls, the settings service, the spooler and
 * the assistant. MobileServer hands that table to MobileServerCore, together with the open
 * database, the bundle and data folders, a settings reader and the two converters. Every lambda
 * holds the Api by reference, so the Api must outlive the server. _warm_thumbs_async drives the
 * core's thumbnail preheat, pausing on the context's clock between attempts.
 */
#include "shell/mobile.h"

#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "assistant/data_entry/photo_recognition.h"
#include "shell/api.h"
#include "shell/assistant_services.h"
#include "shell/context.h"
#include "shell/settings_reader.h"
#include "mobile/print_array.h"
#include "platform/spooler.h"
#include "recognition/recognition_table.h"
#include "store/settings.h"

#include <stdexcept>

#include <filesystem>

namespace vornel::shell {

namespace {
constexpr int WARM_ATTEMPTS = 4;
constexpr double WARM_PAUSE_SECONDS = 1.5;
}  // namespace

namespace {

// Called from the constructor's initializer list, so a context without a database throws before
// the core is built.
store::DatabaseCore& database_of(Api& api) {
    if (api.context().db == nullptr)
        throw std::logic_error("the phone service needs the database, which is not open");
    return *api.context().db;
}

// The print-array expansion and the recognition table as the core receives them.
core::Json expand_fields(const core::Json& t) {
    return mobile::_expand_template_fields(t);
}
core::Json table_of_text(std::string_view text, const core::Json& fields) {
    return recognition::_recognition_table(text, fields).to_json();
}

// Only the window host and the clock are taken from the context; every other option keeps its
// default.
mobile::MobileOptions options_of(AppContext& ctx) {
    mobile::MobileOptions options;
    options.window_host = ctx.window_host;
    options.clock = ctx.clock;
    return options;
}

}  // namespace

detail::MobileApiBinding::MobileApiBinding(Api& api) {
    mobile::MobileApi& m = bound_api;
    m.get_setting = [&api](const std::string& key) { return api.call("get_setting", {key}); };
    m.save_setting = [&api](const std::string& key, const core::Json& value) {
        return core::truthy(api.call("save_setting", {key, value}));
    };
    // A settings file that exists but does not read as an object is left exactly as it is
    // and the phone's change fails: replacing it would drop every desktop setting for the
    // one key the phone changed.
    m.update_setting = [&api](const std::function<bool(core::Json&)>& change) {
        // The change runs inside the settings service's update, which writes the file back in the
        // one-line layout and syncs it.
        AppContext& ctx = api.context();
        // Set only if the service calls the change with a settings object; if it never does, the
        // change reports SETTINGS_UNREADABLE.
        bool read = false;
        const auto on_the_file = [&](core::Json& settings) {
            read = true;
            return change(settings);
        };
        const auto write = [&](store::SettingsService& settings) {
            settings.update(on_the_file, store::SettingsLayout::one_line, /*sync=*/true,
                            /*leave_unparsed=*/true);
        };
        // Without a shared settings service, a service on the same settings path is made for this
        // one write.
        if (ctx.settings != nullptr) {
            write(*ctx.settings);
        } else {
            store::SettingsService local(ctx.paths.settings_path, ctx.clock);
            write(local);
        }
        if (!read) throw mobile::MobileError(mobile::SETTINGS_UNREADABLE);
    };
    // Keys missing from the phone's object take defaults: source "desktop", tag "", print_count 1,
    // and null for the rest; the eighth positional argument is always null.
    m.save_print_record = [&api](const core::Json& a) {
        const auto arg = [&](const char* key, core::Json fallback) {
            return a.contains(key) ? a[key] : fallback;
        };
        return api.call(
            "save_print_record",
            {arg("template_id", nullptr), arg("content_data", nullptr), arg("style_data", nullptr),
             arg("status", nullptr), arg("create_time", nullptr), arg("source", "desktop"),
             arg("tag", ""), nullptr, arg("print_count", 1)});
    };
    m.check_printers = [&api] { return api.call("check_printers"); };
    m.silent_print_image = [&api](const core::Json& image, const std::string& printer, double w_mm,
                                  double h_mm, const core::Json& offset_x,
                                  const core::Json& offset_y, const core::Json& paper_id,
                                  double timeout) {
        return api.call("silent_print_image",
                        {image, printer, w_mm, h_mm, offset_x, offset_y, paper_id, timeout});
    };
    m._print_log = [&api](const std::string& msg) { api.call("_print_log", {msg}); };
    // With no spooler the phone is told there is no default printer, as an empty name.
    m.default_printer = [&api]() -> std::string {
        platform::Spooler* spooler = api.context().spooler;
        return spooler != nullptr ? spooler->default_printer() : "";
    };
    // The phone's text and photos pass no pending name-layout question: a phone never
    // changes the question the desktop assistant is waiting to have answered.
    m.assistant_mobile_text = [&api, templates = program_template_listing(api.context())](
                                  const core::Json& text,
                                  const core::Json& template_id) -> std::optional<core::Json> {
        // The template listing used here was captured when the binding was built, not read again
        // on each call.
        return assistant::data_entry::assistant_mobile_text(templates, text, template_id, nullptr)
            .to_json();
    };
    m.assistant_ocr_image = [&api](const core::Json& data_uri, const core::Json& context,
                                   const core::Json& instruction) -> std::optional<core::Json> {
        return api.photo().assistant_ocr_image(data_uri, context, instruction, nullptr);
    };
}

// The settings reader holds its own copy of the path and reads the file again on every call.
MobileServer::MobileServer(Api& api, int port, std::string host)
    : detail::MobileApiBinding(api),
      mobile::MobileServerCore(
          bound_api, database_of(api), api.context().paths.bundle_dir.string(), expand_fields,
          table_of_text, port, std::move(host),
          [path = api.context().paths.settings_path] { return shell::read_settings(path); },
          api.context().paths.data_dir.string(), api.context().print_available,
          options_of(api.context())) {}

// Worst case, four attempts each fail or count zero thumbnails: 4 × 1.5 s = 6 s of pauses,
// including one after the last attempt.
void _warm_thumbs_async(AppContext& ctx) {
    MobileServer* mobile = ctx.mobile;
    if (mobile == nullptr || !mobile->running) return;
    for (int attempt = 0; attempt < WARM_ATTEMPTS; ++attempt) {
        try {
            const core::Json result = mobile->preheat_thumbs();
            // A result without "count" is read as 0, so it leads to another attempt.
            if (result.value("count", 0) != 0) return;
        } catch (...) {
            // A failed attempt is followed by the pause and the next attempt.
        }
        ctx.clock_ref().sleep(core::Seconds(WARM_PAUSE_SECONDS));
    }
}

}  // namespace vornel::shell
