// The where-to-click guide: answers "where do I click" and "how do I do this here" for the
// screen the user is on, from fixed tables and the buttons the page reports as visible.
//
// It declines questions about making templates and about faults, so that the handlers after
// it answer those. Its steps run in a fixed order and the first that answers ends the call.
#include "assistant/reply_tables/detail.h"
#include "assistant/reply_tables/reply_tables.h"
#include "core/pyvalue.h"

namespace vornel::assistant::reply_tables {

namespace {

using core::Json;
using detail::contains;
using detail::contains_any;
using detail::message_reply;

// The parts of the request context the guide reads, gathered once so that every later step answers
// from the same snapshot of the screen.
struct ScreenView {
    std::string page;
    std::string dialog;
    bool editor_open = false;
    std::string right_tab;
    std::vector<std::string> buttons;
    bool batch_rows_present = false;
};

ScreenView read_screen(const Json& context) {
    ScreenView view;
    view.page = detail::trimmed_text_of(core::member(context, "page"));
    view.dialog = detail::trimmed_text_of(core::member(context, "modal"));
    // Either key being truthy marks the editor as open, so a context that sets only "editor" still
    // reaches the editor rules.
    view.editor_open = core::truthy(core::member(context, "editor_open")) ||
                       core::truthy(core::member(context, "editor"));
    view.right_tab = detail::trimmed_text_of(core::member(context, "right_tab"));
    view.buttons = detail::text_entries(core::member(context, "controls"), true);
    view.batch_rows_present = core::truthy(core::member(context, "batch_rows"));
    return view;
}

// The matcher's label, or the empty text when it is unbound or fails: then the answers
// take their no-match forms.
std::string matched_button(const ControlMatcher& matcher, const std::string& question,
                           const std::vector<std::string>& buttons) {
    // An unbound matcher gives the empty label, the same as finding nothing.
    if (!matcher) return "";
    try {
        return matcher(question, buttons);
    } catch (...) {
        return "";
    }
}

// The first row of SHAPE_KINDS whose word occurs wins, so a question naming two kinds takes the
// earlier row's kind; a question naming none gets "rect".
std::string shape_kind(std::string_view question) {
    for (const WordKind& row : SHAPE_KINDS) {
        if (contains(question, row.word)) return std::string(row.kind);
    }
    return std::string(SHAPE_KIND_DEFAULT);
}

// Builds {"ok": true, "action": "app_command", "args": {"name": "editor_add_shape", "args":
// {"kind": kind}}}, a command for the caller to carry out instead of a text answer.
Json shape_command(std::string kind) {
    Json args = Json::object();
    args["kind"] = std::move(kind);
    Json command = Json::object();
    command["name"] = SHAPE_COMMAND;
    command["args"] = std::move(args);
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "app_command";
    reply["args"] = std::move(command);
    return reply;
}

// With right_tab "文本" the text reads 先选中字段，再到右侧「文本」面板里设置…; with no tab it names 右侧「属性」面板.
std::string panel_answer(const std::string& right_tab) {
    std::string message(PANEL_ANSWER_HEAD);
    if (right_tab.empty()) {
        message += PANEL_DEFAULT;
    } else {
        message += PANEL_TAB_HEAD;
        message += right_tab;
        message += PANEL_TAB_TAIL;
    }
    message += PANEL_ANSWER_TAIL;
    return message;
}

// The plain, shape and panel kinds fall to the default and match on any of their words. A question
// holding 打印机 skips an unless_printer rule even when its words occur, so a later rule can take it.
bool editor_rule_applies(const EditorRule& rule, std::string_view question) {
    switch (rule.kind) {
        case EditorRuleKind::unless_printer:
            return contains_any(question, rule.words) && !contains(question, LINK_RULE_EXCEPTION);
        case EditorRuleKind::numbering:
            return (contains(question, NUMBERING_WORD) &&
                    contains_any(question, NUMBERING_COMPANION_WORDS)) ||
                   contains_any(question, rule.words);
        default:
            return contains_any(question, rule.words);
    }
}

// The first rule in EDITOR_RULES order that applies gives the reply. If no rule applies, the
// result is empty and the guide goes on to the dialog and page steps.
std::optional<Json> editor_answer(std::string_view question, const ScreenView& view) {
    for (const EditorRule& rule : EDITOR_RULES) {
        if (!editor_rule_applies(rule, question)) continue;
        switch (rule.kind) {
            case EditorRuleKind::shape:
                // A shape question with an adding word returns the command; without one it gets
                // the rule's help text.
                if (contains_any(question, SHAPE_ADDING_WORDS)) {
                    return shape_command(shape_kind(question));
                }
                return message_reply("answer", std::string(rule.answer));
            case EditorRuleKind::panel:
                return message_reply("answer", panel_answer(view.right_tab));
            default:
                return message_reply("answer", std::string(rule.answer));
        }
    }
    return std::nullopt;
}

// An open dialog always answers: the question is about what lies in front.
Json dialog_answer(const std::string& question, const ScreenView& view,
                   const ControlMatcher& matcher) {
    // There are three forms. An adding word gives the generic text without asking the matcher. A
    // matched label is shown with the first 8 buttons. Otherwise the first 10 buttons are listed,
    // or DIALOG_NO_BUTTONS when there are none.
    std::string message(DIALOG_HEAD);
    message += view.dialog;
    if (contains_any(question, DIALOG_ADDING_WORDS)) {
        message += DIALOG_GENERIC_TAIL;
        return message_reply("answer", std::move(message));
    }
    const std::string label = matched_button(matcher, question, view.buttons);
    if (!label.empty()) {
        message += DIALOG_MATCH_MIDDLE;
        message += label;
        message += DIALOG_MATCH_LIST;
        message += detail::join_first(view.buttons, DIALOG_MATCH_BUTTONS, BUTTON_SEPARATOR);
        message += DIALOG_MATCH_TAIL;
        return message_reply("answer", std::move(message));
    }
    message += DIALOG_LIST_MIDDLE;
    if (view.buttons.empty()) {
        message += DIALOG_NO_BUTTONS;
    } else {
        message += detail::join_first(view.buttons, VISIBLE_BUTTONS, BUTTON_SEPARATOR);
    }
    message += DIALOG_LIST_TAIL;
    return message_reply("answer", std::move(message));
}

// The guide calls this only when buttons exist, so the listed part is never empty here. An unnamed
// page is shown as 当前界面.
Json visible_button_answer(const std::string& question, const ScreenView& view,
                           const ControlMatcher& matcher) {
    std::string message(PLACE_HEAD);
    if (view.page.empty()) {
        message += UNNAMED_PLACE;
    } else {
        message += view.page;
    }
    const std::string label = matched_button(matcher, question, view.buttons);
    const std::string listed = detail::join_first(view.buttons, VISIBLE_BUTTONS, BUTTON_SEPARATOR);
    if (!label.empty()) {
        message += PLACE_MATCH_MIDDLE;
        message += label;
        message += PLACE_MATCH_LIST;
        message += listed;
        message += PLACE_MATCH_TAIL;
    } else {
        message += PLACE_LIST_MIDDLE;
        message += listed;
        message += PLACE_LIST_TAIL;
    }
    return message_reply("answer", std::move(message));
}

}  // namespace

std::optional<Json> _assistant_ui_guide(const Json& text, const Json& context,
                                        const ControlMatcher& control_matcher) {
    // 1-3: a where/how question, not one on making templates, not a fault report.
    const std::string question = detail::trimmed_text_of(text);
    if (question.empty() || !contains_any(question, GUIDE_QUESTION_WORDS)) return std::nullopt;
    if (contains(question, TEMPLATE_WORD) && contains_any(question, TUTORIAL_WORDS)) {
        return std::nullopt;
    }
    if (contains_any(question, TROUBLE_WORDS)) return std::nullopt;

    // The context is read only after the question has passed the three gates.
    const ScreenView view = read_screen(context);
    // These rules come before the editor's, so they win even while the editor is open.
    for (const WordsAnswer& rule : EVERY_SCREEN_RULES) {
        if (contains_any(question, rule.words)) {
            return message_reply("answer", std::string(rule.answer));
        }
    }
    if (view.editor_open) {
        if (auto reply = editor_answer(question, view)) return reply;
    }
    // An open dialog ends the call here, so the page tables and the button answers are never
    // reached while a dialog is open.
    if (!view.dialog.empty()) return dialog_answer(question, view, control_matcher);
    if (!view.page.empty()) {
        // The page's own table is chosen by the page name and by whether batch rows are present;
        // if it gives nothing, the visible buttons are tried next.
        if (auto reply = page_answer(question, view.page, view.batch_rows_present)) return reply;
    }
    if (!view.buttons.empty()) return visible_button_answer(question, view, control_matcher);
    // A named page with no buttons gets a prompt asking which operation the user means.
    if (!view.page.empty()) {
        std::string message(PLACE_HEAD);
        message += view.page;
        message += PAGE_ONLY_TAIL;
        return message_reply("answer", std::move(message));
    }
    // With no editor, dialog, page or buttons known, the question is left to the handlers after
    // this one.
    return std::nullopt;
}

}  // namespace vornel::assistant::reply_tables
