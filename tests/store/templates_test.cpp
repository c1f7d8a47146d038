// The template store: listing, saving whole templates with kept offsets, and deleting.
#include "core/pyvalue.h"
#include "store_test_util.h"

#include <regex>

namespace vornel::store::test {
namespace {

// Each test gets its own folder, a fake clock and a store opened in SetUp; the tests show such a
// store already lists one template, "default".
class TemplatesTest : public ::testing::Test {
  protected:
    void SetUp() override { db = folders.open(clock); }
    // A template with just a name and the two colours; a null id leaves the id key out, so the
    // store must choose one.
    static Json minimal(const char* id) {
        Json t = {{"name", "n"}, {"bg_color", "#fff"}, {"text_color", "#000"}};
        if (id) t["id"] = id;
        return t;
    }
    // Scans the full listing and returns a null Json when no template has that id, so tests can
    // index the result without checking.
    Json find(const std::string& id) {
        for (const auto& t : db->get_templates()) {
            if (t["id"] == id) return t;
        }
        return Json();
    }
    // Ids in listing order, which the ordering tests compare against.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& t : db->get_templates()) out.push_back(t["id"]);
        return out;
    }

    StoreFolders folders;
    core::FakeClock clock;
    std::unique_ptr<DatabaseProbe> db;
};

// An absent id, an empty string and false are all treated as "no id": each save gets a fresh
// "custom_" id of eight lowercase hex digits, and the three differ.
TEST_F(TemplatesTest, SavesWithoutAnIdGetNewCustomIds) {
    const std::regex custom("custom_[0-9a-f]{8}");
    const Json a = db->save_template(minimal(nullptr));
    Json with_empty = minimal(nullptr);
    with_empty["id"] = "";
    const Json b = db->save_template(with_empty);
    Json with_false = minimal(nullptr);
    with_false["id"] = false;
    const Json c = db->save_template(with_false);
    for (const Json& id : {a, b, c})
        EXPECT_TRUE(std::regex_match(id.get<std::string>(), custom)) << id;
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // The new templates list after "default", in the order they were saved.
    EXPECT_EQ(ids(), (std::vector<std::string>{"default", a, b, c}));
}

// The expected record is the listed one whose id, as text, equals the looked-up text, so the
// integer id 7 must be found through "7".
TEST_F(TemplatesTest, ALookupByTextIdGivesTheListedRecord) {
    Json numbered = minimal(nullptr);
    numbered["id"] = 7;
    db->save_template(numbered);
    Json named = minimal("t1");
    named["fields"] = Json::array({{{"id", "f"}, {"label", "姓名"}}});
    db->save_template(named);
    for (const char* id : {"t1", "7", "default"}) {
        Json listed;
        for (const auto& t : db->get_templates())
            if (core::to_str(t["id"]) == id) listed = t;
        EXPECT_EQ(db->get_template_by_text_id(id), listed) << id;
        EXPECT_FALSE(listed.is_null()) << id;
    }
    // The match is exact text: "7.0" is not the text of 7, "T1" differs in case, and text with
    // quotes is only an id that does not exist.
    EXPECT_EQ(db->get_template_by_text_id("7.0"), Json());
    EXPECT_EQ(db->get_template_by_text_id("T1"), Json());
    EXPECT_EQ(db->get_template_by_text_id("' OR 1=1 --"), Json());
}

TEST_F(TemplatesTest, ASaveWritesTheWholeTemplateWithDefaults) {
    Json full = minimal("t1");
    full.update(Json{{"fields", Json::array({{{"id", "f"}}})},
                     {"width_cm", 100},
                     {"printer", "P"},
                     {"paper_id", 9},
                     {"array_settings", R"({"cols": 2})"},
                     {"offset_x", 4},
                     {"offset_y", 6},
                     {"extra", "not stored"},
                     {"bg_image", nullptr}});
    // The save returns the id of the template it wrote.
    EXPECT_EQ(db->save_template(full), "t1");
    Json t = find("t1");
    EXPECT_EQ(t["printer"], "P");
    EXPECT_EQ(t["array_settings"], R"({"cols": 2})");  // not decoded
    EXPECT_TRUE(t["bg_image"].is_null());              // present null is stored as NULL
    // Keys outside the template's columns are dropped.
    EXPECT_FALSE(t.contains("extra"));

    // Saved again without the optional keys: each returns to its default but the offsets,
    // which are kept from the stored row.
    db->save_template(minimal("t1"));
    t = find("t1");
    // Each absent key takes its default and fields becomes an empty list, while offset_x 4 and
    // offset_y 6 survive from the first save.
    const Json expected =
        Json::parse(R"({"id": "t1", "name": "n", "bg_color": "#fff", "text_color": "#000",
        "fields": [], "width_cm": 125.0, "height_cm": 360.0, "direction": "vertical",
        "font_family": "'KaiTi', '楷体', serif", "font_size": 26, "offset_x": 4, "offset_y": 6,
        "bg_image": "", "printer": "", "orientation": "portrait", "paper_id": 0, "array_base": "",
        "array_settings": ""})");
    EXPECT_EQ(t, expected);
}

