// Print-array field expansion and the phones' print-array settings and template list.
#include "core/json.h"
#include "mobile_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace vornel::mobile::test {
namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

// A template 125 by 360 with field a placed at 100, 50 and field b with no position.
Json tpl(Json settings, Json fields = parse(R"([{"id": "a", "label": "A", "baseX": 100,
    "baseY": 50}, {"id": "b", "label": "B"}])")) {
    return Json{{"width_cm", 125.0},
                {"height_cm", 360.0},
                {"fields", fields},
                {"array_settings", settings}};
}

// Each field's id, "?" for a record without one and a marker for anything that is not a record, so
// dropped or passed-through entries show up.
std::vector<std::string> ids(const Json& fields) {
    std::vector<std::string> out;
    for (const Json& f : fields)
        out.push_back(f.is_object() ? f.value("id", "?") : "<not a record>");
    return out;
}

// Cells are 125 × 360, and positions scale by 3 per unit, so column two shifts x by 375 (a moves
// from 100 to 475). b has no position and sits at its cell's centre: 62.5 × 3 = 187.5 and 180 × 3
// = 540. The copies follow the originals with __c1 ids and " ·2" labels.
TEST(ExpandTemplateFields, WorkedExample) {
    const Json out = _expand_template_fields(
        tpl(parse(R"({"cols": 2, "rows": 1, "unitW": 125, "unitH": 360})")));
    EXPECT_EQ(out, parse(R"([
        {"id": "a", "label": "A", "baseX": 100.0, "baseY": 50.0},
        {"id": "b", "label": "B", "baseX": 187.5, "baseY": 540.0},
        {"id": "a__c1", "label": "A ·2", "baseX": 475.0, "baseY": 50.0},
        {"id": "b__c1", "label": "B ·2", "baseX": 562.5, "baseY": 540.0}])"));
}

TEST(ExpandTemplateFields, ListComesBackUnchanged) {
    const Json fields = parse(R"([{"id": "a"}, 7, "x"])");
    // None of these gives more than one usable cell, so the list comes back as given, non-records
    // included. cols of letters, or the text 2.5, also leave it unexpanded. Settings given as text
    // are parsed.
    const std::pair<const char*, Json> cases[] = {
        {"no settings", nullptr},
        {"empty text", ""},
        {"invalid JSON", "{nope"},
        {"a JSON list", "[2, 2]"},
        {"1 x 1", parse(R"({"cols": 1, "rows": 1})")},
        {"0 x 0", parse(R"({"cols": 0, "rows": 0})")},
        {"letters", parse(R"({"cols": "x", "rows": 3})")},
        {"text 2.5", parse(R"({"cols": "2.5", "rows": 3})")},
        {"as text, 1 x 1", R"({"cols": 1})"},
    };
    for (const auto& [name, settings] : cases)
        EXPECT_EQ(_expand_template_fields(tpl(settings, fields)), fields) << name;
}

TEST(ExpandTemplateFields, NoFieldListGivesAnEmptyList) {
    // A template that is not an object, or whose fields are missing or not a list, gives an empty
    // list even with settings.
    for (const Json& t : {Json(nullptr), Json("x"), parse(R"({"array_settings": {"cols": 2}})"),
                          parse(R"({"fields": {"a": 1}, "array_settings": {"cols": 2}})")})
        EXPECT_EQ(_expand_template_fields(t), Json::array()) << t.dump();
}

TEST(ExpandTemplateFields, SidesAreClampedAndTruncated) {
    // Each count is cells × 2 fields. cols 25 is capped at 10, -3 becomes 1, 2.9 truncates to 2,
    // the text 3 is read, true counts as 1 column, and 10 × 10 gives 200.
    const std::pair<Json, std::size_t> cases[] = {
        {parse(R"({"cols": 25})"), 10u * 2},
        {parse(R"({"cols": -3, "rows": 2})"), 2u * 2},
        {parse(R"({"cols": 2.9})"), 2u * 2},
        {parse(R"({"cols": "3"})"), 3u * 2},
        {parse(R"({"cols": true, "rows": 4})"), 4u * 2},
        {parse(R"({"cols": 10, "rows": 10})"), 100u * 2},
    };
    for (const auto& [settings, count] : cases)
        EXPECT_EQ(_expand_template_fields(tpl(settings)).size(), count) << settings.dump();
}

