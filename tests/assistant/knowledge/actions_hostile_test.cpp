// validate_action on hostile payloads: generated ones with wrong types everywhere, and
// the extremes a parsed reply can reach (nesting, width, huge numbers, NaN). Every payload
// ends as an AssistantAction, an ActionError or an ActionValueError, never anything else,
// and the payload is never changed.
#include "assistant/knowledge/actions.h"

#include "core/json.h"
#include "core/pyvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vornel::assistant::actions {
namespace {

using core::Json;

// Declared in the order accepted, refused, not_whole, so the int value of each is the slot it
// increments in the counts array of the generated-payload test.
enum class Ending { accepted, refused, not_whole };

// Validates and checks what an accepted result must be.
Ending validate_checked(const Json& payload, std::string* message = nullptr) {
    try {
        const Json result = validate_action(payload);
        // An accepted result must have exactly three members, and the iterator then checks their
        // names in the order the object holds them: action, args, requires_confirm.
        EXPECT_TRUE(result.is_object());
        EXPECT_EQ(result.size(), 3u);
        auto it = result.begin();
        EXPECT_EQ(it.key(), "action");
        // The cleaned action must be text naming an ALLOWED_ACTIONS entry, so a padded or
        // otherwise accepted spelling has to come back in the table's exact form.
        const std::string action = it.value().get<std::string>();
        EXPECT_TRUE(std::any_of(ALLOWED_ACTIONS.begin(), ALLOWED_ACTIONS.end(),
                                [&](const ActionEntry& e) { return e.name == action; }));
        ++it;
        EXPECT_EQ(it.key(), "args");
        EXPECT_TRUE(it.value().is_object());
        ++it;
        EXPECT_EQ(it.key(), "requires_confirm");
        // An action in READ_ONLY_ACTIONS or AUTO_ACTIONS needs no confirmation and any other
        // accepted action must ask, so requires_confirm has to equal the negation of quiet.
        const bool quiet =
            std::find(READ_ONLY_ACTIONS.begin(), READ_ONLY_ACTIONS.end(), action) !=
                READ_ONLY_ACTIONS.end() ||
            std::find(AUTO_ACTIONS.begin(), AUTO_ACTIONS.end(), action) != AUTO_ACTIONS.end();
        EXPECT_EQ(it.value(), !quiet);
        return Ending::accepted;
    } catch (const ActionError& e) {
        // message is filled only when a pointer is passed, which lets the bulk test ignore refusal
        // texts while the extremes test inspects them.
        if (message) *message = e.what();
        return Ending::refused;
    } catch (const ActionValueError& e) {
        if (message) *message = e.what();
        return Ending::not_whole;
    }
    // Any other exception leaves the test as a failure.
}

// Payloads shaped like model replies, with every value drawn from a wide mix of types.
class PayloadMaker {
  public:
    // All randomness goes through rng_, so a fixed seed yields the same payload sequence on every
    // run and a failing payload can be reproduced.
    explicit PayloadMaker(std::uint64_t seed) : rng_(seed) {}

    // depth bounds the nesting: lists made by any() call payload(depth - 1), and any(0) makes no
    // containers, so recursion ends. About 5% of results are not objects. Otherwise action and
    // args are each missing 10% of the time, and when present they are a value of any type 10% of
    // the time.
    Json payload(int depth) {
        if (chance(5)) return any(depth);  // not even an object
        Json out = Json::object();
        if (!chance(10)) out["action"] = chance(10) ? any(depth) : Json(action_name());
        if (!chance(10)) {
            // The args shape depends on the chosen action; a missing or non-text action gives the
            // empty name, which gets only random entries.
            const std::string action = out.contains("action") && out["action"].is_string()
                                           ? out["action"].get<std::string>()
                                           : "";
            out["args"] = chance(10) ? any(depth) : args(action, depth);
        }
        // The extra key comes from the key pool, which includes args, so in that case the args
        // built above are replaced by an arbitrary value.
        if (chance(10)) out[key()] = any(depth);
        return out;
    }

