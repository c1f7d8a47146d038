// The phone page's header, print tags and print records.
#include "core/base64.h"
#include "core/fs.h"
#include "mobile_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vornel::mobile::test {
namespace {

using PhoneInfo = MobileTest;

TEST_F(PhoneInfo, TempleHeader) {
    // The default logo is the bundled logo.png as a PNG data URI.
    const std::string bundled =
        "data:image/png;base64," + core::base64_encode(core::read_file(bundle / "logo.png"));
    struct Case {
        std::string name;
        Json settings;
        TempleInfo expected;
    };
    // The name is trimmed, ideographic space included, and a set name is put in front of the
    // title. Only the exact text "light" picks light, so "Light" and " light" give dark. A number
    // given as the name becomes its text.
    const std::vector<Case> cases = {
        {"nothing set", Json::object(), {"Vornel Suite", "Vornel Suite", bundled, "dark"}},
        {"name with blanks",
         Json{{"talvore_temple_name", " 慈云寺\u3000"}, {"talvore_theme_mode", "light"}},
         {"慈云寺", "慈云寺Vornel Suite", bundled, "light"}},
        {"blank name",
         Json{{"talvore_temple_name", "   "}, {"talvore_theme_mode", "Light"}},
         {"Vornel Suite", "Vornel Suite", bundled, "dark"}},
        {"a number as name, theme with blanks",
         Json{{"talvore_temple_name", 108}, {"talvore_theme_mode", " light"}},
         {"108", "108Vornel Suite", bundled, "dark"}},
        {"own logo",
         Json{{"talvore_logo", "data:image/png;base64,AAAA"}},
         {"Vornel Suite", "Vornel Suite", "data:image/png;base64,AAAA", "dark"}},
    };
    for (const auto& c : cases) {
        // Each case replaces the whole settings file.
        core::atomic_write_file(data / "settings.json", core::dumps_line(c.settings));
        const TempleInfo info = core->temple_info();
        EXPECT_EQ(info.to_json(), c.expected.to_json()) << c.name;
    }
    // With the bundled logo gone and no logo of its own, the logo is empty.
    fs::remove(bundle / "logo.png");
    core::atomic_write_file(data / "settings.json", "{}");
    EXPECT_EQ(core->temple_info().logo, "");
    std::vector<std::string> keys;
    const Json header = core->temple_info().to_json();
    for (const auto& [key, value] : header.items()) keys.push_back(key);
    // Header keys come back in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "title", "logo", "theme"}));
}

TEST_F(PhoneInfo, PrintTagsAndLastTag) {
    // Tags come from the JSON text of a list. Empty and blank items are dropped, a number becomes
    // text, and other items keep their blanks. A non-list, unreadable text or a real list instead
    // of its text gives no tags.
    const std::pair<Json, std::vector<std::string>> cases[] = {
        {nullptr, {}},
        {"", {}},
        {R"(["法会", " ", "", 3, " 超度 "])", {"法会", "3", " 超度 "}},
        {R"({"a": 1})", {}},
        {"not json", {}},
        {Json::array({"a"}), {}},  // a list, not its text
    };
    for (const auto& [stored, expected] : cases) {
        set("talvore_print_tags", stored);
        EXPECT_EQ(core->print_tags(), expected) << stored.dump();
    }
    EXPECT_EQ(core->last_print_tag(), "");
    set("talvore_last_print_tag", " 法会 ");
    // The last tag comes back untrimmed; a value that is not text gives an empty tag.
    EXPECT_EQ(core->last_print_tag(), " 法会 ");
    set("talvore_last_print_tag", 0);
    EXPECT_EQ(core->last_print_tag(), "");
    // An unreadable settings file gives the defaults.
    core::atomic_write_file(data / "settings.json", "{broken");
    EXPECT_EQ(core->print_tags(), std::vector<std::string>{});
    EXPECT_EQ(core->temple_info().name, "Vornel Suite");
}

TEST_F(PhoneInfo, RecordsNewestFirstWithTemplateNames) {
    save_template(Json{{"id", "t1"}, {"name", "牌位"}});
    save_template(Json{{"id", "t2"}, {"name", ""}});
    for (int i = 0; i < 100; ++i) {
        // Stamps rise with i, two per minute: i = 21 gives 00:10:30 and i = 99 gives 00:49:30, so
        // newest-first order is n from 99 down.
        const std::string stamp = "2026-01-01 00:" + std::string(i / 2 < 10 ? "0" : "") +
                                  std::to_string(i / 2) + ":" + (i % 2 ? "30" : "00");
        // Templates cycle through t1, t2 with an empty name, and one never stored. Odd records
        // have source "mobile", and three in four carry a tag.
        db->save_record(i % 3 == 0 ? "t1" : (i % 3 == 1 ? "t2" : "gone"), Json{{"n", i}},
                        Json::object(), "success", stamp, i % 2 ? "mobile" : "",
                        i % 4 ? "法会" : "");
    }
    const auto records = core->public_records();
    // Only the newest 80 come back, n 99 down to 20.
    ASSERT_EQ(records.size(), 80u);
    EXPECT_EQ(records[0].content_data, (Json{{"n", 99}}));
    EXPECT_EQ(records[79].content_data, (Json{{"n", 20}}));
    std::vector<std::string> keys;
    const Json first = records[0].to_json();
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "template_id", "template_name", "content_data",
                                              "create_time", "status", "source", "tag"}));
    for (const auto& r : records) {
        const int n = r.content_data["n"];
        // t2's empty name and the missing template both show the same fallback name, and an empty
        // source reads as desktop.
        EXPECT_EQ(r.template_name, n % 3 == 0 ? "牌位" : "已删除模板") << n;
        EXPECT_EQ(r.source, n % 2 ? "mobile" : "desktop");
        EXPECT_EQ(r.tag, n % 4 ? "法会" : "");
    }
    // A limit asks for fewer records.
    EXPECT_EQ(core->public_records(5).size(), 5u);

    // A stored record that cannot be read fails the list, even one older than the newest 80.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((data / "vornel_data.db").c_str(), &raw), SQLITE_OK);
    // Corrupts the oldest record, n 0.
    ASSERT_EQ(sqlite3_exec(raw,
                           "UPDATE print_records SET content_data = '{broken' "
                           "WHERE content_data = '{\"n\": 0}'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(raw), 1);
    sqlite3_close(raw);
    EXPECT_THROW(core->public_records(), std::exception);
}

}  // namespace
}  // namespace vornel::mobile::test
