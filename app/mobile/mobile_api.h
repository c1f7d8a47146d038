// What the phone service asks of the desktop program's bridge object: settings, print
// records, printing and the assistant's text and photo services. The shell binds each entry
// to the bridge object's method of that name; tests bind what they need and leave the rest
// empty (an empty entry that is called fails).
#pragma once

#include "core/json.h"

#include <functional>
#include <optional>
#include <string>

namespace vornel::mobile {

using core::Json;

struct MobileApi {
    // get_setting(key): the stored value, or null.
    std::function<Json(const std::string& key)> get_setting;
    // save_setting(key, value): one key written; true.
    std::function<bool(const std::string& key, const Json& value)> save_setting;
    // One read-change-write of the whole settings object under the settings store's lock:
    // change gets the current object and returns whether to write it back. A settings file
    // that exists but cannot be read as a JSON object fails the call (MobileError
    // SETTINGS_UNREADABLE, or the read's own error) and is left as it is.
    std::function<void(const std::function<bool(Json& settings)>& change)> update_setting;
    // save_print_record with its arguments by name (template_id, content_data, style_data,
    // status, create_time, source, tag, print_count); the store's answer.
    std::function<Json(const Json& named_args)> save_print_record;
    // check_printers(): {default, printers, error}.
    std::function<Json()> check_printers;
    // silent_print_image(base64_image, printer_name, w_mm, h_mm, offset_x, offset_y,
    // paper_id, timeout): {status[, msg]}.
    std::function<Json(const Json& base64_image, const std::string& printer_name, double w_mm,
                       double h_mm, const Json& offset_x, const Json& offset_y,
                       const Json& paper_id, double timeout)>
        silent_print_image;
    // _print_log(msg): one line in the print log; never fails.
    std::function<void(const std::string& msg)> _print_log;
    // The system's default printer; "" when there is none.
    std::function<std::string()> default_printer;
    // The assistant's services: nothing when the bridge object has no such method, asked
    // on every call (the assistant may be absent from this build).
    std::function<std::optional<Json>(const Json& text, const Json& template_id)>
        assistant_mobile_text;
    std::function<std::optional<Json>(const Json& data_uri, const Json& context,
                                      const Json& instruction)>
        assistant_ocr_image;
};

}  // namespace vornel::mobile
