// The action protocol: what validate_action accepts and how it cleans it, every refusal with
// its exact text (the first failing rule wins), the whole-number conversions, plans, and the
// action list shown to the model.
#include "assistant/knowledge/actions.h"

#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vornel::assistant::actions {
namespace {

using core::Json;

// The outcome of one validation as text: the result in its one-line JSON form, or
// "ActionError: <text>" / "ActionValueError: <text>". Any other exception fails the test.
std::string outcome(const Json& payload) {
    // The copy is compared after validation, so any cleaning done in place on the caller's payload
    // fails the case even when the outcome text matches.
    const Json before = payload;
    std::string out;
    try {
        // core::dumps prints one line with ", " and ": " separators and members in the result's
        // own order. That is exactly how every expected string in the Case tables is spelled, so a
        // change to the order of the cleaned keys breaks these comparisons.
        out = core::dumps(validate_action(payload));
    } catch (const ActionError& e) {
        // Prefixing the exception kind lets a single string compare refusals, value errors and
        // accepted results alike; refused() builds the ActionError form.
        out = std::string("ActionError: ") + e.what();
    } catch (const ActionValueError& e) {
        out = std::string("ActionValueError: ") + e.what();
    }
    EXPECT_EQ(payload, before) << "the payload was changed";
    return out;
}

// The text is parsed before the other overload's try block, so malformed JSON in a Case throws
// from core::loads and fails the test instead of becoming an outcome.
std::string outcome(const std::string& payload_text) {
    return outcome(core::loads(payload_text));
}

std::string refused(std::string_view message) {
    return "ActionError: " + std::string(message);
}

// Appends piece the given number of times. With a one-character piece such as 文 the result has
// exactly that many characters, which is how the tests build text at a limit and one past it, for
// example 800 and 801 for answer's text.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// One table row: the JSON text fed to outcome() and the exact outcome string it must produce.
struct Case {
    std::string payload;  // JSON text
    std::string want;     // outcome()
};

// Checks every row without stopping at the first mismatch, and streams the payload text into the
// failure message to identify the row.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(c.payload), c.want) << c.payload;
}

// A non-object payload is refused first, then the action is resolved, then args. An action that is
// missing, null, false, 0 or blank after trimming (the ideographic space included) reads as 空.
// Text is trimmed but not case-folded, so Answer is refused while the padded answer in the last
// row passes with its text trimmed to 你好.
TEST(ValidateAction, PayloadActionAndArgs) {
    // The cleaned print_current with empty args always asks for confirmation. The missing,
    // empty-list, empty-text, null and 0 args rows all clean to this, as does the row with unknown
    // entries.
    const std::string no_args_print =
        R"({"action": "print_current", "args": {}, "requires_confirm": true})";
    // Printed forms follow Python's repr style: true shows as True, null inside an object as None,
    // and strings in single quotes, as in {'answer': None}.
    expect_cases({
        {R"([])", refused("返回内容必须是 JSON 对象")},
        {R"("search_records")", refused("返回内容必须是 JSON 对象")},
        {R"(null)", refused("返回内容必须是 JSON 对象")},
        {R"({"action": "run_shell", "args": {"cmd": "dir"}})", refused("不允许的动作：run_shell")},
        {R"({})", refused("不允许的动作：空")},
        {R"({"action": null})", refused("不允许的动作：空")},
        {R"({"action": false})", refused("不允许的动作：空")},
        {R"({"action": 0})", refused("不允许的动作：空")},
        {R"({"action": " \u3000\t"})", refused("不允许的动作：空")},
        {R"({"action": "Answer"})", refused("不允许的动作：Answer")},
        {R"({"action": " run shell "})", refused("不允许的动作：run shell")},
        // A value that is not text is named by its printed form, which never matches.
        {R"({"action": true})", refused("不允许的动作：True")},
        {R"({"action": 1.0})", refused("不允许的动作：1.0")},
        {R"({"action": ["answer"]})", refused("不允许的动作：['answer']")},
        {R"({"action": {"answer": null}})", refused("不允许的动作：{'answer': None}")},
        // The action is checked before the args.
        {R"({"action": "run_shell", "args": "x"})", refused("不允许的动作：run_shell")},
        // A false args is an empty object; any other value must be one.
        {R"({"action": "print_current"})", no_args_print},
        {R"({"action": "print_current", "args": []})", no_args_print},
        {R"({"action": "print_current", "args": ""})", no_args_print},
        {R"({"action": "print_current", "args": null})", no_args_print},
        {R"({"action": "print_current", "args": 0})", no_args_print},
        {R"({"action": "print_current", "args": "x"})", refused("args 必须是对象")},
        {R"({"action": "print_current", "args": [1]})", refused("args 必须是对象")},
        {R"({"action": "print_current", "args": true})", refused("args 必须是对象")},
        {R"({"action": "list_templates", "args": "now"})", refused("args 必须是对象")},
        // Entries no rule names are ignored.
        {R"({"action": "print_current", "args": {"copies": 9}, "extra": 1})", no_args_print},
        {R"({"action": "  answer\u3000", "args": {"text": " 你好 "}})",
         R"({"action": "answer", "args": {"text": "你好"}, "requires_confirm": false})"},
    });
}