  private:
    // Draws 0..99 and compares it with percent, so chance(10) is true about one time in ten;
    // chance(50) also serves as a random JSON boolean.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    // Uniform index in 0..n-1, so n must be positive; every call passes a nonzero constant or the
    // size of a non-empty pool.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // Usually a table name. 15% of the time it is a name outside the table or one differing only
    // by case or surrounding spaces. The validator trims (answer with an ideographic space passes)
    // but does not fold case (PLAN is refused).
    std::string action_name() {
        static const std::vector<std::string> extra = {"run_shell",    "",    " plan ", "PLAN",
                                                       "answer\u3000", "eval"};
        if (chance(15)) return extra[pick(extra.size())];
        return std::string(ALLOWED_ACTIONS[pick(ALLOWED_ACTIONS.size())].name);
    }

    // Keys the rules read, such as text, limit, values, rows and steps, mixed with empty, blank
    // and non-ASCII keys.
    std::string key() {
        static const std::vector<std::string> keys = {
            "text",  "message",     "mode", "enabled", "show_qr", "name", "query",  "tag",
            "limit", "template_id", "last", "index",   "values",  "rows", "format", "args",
            "steps", "summary",     "cols", "reset",   "",        " ",    "名字"};
        return keys[pick(keys.size())];
    }

    // Joins zero to three pieces drawn from words the rules look for in several cases,
    // numeric-looking text at and past the integer limits, whitespace and other unusual content.
    std::string text() {
        static const std::vector<std::string> pieces = {"light",
                                                        "dark",
                                                        "DARK",
                                                        "csv",
                                                        "CSV",
                                                        "backup",
                                                        "delete_tag",
                                                        "print_current",
                                                        "editor_toggle_lock",
                                                        "new_template",
                                                        "clear_fields",
                                                        "7",
                                                        "-5",
                                                        "９",
                                                        "2.5",
                                                        "123456789012345678901234567890",
                                                        " ",
                                                        "\u3000",
                                                        "\t",
                                                        "\n",
                                                        "张三",
                                                        "合家",
                                                        "true",
                                                        "false",
                                                        "\xff",
                                                        "\xe4\xb8",
                                                        "\xed\xa0\x80",
                                                        "NaN",
                                                        "inf",
                                                        "1e400",
                                                        "\x1c"};
        std::string out;
        const std::size_t parts = pick(4);
        for (std::size_t i = 0; i < parts; ++i) out += pieces[pick(pieces.size())];
        // About 3% of the time it appends a run of 1 to 1500 copies of one character taken from
        // the literal, long enough to exceed the text length limits.
        if (chance(3)) out += std::string(pick(1500) + 1, "x名"[pick(2)]);
        return out;
    }

    // Numbers at the edges of conversion: the int64 and uint64 extremes, both zeros, fractions,
    // doubles near overflow and underflow, NaN and both infinities. The pool is static, so it is
    // built once.
    Json number() {
        static const std::vector<Json> numbers = {Json(0),
                                                  Json(-1),
                                                  Json(3),
                                                  Json(999),
                                                  Json(std::numeric_limits<std::int64_t>::min()),
                                                  Json(std::numeric_limits<std::int64_t>::max()),
                                                  Json(std::numeric_limits<std::uint64_t>::max()),
                                                  Json(0.0),
                                                  Json(-0.0),
                                                  Json(3.9),
                                                  Json(-2.5),
                                                  Json(1e300),
                                                  Json(-1e300),
                                                  Json(5e-324),
                                                  Json(std::numeric_limits<double>::quiet_NaN()),
                                                  Json(std::numeric_limits<double>::infinity()),
                                                  Json(-std::numeric_limits<double>::infinity())};
        return numbers[pick(numbers.size())];
    }