// The cases share the stored row "t", so each starts from what the one before it left: "both
// absent" keeps the 2 and 3 that "both given" stored.
TEST_F(TemplatesTest, OffsetsAreDecidedOneByOne) {
    Json stored = minimal("t");
    stored["offset_x"] = 5;
    stored["offset_y"] = 7;
    db->save_template(stored);

    struct Case {
        const char* name;
        const char* id;
        Json offset_x;  // discarded (absent) when it is the string "absent"
        Json offset_y;
        Json want_x;
        Json want_y;
    };
    const Case cases[] = {
        {"only x, stored template", "t", 12, "absent", 12, 7},
        {"only x, new id", "new1", 12, "absent", 12, 0},
        {"null y keeps the stored y", "t", 1, nullptr, 1, 7},
        {"both given", "t", 2, 3, 2, 3},
        {"both absent", "t", "absent", "absent", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json t = minimal(c.id);
        // The string "absent" means the key is left out, not saved as that text.
        if (c.offset_x != "absent") t["offset_x"] = c.offset_x;
        if (c.offset_y != "absent") t["offset_y"] = c.offset_y;
        db->save_template(t);
        const Json got = find(c.id);
        EXPECT_EQ(got["offset_x"], c.want_x);
        EXPECT_EQ(got["offset_y"], c.want_y);
    }
}

// Checks the text written to the fields column and what the listing returns: non-JSON text is
// stored as "[]", while null and an object are stored as they are but listed as an empty list, so
// the listing only ever yields a list.
TEST_F(TemplatesTest, FieldsAsTheyAreSavedAndListed) {
    struct Case {
        const char* name;
        Json given;  // "absent": the key is left out
        const char* stored;
        Json listed;
    };
    const Case cases[] = {
        {"a list", Json::array({{{"label", "祈福人"}}}), R"([{"label": "祈福人"}])",
         Json::array({{{"label", "祈福人"}}})},
        {"JSON text of a list", R"([{"id": "f"}])", R"([{"id": "f"}])",
         Json::array({{{"id", "f"}}})},
        {"text that is not JSON", "[{", "[]", Json::array()},
        {"absent", "absent", "[]", Json::array()},
        {"null", nullptr, "null", Json::array()},
        {"an object", {{"a", 1}}, R"({"a": 1})", Json::array()},
    };
    // A second, independent connection to the same file, used to read the column text the store
    // wrote.
    RawDb raw(folders.db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json t = minimal("f");
        if (c.given != "absent") t["fields"] = c.given;
        db->save_template(t);
        EXPECT_EQ(raw.value("SELECT fields FROM templates WHERE id = 'f'"), c.stored);
        EXPECT_EQ(find("f")["fields"], c.listed);
    }
}

// Fields text that decodes to a JSON string is decoded again until it gives a list, as the first
// two cases show; any other outcome, including an integer column value, lists as an empty list.
TEST_F(TemplatesTest, StoredFieldsAreUnwrappedOrGiveAnEmptyList) {
    struct Case {
        const char* name;
        const char* sql_value;
        Json listed;
    };
    const Case cases[] = {
        {"JSON of JSON of a list", R"('"\"[1]\""')", Json::array({1})},
        {"JSON of a list text", R"('"[1, 2]"')", Json::array({1, 2})},
        {"an object", R"('{"a": 1}')", Json::array()},
        {"a number", "'5'", Json::array()},
        {"null JSON", "'null'", Json::array()},
        {"empty text", "''", Json::array()},
        {"not JSON", "'[1'", Json::array()},
        {"wrapped text that is not JSON", R"('"[1"')", Json::array()},
        {"an integer column value", "7", Json::array()},
    };
    RawDb raw(folders.db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the SQL literal straight into the default row, putting there values the store
        // itself would not write.
        raw.must(std::string("UPDATE templates SET fields = ") + c.sql_value +
                 " WHERE id = 'default'");
        EXPECT_EQ(find("default")["fields"], c.listed);
    }
}

// Each bad save throws a StoreError whose kind and message are checked exactly; afterwards only
// "default" exists.
TEST_F(TemplatesTest, MissingRequiredKeysAndWrongValuesFailBeforeWriting) {
    struct Case {
        const char* name;
        Json data;
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"no name", {{"id", "x"}, {"bg_color", "b"}, {"text_color", "t"}}, "KeyError", "'name'"},
        {"no text colour",
         {{"id", "x"}, {"name", "n"}, {"bg_color", "b"}},
         "KeyError",
         "'text_color'"},
        {"null name",
         {{"id", "x"}, {"name", nullptr}, {"bg_color", "b"}, {"text_color", "t"}},
         "IntegrityError",
         "NOT NULL constraint failed: templates.name"},
        {"a list as the printer",
         {{"id", "x"},
          {"name", "n"},
          {"bg_color", "b"},
          {"text_color", "t"},
          {"printer", Json::array()}},
         "ProgrammingError",
         "Error binding parameter 14: type 'list' is not supported"},
        {"not a map", Json::array({1}), "AttributeError", "'list' object has no attribute 'get'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db->save_template(c.data);
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.name(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(ids(), std::vector<std::string>{"default"});
        // An autocommit value of 1 means the failed save left no transaction open on the calling
        // thread's connection.
        EXPECT_EQ(sqlite3_get_autocommit(db->connection()), 1);
    }
}

// A save moves its template to the end of the listing: saving "default" puts it after "a" and "b",
// and saving "a" again moves it last.
TEST_F(TemplatesTest, ASavedTemplateListsLast) {
    db->save_template(minimal("a"));
    db->save_template(minimal("b"));
    db->save_template(minimal("default"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "default"}));
    db->save_template(minimal("a"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "default", "a"}));
}

TEST_F(TemplatesTest, DeletingRemovesOnlyThatTemplate) {
    db->save_template(minimal("a"));
    db->save_record("a", 1, 1, "ok");
    // Deleting an id that does not exist still returns true.
    EXPECT_TRUE(db->delete_template("missing"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"default", "a"}));
    EXPECT_TRUE(db->delete_template("a"));
    EXPECT_EQ(ids(), std::vector<std::string>{"default"});
    // The record saved for "a" is still listed after "a" is deleted.
    EXPECT_EQ(db->get_records().size(), 1u);  // records outlive their template
}

// Quotes and SQL in ids, names and record values are stored as plain data: the table survives with
// two templates, and deletes whose text looks like a catch-all condition remove nothing, yet still
// return true.
TEST_F(TemplatesTest, CallerTextNeverBecomesSql) {
    const std::string hostile = "x'); DROP TABLE templates; --";
    Json t = minimal(hostile.c_str());
    t["name"] = "'; DELETE FROM print_records; --";
    db->save_record(hostile, hostile, hostile, hostile, hostile, hostile, hostile);
    EXPECT_EQ(db->save_template(t), hostile);
    EXPECT_EQ(find(hostile)["name"], "'; DELETE FROM print_records; --");
    EXPECT_TRUE(db->delete_template("' OR '1'='1"));
    EXPECT_TRUE(db->delete_record("1 OR 1=1"));
    EXPECT_EQ(db->get_templates().size(), 2u);
    EXPECT_EQ(db->get_records().size(), 1u);
}

}  // namespace
}  // namespace vornel::store::test
