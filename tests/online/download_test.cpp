// The template download: where the template comes from (a current kept copy, the network,
// any kept copy), the kept copy and its side file, both duplicate checks, refused ids, and
// the bridge methods that forward to it.
#include "online_fixture.h"

#include "shell/api.h"
#include "shell/context.h"

namespace vornel::online::test {
namespace {

// The catalogue entry gives its file as "templates/t1.json" relative to the asset base, and the
// fake host is scripted and counted at this absolute path, so count_requests(FILE_PATH) sees every
// request for the template file.
constexpr const char* FILE_PATH = "/templates/t1.json";

// The id is a Json so a case can give a number or text. After a successful download, the hash "h1"
// and version "u1" end up in the kept copy's side file, as the first test checks.
Json entry(const Json& id = "t1") {
    return {{"id", id},
            {"name", "目录名"},
            {"file", "templates/t1.json"},
            {"hash", "h1"},
            {"updated", "u1"}};
}

class Download : public OnlineTest {
  protected:
    // The kept copy sits in the template history folder, named by the catalogue entry's id plus
    // ".json". IdsAndNames shows the entry's id names it even when the file carries an id of its
    // own.
    fs::path kept(const std::string& id = "t1") const {
        return ctx.folders.template_history / (id + ".json");
    }
    // Derived with the library's own helper, so the test follows whatever name it gives the side
    // file next to a kept copy.
    fs::path kept_meta(const std::string& id = "t1") const {
        return OnlineLibrary::_online_meta_path(kept(id));
    }
    // Each call scripts the next GET on FILE_PATH, so a later call changes what the following
    // download fetches.
    void serve_template(const Json& t) { service.script("GET", FILE_PATH, reply(200, t.dump())); }
    // A fresh catalogue read for the next download.
    void new_catalogue(const Json& entries) {
        // Dropping the manifest cache folder ends the catalogue's reuse window. Without it, a read
        // within 20 seconds would keep serving the earlier list and the new entries would not be
        // seen.
        fs::remove_all(ctx.folders.cache_dir / MANIFEST_CACHE_FOLDER);
        serve_catalogue(entries);
    }
    // Ids are compared as text through core::to_str, so "12" finds a numeric id 12. The result is
    // null when no stored template matches.
    Json stored(const std::string& id) const {
        for (const Json& t : db->get_templates()) {
            if (core::to_str(t["id"]) == id) return t;
        }
        return nullptr;
    }
};

TEST_F(Download, FirstDownloadKeepsACopyAndASecondOneAfterADeleteUsesIt) {
    serve_catalogue(Json::array({entry()}));
    serve_template(template_file(nullptr, "网络模板"));
    const Json first = library().download_online_template_data("t1");
    // from_history is true after a first download too. It is false only in NoKeptCopyCanBeWritten,
    // where no kept copy could be written.
    EXPECT_EQ(
        first.dump(),
        Json({{"status", "success"}, {"id", "t1"}, {"name", "网络模板"}, {"from_history", true}})
            .dump());
    EXPECT_EQ(count_requests(FILE_PATH), 1u);
    EXPECT_EQ(stored("t1")["name"], "网络模板");
    Json copy = template_file(nullptr, "网络模板");
    copy["id"] = "t1";  // set after the file's own members
    EXPECT_EQ(core::loads(read_file_or_empty(kept())), copy);
    // The side file is one line holding the entry's hash and version plus fetched_at from the test
    // clock. The clock stands at 1700000000 until advance() moves it.
    EXPECT_EQ(read_file_or_empty(kept_meta()),
              "{\"hash\": \"h1\", \"updated\": \"u1\", \"fetched_at\": 1700000000}");
    // A successful download also marks the id in the settings file's online_downloaded_templates
    // list.
    EXPECT_EQ(read_file_or_empty(settings->path()), "{\"online_downloaded_templates\": [\"t1\"]}");

    // Stored: refused, nothing touched.
    const std::string kept_bytes = read_file_or_empty(kept());
    // A template already in the store is refused before the network is asked, so the file request
    // count stays at one.
    EXPECT_EQ(library().download_online_template_data("t1"),
              Json({{"status", "error"}, {"msg", MSG_TEMPLATE_PRESENT}}));
    EXPECT_EQ(count_requests(FILE_PATH), 1u);

    // Deleted locally: the kept copy serves without a request, and both files are rewritten.
    db->delete_template("t1");
    // Moving the clock five seconds makes the rewrite visible: the new fetched_at is 1700000000 +
    // 5 = 1700000005. Five seconds is still inside the catalogue's 20-second reuse window.
    advance(5);
    const Json again = library().download_online_template_data("t1");
    EXPECT_EQ(again["status"], "success");
    EXPECT_EQ(again["from_history"], true);
    EXPECT_EQ(count_requests(FILE_PATH), 1u);
    EXPECT_EQ(count_requests(CATALOGUE_PATH), 1u) << "the catalogue came from its fresh copy";
    EXPECT_EQ(core::loads(read_file_or_empty(kept_meta()))["fetched_at"], 1700000005);
    // The kept copy's bytes are unchanged, so only fetched_at in the side file shows that the pair
    // was written again.
    EXPECT_EQ(read_file_or_empty(kept()), kept_bytes);
    EXPECT_FALSE(stored("t1").is_null());
}

// The table pins when a kept copy is reused. A non-empty entry hash must equal the side file's
// hash; with no hash, the version decides. A side file that is no object, empty strings, or a hash
// of another JSON type never match. A stale copy still serves when the network fails or gives a
// file with empty fields.
TEST_F(Download, SourceOrder) {
    // What the fake host answers: a good template, a 500, a template whose fields is empty, or a
    // list of templates instead of one.
    enum class Net { ok, fails, empty_fields, list };
    struct Case {
        const char* what;
        Json entry_hash;     // null: none
        Json entry_updated;  // null: none
        std::string side;    // empty: no kept copy
        Net net;
        std::string from;  // "kept", "net" or "" (fails)
        bool side_rewritten;
    };
    // Matches an entry with hash h1 and version u1. Its fetched_at of 1 is far in the past, yet
    // "same hash, other version" is still reused, so the copy's age plays no part.
    const std::string h1u1 = "{\"hash\": \"h1\", \"updated\": \"u1\", \"fetched_at\": 1}";
    const std::vector<Case> cases = {
        {"same hash, other version", "h1", "u2", h1u1, Net::ok, "kept", true},
        {"new hash, same version", "h2", "u1", h1u1, Net::ok, "net", true},
        {"no hash, same version", nullptr, "u1", h1u1, Net::ok, "kept", true},
        {"no hash, new version", nullptr, "u2", h1u1, Net::ok, "net", true},
        {"neither hash nor version", nullptr, nullptr, "{\"hash\": \"\", \"updated\": \"\"}",
         Net::ok, "net", true},
        {"hash of another type", 5, nullptr, "{\"hash\": \"5\"}", Net::ok, "net", true},
        {"a side file holding a list", "h1", "u1", "[\"h1\"]", Net::ok, "net", true},
        {"a side file that is no JSON", "h1", "u1", "{h1", Net::ok, "net", true},
        {"stale copy, network down", "h2", "u2", h1u1, Net::fails, "kept", false},
        {"no copy, network down", "h1", "u1", "", Net::fails, "", false},
        {"no copy, empty fields", "h1", "u1", "", Net::empty_fields, "", false},
        {"no copy, a list", "h1", "u1", "", Net::list, "", false},
        {"stale copy, empty fields online", "h2", "u1", h1u1, Net::empty_fields, "kept", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty cache folder and no stored t1. A case without a side
        // string then finds no kept copy left by the one before, and the present-template refusal
        // never fires.
        fs::remove_all(ctx.folders.cache_dir);
        db->delete_template("t1");
        // A file address of its own per case, so no reply is left over for the next one.
        const std::string file_path = "/templates/case" + std::to_string(index++) + ".json";
        // Hash and version are set only when the case gives them, so "none" means the member is
        // absent, not null.
        Json e = {{"id", "t1"}, {"name", "目录名"}, {"file", file_path}};
        if (!c.entry_hash.is_null()) e["hash"] = c.entry_hash;
        if (!c.entry_updated.is_null()) e["updated"] = c.entry_updated;
        new_catalogue(Json::array({e}));
        if (!c.side.empty()) {
            write_file(kept(), template_file("t1", "kept").dump());
            write_file(kept_meta(), c.side);
        }
        Json served = template_file(nullptr, "net");
        if (c.net == Net::empty_fields) served["fields"] = Json::array();
        if (c.net == Net::list) served = Json::array({template_file("t1", "net")});
        service.script("GET", file_path,
                       c.net == Net::fails ? reply(500, "down") : reply(200, served.dump()));
        const Json result = library().download_online_template_data("t1");
        // True only when the template file itself was requested once.
        const bool fetched = count_requests(file_path) == 1;
        // An empty from marks a case with no kept copy and a file that is unreachable or unusable.
        // The result is MSG_TEMPLATE_FILE_BAD, and nothing is kept or stored.
        if (c.from.empty()) {
            EXPECT_EQ(result, Json({{"status", "error"}, {"msg", MSG_TEMPLATE_FILE_BAD}}));
            EXPECT_FALSE(fs::exists(kept())) << "nothing unusable is kept";
            EXPECT_TRUE(stored("t1").is_null());
            continue;
        }
        EXPECT_EQ(result["status"], "success") << result.dump();
        EXPECT_EQ(result["name"], c.from);
        EXPECT_EQ(result["from_history"], true);
        // A request goes out whenever the copy is not current. For "stale copy, network down", the
        // entry's h2 differs from the side file's h1, so the 500 is met and the copy holding h1
        // serves.
        EXPECT_EQ(fetched, c.from == "net" || c.net == Net::fails || c.net == Net::empty_fields);
        EXPECT_EQ(stored("t1")["name"], c.from);
        // An absent side file reads as "", which is turned into "null" so core::loads still has
        // JSON to parse.
        const Json side = core::loads(
            read_file_or_empty(kept_meta()).empty() ? "null" : read_file_or_empty(kept_meta()));
        if (c.side_rewritten) {
            // A rewritten side file takes the entry's values as they are, and a missing one as "".
            // So "hash of another type" records the number 5, and "no hash, same version" records
            // hash "".
            EXPECT_EQ(side.dump(),
                      Json({{"hash", c.entry_hash.is_null() ? Json("") : c.entry_hash},
                            {"updated", c.entry_updated.is_null() ? Json("") : c.entry_updated},
                            {"fetched_at", 1700000000}})
                          .dump());
        } else {
            // After a failed or unusable fetch the side file stays byte for byte, so its h1 still
            // differs from the entry's h2 and the stale copy is still not current.
            EXPECT_EQ(read_file_or_empty(kept_meta()), c.side) << "the side file stays";
        }
        // The kept copy's name matches the source that won: a network answer replaced it, and a
        // failed one left it.
        EXPECT_EQ(core::loads(read_file_or_empty(kept()))["name"], c.from);
    }
}

TEST_F(Download, IdsAndNames) {
    struct Case {
        const char* what;
        Json entry_id;
        Json requested;
        Json file;  // the template file served
        Json id;    // the result's id
        std::string name;
    };
    // A template file with an empty name, used to show the fallback on the entry's name.
    Json no_name = template_file(nullptr, "");
    Json own = template_file("own", "自带");
    // The result's id is the file's own when it has one, otherwise the entry's, keeping its JSON
    // type. The requested value is matched as text, so "12" finds entry 12 and 34 finds "34".
    const std::vector<Case> cases = {
        {"no id in the file: the entry's, as the catalogue gives it", 12, "12",
         template_file(nullptr, "甲"), 12, "甲"},
        {"a number requested for a text id", "34", 34, template_file(nullptr, "乙"), "34", "乙"},
        {"the file's own id", "t2", "t2", own, "own", "自带"},
        {"an empty name falls back on the entry's", "t3", "t3", no_name, "t3", "目录名"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json e = entry(c.entry_id);
        new_catalogue(Json::array({e}));
        serve_template(c.file);
        const Json result = library().download_online_template_data(c.requested);
        EXPECT_EQ(
            result.dump(),
            Json({{"status", "success"}, {"id", c.id}, {"name", c.name}, {"from_history", true}})
                .dump());
        // Looked up as text, since the stored id may be the number 12.
        EXPECT_FALSE(stored(core::to_str(c.id)).is_null());
        // The kept copy is named after the entry's id, and holds the final id.
        EXPECT_EQ(core::loads(read_file_or_empty(kept(core::to_str(c.entry_id))))["id"], c.id);
    }

    // Neither the entry nor the file has a name, so the result's name is "".
    Json nameless_entry = {{"id", "t4"}, {"file", "templates/t1.json"}};
    new_catalogue(Json::array({nameless_entry}));
    serve_template(no_name);
    EXPECT_EQ(library().download_online_template_data("t4")["name"], "");
}

TEST_F(Download, DuplicateChecks) {
    // The seeded template "default" is in the store.
    const Json before = stored("default");
    // ASSERT, because the replacement check below compares against this value.
    ASSERT_FALSE(before.is_null());
    // Both entries are in the catalogue so the second part can reach the file for t5.
    new_catalogue(Json::array({entry("default"), entry("t5")}));
    EXPECT_EQ(library().download_online_template_data("default"),
              Json({{"status", "error"}, {"msg", MSG_TEMPLATE_PRESENT}}));
    // The present-template check comes before any request, and the history folder is not even
    // created.
    EXPECT_EQ(count_requests(FILE_PATH), 0u);
    EXPECT_FALSE(fs::exists(ctx.folders.template_history));

    // A file that names the stored template under another entry's id replaces nothing.
    Json hostile = template_file("default", "冒名");
    // An extra member that differs from the stored template, so any replacement would show in the
    // comparison at the end.
    hostile["bg_color"] = "#000000";
    serve_template(hostile);
    // The file's own id "default" becomes the final id, which is already stored. The download for
    // t5 is therefore refused, and t5 is never stored.
    EXPECT_EQ(library().download_online_template_data("t5"),
              Json({{"status", "error"}, {"msg", MSG_TEMPLATE_PRESENT}}));
    EXPECT_EQ(stored("default"), before);
    EXPECT_TRUE(stored("t5").is_null());
    EXPECT_EQ(read_file_or_empty(settings->path()), "") << "no mark";
}

// Each refused id must fail before any request or file write. The last two rows hold ids that pass
// the id check but match no entry.
TEST_F(Download, RefusedIdsAndMissingEntries) {
    struct Case {
        Json entry_id;
        Json requested;
        std::string msg;
    };
    // A match is decided by text: "t9" is not "t1", and "12.0" is not the text of the entry's 12.
    const std::vector<Case> cases = {
        {"../x", "../x", "在线模板 ID 不合法：在线模板 ID 不能包含路径分隔符"},
        {"..\\..\\settings", "..\\..\\settings",
         "在线模板 ID 不合法：在线模板 ID 不能包含路径分隔符"},
        {"", "", "在线模板 ID 不合法：在线模板 ID 为空或过长"},
        {"/etc/passwd", "/etc/passwd", "在线模板 ID 不合法：在线模板 ID 不能包含路径分隔符"},
        {"//host/share", "//host/share", "在线模板 ID 不合法：在线模板 ID 不能是绝对路径"},
        {"con", "con", "在线模板 ID 不合法：在线模板 ID 是系统保留名称"},
        {"a.", "a.", "在线模板 ID 不合法：在线模板 ID 不合法"},
        {"t1", "t9", MSG_TEMPLATE_MISSING},
        {12, "12.0", MSG_TEMPLATE_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_id.dump());
        new_catalogue(Json::array({entry(c.entry_id)}));
        serve_template(template_file(nullptr, "x"));
        EXPECT_EQ(library().download_online_template_data(c.requested),
                  Json({{"status", "error"}, {"msg", c.msg}}));
        // Neither a refused id nor a missing entry fetches the template file.
        EXPECT_EQ(count_requests(FILE_PATH), 0u);
    }
    // No file appears in the history folder, nor one that a separator such as "../x" would reach
    // above it in the test folder.
    EXPECT_FALSE(fs::exists(ctx.folders.template_history));
    EXPECT_FALSE(fs::exists(dir / "x.json"));
}

TEST_F(Download, FailuresOfTheListingAndTheStore) {
    // A 404 on the catalogue reads as the not-configured message.
    service.script("GET", CATALOGUE_PATH, reply(404, ""));
    EXPECT_EQ(library().download_online_template_data("t1"),
              Json({{"status", "error"}, {"msg", MSG_NOT_CONFIGURED}}));

    new_catalogue(Json::array({entry()}));
    serve_template(template_file(nullptr));
    // With no store, the save fails after the fetch and reports the store's error text. The store
    // is put back afterwards so the context does not keep a null store.
    ctx.db = nullptr;
    EXPECT_EQ(library().download_online_template_data("t1"),
              Json({{"status", "error"}, {"msg", "在线模板保存到本机模板库失败：no template store"}}));
    ctx.db = db.get();
}

// A template the store refuses (a member it cannot hold as a column value) is the store's
// failure, never the network's; its copy is not marked current, so once the file is mended
// the next download fetches it again instead of failing the same way for ever.
TEST_F(Download, ARefusedSaveMarksNothingCurrentAndARetryFetchesAgain) {
    Json bad = template_file(nullptr);
    // An object member in printer makes the store refuse the save while the file itself is still
    // usable.
    bad["printer"] = Json::object({{"x", 1}});
    new_catalogue(Json::array({entry()}));
    serve_template(bad);
    const Json refused = library().download_online_template_data("t1");
    EXPECT_EQ(refused["status"], "error");
    const std::string msg = refused.value("msg", "");
    EXPECT_TRUE(msg.starts_with("在线模板保存到本机模板库失败：")) << msg;
    // The store's failure is not reported as the offline message.
    EXPECT_NE(msg, MSG_OFFLINE);
    EXPECT_TRUE(stored("t1").is_null());
    EXPECT_TRUE(fs::exists(kept())) << "the copy is kept";
    // The copy exists with no side file, so no later download takes it as current.
    EXPECT_FALSE(fs::exists(kept_meta())) << "but not as current";
    EXPECT_EQ(read_file_or_empty(settings->path()), "") << "no mark";

    // A side file that marked such a copy current (as an earlier download left it): the
    // copy is reused and refused once more, and the mark goes.
    write_file(kept_meta(), "{\"hash\": \"h1\", \"updated\": \"u1\", \"fetched_at\": 1}");
    EXPECT_EQ(library().download_online_template_data("t1")["status"], "error");
    // The current copy is used without a request, refused by the store once more, and its side
    // file removed.
    EXPECT_EQ(count_requests(FILE_PATH), 1u);
    EXPECT_FALSE(fs::exists(kept_meta()));

    serve_template(template_file(nullptr, "修好"));
    const Json mended = library().download_online_template_data("t1");
    EXPECT_EQ(mended["status"], "success") << mended.dump();
    EXPECT_EQ(mended["name"], "修好");
    // With the mark gone the file is fetched again, as the second request. The mended template is
    // stored with a fresh side file at the unchanged clock.
    EXPECT_EQ(count_requests(FILE_PATH), 2u);
    EXPECT_EQ(read_file_or_empty(kept_meta()),
              "{\"hash\": \"h1\", \"updated\": \"u1\", \"fetched_at\": 1700000000}");
}

// Only a non-empty `fields` is asked of a template file: a missing name is the catalogue
// entry's and missing colours are the store's own, in the store; the kept copy stays as the
// file gave it.
TEST_F(Download, AFileWithOnlyFieldsIsStoredWithTheNameAndColoursItLacks) {
    const Json fields = Json::array({{{"id", "f1"}, {"label", "姓名"}}});
    struct Case {
        const char* what;
        Json file;
        Json entry_name;  // null: the entry has none
        Json name, bg, text;
    };
    // A file with only fields takes the entry's name, or "" when the entry has none, plus the
    // store's colours #d32f2f and #000000. Null colours count as missing, and the file's own name
    // and colours are kept.
    const std::vector<Case> cases = {
        {"fields only", {{"fields", fields}}, "目录名", "目录名", "#d32f2f", "#000000"},
        {"fields only, a nameless entry", {{"fields", fields}}, nullptr, "", "#d32f2f", "#000000"},
        {"null colours",
         {{"name", "自带"}, {"bg_color", nullptr}, {"text_color", nullptr}, {"fields", fields}},
         "目录名", "自带", "#d32f2f", "#000000"},
        {"own colours kept",
         {{"bg_color", "#ffeeaa"}, {"text_color", "#112233"}, {"fields", fields}}, "目录名",
         "目录名", "#ffeeaa", "#112233"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "only" + std::to_string(index++);
        // A different id and hash per case, so no kept copy from an earlier row can be taken as
        // current.
        Json e = {{"id", id}, {"file", "templates/t1.json"}, {"hash", "h-" + id}};
        if (!c.entry_name.is_null()) e["name"] = c.entry_name;
        new_catalogue(Json::array({e}));
        serve_template(c.file);
        const Json result = library().download_online_template_data(id);
        EXPECT_EQ(result.dump(),
                  Json({{"status", "success"}, {"id", id}, {"name", c.name}, {"from_history", true}})
                      .dump());
        const Json saved = stored(id);
        ASSERT_FALSE(saved.is_null());
        EXPECT_EQ(saved["name"], c.name);
        EXPECT_EQ(saved["bg_color"], c.bg);
        EXPECT_EQ(saved["text_color"], c.text);
        EXPECT_EQ(saved["fields"], fields);
        // The kept copy is the file as served plus the id, with no name or colours filled in.
        Json copy = c.file;
        copy["id"] = id;
        EXPECT_EQ(core::loads(read_file_or_empty(kept(id))), copy);
        EXPECT_TRUE(fs::exists(kept_meta(id)));
    }
}

TEST_F(Download, WithTheRenameFailingTheOldCopiesStayWhole) {
    // The catalogue is read before the rename starts failing, so its cached copy already exists
    // and this download does not depend on writing it.
    new_catalogue(Json::array({entry()}));
    ASSERT_EQ(library().get_online_templates_data()["error"], "");  // the catalogue's copy
    write_file(kept(), template_file("t1", "旧").dump());
    write_file(kept_meta(), "{\"hash\": \"old\", \"updated\": \"old\", \"fetched_at\": 1}");
    serve_template(template_file(nullptr, "新"));
    // Every rename now throws, so neither the new kept copy nor its side file can take the place
    // of the old ones.
    ctx.rename = [](const fs::path&, const fs::path&) { throw std::runtime_error("no rename"); };
    const Json result = library().download_online_template_data("t1");
    // The download still succeeds from the network, and from_history stays true with the old copy
    // in place.
    EXPECT_EQ(result["status"], "success");
    EXPECT_EQ(result["name"], "新");
    EXPECT_EQ(result["from_history"], true);
    EXPECT_EQ(read_file_or_empty(kept()), template_file("t1", "旧").dump());
    EXPECT_EQ(read_file_or_empty(kept_meta()),
              "{\"hash\": \"old\", \"updated\": \"old\", \"fetched_at\": 1}");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(ctx.folders.template_history)) {
        (void)e;
        ++files;
    }
    // Only the old copy and its side file remain, so no temporary file stays behind.
    EXPECT_EQ(files, 2u);
}

TEST_F(Download, NoKeptCopyCanBeWritten) {
    new_catalogue(Json::array({entry()}));
    // Read first for the same reason as in the test before.
    ASSERT_EQ(library().get_online_templates_data()["error"], "");
    serve_template(template_file(nullptr, "新"));
    ctx.rename = [](const fs::path&, const fs::path&) { throw std::runtime_error("no rename"); };
    const Json result = library().download_online_template_data("t1");
    EXPECT_EQ(result["status"], "success");
    // With no kept copy written, from_history is false.
    EXPECT_EQ(result["from_history"], false);
}

TEST_F(Download, BothBridgeMethodsForward) {
    // The shell context is built from the fixture's own store, settings, clock and client, so the
    // bridge and library() see the same data.
    shell::AppContext app;
    app.paths = shell::AppPaths::derive(dir / "app", dir.path(), data, dir / "logs");
    app.online_asset_base = base();
    app.db = db.get();
    app.settings = settings.get();
    app.clock = &clock;
    app.http = client.get();
    // The derived history folder must be the library's, or the two would keep copies in different
    // places.
    ASSERT_EQ(app.paths.online_template_history, ctx.folders.template_history);
    shell::Api api(app);

    serve_catalogue(Json::array({entry()}));
    serve_template(template_file(nullptr, "桥"));
    const Json listing = api.call("get_online_templates");
    // The listing is forwarded unchanged.
    EXPECT_EQ(listing, library().get_online_templates_data());
    EXPECT_EQ(listing["templates"].size(), 1u);
    // download_online_template forwards its one argument. The second call then meets the template
    // that is now stored.
    EXPECT_EQ(api.call("download_online_template", {"t1"}),
              Json({{"status", "success"}, {"id", "t1"}, {"name", "桥"}, {"from_history", true}}));
    EXPECT_EQ(api.call("download_online_template", {"t1"}),
              Json({{"status", "error"}, {"msg", MSG_TEMPLATE_PRESENT}}));
    // A call without the id argument throws.
    EXPECT_ANY_THROW(api.call("download_online_template"));
}

}  // namespace
}  // namespace vornel::online::test