TEST(ExpandTemplateFields, CellsDivideTheTemplateWhenNoSizeIsSet) {
    const Json field = parse(R"([{"id": "f", "label": ""}])");
    // With unitW 0 and no unitH, the cells divide the template into 62.5 by 180, so the centre is
    // 31.25 × 3 = 93.75 and 90 × 3 = 270. Cell 3 is one column and one row on: 93.75 + 187.5 =
    // 281.25 and 270 + 540 = 810.
    const Json out =
        _expand_template_fields(tpl(parse(R"({"cols": 2, "rows": 2, "unitW": 0})"), field));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]["baseX"], 93.75);
    EXPECT_EQ(out[0]["baseY"], 270.0);
    EXPECT_EQ(out[0]["label"], "");
    EXPECT_EQ(out[3]["baseX"], 281.25);
    EXPECT_EQ(out[3]["baseY"], 810.0);
    // An empty label still gets its " ·4" suffix.
    EXPECT_EQ(out[3]["label"], " ·4");
    EXPECT_EQ(out[3]["id"], "f__c3");
    // Missing template sizes take 125 × 360.
    Json t = tpl(parse(R"({"cols": 2, "rows": 2})"), field);
    // A missing width and a zero height fall back to 125 and 360, giving the same layout.
    t.erase("width_cm");
    t["height_cm"] = 0;
    EXPECT_EQ(_expand_template_fields(t), out);
}

TEST(ExpandTemplateFields, OneColumnThreeRows) {
    // The settings are JSON text, and a text baseX "12" is read as a number. The non-record 5 is
    // dropped once the list expands. Each row adds 100 × 3 = 300 to y, and extra keys are copied.
    const Json out = _expand_template_fields(
        tpl(R"({"cols": 1, "rows": 3, "unitW": 100, "unitH": 100})", parse(R"([{"id": "a",
            "baseX": "12", "baseY": 30, "extra": [1]}, 5])")));
    EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "a__c1", "a__c2"}));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out[r]["baseX"], 12.0);
        EXPECT_EQ(out[r]["baseY"], 30.0 + r * 300.0);
        EXPECT_EQ(out[r]["extra"], parse("[1]"));
    }
}

TEST(ExpandTemplateFields, AGivenSizeThatIsNoNumberFails) {
    Json t = tpl(parse(R"({"cols": 2})"));
    // A template size or cell size that is given but is not a number throws. A bad field position
    // only falls back to the centre: 93.75 for a half-width cell and 540 for the full height.
    t["width_cm"] = "wide";
    EXPECT_THROW(_expand_template_fields(t), std::invalid_argument);
    EXPECT_THROW(_expand_template_fields(tpl(parse(R"({"cols": 2, "unitH": "tall"})"))),
                 std::invalid_argument);
    // A position that is no number takes the cell's centre.
    const Json out = _expand_template_fields(
        tpl(parse(R"({"cols": 2})"), parse(R"([{"id": "a", "baseX": "left", "baseY": null}])")));
    EXPECT_EQ(out[0]["baseX"], 93.75);
    EXPECT_EQ(out[0]["baseY"], 540.0);
}

TEST(Norm, CellSizes) {
    // norm(value, fallback) takes small values such as 12.5 or 49.9 ten times and keeps 60 and 80.
    // Zero, negatives, letters and null use the fallback, scaled the same way, so 12 gives 120 and
    // 40 gives 400.
    const std::tuple<Json, Json, double> cases[] = {
        {12.5, 125, 125.0},   {0, 125, 125.0}, {-4, 12.0, 120.0}, {"abc", 125, 125.0},
        {nullptr, 40, 400.0}, {80, 125, 80.0}, {"60", 125, 60.0}, {49.9, 1, 499.0},
    };
    for (const auto& [value, fallback, expected] : cases)
        EXPECT_DOUBLE_EQ(norm(value, fallback), expected) << value.dump();
}

using PrintArrays = MobileTest;

