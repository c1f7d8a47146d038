// The current-screen description: what the page reports about the screen in front of the
// user (page, template, editor, dialog and its buttons, print array, fields, cursor,
// buttons), the buttons the user named, and a tail of the screen's features, its how-to
// line or a hint on how to ask.
//
// Questions on the newer field features and fault reports pass by, so that the feature
// answers and the troubleshooting handlers after it take them.
#include "assistant/reply_tables/detail.h"
#include "assistant/reply_tables/reply_tables.h"
#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::assistant::reply_tables {

namespace {

using core::Json;
using detail::contains;
using detail::contains_any;

bool asks_about_screen(std::string_view value) {
    if (contains_any(value, SURFACE_FEATURE_WORDS)) return false;
    if (contains(value, NUMBERING_WORD) && contains_any(value, NUMBERING_COMPANION_WORDS)) {
        return false;
    }
    if (contains(value, FONT_SIZE_WORD) && contains_any(value, FONT_SIZE_COMPANION_WORDS)) {
        return false;
    }
    if (!contains_any(value, TRIGGERS)) return false;
    return !contains_any(value, SURFACE_FAULT_WORDS);
}

struct Surface {
    std::string page;
    std::string template_name;
    std::string editor;
    std::string modal;
    std::string modal_title;
    std::vector<std::string> modal_buttons;
    const Json* array = nullptr;  // a non-empty record, else none
    std::vector<std::string> fields;
    std::string focused_field;
    std::vector<std::string> controls;
};

Surface read_surface(const Json& context) {
    Surface s;
    s.page = detail::trimmed_text_of(core::member(context, "page"));
    s.template_name = detail::trimmed_text_of(core::member(context, "template"));
    s.editor = detail::trimmed_text_of(core::member(context, "editor"));
    s.modal = detail::trimmed_text_of(core::member(context, "modal"));
    s.modal_title = detail::trimmed_text_of(core::member(context, "modal_title"));
    s.modal_buttons = detail::text_entries(core::member(context, "modal_buttons"), true);
    const Json& array = core::member(context, "array");
    if (array.is_object() && !array.empty()) s.array = &array;
    // Field labels are shown as the page wrote them, spaces included.
    s.fields = detail::text_entries(core::member(context, "fields"), false);
    s.focused_field = detail::trimmed_text_of(core::member(context, "focused_field"));
    s.controls = detail::text_entries(core::member(context, "controls"), true);
    return s;
}

// A value of the print array as the page sent it; a missing one shows as nothing.
std::string array_value(const Json& array, std::string_view key) {
    const auto it = array.find(key);
    if (it == array.end()) return "";
    return it->is_string() ? it->get<std::string>() : core::to_str(*it);
}

void add_line(std::vector<std::string>& lines, std::string_view head, const std::string& value) {
    if (!value.empty()) lines.push_back(std::string(head) + value);
}

std::vector<std::string> description(const Surface& s) {
    std::vector<std::string> lines;
    add_line(lines, LINE_PAGE, s.page);
    add_line(lines, LINE_TEMPLATE, s.template_name);
    add_line(lines, LINE_EDITOR, s.editor);
    add_line(lines, LINE_MODAL, s.modal.empty() ? s.modal_title : s.modal);
    add_line(lines, LINE_MODAL_BUTTONS,
             detail::join_first(s.modal_buttons, MODAL_BUTTONS_SHOWN, BUTTON_SEPARATOR));
    if (s.array != nullptr) {
        std::string line(LINE_ARRAY_HEAD);
        line += array_value(*s.array, "cols");
        line += LINE_ARRAY_COLS;
        line += array_value(*s.array, "rows");
        line += LINE_ARRAY_ROWS;
        line += array_value(*s.array, "total");
        line += LINE_ARRAY_TAIL;
        lines.push_back(std::move(line));
    }
    add_line(lines, LINE_FIELDS, detail::join_first(s.fields, FIELDS_SHOWN, BUTTON_SEPARATOR));
    add_line(lines, LINE_FOCUS, s.focused_field);
    add_line(lines, LINE_CONTROLS,
             detail::join_first(s.controls, CONTROLS_SHOWN, BUTTON_SEPARATOR));
    return lines;
}

// Every control the question names, or, for a short question, that holds the question.
std::vector<std::string> named_controls(std::string_view value, const Surface& s) {
    const bool short_question = core::length(value) <= SHORT_QUESTION_CHARS;
    std::vector<std::string> matched;
    for (const std::string& control : s.controls) {
        if (contains(value, control) || (short_question && contains(control, value))) {
            matched.push_back(control);
        }
    }
    return matched;
}

bool on_screen(Screen screen, const Words& words, const Surface& s) {
    switch (screen) {
        case Screen::editor:
            return !s.editor.empty();
        case Screen::modal_contains:
            return contains_any(s.modal, words);
        case Screen::modal:
            return !s.modal.empty();
        case Screen::array:
            return s.array != nullptr;
        case Screen::page_contains:
            return contains_any(s.page, words);
        case Screen::otherwise:
            return true;
    }
    return false;
}

void add_tail(std::vector<std::string>& lines, std::string_view value, const Surface& s) {
    if (contains_any(value, FEATURE_QUESTION_WORDS)) {
        for (const ScreenLines& row : FEATURE_LINES) {
            if (!on_screen(row.screen, row.words, s)) continue;
            lines.emplace_back(FEATURE_LINES_HEAD);
            for (std::size_t i = 0; i < row.lines.size() && i < FEATURE_LINES_SHOWN; ++i) {
                lines.push_back(std::to_string(i + 1) + ". " + std::string(row.lines[i]));
            }
            return;
        }
        return;
    }
    if (contains_any(value, HOWTO_QUESTION_WORDS)) {
        for (const ScreenLine& row : HOWTO_LINES) {
            if (on_screen(row.screen, row.words, s)) {
                lines.emplace_back(row.line);
                return;
            }
        }
        return;
    }
    lines.emplace_back(SURFACE_HINT);
}

}  // namespace

std::optional<Json> _assistant_current_surface(const Json& text, const Json& context) {
    const std::string value = detail::trimmed_text_of(text);
    if (!asks_about_screen(value)) return std::nullopt;

    const Surface s = read_surface(context);
    std::vector<std::string> lines = description(s);
    if (lines.empty()) {
        return detail::message_reply("get_current_state", std::string(SURFACE_UNREADABLE));
    }
    const std::vector<std::string> matched = named_controls(value, s);
    if (!matched.empty()) {
        lines.insert(lines.begin(),
                     std::string(LINE_MATCHED) +
                         detail::join_first(matched, MATCHED_SHOWN, BUTTON_SEPARATOR));
    }
    add_tail(lines, value, s);

    Json reply = detail::message_reply("get_current_state", detail::join_lines(lines));
    reply["context"] = context;
    return reply;
}

}  // namespace vornel::assistant::reply_tables