    // At depth above 0 it picks 0..8: null, a boolean, a number (two slots), text (two slots), a
    // list (two slots) or an object (the default). At depth 0 or below only 0..5 are drawn, so no
    // containers are made there.
    Json any(int depth) {
        switch (pick(depth > 0 ? 9 : 6)) {
            case 0:
                return nullptr;
            case 1:
                return chance(50);
            case 2:
            case 3:
                return number();
            case 4:
            case 5:
                return text();
            case 6:
            case 7: {
                Json list = Json::array();
                const std::size_t n = pick(7);
                for (std::size_t i = 0; i < n; ++i) {
                    // 40% of list elements are whole payloads, so action-shaped objects turn up
                    // inside lists and, through them, inside args and plan steps.
                    list.push_back(chance(40) ? payload(depth - 1) : any(depth - 1));
                }
                return list;
            }
            default: {
                Json object = Json::object();
                const std::size_t n = pick(7);
                for (std::size_t i = 0; i < n; ++i)
                    object[chance(70) ? key() : text()] = any(depth - 1);
                return object;
            }
        }
    }

    // Starts with 0 to 5 random entries. Then, 60% of the time, the four actions with a structured
    // main argument get a plausible one, so runs also get past the first shape checks into the
    // per-item rules.
    Json args(const std::string& action, int depth) {
        Json out = Json::object();
        const std::size_t n = pick(6);
        for (std::size_t i = 0; i < n; ++i) out[key()] = any(depth - 1);
        if (core_shape_wanted(action) && chance(60)) {
            if (action == "plan") {
                Json steps = Json::array();
                const std::size_t count = pick(7);
                for (std::size_t i = 0; i < count; ++i) {
                    // Steps are real payloads while depth remains, which makes plans nest; at
                    // depth 0 they are scalars, which the plan rules refuse as steps.
                    steps.push_back(depth > 0 ? payload(depth - 1) : any(0));
                }
                out["steps"] = steps;
            } else if (action == "fill_fields") {
                Json values = Json::object();
                // Up to 39 field entries, more than the 30 that fill_fields keeps.
                const std::size_t count = pick(40);
                for (std::size_t i = 0; i < count; ++i) values[text()] = any(depth - 1);
                out["values"] = values;
            } else if (action == "add_batch_rows") {
                Json rows = Json::array();
                const std::size_t count = pick(30);
                // Up to 29 rows, more than the 20 that add_batch_rows reads.
                for (std::size_t i = 0; i < count; ++i) rows.push_back(any(depth));
                out["rows"] = rows;
            } else if (action == "app_command") {
                // Command names come from the text pool, which contains some listed commands, such
                // as backup and delete_tag, among other words.
                out["name"] = text();
                out["args"] = any(depth);
            }
        }
        return out;
    }

    static bool core_shape_wanted(const std::string& action) {
        return action == "plan" || action == "fill_fields" || action == "add_batch_rows" ||
               action == "app_command";
    }

    std::mt19937_64 rng_;
};

TEST(ValidateActionHostile, GeneratedPayloadsEndInOneOfThreeWays) {
    // The fixed seed makes all 20000 payloads identical from run to run.
    PayloadMaker maker(20261216);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 20000; ++i) {
        const Json payload = maker.payload(4);
        // This copy is taken before validation, so comparing it afterwards shows whether the
        // validator touched its input.
        const Json before = payload;
        counts[static_cast<int>(validate_checked(payload))]++;
        // NaN never equals itself, so compare the printed forms (which take any bytes).
        ASSERT_EQ(core::repr(payload), core::repr(before)) << "payload changed";
    }
    // The generator reaches all three endings; otherwise it tests less than it claims.
    EXPECT_GT(counts[0], 100);
    // Value errors need a well-shaped payload carrying one unconvertible number, so they are rarer
    // and their bar is lower.
    EXPECT_GT(counts[1], 100);
    EXPECT_GT(counts[2], 10);
}

// {prefix0: 0, prefix1: 1, ...}, built in linear time (the keys are distinct by making).
Json distinct_keys(const std::string& prefix, int count) {
    // Writes straight into the object's member sequence with emplace_back, so no per-key lookup or
    // merging of duplicates happens and members keep their insertion order.
    Json out = Json::object();
    Json::object_t& members = out.get_ref<Json::object_t&>();
    members.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) members.emplace_back(prefix + std::to_string(i), i);
    return out;
}