TEST_F(PrintArrays, ReadingTheStoredMap) {
    save_template(Json{{"id", "t1"}, {"name", "一"}});
    EXPECT_EQ(core->get_print_array_config("t1"), std::nullopt);
    // The map is JSON text keyed by template id. A text cols is read, rows default to 1, and sizes
    // are kept unscaled, but unitH of letters zeroes both sizes. One cell, unreadable sides, a
    // non-object entry or map, and an object stored instead of text all give nothing.
    const std::pair<Json, std::optional<PrintArrayConfig>> cases[] = {
        {R"({"t1": {"cols": "2"}})", PrintArrayConfig{2, 1, 0, 0}},
        {R"({"t1": {"cols": 3, "rows": 2, "unitW": 12.5, "unitH": "x"}})",
         PrintArrayConfig{3, 2, 0, 0}},
        {R"({"t1": {"cols": 3, "rows": 2, "unitW": 12.5, "unitH": "7"}})",
         PrintArrayConfig{3, 2, 12.5, 7}},
        {R"({"t1": {"cols": 1, "rows": 1}})", std::nullopt},
        {R"({"t1": {"cols": "x", "rows": 2}})", std::nullopt},
        {R"({"t1": [2, 2]})", std::nullopt},
        {R"([1])", std::nullopt},
        {"not json", std::nullopt},
        {parse(R"({"t1": {"cols": 2}})"), std::nullopt},  // an object instead of its text
        {7, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        set("talvore_print_array_configs", stored);
        EXPECT_EQ(core->get_print_array_config("t1"), expected) << stored.dump();
    }
    set("talvore_print_array_configs", R"({"": {"cols": 2}, "5": {"rows": 3}})");
    // Ids are looked up as text: null reads the "" entry and 5 reads the "5" entry.
    EXPECT_EQ(core->get_print_array_config(""), (PrintArrayConfig{2, 1, 0, 0}));
    EXPECT_EQ(core->get_print_array_config(nullptr), (PrintArrayConfig{2, 1, 0, 0}));
    EXPECT_EQ(core->get_print_array_config(5), (PrintArrayConfig{1, 3, 0, 0}));
}

TEST_F(PrintArrays, ChangingAnArray) {
    save_template(Json{{"id", "t1"}, {"name", "一"}, {"width_cm", 125.0}, {"height_cm", 360.0}});
    struct Case {
        Json cols, rows;
        std::optional<PrintArrayConfig> expected;
    };
    // set returns the stored config, with the template's size as the cell size. cols is capped at
    // 10, truncated and raised to at least 1. One cell or an unreadable side removes the entry, so
    // get then gives nothing.
    const Case cases[] = {
        {3, 2, PrintArrayConfig{3, 2, 125, 360}},
        {12, 3, PrintArrayConfig{10, 3, 125, 360}},
        {2.7, 1, PrintArrayConfig{2, 1, 125, 360}},
        {"3", "2", PrintArrayConfig{3, 2, 125, 360}},
        {-2, 5, PrintArrayConfig{1, 5, 125, 360}},
        {1, 1, std::nullopt},
        {0, 0, std::nullopt},
        {"abc", 4, std::nullopt},
        {2, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core->set_print_array_config("t1", c.cols, c.rows), c.expected)
            << c.cols.dump() << " x " << c.rows.dump();
        EXPECT_EQ(core->get_print_array_config("t1"), c.expected);
    }
    // The map is written even when nothing changed, one entry per template.
    EXPECT_EQ(settings_api->settings.get("talvore_print_array_configs"), "{}");
    // Template ids must match exactly; a different case or a leading blank is refused.
    EXPECT_THROW(core->set_print_array_config("T1", 2, 2), MobileValueError);
    EXPECT_THROW(core->set_print_array_config(" t1", 2, 2), MobileValueError);
}

TEST_F(PrintArrays, OldCellSizesAreKeptOrNormalised) {
    save_template(Json{{"id", "t1"}, {"name", "一"}, {"width_cm", 40.0}, {"height_cm", 0}});
    // Width 40 is taken ten times, giving 400, and a zero height falls back to 360.
    EXPECT_EQ(core->set_print_array_config("t1", 2, 1), (PrintArrayConfig{2, 1, 400, 360}));
    // Stored cell sizes are kept after norm: 12.5 becomes 125, while 80 and the text 90 stay.
    // Zero, negatives, letters or a non-object entry take the template's 400 × 360.
    const std::pair<const char*, PrintArrayConfig> cases[] = {
        {R"({"t1": {"cols": 2, "unitW": 12.5, "unitH": 80}})", {3, 1, 125, 80}},
        {R"({"t1": {"cols": 2, "unitW": 0, "unitH": -1}})", {3, 1, 400, 360}},
        {R"({"t1": {"cols": 2, "unitW": "abc", "unitH": "90"}})", {3, 1, 400, 90}},
        {R"({"t1": []})", {3, 1, 400, 360}},
    };
    for (const auto& [stored, expected] : cases) {
        set("talvore_print_array_configs", stored);
        EXPECT_EQ(core->set_print_array_config("t1", 3, 1), expected) << stored;
    }
    // An object stored instead of its text is replaced by a map of this one template.
    set("talvore_print_array_configs", parse(R"({"other": {"cols": 2}})"));
    // A stored object rather than text is not merged: the written map holds only t1, with sizes as
    // floats.
    core->set_print_array_config("t1", 2, 2);
    EXPECT_EQ(settings_api->settings.get("talvore_print_array_configs"),
              R"({"t1": {"cols": 2, "rows": 2, "unitW": 400.0, "unitH": 360.0}})");
}

TEST_F(PrintArrays, EightThreadsChangingEightArraysLoseNone) {
    for (int i = 0; i < 8; ++i) save_template(Json{{"id", "t" + std::to_string(i)}, {"name", "n"}});
    std::vector<std::thread> threads;
    // All eight templates share one setting. Each thread's last round of 6 columns must survive
    // the other threads' writes, which would fail if one write dropped another's entry.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] {
            for (int round = 2; round <= 6; ++round)
                core->set_print_array_config("t" + std::to_string(i), round, i % 3 + 1);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(core->get_print_array_config("t" + std::to_string(i)),
                  (PrintArrayConfig{6, i % 3 + 1, 125, 360}))
            << i;
}

TEST_F(PrintArrays, PhoneTemplateList) {
    save_template(Json{{"id", "t1"}, {"name", "牌位"}, {"fields", parse(R"([
                           {"id": "img", "type": "image", "label": "照片", "default": "data:x"},
                           {"id": "name", "type": "text", "label": "姓名", "editable": 0,
                            "printEnabled": false, "isCheckbox": "yes", "default": 0},
                           {"id": "memo", "type": "", "editable": null, "default": "阿弥陀佛"},
                           {"id": "fixed", "type": "paragraph", "editable": false}])")}});
    core->set_print_array_config("t1", 2, 1);
    // The phone list leaves out the image field. editable 0 and null read as true, and only false
    // reads as false. isCheckbox "yes" is true, default 0 becomes empty text, and an empty type
    // reads as text. The copies follow, and the array is listed with its sizes.
    const auto list = core->public_templates();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].to_json(), parse(R"({"id": "t1", "name": "牌位", "fields": [
        {"id": "name", "type": "text", "label": "姓名", "default": "", "isCheckbox": true,
         "editable": true, "printEnabled": false},
        {"id": "memo", "type": "text", "label": "", "default": "阿弥陀佛", "isCheckbox": false,
         "editable": true, "printEnabled": true},
        {"id": "fixed", "type": "paragraph", "label": "", "default": "", "isCheckbox": false,
         "editable": false, "printEnabled": true},
        {"id": "name__c1", "type": "text", "label": "姓名 ·2", "default": "", "isCheckbox": true,
         "editable": true, "printEnabled": false},
        {"id": "memo__c1", "type": "text", "label": " ·2", "default": "阿弥陀佛",
         "isCheckbox": false, "editable": true, "printEnabled": true},
        {"id": "fixed__c1", "type": "paragraph", "label": " ·2", "default": "",
         "isCheckbox": false, "editable": false, "printEnabled": true}],
        "array": {"cols": 2, "rows": 1, "unitW": 125.0, "unitH": 360.0}})"));
    // The phone services see every field, image fields with all their keys.
    const Json fields = core->mobile_template_fields(core->find_template("t1"));
    EXPECT_EQ(ids(fields), (std::vector<std::string>{"img", "name", "memo", "fixed", "img__c1",
                                                     "name__c1", "memo__c1", "fixed__c1"}));
    // fields[4] is the image field's copy. It keeps its default and sits at the centre of column
    // two: 187.5 + 375 = 562.5.
    EXPECT_EQ(fields[4]["default"], "data:x");
    EXPECT_EQ(fields[4]["baseX"], 562.5);
    // Lookup is exact: a different case or a trailing blank finds nothing.
    EXPECT_EQ(core->find_template("T1"), nullptr);
    EXPECT_EQ(core->find_template("t1 "), nullptr);
}

}  // namespace
}  // namespace vornel::mobile::test
