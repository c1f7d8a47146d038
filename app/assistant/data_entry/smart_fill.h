// Free text for one stored template: the text rows (names and addresses from the people
// parser, mapped onto the template's fields by label or id, checkboxes switched on by their
// words, addresses cleaned) and the phone's smart fill, which combines the local recognition
// table, the text rows and, last, the structured field lines into one SmartFillResult.
//
// Pure text work over the stored templates: nothing is stored here, apart from the pending
// name-layout question the people parser may leave in the slot it is given. Any thread may
// call these.
#pragma once

#include "assistant/data_entry/name_layout.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vornel::assistant::data_entry {

// Every stored template, as the store's get_templates gives them (records with `id` and a
// decoded `fields` list). The program binds the store's operation; it may throw.
using TemplateListing = std::function<core::Json()>;

// The words that make a checkbox a household toggle, and the household tokens it then gets,
// in this order (the last ones are the usual misreadings of 合家).
inline constexpr std::array<std::string_view, 3> HOUSEHOLD_TRIGGER_WORDS = {"合家", "全家", "阖家"};
inline constexpr std::array<std::string_view, 6> HOUSEHOLD_TOKENS = {"合家", "含家", "会家",
                                                                     "全家", "阖家", "仝家"};
// What is trimmed from both ends of an address once the toggle tokens are out of it.
// space, U+3000 and the colons, commas, full stop and semicolons.
inline constexpr std::string_view ADDRESS_TRIM_CHARS = " \u3000:：,，。；;";

// Smart fill's messages.
inline constexpr std::string_view SMART_FILL_EMPTY_MESSAGE = "没有可识别的内容。";
inline constexpr std::string_view SMART_FILL_NOTHING_MESSAGE =
    "AI没有识别到可填入的姓名、地址或选项。";
inline constexpr std::string_view SMART_FILL_MANY_MESSAGE =
    "AI识别到 %d 条，已填入第 1 条；需要全部保存请用拍照识别。";
inline constexpr std::string_view SMART_FILL_ONE_MESSAGE = "AI已识别并填入当前模板。";

// The first stored template whose `id` as text equals template_id as text (a false value on
// either side reads as ""), or null. The listing's errors pass unchanged.
core::Json find_stored_template(const TemplateListing& templates, const core::Json& template_id);

// The two fields used when no stored template matches or it has none: {"id": "name", "label":
// "姓名", "type": "text"} and {"id": "address", "label": "地址", "type": "text"}.
core::Json default_text_fields();

// The rows (field id to trimmed text) that the people parser finds in the text for the stored
// template; empty when the template is missing, has no fields or the parser finds nothing.
// `pending` receives the parser's name-layout question (null leaves every slot alone). An
// error of the listing reaches the caller.
core::Json _assistant_text_rows(const TemplateListing& templates, const core::Json& text,
                                const core::Json& template_id = "",
                                NameLayoutSlot* pending = nullptr);

// The result of smart fill.
struct SmartFillResult {
    bool ok = false;
    std::string message;
    core::Json values = core::Json::object();  // the first row
    core::Json rows = core::Json::array();
    std::int64_t count = 0;
    core::Json columns = core::Json::array();  // success only

    // Success: {"ok", "values", "rows", "count", "columns", "message"}; failure: {"ok",
    // "message", "values", "rows", "count"}, in these orders.
    core::Json to_json() const;
};

// Smart fill of a phone's (or the page's) text for the stored template. Only its own template
// lookup is guarded (a failing store means the default fields); a failure of the listing
// inside the text rows or of the recognition table reaches the caller.
SmartFillResult assistant_mobile_text(const TemplateListing& templates, const core::Json& text,
                                      const core::Json& template_id = "",
                                      NameLayoutSlot* pending = nullptr);

}  // namespace vornel::assistant::data_entry