// One minimal passing payload per table entry. false marks the seven actions that need no
// confirmation: search_records, list_templates, get_current_state, out_of_scope, answer, set_theme
// and set_mobile_access. Every other action, plan included, asks.
TEST(ValidateAction, ConfirmationFollowsTheReadOnlyAndAutomaticSets) {
    // One passing payload per action, in the table's order, with its resulting confirmation.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"action": "search_records"})", false},
        {R"({"action": "list_templates"})", false},
        {R"({"action": "get_current_state"})", false},
        {R"({"action": "select_template", "args": {"template_id": "t"}})", true},
        {R"({"action": "select_template_ordinal"})", true},
        {R"({"action": "fill_fields", "args": {"values": {"a": 1}}})", true},
        {R"({"action": "add_batch_rows", "args": {"rows": [{"a": 1}]}})", true},
        {R"({"action": "open_batch"})", true},
        {R"({"action": "export_records"})", true},
        {R"({"action": "print_current"})", true},
        {R"({"action": "out_of_scope"})", false},
        {R"({"action": "answer", "args": {"text": "t"}})", false},
        {R"({"action": "set_print_array"})", true},
        {R"({"action": "set_theme", "args": {"mode": "dark"}})", false},
        {R"({"action": "set_mobile_access", "args": {"enabled": true}})", false},
        {R"({"action": "toggle_field", "args": {"name": "合家"}})", true},
        {R"({"action": "app_command", "args": {"name": "backup"}})", true},
        {R"({"action": "plan", "args": {"steps": [{"action": "open_batch"},)"
         R"( {"action": "list_templates"}]}})",
         true},
    };
    // Equal sizes tie this list to the table, so an action cannot be added without a case here,
    // and entry i of cases must match table entry i by name.
    ASSERT_EQ(cases.size(), ALLOWED_ACTIONS.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // validate_action is called directly, so a refusal of any minimal payload throws and fails
        // the test.
        const Json result = validate_action(core::loads(cases[i].first));
        EXPECT_EQ(result["action"], ALLOWED_ACTIONS[i].name);
        EXPECT_EQ(result["requires_confirm"], cases[i].second) << cases[i].first;
    }
}

// Text arguments are trimmed, then checked for type and for length in characters, each limit
// tested one past. The limits are answer 800, set_theme mode 10 (darkdarkdar has 11), toggle_field
// name 80, out_of_scope message 300, search_records tag 60 and query 200, select_template id 120,
// and export_records format 10 (csv-utf-8-x has 11).
TEST(ValidateAction, TextArguments) {
    // This text is exactly at answer's limit: wrapped in two spaces and an ideographic space it is
    // still accepted, so length is measured after trimming, and one more 文 is refused.
    const std::string text800 = repeat("文", 800);
    // Missing values take defaults: tag becomes empty text, a blank export format becomes csv, and
    // out_of_scope gets a fixed message. toggle_field's enabled uses truthiness, so missing gives
    // true, null gives false and the text "false" gives true. In search_records, query 5 is
    // reported although tag and limit are also bad, and a 61-character tag is refused before limit
    // x is read.
    expect_cases({
        // answer: text, else message when text is false; the error names "text" either way.
        {R"({"action": "answer", "args": {"text": "", "message": "由消息来"}})",
         R"({"action": "answer", "args": {"text": "由消息来"}, "requires_confirm": false})"},
        {R"({"action": "answer", "args": {"text": 0, "message": "m"}})",
         R"({"action": "answer", "args": {"text": "m"}, "requires_confirm": false})"},
        {R"({"action": "answer", "args": {"text": "t", "message": "m"}})",
         R"({"action": "answer", "args": {"text": "t"}, "requires_confirm": false})"},
        {R"({"action": "answer", "args": {"text": " \u3000 "}})", refused("answer 缺少 text")},
        {R"({"action": "answer"})", refused("answer 缺少 text")},
        {R"({"action": "answer", "args": {"text": 5}})", refused("text 必须是文本")},
        {R"({"action": "answer", "args": {"text": "", "message": ["m"]}})",
         refused("text 必须是文本")},
        {R"({"action": "answer", "args": {"text": "  )" + text800 + R"(\u3000"}})",
         R"({"action": "answer", "args": {"text": ")" + text800 +
             R"("}, "requires_confirm": false})"},
        {R"({"action": "answer", "args": {"text": ")" + text800 + R"(文"}})", refused("text 太长")},
        // set_theme: trimmed, at most 10, lower-cased, light or dark.
        {R"({"action": "set_theme", "args": {"mode": "light"}})",
         R"({"action": "set_theme", "args": {"mode": "light"}, "requires_confirm": false})"},
        {R"({"action": "set_theme", "args": {"mode": " DARK\u3000"}})",
         R"({"action": "set_theme", "args": {"mode": "dark"}, "requires_confirm": false})"},
        {R"({"action": "set_theme", "args": {"mode": "blue"}})",
         refused("主题必须是 light 或 dark")},
        {R"({"action": "set_theme"})", refused("主题必须是 light 或 dark")},
        {R"({"action": "set_theme", "args": {"mode": 1}})", refused("mode 必须是文本")},
        {R"({"action": "set_theme", "args": {"mode": "darkdarkdar"}})", refused("mode 太长")},
        // toggle_field.
        {R"({"action": "toggle_field", "args": {"name": "合家"}})",
         R"({"action": "toggle_field", "args": {"name": "合家", "enabled": true}, "requires_confirm": true})"},
        {R"({"action": "toggle_field", "args": {"name": "合家", "enabled": null}})",
         R"({"action": "toggle_field", "args": {"name": "合家", "enabled": false}, "requires_confirm": true})"},
        {R"({"action": "toggle_field", "args": {"enabled": "false", "name": "合家"}})",
         R"({"action": "toggle_field", "args": {"name": "合家", "enabled": true}, "requires_confirm": true})"},
        {R"({"action": "toggle_field", "args": {"name": " "}})", refused("toggle_field 缺少 name")},
        {R"({"action": "toggle_field", "args": {"name": []}})", refused("name 必须是文本")},
        {R"({"action": "toggle_field", "args": {"name": ")" + repeat("名", 81) + R"("}})",
         refused("name 太长")},
        // out_of_scope.
        {R"({"action": "out_of_scope"})",
         R"({"action": "out_of_scope", "args": {"message": "我只处理Vornel Suite相关操作。"}, "requires_confirm": false})"},
        {R"({"action": "out_of_scope", "args": {"message": " 不相关 "}})",
         R"({"action": "out_of_scope", "args": {"message": "不相关"}, "requires_confirm": false})"},
        {R"({"action": "out_of_scope", "args": {"message": ")" + repeat("x", 301) + R"("}})",
         refused("message 太长")},
        // search_records: query, then tag, then limit.
        {R"({"action": "search_records", "args": {"query": "张三", "limit": 10}})",
         R"({"action": "search_records", "args": {"query": "张三", "tag": "", "limit": 10}, "requires_confirm": false})"},
        {R"({"action": "search_records", "args": {"limit": 3, "tag": " 往生 ", "query": null}})",
         R"({"action": "search_records", "args": {"query": "", "tag": "往生", "limit": 3}, "requires_confirm": false})"},
        {R"({"action": "search_records", "args": {"query": 5, "tag": 5, "limit": "x"}})",
         refused("query 必须是文本")},
        {R"({"action": "search_records", "args": {"tag": ")" + repeat("t", 61) +
             R"(", "limit": "x"}})",
         refused("tag 太长")},
        {R"({"action": "search_records", "args": {"query": ")" + repeat("q", 201) + R"("}})",
         refused("query 太长")},
        // select_template.
        {R"({"action": "select_template", "args": {"template_id": " t-01 "}})",
         R"({"action": "select_template", "args": {"template_id": "t-01"}, "requires_confirm": true})"},
        {R"({"action": "select_template", "args": {"template_id": ""}})",
         refused("select_template 缺少 template_id")},
        {R"({"action": "select_template", "args": {"template_id": 7}})",
         refused("template_id 必须是文本")},
        {R"({"action": "select_template", "args": {"template_id": ")" + repeat("i", 121) + R"("}})",
         refused("template_id 太长")},
        // export_records.
        {R"({"action": "export_records", "args": {"format": "CSV"}})",
         R"({"action": "export_records", "args": {"format": "csv"}, "requires_confirm": true})"},
        {R"({"action": "export_records", "args": {"format": " "}})",
         R"({"action": "export_records", "args": {"format": "csv"}, "requires_confirm": true})"},
        {R"({"action": "export_records", "args": {"format": "xlsx"}})",
         refused("当前只支持导出 CSV")},
        {R"({"action": "export_records", "args": {"format": "csv-utf-8-x"}})",
         refused("format 太长")},
        {R"({"action": "export_records", "args": {"format": 1}})", refused("format 必须是文本")},
    });
}

