// Helpers for the row parser's tests: templates and tables as JSON.
#pragma once

#include "core/json.h"
#include "recognition/row_parser.h"

#include <string>
#include <string_view>

namespace vornel::recognition::testing {

// The fields of a common tablet template: name, address, phone and a 合家 box.
inline core::Json basic_fields() {
    return core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"},
        {"id": "phone", "label": "电话"}, {"id": "hj", "label": "合家", "isCheckbox": true, "default": "合家"}])");
}

inline core::Json parse(std::string_view text, const core::Json& fields) {
    return _ocr_parse_rows(text, fields).to_json();
}

inline core::Json rows_of(std::string_view text, const core::Json& fields) {
    return parse(text, fields)["rows"];
}

// A row in its JSON form from its parts; `values` is JSON text.
inline core::Json row(std::string_view values, std::string_view name, std::string_view address,
                      std::string_view phone = "", bool warning = false) {
    core::Json warnings = core::Json::array();
    if (warning) warnings.push_back(std::string(HOUSE_NUMBER_WARNING));
    return {{"values", core::loads(values)},
            {"name", name},
            {"address", address},
            {"phone", phone},
            {"warnings", warnings}};
}

}  // namespace vornel::recognition::testing
