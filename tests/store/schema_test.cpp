// The schema step: tables and their columns, upgrades of older tables, and the seeding
// of default templates.
#include "store_test_util.h"

namespace vornel::store::test {
namespace {

// Column order of a newly created templates table, in CREATE order; an upgraded table orders its
// columns differently.
const std::vector<std::string> TEMPLATE_COLUMNS = {
    "id",        "name",      "bg_color",    "text_color", "fields",     "width_cm",
    "height_cm", "direction", "font_family", "font_size",  "offset_x",   "offset_y",
    "bg_image",  "printer",   "orientation", "paper_id",   "array_base", "array_settings"};
// Column order of a newly created print_records table.
const std::vector<std::string> RECORD_COLUMNS = {"id",         "template_id", "content_data",
                                                 "style_data", "create_time", "status",
                                                 "tag",        "print_count", "source"};

// Each call to open() makes a fresh probe over the same folders. templates() opens, reads and
// drops its probe in one step.
class SchemaTest : public ::testing::Test {
  protected:
    std::unique_ptr<DatabaseProbe> open() { return folders.open(clock); }
    Json templates() { return open()->get_templates(); }

    StoreFolders folders;
    core::FakeClock clock;
};

TEST_F(SchemaTest, ANewDatabaseGetsBothTablesAndTheBuiltInTemplate) {
    const Json list = templates();
    RawDb raw(folders.db);
    EXPECT_EQ(raw.columns("templates"), TEMPLATE_COLUMNS);
    EXPECT_EQ(raw.columns("print_records"), RECORD_COLUMNS);
    // Indexes that SQLite makes itself for keys are named sqlite_autoindex and are excluded. Any
    // other index or trigger would make the count non-zero.
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE type IN ('index', 'trigger') "
                        "AND name NOT LIKE 'sqlite_autoindex%'"),
              0);

    // A new database is seeded with exactly one template: the built-in one, because no seed file
    // exists in these folders.
    ASSERT_EQ(list.size(), 1u);
    const Json& t = list[0];
    // The whole listed template, with width and height as floats and fields parsed back into a
    // list.
    const Json expected = Json::parse(R"({
        "id": "default", "name": "默认红纸", "bg_color": "#d32f2f", "text_color": "#000000",
        "fields": [
          {"id": "f_1", "label": "顶部标题", "default": "佛光注照", "direction": "vertical", "offsetX": 0, "offsetY": -150},
          {"id": "f_2", "label": "牌位名称", "default": "长生禄位", "direction": "vertical", "offsetX": 0, "offsetY": 0},
          {"id": "f_3", "label": "祈福人", "default": "信士 张三", "direction": "vertical", "offsetX": 0, "offsetY": 100},
          {"id": "f_hejia", "label": "合家", "default": "合家", "direction": "vertical", "isCheckbox": true}],
        "width_cm": 125.0, "height_cm": 360.0, "direction": "vertical",
        "font_family": "'KaiTi', '楷体', serif", "font_size": 26, "offset_x": 0, "offset_y": 0,
        "bg_image": "", "printer": "", "orientation": "portrait", "paper_id": 0,
        "array_base": "", "array_settings": ""})");
    EXPECT_EQ(t, expected);
    // Stored as JSON text with the non-ASCII characters as they are.
    const std::string stored = raw.value("SELECT fields FROM templates");
    EXPECT_EQ(stored.rfind(R"([{"id": "f_1", "label": "顶部标题", )", 0), 0u) << stored;
}

TEST_F(SchemaTest, TheSeededTemplateIsCommitted) {
    auto db = open();
    RawDb raw(folders.db);
    EXPECT_EQ(raw.value("SELECT count(*) FROM templates"), 1);
    // sqlite3_get_autocommit is non-zero when no transaction is open, so seeding left no
    // transaction pending on the store's connection.
    EXPECT_EQ(sqlite3_get_autocommit(db->connection()), 1);
}

