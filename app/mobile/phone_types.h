// The records phones see: print arrays, templates and their fields, the page header and the
// print records. Each writes itself as JSON with its keys in the order the phone page reads.
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <vector>

namespace vornel::mobile {

using core::Json;

// One template's print array: cols × rows cells (never 1 × 1), cell sizes in millimetres
// (0 = not set: the template's size is divided among the cells).
struct PrintArrayConfig {
    int cols = 1;
    int rows = 1;
    double unitW = 0.0;
    double unitH = 0.0;

    Json to_json() const;  // {cols, rows, unitW, unitH}, the sizes as floats
    bool operator==(const PrintArrayConfig&) const = default;
};

// Null when there is no configuration.
Json to_json(const std::optional<PrintArrayConfig>& config);

// One field as phones see it. Values the template holds pass through as they are.
struct PhoneTemplateField {
    Json id;  // null when missing
    Json type;
    Json label;
    Json default_;  // written as "default"
    bool isCheckbox = false;
    bool editable = true;
    bool printEnabled = true;

    // Built from a template field record as the phone list's rules say.
    static PhoneTemplateField from_field(const Json& field);
    Json to_json() const;  // {id, type, label, default, isCheckbox, editable, printEnabled}
};

struct PhoneTemplate {
    Json id;
    Json name;
    std::vector<PhoneTemplateField> fields;
    std::optional<PrintArrayConfig> array;

    Json to_json() const;  // {id, name, fields, array}
};

struct TempleInfo {
    std::string name;
    std::string title;
    Json logo;  // the stored logo as it is, or the bundled logo.png as a data URI, or ""
    std::string theme;

    Json to_json() const;  // {name, title, logo, theme}
};

struct PhoneRecord {
    Json id;
    Json template_id;
    Json template_name;
    Json content_data;
    Json create_time;
    Json status;
    Json source;
    Json tag;

    Json to_json() const;  // the eight keys in this order
};

// What window.remoteRender resolves to on success. The page's map is kept whole in `answer`
// (the page may add keys); the other members read it.
struct RenderResult {
    Json answer;
    bool ok = false;
    Json dataUrl;  // the print image's data URI; null when the page gave none
    Json width;    // millimetres, as the page gave them (null when absent)
    Json height;

    static RenderResult from_answer(Json answer);
};

// One phone preview: the values a print confirmed by its id prints again.
struct PreviewEntry {
    Json template_id;     // as the caller passed it
    Json data;            // the map of field values as the caller passed it
    std::string created;  // local "%H:%M:%S"

    Json to_json() const;  // {template_id, data, created}
};

// One phone print job, polled by the phone.
struct MobileJob {
    std::string id;  // 12 hex digits
    Json template_id;
    Json data;
    std::string preview_id;
    int copies = 1;  // 1..99
    std::string tag;
    std::string status;  // "queued", "printing", "success", "error"
    std::string message;
    std::string created;  // local "%H:%M:%S"

    bool finished() const { return status == "success" || status == "error"; }
    Json to_json() const;  // the nine keys in this order
};

// What a batch import did: rows appended and the pages the stored table now has.
struct BatchImportResult {
    bool ok = true;
    std::size_t added = 0;
    std::size_t pages = 0;

    Json to_json() const;  // {ok, added, pages}
};

}  // namespace vornel::mobile