// Two boolean rules are in play. set_mobile_access.enabled must be a real JSON boolean, so text,
// 1, null or a missing value are refused. show_qr, last and reset use truthiness, where non-empty
// text such as no or false and a non-empty list count as true, and null, 0 and missing count as
// false.
TEST(ValidateAction, TruthValuesAndBooleans) {
    // Whole numbers are clamped per action. The ordinal index defaults to 1 and caps at 100, so
    // 500 gives 100. Print-array cols and rows default to 1 and cap at 10, so 12 gives 10. 3.9
    // becomes 3, and the full-width ２ reads as 2.
    expect_cases({
        {R"({"action": "set_mobile_access", "args": {"enabled": false}})",
         R"({"action": "set_mobile_access", "args": {"enabled": false, "show_qr": false}, "requires_confirm": false})"},
        {R"({"action": "set_mobile_access", "args": {"show_qr": "no", "enabled": true}})",
         R"({"action": "set_mobile_access", "args": {"enabled": true, "show_qr": true}, "requires_confirm": false})"},
        {R"({"action": "set_mobile_access", "args": {"enabled": true, "show_qr": null}})",
         R"({"action": "set_mobile_access", "args": {"enabled": true, "show_qr": false}, "requires_confirm": false})"},
        {R"({"action": "set_mobile_access", "args": {"enabled": "true"}})",
         refused("手机扫码开关必须是布尔值")},
        {R"({"action": "set_mobile_access", "args": {"enabled": 1}})",
         refused("手机扫码开关必须是布尔值")},
        {R"({"action": "set_mobile_access", "args": {"enabled": null}})",
         refused("手机扫码开关必须是布尔值")},
        {R"({"action": "set_mobile_access"})", refused("手机扫码开关必须是布尔值")},
        {R"({"action": "select_template_ordinal", "args": {"last": "false"}})",
         R"({"action": "select_template_ordinal", "args": {"index": 1, "last": true}, "requires_confirm": true})"},
        {R"({"action": "select_template_ordinal", "args": {"last": 0, "index": 500}})",
         R"({"action": "select_template_ordinal", "args": {"index": 100, "last": false}, "requires_confirm": true})"},
        {R"({"action": "set_print_array", "args": {"cols": 3.9}})",
         R"({"action": "set_print_array", "args": {"cols": 3, "rows": 1, "reset": false}, "requires_confirm": true})"},
        {R"({"action": "set_print_array", "args": {"reset": [0], "rows": "２", "cols": 12}})",
         R"({"action": "set_print_array", "args": {"cols": 10, "rows": 2, "reset": true}, "requires_confirm": true})"},
    });
}