// An older layout is missing several columns. The upgrade adds them with ALTER TABLE, which
// appends, so the final order is the upgrade order.
TEST_F(SchemaTest, AnOlderDatabaseGainsTheMissingColumnsInTheUpgradeOrder) {
    {
        RawDb raw(folders.db);
        raw.must(
            "CREATE TABLE templates (id TEXT PRIMARY KEY, name TEXT NOT NULL, bg_color TEXT NOT "
            "NULL, "
            "text_color TEXT NOT NULL, fields TEXT NOT NULL, width_cm REAL DEFAULT 125.0, "
            "height_cm REAL DEFAULT 360.0, direction TEXT DEFAULT 'vertical', font_family TEXT, "
            "font_size INTEGER DEFAULT 26, bg_image TEXT DEFAULT '')");
        raw.must(
            "INSERT INTO templates (id, name, bg_color, text_color, fields) VALUES ('old', 'n', "
            "'b', 't', '[]')");
        raw.must(
            "CREATE TABLE print_records (id INTEGER PRIMARY KEY AUTOINCREMENT, template_id TEXT "
            "NOT NULL, "
            "content_data TEXT NOT NULL, style_data TEXT NOT NULL, create_time TEXT NOT NULL)");
        raw.must(
            "INSERT INTO print_records (template_id, content_data, style_data, create_time) "
            "VALUES ('old', '{}', '{}', '2020-01-01 00:00:00')");
    }
    auto db = open();
    RawDb raw(folders.db);
    // printer, orientation and paper_id come after array_base and array_settings here, whereas a
    // fresh table puts printer before array_base.
    EXPECT_EQ(raw.columns("templates"),
              (std::vector<std::string>{
                  "id", "name", "bg_color", "text_color", "fields", "width_cm", "height_cm",
                  "direction", "font_family", "font_size", "bg_image", "offset_x", "offset_y",
                  "array_base", "array_settings", "printer", "orientation", "paper_id"}));
    EXPECT_EQ(raw.columns("print_records"),
              (std::vector<std::string>{"id", "template_id", "content_data", "style_data",
                                        "create_time", "status", "source", "tag", "print_count"}));
    // The old row reads the added columns' defaults.
    const Json t = db->get_templates().at(0);
    EXPECT_EQ(t["id"], "old");
    EXPECT_EQ(t["printer"], "");
    EXPECT_EQ(t["orientation"], "portrait");
    EXPECT_EQ(t["paper_id"], 0);
    // The old record likewise gets the defaults of status, print_count and source.
    const Json r = db->get_records().at(0);
    EXPECT_EQ(r["status"], "打印成功");
    EXPECT_EQ(r["print_count"], 1);
    EXPECT_EQ(r["source"], "desktop");
}

TEST_F(SchemaTest, AnUpToDateDatabaseWithTemplatesIsLeftAlone) {
    // The database then holds only "mine", and the built-in template has been deleted.
    open()->save_template({{"id", "mine"}, {"name", "n"}, {"bg_color", "b"}, {"text_color", "t"}});
    open()->delete_template("default");
    // Seed files that would be used if seeding ran again; the template list must ignore them.
    write_file(folders.bundle / "default_templates.json", R"([{"id": "x"}])");
    write_file(folders.bundle / "default_template.json", R"({"name": "y"})");
    RawDb before(folders.db);
    // This connection stays open across the store's open. Any commit by the store would change
    // data_version as seen here, and any table change would change schema_version.
    const Json version = before.value("PRAGMA data_version");
    const Json schema = before.value("PRAGMA schema_version");
    const Json list = templates();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "mine");
    EXPECT_EQ(before.value("PRAGMA schema_version"), schema);
    EXPECT_EQ(before.value("PRAGMA data_version"), version);  // no other connection wrote
}

// One seeding scenario. Each non-null text is written as its file in fresh folders, and the
// expected list gives each seeded template's id mapped to its name, in insertion order.
struct SeedCase {
    const char* name;
    const char* bundle_list;  // default_templates.json in the bundle folder (null: none)
    const char* exe_list;     // default_templates.json in the program folder
    const char* single;       // default_template.json in the bundle folder
    const char* expected;     // JSON list of {id: name} of the seeded templates, in order
};