TEST(ValidateActionHostile, Extremes) {
    std::string message;

    // An action nested far deeper than any JSON text the reader accepts.
    Json deep = Json::array();
    // Builds 200000 nested arrays from the inside out, each iteration wrapping the previous one.
    for (int i = 0; i < 200000; ++i) deep = Json::array({std::move(deep)});
    Json deep_action = Json::object();
    deep_action["action"] = std::move(deep);  // a copy would recurse as deep
    // A list action is refused by naming its printed form. The message must start with the refusal
    // text and brackets and must contain [...], so printing cuts off deep nesting rather than
    // writing all 200000 levels.
    EXPECT_EQ(validate_checked(deep_action, &message), Ending::refused);
    EXPECT_EQ(message.rfind("不允许的动作：[[[", 0), 0u);
    EXPECT_NE(message.find("[...]"), std::string::npos);

    // Plans inside plans, 100,000 levels, each level's first step the next plan.
    Json plan = Json{{"action", "plan"},
                     {"args",
                      {{"steps", Json::array({Json{{"action", "open_batch"}},
                                              Json{{"action", "list_templates"}}})}}}};
    // Each outer plan takes the previous one as its first step and run_shell as its second.
    // Validation descends the first steps to the innermost plan, which is valid. The plan one
    // level up then refuses it as a step that may not run automatically, and that refusal wins
    // before any run_shell is examined.
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json{{"action", "plan"}};
        outer["args"]["steps"] = Json::array({std::move(plan), Json{{"action", "run_shell"}}});
        plan = std::move(outer);
    }
    EXPECT_EQ(validate_checked(plan, &message), Ending::refused);
    EXPECT_EQ(message, "计划中包含不允许自动执行的动作");

    // Wide objects: 100,000 entries in the args, in the fields (30 read) and in one batch
    // row whose keys all meet at the cut (one entry, the last value).
    Json wide = distinct_keys("k", 100000);
    // A whole number given as text sits beside 100000 entries that no rule names; those are
    // ignored and the limit converts to the number 9.
    wide["limit"] = "9";
    Json search = Json{{"action", "search_records"}, {"args", wide}};
    EXPECT_EQ(validate_action(search)["args"]["limit"], 9);
    Json fields = Json{{"action", "fill_fields"}, {"args", {{"values", wide}}}};
    // Only the first 30 of the 100001 entries survive as fields.
    EXPECT_EQ(validate_action(fields)["args"]["values"].size(), 30u);
    // With a 120-character prefix every key is longer than the cut. All keys are cut to the same
    // 120 characters, so they merge into one entry that keeps the last value, 99999, as text.
    const std::string prefix(120, 'p');
    Json row = distinct_keys(prefix, 100000);
    Json batch = Json{{"action", "add_batch_rows"}, {"args", {{"rows", Json::array({row})}}}};
    const Json cleaned = validate_action(batch)["args"]["rows"][0];
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[prefix], "99999");

    // Numbers at and beyond every bound.
    const std::vector<std::pair<std::string, Ending>> limits = {
        {"1e308", Ending::accepted},
        {"-1e308", Ending::accepted},
        {"1" + std::string(300, '0'), Ending::accepted},
        {"NaN", Ending::not_whole},
        {"Infinity", Ending::not_whole},
        {"-Infinity", Ending::not_whole},
        {"\"" + std::string(100000, '9') + "\"", Ending::accepted},
        {"\"1e5\"", Ending::not_whole},
    };
    // Each limit is pasted in as raw JSON text. core::loads accepts NaN and Infinity, which then
    // fail conversion, while huge finite numbers and a 100000-digit text clamp and are accepted.
    // Text in exponent form does not count as a whole number.
    for (const auto& [limit, want] : limits) {
        const Json payload =
            core::loads(R"({"action": "search_records", "args": {"limit": )" + limit + "}}");
        // Only the first 20 characters go into a failure message, which keeps the 100000-character
        // case readable.
        EXPECT_EQ(validate_checked(payload), want) << limit.substr(0, 20);
    }
}

}  // namespace
}  // namespace vornel::assistant::actions