// The whole-number rule on search_records' limit (default 20, 1..50).
TEST(ValidateAction, WholeNumbers) {
    // 0, 0.0, empty text, null, false, [] and {} all count as absent and give the default 20, yet
    // true and "0" give 1, so falsy values are caught before conversion. -5, -0.5 and -1e300 end
    // at the minimum 1. 999 and numbers beyond 64 bits end at 50. Text is trimmed, including
    // ideographic spaces, and full-width digits are read.
    const std::vector<std::pair<std::string, std::string>> limits = {
        {"0", "20"},
        {"-5", "1"},
        {"999", "50"},
        {R"("7")", "7"},
        {R"(" +7 ")", "7"},
        {R"("\u30007\u3000")", "7"},
        {R"("９")", "9"},
        {R"("0")", "1"},
        {R"("")", "20"},
        {"null", "20"},
        {"false", "20"},
        {"[]", "20"},
        {"{}", "20"},
        {"true", "1"},
        {"3.9", "3"},
        {"-0.5", "1"},
        {"0.0", "20"},
        {R"("123456789012345678901234567890")", "50"},
        {R"("-123456789012345678901234567890")", "1"},
        {"18446744073709551615", "50"},
        {"123456789012345678901234567890", "50"},
        {"-1e300", "1"},
    };
    // Each limit is pasted into a search_records payload as raw JSON text. Comparing the dumped
    // form checks the type as well, so "7" must come back as the number 7, not as text.
    for (const auto& [limit, want] : limits) {
        const Json result = validate_action(
            core::loads(R"({"action": "search_records", "args": {"limit": )" + limit + "}}"));
        EXPECT_EQ(core::dumps(result["args"]["limit"]), want) << limit;
    }

    // What cannot be converted is no refusal, but a message naming the entry.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {R"({"action": "search_records", "args": {"limit": "2.5"}})", "limit 必须是整数"},
        {R"({"action": "search_records", "args": {"limit": "7a"}})", "limit 必须是整数"},
        {R"({"action": "search_records", "args": {"limit": " "}})", "limit 必须是整数"},
        {R"({"action": "search_records", "args": {"limit": [5]}})", "limit 必须是整数"},
        {R"({"action": "search_records", "args": {"limit": {"n": 5}}})", "limit 必须是整数"},
        {R"({"action": "search_records", "args": {"limit": NaN}})", "limit 必须是整数"},
        {R"({"action": "set_print_array", "args": {"rows": "x", "cols": Infinity}})",
         "cols 必须是整数"},
        {R"({"action": "set_print_array", "args": {"rows": "1.0"}})", "rows 必须是整数"},
        {R"({"action": "select_template_ordinal", "args": {"index": "第一"}})", "index 必须是整数"},
    };
    // These payloads must end in ActionValueError. In the set_print_array row both entries are bad
    // and the message names cols, so cols is converted before rows.
    for (const auto& [payload, want] : failures) {
        // Acceptance and ActionError are each reported as their own failure, which keeps the two
        // error kinds distinct.
        try {
            (void)validate_action(core::loads(payload));
            ADD_FAILURE() << payload << ": accepted";
        } catch (const ActionError& e) {
            ADD_FAILURE() << payload << ": refused with " << e.what();
        } catch (const ActionValueError& e) {
            EXPECT_EQ(e.what(), want) << payload;
            // Binding this reference compiles only if ActionValueError derives from
            // std::invalid_argument, and the second what() checks that the message is the same
            // through the base.
            const std::invalid_argument& general = e;  // still the general invalid-value kind
            EXPECT_EQ(general.what(), want);
        }
    }
}

