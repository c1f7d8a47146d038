// Smart fill and the text rows over a real store in a private folder: the template lookup,
// the toggle tokens, the address clean-up, the combination of the table rows and the text
// rows, the structured fallback and the result's two forms.
#include "assistant/data_entry/smart_fill.h"

#include "core/json.h"
#include "store/database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

Json field(const char* id, const char* label, Json extra = Json::object()) {
    Json f{{"id", id}, {"label", label}, {"type", "text"}};
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
}

struct Store {
    test::TempDir dir{"smart_fill"};
    std::unique_ptr<store::DatabaseCore> db;

    Store() {
        std::filesystem::create_directories(dir / "bundle");
        db = std::make_unique<store::DatabaseCore>(
            (dir / "data.db").string(), (dir / "bundle").string(), (dir / "bundle").string());
        db->delete_template("default");
    }
    void save(const std::string& id, const Json& fields) {
        db->save_template(Json{{"id", id},
                               {"name", id},
                               {"bg_color", "b"},
                               {"text_color", "t"},
                               {"fields", core::dumps(fields)}});
    }
    TemplateListing listing() {
        return [this] { return db->get_templates(); };
    }
};

const Json HOUSEHOLD_FIELDS = Json::array(
    {field("n", "姓名"), field("a", "地址"),
     field("h", "合家", {{"isCheckbox", true}, {"default", ""}, {"type", "checkbox"}})});

TEST(SmartFill, FailureForms) {
    Store s;
    for (const Json& text : {Json(nullptr), Json(""), Json(" \u3000\t\n"), Json(false)}) {
        const Json result = assistant_mobile_text(s.listing(), text, "").to_json();
        EXPECT_EQ(
            core::dumps(result),
            R"({"ok": false, "message": "没有可识别的内容。", "values": {}, "rows": [], "count": 0})");
    }
    const Json nothing = assistant_mobile_text(s.listing(), "今天天气不错", "").to_json();
    EXPECT_EQ(
        core::dumps(nothing),
        R"({"ok": false, "message": "AI没有识别到可填入的姓名、地址或选项。", "values": {}, "rows": [], "count": 0})");
}

TEST(SmartFill, UnknownTemplateUsesTheDefaultFields) {
    Store s;
    s.save("t1", Json::array({field("x1", "阳上"), field("x2", "住址")}));
    const Json result =
        assistant_mobile_text(s.listing(), "王小明 浙江省杭州市西湖区文三路1号", "nope").to_json();
    ASSERT_EQ(result["ok"], true) << result.dump();
    const std::vector<std::string> keys{"ok", "values", "rows", "count", "columns", "message"};
    std::vector<std::string> got;
    for (auto& [k, v] : result.items()) got.push_back(k);
    EXPECT_EQ(got, keys);
    for (auto& [k, v] : result["values"].items()) EXPECT_TRUE(k == "name" || k == "address") << k;
    EXPECT_EQ(result["message"], "AI已识别并填入当前模板。");
    EXPECT_EQ(result["count"], 1);
    EXPECT_EQ(result["rows"].size(), 1u);
    EXPECT_EQ(result["values"], result["rows"][0]);
    // The text rows found nothing for an unknown template.
    EXPECT_TRUE(
        _assistant_text_rows(s.listing(), "王小明 浙江省杭州市西湖区文三路1号", "nope").empty());
}

TEST(TextRows, TogglesAndAddressCleanUp) {
    Store s;
    s.save("t1", HOUSEHOLD_FIELDS);
    s.save("t2", Json::array({field("n", "姓名"), field("a", "地址"),
                              field("c", "超度", {{"isCheckbox", true}}),
                              field("e", "", {{"isCheckbox", true}, {"default", ""}})}));
    s.save(" 7", HOUSEHOLD_FIELDS);

    // A misreading of the household word anywhere in the text switches the toggle on, with
    // its label as value; the word is taken out of the address and the comma trimmed.
    const Json rows =
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号含家，", "t1");
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["h"], "合家");
    EXPECT_EQ(rows[0]["a"], "杭州市西湖区文三路1号");
    EXPECT_EQ(rows[0]["n"], "王小明");

    // Another word: the label is the value; a checkbox without label or default never goes on.
    const Json other =
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号 超度", "t2");
    ASSERT_EQ(other.size(), 1u) << other.dump();
    EXPECT_EQ(other[0]["c"], "超度");
    EXPECT_FALSE(other[0].contains("e"));
    EXPECT_EQ(other[0]["a"], "杭州市西湖区文三路1号");

    // Ids compare as text; a false id reads as the empty text.
    EXPECT_TRUE(
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号", 7).empty());
    EXPECT_EQ(
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号", " 7").size(),
        1u);
    EXPECT_TRUE(
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号", nullptr)
            .empty());
}

