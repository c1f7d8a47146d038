/*
 * Spreads a template's fields over its print array. The array settings are read as a record or as
 * its JSON text, each side is checked by array_side, and the template and cell sizes are read
 * through size_or. Every field is then copied once per cell, in row-major order. Cell 0 keeps its
 * ids and labels, and each copy's position is shifted by whole cells in editor pixels. norm is a
 * separate helper for cell sizes.
 */
#include "mobile/print_array.h"

#include "core/pyvalue.h"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

namespace vornel::mobile {

namespace {

using core::member;

// A size that is given must be a number: a false value takes the fallback, anything else
// that does not convert is an error of the template.
double size_or(const Json& value, double fallback, const char* what) {
    // A false value such as 0 takes the fallback, so unitW 0 means the template width divided
    // among the columns.
    if (!core::truthy(value)) return fallback;
    const auto number = core::to_float(value);
    if (!number)
        throw std::invalid_argument(fmt::format("{} is not a number: {}", what, core::repr(value)));
    return *number;
}

}  // namespace

std::optional<int> array_side(const Json& value) {
    // Example: 25 gives 10, -3 gives 1, and 0 counts as 1 because it is false.
    const auto n = core::truthy(value) ? core::to_int(value) : std::optional<std::int64_t>(1);
    if (!n) return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(*n, 1, MAX_ARRAY_CELLS_PER_SIDE));
}

double norm(const Json& value, const Json& fallback) {
    const auto fallback_number = [&] {
        const auto f = core::to_float(fallback);
        if (!f)
            throw std::invalid_argument("template size is not a number: " + core::repr(fallback));
        return *f;
    };
    // The fallback is converted only when it is used; example: 4.5 gives 45, 60 stays 60, and null
    // with a fallback of 3 gives 30.
    const auto parsed = value.is_null() ? std::nullopt : core::to_float(value);
    double n = parsed ? *parsed : fallback_number();
    if (n <= 0) n = fallback_number();
    if (n < 50) n *= 10;
    return n;
}

Json _expand_template_fields(const Json& t) {
    if (!t.is_object()) return Json::array();
    const Json& fields = member(t, "fields");
    if (!fields.is_array()) return Json::array();

    Json settings = member(t, "array_settings");
    if (settings.is_string()) {
        Json decoded;
        settings =
            core::try_loads(settings.get_ref<const std::string&>(), decoded) ? decoded : Json();
    }
    if (!settings.is_object()) return fields;

    auto cols = array_side(member(settings, "cols"));
    auto rows = array_side(member(settings, "rows"));
    // If either side is unreadable, both become 1 and the fields come back unexpanded.
    if (!cols || !rows) cols = rows = 1;
    if (*cols <= 1 && *rows <= 1) return fields;

    const double width = size_or(member(t, "width_cm"), DEFAULT_TEMPLATE_WIDTH_MM, "width_cm");
    const double height = size_or(member(t, "height_cm"), DEFAULT_TEMPLATE_HEIGHT_MM, "height_cm");
    // Example: the default width of 125 mm over 2 columns gives 62.5 mm, which is 187.5 px.
    const double cell_w = size_or(member(settings, "unitW"), width / *cols, "unitW");
    const double cell_h = size_or(member(settings, "unitH"), height / *rows, "unitH");
    const double cell_w_px = cell_w * EDITOR_PIXELS_PER_MM;
    const double cell_h_px = cell_h * EDITOR_PIXELS_PER_MM;

    Json result = Json::array();
    for (int r = 0; r < *rows; ++r) {
        for (int c = 0; c < *cols; ++c) {
            // Example: with 3 columns, r=1 and c=2 give n=5, so the id becomes "name__c5" and the
            // label "Name ·6".
            const int n = r * *cols + c;
            for (const Json& field : fields) {
                // Entries that are not maps are dropped here, though the unexpanded list returned
                // above keeps them.
                if (!field.is_object()) continue;
                Json copy = field;
                if (n > 0) {
                    copy["id"] = fmt::format("{}__c{}", core::to_str(member(field, "id")), n);
                    const Json& label = member(field, "label");
                    copy["label"] = fmt::format(
                        "{} \u00b7{}", core::truthy(label) ? core::to_str(label) : "", n + 1);
                }
                const Json& bx = member(field, "baseX");
                const Json& by = member(field, "baseY");
                // A missing or non-number base centres the field in its cell; example: baseX 10
                // with c=2 and 187.5 px cells gives 385.
                const auto x = bx.is_null() ? std::nullopt : core::to_float(bx);
                const auto y = by.is_null() ? std::nullopt : core::to_float(by);
                copy["baseX"] = (x ? *x : cell_w_px / 2) + c * cell_w_px;
                copy["baseY"] = (y ? *y : cell_h_px / 2) + r * cell_h_px;
                result.push_back(std::move(copy));
            }
        }
    }
    return result;
}

}  // namespace vornel::mobile