// Values become text in a Python-like form: booleans as True and False, 3.0 keeps its .0, 1e16
// becomes 1e+16, 1e-5 becomes 1e-05 and -0.0 keeps its sign. Keys and values are not trimmed, so "
// " and " x " survive. values must be a non-empty object, and null, lists and objects are refused
// as values.
TEST(ValidateAction, FillFields) {
    // Within one entry the key is checked before the value: {"": null} fails on the name, while in
    // the other row b's null comes before the empty key and fails first.
    expect_cases({
        {R"({"action": "fill_fields", "args": {"values": {"a": 3, "b": true, "c": 3.0, "d": 1e16, "e": 1e-5, "f": -0.0}}})",
         R"({"action": "fill_fields", "args": {"values": {"a": "3", "b": "True", "c": "3.0", "d": "1e+16", "e": "1e-05", "f": "-0.0"}}, "requires_confirm": true})"},
        {R"({"action": "fill_fields", "args": {"values": {" ": " x "}}})",
         R"({"action": "fill_fields", "args": {"values": {" ": " x "}}, "requires_confirm": true})"},
        {R"({"action": "fill_fields", "args": {"values": {}}})",
         refused("fill_fields 缺少 values")},
        {R"({"action": "fill_fields", "args": {"values": [["a", 1]]}})",
         refused("fill_fields 缺少 values")},
        {R"({"action": "fill_fields", "args": {"values": "a=1"}})",
         refused("fill_fields 缺少 values")},
        {R"({"action": "fill_fields"})", refused("fill_fields 缺少 values")},
        {R"({"action": "fill_fields", "args": {"values": {"": "x"}}})", refused("字段名不合法")},
        {R"({"action": "fill_fields", "args": {"values": {"a": null}}})",
         refused("字段值必须是简单类型")},
        {R"({"action": "fill_fields", "args": {"values": {"a": [1]}}})",
         refused("字段值必须是简单类型")},
        {R"({"action": "fill_fields", "args": {"values": {"a": {}}}})",
         refused("字段值必须是简单类型")},
        // Entry by entry: the first failing entry decides.
        {R"({"action": "fill_fields", "args": {"values": {"a": 1, "b": null, "": 1}}})",
         refused("字段值必须是简单类型")},
        {R"({"action": "fill_fields", "args": {"values": {"a": 1, "": null}}})",
         refused("字段名不合法")},
    });

    // 31 entries whose last is a list: the first 30, and the 31st never read.
    Json values = Json::object();
    // Thirty acceptable entries followed by a list: reading stops after 30, so the list that would
    // be refused is never seen and the payload is accepted.
    for (int i = 1; i <= 30; ++i) values["k" + std::to_string(i)] = i;
    values["k31"] = Json::array({1});
    const Json result =
        validate_action(Json{{"action", "fill_fields"}, {"args", {{"values", values}}}});
    // The first and last kept entries show the 30 are the first in object order, with numbers
    // converted to text.
    const Json& cleaned = result["args"]["values"];
    ASSERT_EQ(cleaned.size(), 30u);
    EXPECT_EQ(cleaned.begin().key(), "k1");
    EXPECT_EQ(cleaned["k30"], "30");

    // Keys and values are cut by code points; keys equal after the cut are one entry, in the
    // place of the first and with the value of the last.
    const std::string long_key = repeat("名", 120);
    // Trace: long_key+一 is cut to long_key and takes the first place with first. b's 1001
    // characters are cut to 1000. long_key itself then overwrites the value with second, and
    // long_key+二 overwrites it again with 2, which becomes "2". The result holds long_key and then
    // b.
    Json cut_values = Json::object();
    cut_values[long_key + "一"] = "first";
    cut_values["b"] = repeat("字", 1001);
    cut_values[long_key] = "second";
    cut_values[long_key + "二"] = 2;
    const Json cut_result =
        validate_action(Json{{"action", "fill_fields"}, {"args", {{"values", cut_values}}}});
    // Comparing the dumped forms also pins the order of the members, not only their contents.
    EXPECT_EQ(core::dumps(cut_result["args"]["values"]),
              core::dumps(Json{{long_key, "2"}, {"b", repeat("字", 1000)}}));
}

// Each row keeps only entries with simple values, turned into text as in fill_fields (2 becomes
// "2", false becomes "False"). null, lists and objects are dropped rather than refused. Rows left
// empty are skipped, and the payload is refused as 批量行为空 only when no row survives. rows must be a
// non-empty list, and every row read must be an object.
TEST(ValidateAction, BatchRows) {
    expect_cases({
        {R"({"action": "add_batch_rows", "args": {"rows": [{"姓名": "张三", "n": 2, "x": null, "l": [1], "o": {}, "b": false}]}})",
         R"({"action": "add_batch_rows", "args": {"rows": [{"姓名": "张三", "n": "2", "b": "False"}]}, "requires_confirm": true})"},
        {R"({"action": "add_batch_rows", "args": {"rows": [{}, {"a": null}, {"b": "1"}]}})",
         R"({"action": "add_batch_rows", "args": {"rows": [{"b": "1"}]}, "requires_confirm": true})"},
        {R"({"action": "add_batch_rows", "args": {"rows": []}})",
         refused("add_batch_rows 缺少 rows")},
        {R"({"action": "add_batch_rows", "args": {"rows": {"a": 1}}})",
         refused("add_batch_rows 缺少 rows")},
        {R"({"action": "add_batch_rows"})", refused("add_batch_rows 缺少 rows")},
        {R"({"action": "add_batch_rows", "args": {"rows": [{"a": 1}, "b=2"]}})",
         refused("批量行必须是对象")},
        {R"({"action": "add_batch_rows", "args": {"rows": [{}, {"a": null, "b": []}]}})",
         refused("批量行为空")},
    });

    // 50 rows: exactly the first 20.
    Json rows = Json::array();
    // Fifty one-entry rows; the result keeps rows 0 to 19, so the cap is 20.
    for (int i = 0; i < 50; ++i) rows.push_back({{"a", std::to_string(i)}});
    const Json result =
        validate_action(Json{{"action", "add_batch_rows"}, {"args", {{"rows", rows}}}});
    ASSERT_EQ(result["args"]["rows"].size(), 20u);
    EXPECT_EQ(result["args"]["rows"][19]["a"], "19");

    // Twenty empty rows and a good 21st: the 21st is never read.
    Json empty_first = Json::array();
    // The cap counts rows read, not rows kept: twenty empty rows use up the reading budget, so the
    // good 21st row is never reached and nothing survives.
    for (int i = 0; i < 20; ++i) empty_first.push_back(Json::object());
    empty_first.push_back({{"a", "1"}});
    EXPECT_EQ(outcome(Json{{"action", "add_batch_rows"}, {"args", {{"rows", empty_first}}}}),
              refused("批量行为空"));

    // Every entry of a row counts, however many; keys and values are cut as for fields.
    Json wide = Json::object();
    // Unlike the 30 kept by fill_fields, a row keeps every entry. The 130-k and 125-k keys both
    // cut to 120 k's and merge, giving 501 members. The merged entry sits at the end, where the
    // 130-k key was inserted, and holds the later value, last.
    for (int i = 0; i < 500; ++i) wide["c" + std::to_string(i)] = i;
    wide[repeat("k", 130)] = repeat("v", 1200);
    wide[repeat("k", 125)] = "last";
    const Json wide_result = validate_action(
        Json{{"action", "add_batch_rows"}, {"args", {{"rows", Json::array({wide})}}}});
    const Json& row = wide_result["args"]["rows"][0];
    ASSERT_EQ(row.size(), 501u);
    EXPECT_EQ(row["c499"], "499");
    EXPECT_EQ(row[repeat("k", 120)], "last");
    EXPECT_EQ(row.get_ref<const Json::object_t&>().back().first, repeat("k", 120))
        << "in the place of the first key that reached the cut";
}