TEST(TextRows, FieldsThatAreNoRecordsAreSkipped) {
    Store s;
    s.save("t1", Json::array({"姓名", 3, nullptr, field("n", "姓名"), field("a", "地址")}));
    const Json rows =
        _assistant_text_rows(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号", "t1");
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["n"], "王小明");
    const Json result =
        assistant_mobile_text(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号", "t1")
            .to_json();
    EXPECT_EQ(result["ok"], true) << result.dump();
}

TEST(SmartFill, ManyTableRowsWinOverOneTextRow) {
    Store s;
    s.save("t1", HOUSEHOLD_FIELDS);
    const std::string text =
        "王小明 杭州市西湖区文三路1号\n李小红 杭州市上城区解放路2号\n张大山 杭州市拱墅区湖墅路3号";
    const Json result = assistant_mobile_text(s.listing(), text, "t1").to_json();
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["count"], 3);
    EXPECT_EQ(result["message"], "AI识别到 3 条，已填入第 1 条；需要全部保存请用拍照识别。");
    EXPECT_EQ(result["values"], result["rows"][0]);
    EXPECT_TRUE(result["columns"].is_array());
    EXPECT_FALSE(result["columns"].empty());
}

TEST(SmartFill, StructuredFallbackKeepsValuesAndUnknownLabels) {
    Store s;
    s.save("t1", Json::array({field("r", "备注")}));
    const Json result = assistant_mobile_text(s.listing(), "姓名： 王小明 ", "t1").to_json();
    ASSERT_EQ(result["ok"], true) << result.dump();
    ASSERT_EQ(result["rows"].size(), 1u);
    // 姓名 has no field here: the reader's own label is the key.
    EXPECT_EQ(result["values"].size(), 1u) << result.dump();
    EXPECT_FALSE(result["values"].contains("r"));
    EXPECT_EQ(result["values"].begin().key(), "阳上");
    EXPECT_EQ(result["values"]["阳上"], "王小明") << "kept as the reader gave it";
    EXPECT_EQ(result["count"], 1);
}

TEST(SmartFill, OnlyItsOwnLookupIsGuarded) {
    Store s;
    s.save("t1", Json::array({field("n", "姓名"), field("a", "地址")}));
    std::atomic<int> calls{0};
    const auto failing_at = [&](int which) -> TemplateListing {
        return [&, which] {
            if (++calls == which) throw store::StoreError("OperationalError", "disk I/O error");
            return s.db->get_templates();
        };
    };
    const std::string text = "姓名：王小明\n地址：杭州市西湖区文三路1号";
    // The first lookup failing: the default fields serve, the text rows still read the store.
    calls = 0;
    const Json first = assistant_mobile_text(failing_at(1), text, "t1").to_json();
    EXPECT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(calls.load(), 2);
    // The second lookup failing: the error reaches the caller.
    calls = 0;
    EXPECT_THROW(assistant_mobile_text(failing_at(2), text, "t1"), store::StoreError);
}

TEST(SmartFill, OneTableRowFilledFromTheTextRow) {
    Store s;
    s.save("t1", HOUSEHOLD_FIELDS);
    const Json result =
        assistant_mobile_text(s.listing(), "姓名：王小明\n地址：杭州市西湖区文三路1号 全家", "t1")
            .to_json();
    ASSERT_EQ(result["ok"], true) << result.dump();
    ASSERT_EQ(result["count"], 1);
    EXPECT_EQ(result["values"]["h"], "合家") << result.dump();
    EXPECT_FALSE(core::dumps(result["values"]["a"]).empty());
}

}  // namespace
}  // namespace vornel::assistant::data_entry