// The lookup order is: the bundle's list, then the program folder's list only when the bundle has
// no list file at all, then the single file, then the built-in template. An entry without an id
// takes "default", replacing an earlier one. A broken entry ends the list but keeps rows already
// inserted, and the single file is not used afterwards.
const SeedCase SEED_CASES[] = {
    {"three entries, one without an id",
     R"([{"id": "a", "name": "A"}, {"name": "B"}, {"id": "c", "name": "C"}])", nullptr, nullptr,
     R"([{"a": "A"}, {"default": "B"}, {"c": "C"}])"},
    {"two entries without an id: the later one wins",
     R"([{"name": "first"}, {"id": "", "name": "second"}])", nullptr, nullptr,
     R"([{"default": "second"}])"},
    {"the list in the program folder when the bundle has none", nullptr,
     R"([{"id": "e", "name": "E"}])", nullptr, R"([{"e": "E"}])"},
    {"the bundle's list before the program folder's", R"([{"id": "b"}])", R"([{"id": "e"}])",
     nullptr, R"([{"b": "初始模板"}])"},
    {"an object instead of a list: the built-in template", R"({"id": "a"})", R"([{"id": "e"}])",
     nullptr, R"([{"default": "默认红纸"}])"},
    {"an object instead of a list, then the single file", R"({"id": "a"})", nullptr,
     R"({"name": "S"})", R"([{"default": "S"}])"},
    {"a list that is not JSON is passed over", "[{", nullptr, R"({"name": "S"})",
     R"([{"default": "S"}])"},
    {"an empty list is passed over", "[]", nullptr, nullptr, R"([{"default": "默认红纸"}])"},
    {"a single file's id is ignored", nullptr, nullptr, R"({"id": "mine", "name": "S"})",
     R"([{"default": "S"}])"},
    {"a single file without a name", nullptr, nullptr, R"({})", R"([{"default": "红纸延生牌位"}])"},
    {"a single file that is not an object", nullptr, nullptr, R"([1])",
     R"([{"default": "默认红纸"}])"},
    {"a single file with a byte-order mark is not JSON", nullptr, nullptr,
     "\xEF\xBB\xBF{\"name\": \"S\"}", R"([{"default": "默认红纸"}])"},
    {"entries inserted before a broken entry stay", R"([{"id": "a", "name": "A"}, 5, {"id": "c"}])",
     nullptr, R"({"name": "S"})", R"([{"a": "A"}])"},
};

// Each case gets its own StoreFolders, so no files or rows carry over between cases.
TEST_F(SchemaTest, SeedingFromTheTemplateFiles) {
    for (const auto& c : SEED_CASES) {
        SCOPED_TRACE(c.name);
        StoreFolders dirs;
        if (c.bundle_list) write_file(dirs.bundle / "default_templates.json", c.bundle_list);
        if (c.exe_list) write_file(dirs.exe / "default_templates.json", c.exe_list);
        if (c.single) write_file(dirs.bundle / "default_template.json", c.single);
        ::testing::internal::CaptureStdout();
        const Json list = dirs.open(clock)->get_templates();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // seeding failures are silent
        Json got = Json::array();
        // Reduces each template to an id-to-name pair so it can be compared with the case's
        // expected list.
        for (const auto& t : list) got.push_back({{t["id"].get<std::string>(), t["name"]}});
        EXPECT_EQ(got, Json::parse(c.expected));
        RawDb raw(dirs.db);
        // The row count matches the listed count, so listing hides no seeded rows.
        EXPECT_EQ(raw.value("SELECT count(*) FROM templates"), list.size());
    }
}

// A listed template whose values are zero or empty takes the fallbacks. A missing height also
// takes its fallback. The given array_base is not used, and unknown keys such as "extra" are
// dropped.
TEST_F(SchemaTest, EmptyValuesOfAListedTemplateTakeTheFallbacks) {
    write_file(
        folders.bundle / "default_templates.json",
        R"([{"id": "z", "width_cm": 0, "font_size": 0, "name": "", "fields": "[{\"id\": \"f\"}]",
                    "direction": "horizontal", "offset_x": 3, "array_base": "ignored", "extra": 1}])");
    const Json t = templates().at(0);
    EXPECT_EQ(t["width_cm"], 125.0);
    EXPECT_EQ(t["height_cm"], 360.0);
    EXPECT_EQ(t["font_size"], 26);
    EXPECT_EQ(t["name"], "初始模板");
    EXPECT_EQ(t["direction"], "horizontal");
    EXPECT_EQ(t["offset_x"], 3);
    EXPECT_EQ(t["array_base"], "");
    EXPECT_FALSE(t.contains("extra"));
    // Fields given as JSON text are stored as JSON of that text, and listed as the list.
    EXPECT_EQ(t["fields"], Json::parse(R"([{"id": "f"}])"));
    RawDb raw(folders.db);
    // The string value of fields is stored JSON-encoded a second time, as a quoted string with
    // escaped quotes, and get_templates decodes it back into the list.
    EXPECT_EQ(raw.value("SELECT fields FROM templates"), R"("[{\"id\": \"f\"}]")");
}

}  // namespace
}  // namespace vornel::store::test