// The name is trimmed and must match an APP_COMMANDS entry exactly, so Backup is refused, and
// blank reads as 空. The command's own args follow the payload args rule: falsy values become {}
// and other non-objects are refused. The name is checked first, so nope with bad args names the
// command. Inside the args only simple values survive, as text.
TEST(ValidateAction, AppCommand) {
    expect_cases({
        {R"({"action": "app_command", "args": {"name": "editor_toggle_lock", "args": {"name": "图层1", "locked": true, "x": null}}})",
         R"({"action": "app_command", "args": {"name": "editor_toggle_lock", "args": {"name": "图层1", "locked": "True"}}, "requires_confirm": true})"},
        {R"({"action": "app_command", "args": {"name": " editor_move_layer ", "args": {"direction": "up", "step": 2, "l": [1], "o": {"a": 1}}}})",
         R"({"action": "app_command", "args": {"name": "editor_move_layer", "args": {"direction": "up", "step": "2"}}, "requires_confirm": true})"},
        {R"({"action": "app_command", "args": {"name": "backup", "args": []}})",
         R"({"action": "app_command", "args": {"name": "backup", "args": {}}, "requires_confirm": true})"},
        {R"({"action": "app_command", "args": {"name": "delete_template"}})",
         R"({"action": "app_command", "args": {"name": "delete_template", "args": {}}, "requires_confirm": true})"},
        {R"({"action": "app_command", "args": {"name": "format_disk"}})",
         refused("不允许的命令：format_disk")},
        {R"({"action": "app_command", "args": {"name": "Backup"}})",
         refused("不允许的命令：Backup")},
        {R"({"action": "app_command"})", refused("不允许的命令：空")},
        {R"({"action": "app_command", "args": {"name": "\u3000"}})", refused("不允许的命令：空")},
        {R"({"action": "app_command", "args": {"name": 3}})", refused("name 必须是文本")},
        {R"({"action": "app_command", "args": {"name": ")" + repeat("n", 65) + R"("}})",
         refused("name 太长")},
        {R"({"action": "app_command", "args": {"name": "backup", "args": "full"}})",
         refused("命令参数必须是对象")},
        {R"({"action": "app_command", "args": {"name": "backup", "args": [1]}})",
         refused("命令参数必须是对象")},
        {R"({"action": "app_command", "args": {"name": "nope", "args": "full"}})",
         refused("不允许的命令：nope")},
    });

    // Of the command's own arguments the first 20 entries are read (dropped ones count), keys
    // cut to 40 and values to 500.
    Json own = Json::object();
    // Trace: skip is entry 1 and uses a slot although its null is dropped. With a19 erased,
    // entries 2 to 20 are a1..a18 and a20. a21..a24 and the long key fall outside the first 20 and
    // are not read.
    own["skip"] = nullptr;
    for (int i = 1; i < 25; ++i) own["a" + std::to_string(i)] = i;
    // Erasing a19 moves a20 into the 20th slot, so a20 is kept while a21 is not.
    own.erase("a19");
    own[repeat("键", 45)] = repeat("值", 600);
    Json expected = Json::object();
    for (int i = 1; i < 21; ++i) {
        if (i != 19) expected["a" + std::to_string(i)] = std::to_string(i);
    }
    const Json result = validate_action(Json{
        {"action", "app_command"}, {"args", {{"name", "editor_select_layer"}, {"args", own}}}});
    EXPECT_EQ(core::dumps(result["args"]["args"]), core::dumps(expected));

    // A lone long entry is within the first 20, so the cuts show here: 45 键 become 40 and 600 值
    // become 500.
    Json long_entry = Json::object();
    long_entry[repeat("键", 45)] = repeat("值", 600);
    const Json cut = validate_action(
        Json{{"action", "app_command"}, {"args", {{"name", "open_tab"}, {"args", long_entry}}}});
    EXPECT_EQ(core::dumps(cut["args"]["args"]),
              core::dumps(Json{{repeat("键", 40), repeat("值", 500)}}));

    // Every listed command passes as a single action.
    for (std::string_view name : APP_COMMANDS) {
        // Each listed command passes alone with no args, and its name comes back unchanged.
        EXPECT_EQ(validate_action(Json{{"action", "app_command"},
                                       {"args", {{"name", std::string(name)}}}})["args"]["name"],
                  name);
    }
}

// Builds one step's JSON text with args_json pasted raw, so callers can pass non-object text such
// as 7 or "x" to reach the args rule.
std::string step(std::string_view action, std::string_view args_json = "{}") {
    return R"({"action": ")" + std::string(action) + R"(", "args": )" + std::string(args_json) +
           "}";
}

std::string command(std::string_view name) {
    return step("app_command", R"({"name": ")" + std::string(name) + R"("})");
}

