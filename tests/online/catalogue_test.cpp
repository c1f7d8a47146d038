// The template catalogue: its shapes, the rules for each entry, the `downloaded` flag, and
// the download marks in settings.json.
#include "online_fixture.h"

namespace vornel::online::test {
namespace {

using Catalogue = OnlineTest;

TEST_F(Catalogue, Shapes) {
    const Json entry = {{"id", "a"}, {"file", "a.json"}};
    struct Case {
        const char* what;
        std::string body;
        std::size_t listed;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a bare list", Json::array({entry}).dump(), 1, ""},
        {"an object with templates", Json({{"templates", Json::array({entry, entry})}}).dump(), 2,
         ""},
        {"an empty list", "[]", 0, ""},
        {"an object without templates", Json({{"items", Json::array({entry})}}).dump(), 0,
         MSG_CATALOGUE_SHAPE},
        {"templates that are no list", Json({{"templates", entry}}).dump(), 0, MSG_CATALOGUE_SHAPE},
        {"templates null", "{\"templates\": null}", 0, MSG_CATALOGUE_SHAPE},
        {"a number", "5", 0, MSG_CATALOGUE_SHAPE},
        {"a text", "\"templates\"", 0, MSG_CATALOGUE_SHAPE},
        {"null", "null", 0, MSG_CATALOGUE_SHAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ctx.folders.cache_dir);
        service.script("GET", CATALOGUE_PATH, reply(200, c.body));
        const Json result = library().get_online_templates_data();
        EXPECT_EQ(result.begin().key(), "templates");
        EXPECT_EQ(result["templates"].size(), c.listed);
        EXPECT_EQ(result["error"], c.error);
    }
}

TEST_F(Catalogue, EntryRules) {
    const std::string b = base();
    struct Case {
        const char* what;
        Json entry;
        Json listed;  // null: dropped
    };
    const std::vector<Case> cases = {
        {"relative addresses, a foreign preview and unknown fields",
         {{"id", "a"},
          {"name", "甲"},
          {"file", "templates/a.json"},
          {"thumb", "t/a.png"},
          {"preview", "https://other.org/p.png"},
          {"updated", "2024-05-01 10:00"},
          {"hash", "h"},
          {"extra", {1, 2}}},
         {{"id", "a"},
          {"name", "甲"},
          {"file", b + "/templates/a.json"},
          {"thumb", b + "/t/a.png?v=2024-05-01%2010:00"},
          {"preview", ""},
          {"updated", "2024-05-01 10:00"},
          {"hash", "h"},
          {"extra", {1, 2}},
          {"downloaded", false}}},
        {"no pictures: both added empty, after the entry's own fields",
         {{"id", 12}, {"file", "/t/12.json"}},
         {{"id", 12},
          {"file", b + "/t/12.json"},
          {"thumb", ""},
          {"preview", ""},
          {"downloaded", true}}},
        {"an address with a query gets &v=",
         {{"id", "d"}, {"thumb", "t/d.png?s=1"}, {"updated", 3}, {"file", b + "/d.json?x=1"}},
         {{"id", "d"},
          {"thumb", b + "/t/d.png?s=1&v=3"},
          {"updated", 3},
          {"file", b + "/d.json?x=1"},
          {"preview", ""},
          {"downloaded", false}}},
        {"the seeded template is flagged",
         {{"id", "default"}, {"file", "x.json"}},
         {{"id", "default"},
          {"file", b + "/x.json"},
          {"thumb", ""},
          {"preview", ""},
          {"downloaded", true}}},
        {"a file on another host", {{"id", "b"}, {"file", "https://other.org/b.json"}}, nullptr},
        {"a file on another port", {{"id", "b"}, {"file", "http://127.0.0.1:1/b.json"}}, nullptr},
        {"no file", {{"id", "c"}, {"thumb", "t.png"}}, nullptr},
        {"an empty file", {{"id", "c"}, {"file", "  "}}, nullptr},
        {"a file that is no text but a number",
         {{"id", "n"}, {"file", 7}},
         {{"id", "n"}, {"file", b + "/7"}, {"thumb", ""}, {"preview", ""}, {"downloaded", false}}},
        {"not an object", "a.json", nullptr},
        {"a list", Json::array({"a.json"}), nullptr},
    };
    Json catalogue = Json::array();
    Json expected = Json::array();
    for (const Case& c : cases) {
        catalogue.push_back(c.entry);
        if (!c.listed.is_null()) expected.push_back(c.listed);
    }
    Json twelve = template_file("12");
    db->save_template(twelve);
    serve_catalogue({{"templates", catalogue}});
    const Json result = library().get_online_templates_data();
    EXPECT_EQ(result["error"], "");
    ASSERT_EQ(result["templates"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // dump() compares member order too.
        EXPECT_EQ(result["templates"][i].dump(), expected[i].dump());
    }
}

TEST_F(Catalogue, AStoreThatCannotBeReadListsEverythingAsNotDownloaded) {
    serve_catalogue(Json::array({{{"id", "default"}, {"file", "a.json"}}}));
    ctx.db = nullptr;
    const Json result = library().get_online_templates_data();
    EXPECT_EQ(result["error"], "");
    ASSERT_EQ(result["templates"].size(), 1u);
    EXPECT_EQ(result["templates"][0]["downloaded"], false);
}

TEST_F(Catalogue, DownloadMarks) {
    const std::string templates_key = store::KEY_ONLINE_DOWNLOADED_TEMPLATES;
    struct Case {
        const char* what;
        std::string before;  // empty: no settings file
        std::string key;
        Json id;
        std::string after;  // empty: the file is left as it was
    };
    const std::vector<Case> cases = {
        {"no settings file", "", templates_key, "a", "{\"online_downloaded_templates\": [\"a\"]}"},
        {"already marked", "{\"online_downloaded_templates\": [\"b\", \"a\"]}", templates_key, "a",
         "{\"online_downloaded_templates\": [\"a\", \"b\"]}"},
        {"other keys kept in place, numbers as text",
         "{\"x\": 1, \"online_downloaded_templates\": [3, \"x\"], \"y\": \"中\"}", templates_key,
         "z", "{\"x\": 1, \"online_downloaded_templates\": [\"3\", \"x\", \"z\"], \"y\": \"中\"}"},
        {"code-point order", "{\"online_downloaded_templates\": [\"中\", \"b\", \"B\"]}",
         templates_key, "a", "{\"online_downloaded_templates\": [\"B\", \"a\", \"b\", \"中\"]}"},
        {"a null value", "{\"online_downloaded_templates\": null}", templates_key, 5,
         "{\"online_downloaded_templates\": [\"5\"]}"},
        {"the image key", "{\"k\": true}", store::KEY_ONLINE_DOWNLOADED_IMAGES, "img1",
         "{\"k\": true, \"online_downloaded_images\": [\"img1\"]}"},
        {"a list top level", "[1, 2]", templates_key, "a", ""},
        {"a text top level", "\"x\"", templates_key, "a", ""},
        {"marks that are a number", "{\"online_downloaded_templates\": 7}", templates_key, "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = settings->path();
        fs::remove(path);
        if (!c.before.empty()) write_file(path, c.before);
        library()._mark_online_downloaded(c.key, c.id);
        EXPECT_EQ(read_file_or_empty(path), c.after.empty() ? c.before : c.after);
    }
}

TEST_F(Catalogue, ADamagedSettingsFileIsSetAsideBeforeAMark) {
    write_file(settings->path(), "{\"talvore_printer\": \"P\"");
    library()._mark_online_downloaded(store::KEY_ONLINE_DOWNLOADED_TEMPLATES, "a");
    EXPECT_EQ(read_file_or_empty(settings->path()), "{\"online_downloaded_templates\": [\"a\"]}");
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(settings->path().parent_path())) {
        if (entry.path().filename().string().starts_with("settings.json.damaged_")) {
            kept = read_file_or_empty(entry.path()) == "{\"talvore_printer\": \"P\"";
        }
    }
    EXPECT_TRUE(kept) << "the damaged content is kept aside";
}

TEST_F(Catalogue, AnUnreadableSettingsFileIsNotReplaced) {
    fs::create_directories(settings->path());  // a folder where the file should be
    library()._mark_online_downloaded(store::KEY_ONLINE_DOWNLOADED_TEMPLATES, "a");
    EXPECT_TRUE(fs::is_directory(settings->path()));
}

}  // namespace
}  // namespace vornel::online::test