// rest is pasted after the steps array inside args, which is how a summary entry, with its leading
// comma, gets added.
std::string plan(const std::vector<std::string>& steps, std::string_view rest = "") {
    return R"({"action": "plan", "args": {"steps": [)" + core::join(steps, ", ") + "]" +
           std::string(rest) + "}}";
}

// A plan needs 2 to 5 steps held in a list, each step an object. Each step is first validated as
// its own action, so its own refusal or ActionValueError wins. Then steps such as print_current,
// out_of_scope or a nested plan are refused. Commands such as delete_template, clear_fields and
// print_current are refused as dangerous, naming the first one met. A missing summary becomes
// empty text.
TEST(ValidateAction, Plans) {
    // Nested plans are traced in the last rows. A valid inner plan is refused as a step. An inner
    // plan with one step fails its own count before run_shell is reached. An inner delete_tag
    // fails inside the inner plan, and an inner list summary fails there as well.
    expect_cases({
        {plan({command("new_template"),
               step("app_command", R"({"name": "editor_right_tab", "args": {"tab": "content"}})")},
              R"(, "summary": "建模板并添加文字")"),
         R"({"action": "plan", "args": {"steps": [)"
         R"({"action": "app_command", "args": {"name": "new_template", "args": {}}, "requires_confirm": true}, )"
         R"({"action": "app_command", "args": {"name": "editor_right_tab", "args": {"tab": "content"}}, "requires_confirm": true}], )"
         R"("summary": "建模板并添加文字"}, "requires_confirm": true})"},
        // Steps keep their own confirmation; the plan always asks.
        {plan({step("set_theme", R"({"mode": "dark"})"), step("answer", R"({"text": "好"})")}),
         R"({"action": "plan", "args": {"steps": [)"
         R"({"action": "set_theme", "args": {"mode": "dark"}, "requires_confirm": false}, )"
         R"({"action": "answer", "args": {"text": "好"}, "requires_confirm": false}], )"
         R"("summary": ""}, "requires_confirm": true})"},
        {plan({command("new_template")}), refused("plan 需要 2～5 个步骤")},
        {plan(std::vector<std::string>(6, command("new_template"))),
         refused("plan 需要 2～5 个步骤")},
        {R"({"action": "plan"})", refused("plan 需要 2～5 个步骤")},
        {R"({"action": "plan", "args": {"steps": "ab"}})", refused("plan 需要 2～5 个步骤")},
        {plan({command("new_template"), "1"}), refused("计划步骤必须是对象")},
        {plan({command("new_template"), step("print_current")}),
         refused("计划中包含不允许自动执行的动作")},
        {plan({step("out_of_scope"), command("new_template")}),
         refused("计划中包含不允许自动执行的动作")},
        {plan({command("new_template"), command("delete_template")}),
         refused("计划中包含危险命令：delete_template")},
        {plan({command("clear_fields"), command("delete_template")}),
         refused("计划中包含危险命令：clear_fields")},
        {plan({command("new_template"), command("print_current")}),
         refused("计划中包含危险命令：print_current")},
        // Each step is validated whole before the plan's own refusals apply to it.
        {plan({step("export_records", R"({"format": "xlsx"})"), command("new_template")}),
         refused("当前只支持导出 CSV")},
        {plan({step("set_theme", R"({"mode": "blue"})"), command("delete_template")}),
         refused("主题必须是 light 或 dark")},
        {plan({command("new_template"), step("run_shell")}), refused("不允许的动作：run_shell")},
        {plan({command("new_template"), step("fill_fields", R"("x")")}),
         refused("args 必须是对象")},
        {plan({command("new_template"), step("search_records", R"({"limit": "2.5"})")}),
         "ActionValueError: limit 必须是整数"},
        // The steps come before the summary.
        {plan({command("new_template"), step("print_current")}, R"(, "summary": 5)"),
         refused("计划中包含不允许自动执行的动作")},
        {plan({command("new_template"), command("backup")}, R"(, "summary": 5)"),
         refused("summary 必须是文本")},
        {plan({command("new_template"), command("backup")},
              R"(, "summary": ")" + repeat("要", 301) + R"(")"),
         refused("summary 太长")},
        // A plan as a step: validated as a plan first, then refused.
        {plan({command("new_template"), plan({command("backup"), command("open_tab")})}),
         refused("计划中包含不允许自动执行的动作")},
        {plan({command("new_template"), plan({command("backup")}), step("run_shell")}),
         refused("plan 需要 2～5 个步骤")},
        {plan({plan({command("backup"), command("delete_tag")}), step("run_shell")}),
         refused("计划中包含危险命令：delete_tag")},
        {plan({plan({command("backup"), command("open_tab")}, R"(, "summary": [])"),
               step("run_shell")}),
         refused("summary 必须是文本")},
        {plan({command("new_template"), step("plan", "7")}), refused("args 必须是对象")},
    });
}

// _text returns empty text for null, trims whitespace including the ideographic space, and refuses
// false, 0 and empty containers. Because 0 is refused here, the answer row where text 0 falls back
// to message must choose the fallback without passing 0 to _text.
TEST(ValidateAction, TextHelpers) {
    EXPECT_EQ(_text(Json(nullptr), "query"), "");
    EXPECT_EQ(_text(Json(" \u3000值\t"), "query"), "值");
    // Without a limit argument, 200 characters pass.
    EXPECT_EQ(_text(Json(repeat("字", 200)), "query"), repeat("字", 200));
    for (const Json& not_text : {Json(false), Json(0), Json::array(), Json::object()}) {
        try {
            (void)_text(not_text, "tag");
            ADD_FAILURE() << not_text.dump();
        } catch (const ActionError& e) {
            EXPECT_STREQ(e.what(), "tag 必须是文本");
        }
    }
    // The third argument sets the maximum length; one character over it throws with the 太长 message
    // for that entry name.
    try {
        (void)_text(Json(repeat("字", 4)), "tag", 3);
        ADD_FAILURE() << "accepted";
    } catch (const ActionError& e) {
        EXPECT_STREQ(e.what(), "tag 太长");
    }
    const Json object = {{"a", 1}};
    // _as_dict returns a reference to the very object passed in, and throws ActionError for a
    // non-object.
    EXPECT_EQ(&_as_dict(object), &object);
    EXPECT_THROW((void)_as_dict(Json::array()), ActionError);
}

// The action list for the system prompt, as the model reads it.
constexpr std::string_view GOLDEN_HELP =
    "- search_records: 查询打印记录，只读\n"
    "- list_templates: 列出模板，只读\n"
    "- get_current_state: 读取当前模板和页面状态，只读\n"
    "- select_template: 切换模板，需要确认\n"
    "- select_template_ordinal: 按顺序选择模板，例如第一张或最后一张\n"
    "- fill_fields: 填写当前打印页字段，需要确认\n"
    "- add_batch_rows: 向当前批量表格追加内容，需要确认\n"
    "- open_batch: 打开批量表格，需要确认\n"
    "- export_records: 导出记录，需要确认\n"
    "- print_current: 打印当前内容，必须确认\n"
    "- out_of_scope: 与Vornel Suite无关的问题，直接拒绝\n"
    "- answer: 用自然语言回答本软件相关问题，不执行操作\n"
    "- set_print_array: 设置打印阵列横向/纵向数量\n"
    "- set_theme: 切换深色/浅色模式\n"
    "- set_mobile_access: 打开/关闭手机扫码打印\n"
    "- toggle_field: 切换当前模板里的便捷勾选按钮，例如合家\n"
    "- app_command: 执行主程序白名单命令（导航、设置、模板、历史、备份等）\n"
    "- plan: 多步骤计划：一次返回 2～5 个连续动作，前端确认后执行\n"
    "- app_command 可用命令：add_batch_rows, add_tag, backup, batch_next_page, batch_prev_page, "
    "check_update, clear_fields, clear_history, close_assistant, close_dialog, delete_record, "
    "delete_tag, delete_template, edit_template, editor_add_shape, editor_back, "
    "editor_delete_layer, editor_duplicate_layer, editor_fit, editor_move_layer, "
    "editor_open_properties, editor_open_tool, editor_right_tab, editor_save, "
    "editor_select_layer, editor_set_field_option, editor_set_image_color, editor_toggle_lock, "
    "editor_undo, export_batch, fill_fields, history_refresh, new_template, open_batch, "
    "open_contact, open_history_stats, open_layout, open_model_selector, open_online_images, "
    "open_online_templates, open_print_array, open_tab, open_tag_manager, open_template_select, "
    "print_current, printer_diagnostics, save_to_batch, select_template, set_mobile_access, "
    "set_printer, set_temple_name, set_theme\n"
    "编辑器/批量精准操作：\n"
    "  - editor_save: 保存当前模板，留在编辑器\n"
    "  - editor_back: 退出模板编辑器，有修改时由主程序提示保存\n"
    "  - editor_undo: 撤销模板编辑器的上一步\n"
    "  - editor_fit: 模板编辑器预览适应窗口\n"
    "  - editor_right_tab: 切换模板编辑器右侧页签，args.tab=content/props\n"
    "  - editor_select_layer: 按图层名称选中，args.name=完整或唯一名称\n"
    "  - editor_open_properties: 打开指定图层的属性面板，args.name=图层名\n"
    "  - editor_toggle_lock: 锁定/解锁图层，args.name=图层名，args.locked=true/false\n"
    "  - editor_move_layer: 上移/下移图层，args.name=图层名，args.direction=up/down\n"
    "  - editor_duplicate_layer: 复制图层，args.name=图层名\n"
    "  - editor_delete_layer: 删除图层，args.name=图层名，必须确认\n"
    "  - editor_open_tool: 打开模板编辑器左侧工具，args.tool=text/field/number/image/shape/bg/"
    "material\n"
    "  - editor_add_shape: 添加形状，args.kind=rect/roundRect/ellipse/line\n"
    "  - editor_set_field_option: 设置字段开关，args.name=图层名，"
    "args.option=print/editable/checkbox/numberHorizontal，args.enabled=true/false\n"
    "  - editor_set_image_color: 设置普通图片色相，args.name=图层名，args.color=#RRGGBB 或 "
    "original\n"
    "  - batch_next_page: 批量表格下一页\n"
    "  - batch_prev_page: 批量表格上一页\n"
    "  - history_refresh: 刷新历史记录";

// The expected text has one line per ALLOWED_ACTIONS entry in table order, then the command list,
// a heading and the per-command notes.
TEST(ActionHelp, GoldenText) {
    const std::string help = action_help();
    EXPECT_EQ(help, GOLDEN_HELP);
    // 38 lines: 18 actions, the command list, the heading and 18 command notes.
    EXPECT_EQ(core::split(help, "\n").size(), 38u);
    // A second call must return identical text.
    EXPECT_EQ(action_help(), help);
}

}  // namespace
}  // namespace vornel::assistant::actions
