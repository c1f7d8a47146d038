// The online image catalogue and download: where an image comes from (cache file, kept copy,
// network), its stored file names and media types, the display names in names.json, and the
// bridge methods that forward to them.
#include "online_fixture.h"

#include "core/base64.h"
#include "online/online_paths.h"
#include "shell/api.h"
#include "shell/context.h"
#include "store/settings.h"

#include <thread>

namespace vornel::online::test {
namespace {

// Path the fake service answers for the image catalogue; serve_images scripts a 200 reply with the
// given JSON here, and the offline test scripts its own host at the same path.
constexpr const char* IMAGE_CATALOGUE_PATH = "/updates/images/library.json";

// A null name leaves the "name" key out of the entry instead of storing null. The default "莲花" is
// what later checks expect to find in names.json and in the local listing.
Json image_entry(const Json& id, const std::string& file, const Json& name = "莲花") {
    Json e = {{"id", id}, {"file", file}};
    if (!name.is_null()) e["name"] = name;
    return e;
}

// Builds the exact data URI a download is expected to return. For example, type "image/jpeg" with
// bytes "JPEGBYTES" gives "data:image/jpeg;base64," followed by the base64 of those bytes.
std::string uri(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + core::base64_encode(bytes);
}

// Helpers over OnlineTest: scripting the catalogue, building paths in the cache and kept folders,
// reading names.json, and finding a listed entry by id.
class Images : public OnlineTest {
  protected:
    void serve_images(const Json& catalogue) {
        service.script("GET", IMAGE_CATALOGUE_PATH, reply(200, catalogue.dump()));
    }
    fs::path cache_file(const std::string& name) const { return ctx.folders.image_cache / name; }
    fs::path kept_file(const std::string& name) const { return ctx.folders.image_history / name; }
    // Returns names.json byte for byte, or empty when it is absent, so tests can check its written
    // form, indentation included.
    std::string names_bytes() const {
        return read_file_or_empty(online_image_names_path(ctx.folders.image_cache));
    }
    // Ids are compared as text through to_str, so a numeric id in the listing is found by its
    // digits. A null return means the id is not listed.
    Json listed(const Json& listing, const std::string& id) const {
        for (const Json& e : listing["images"]) {
            if (core::to_str(e["id"]) == id) return e;
        }
        return nullptr;
    }
};

// Traces the three sources a download can use, in order. The network write stores both copies and
// records the name and the id. With the cache file gone, the kept copy refills it. With both gone
// and the host unreachable, the download fails.
TEST_F(Images, DownloadOrderCacheThenKeptCopyThenNetwork) {
    // A host of its own, so that it can go away between calls.
    auto host = std::make_unique<FakeHttpService>();
    // url("/") ends in a slash. Dropping it lets host_base + "/updates/..." equal the absolute
    // address the listing gives.
    std::string host_base = host->url("/");
    host_base.pop_back();
    ctx.asset_base = host_base;
    host->script(
        "GET", IMAGE_CATALOGUE_PATH,
        reply(200, Json::array({image_entry("lotus-01", "updates/images/lotus-01.JPG")}).dump()));
    host->script("GET", "/updates/images/lotus-01.JPG",
                 reply(200, "JPEGBYTES", {{"Content-Type", "image/jpeg"}}));

    // Nothing is downloaded yet, so the entry is not cached, and its relative file becomes an
    // address on the asset base.
    Json listing = library().get_online_images_data();
    ASSERT_EQ(listing["error"], "");
    EXPECT_EQ(listed(listing, "lotus-01")["cached"], false);
    EXPECT_EQ(listed(listing, "lotus-01")["file"], host_base + "/updates/images/lotus-01.JPG");

    // The first download goes to the network. The stored names lower the extension (".JPG" becomes
    // "lotus-01.jpg"), the entry's name goes into names.json, and the id is appended to the
    // settings' online_downloaded_images.
    const Json first = library().download_online_image_data("lotus-01");
    EXPECT_EQ(first, Json({{"status", "success"},
                           {"id", "lotus-01"},
                           {"cached", false},
                           {"data", uri("image/jpeg", "JPEGBYTES")}}));
    EXPECT_EQ(read_file_or_empty(cache_file("lotus-01.jpg")), "JPEGBYTES");
    EXPECT_EQ(read_file_or_empty(kept_file("lotus-01.jpg")), "JPEGBYTES");
    // Exact written form: two-space indentation, with the Chinese name stored as UTF-8 rather than
    // escaped.
    EXPECT_EQ(names_bytes(), "{\n  \"lotus-01\": \"莲花\"\n}");
    EXPECT_EQ(core::loads(read_file_or_empty(settings->path()))["online_downloaded_images"],
              Json::array({"lotus-01"}));

    host.reset();  // offline from here on; the catalogue comes from its copy
    advance(100);

    listing = library().get_online_images_data();
    ASSERT_EQ(listing["error"], "");
    // Cached now only means the cache-folder file exists; the download then answers from it with
    // cached true and no request.
    EXPECT_EQ(listed(listing, "lotus-01")["cached"], true);
    EXPECT_EQ(library().download_online_image_data("lotus-01")["cached"], true);

    fs::remove(cache_file("lotus-01.jpg"));
    EXPECT_EQ(listed(library().get_online_images_data(), "lotus-01")["cached"], false)
        << "the kept copy does not count";
    // With only the kept copy left, the download serves it, reports cached true and writes the
    // cache file back.
    const Json restored = library().download_online_image_data("lotus-01");
    EXPECT_EQ(restored["cached"], true);
    EXPECT_EQ(restored["data"], uri("image/jpeg", "JPEGBYTES"));
    EXPECT_EQ(read_file_or_empty(cache_file("lotus-01.jpg")), "JPEGBYTES");

    fs::remove(cache_file("lotus-01.jpg"));
    fs::remove(kept_file("lotus-01.jpg"));
    // A known id with no copy and no reachable host gives MSG_OFFLINE. An id absent from the
    // catalogue copy gives MSG_IMAGE_MISSING, so the catalogue lookup decides before any fetch.
    EXPECT_EQ(library().download_online_image_data("lotus-01"),
              Json({{"status", "error"}, {"msg", MSG_OFFLINE}}));
    EXPECT_EQ(library().download_online_image_data("other"),
              Json({{"status", "error"}, {"msg", MSG_IMAGE_MISSING}}));
}

// The stored name is the cleaned id plus an extension taken from the source path.
TEST_F(Images, StoredFileNames) {
    struct Case {
        Json id;
        std::string source;
        std::string expected;
    };
    const std::string a100(100, 'a');
    // Only the path part counts, so a query and fragment are ignored. The extension is lowered,
    // and jpg, jpeg, png, gif, webp and bmp are kept; anything else or none becomes ".png". The id
    // keeps letters (CJK included), digits, "_", "." and "-", drops the other characters shown and
    // is cut to 80 characters. An empty result, 0 or null falls back to "image", so "/:?* \\"
    // gives "image.png". "../.." keeps its dots, giving "....", then ".png".
    const std::vector<Case> cases = {
        {"lotus-01", "updates/images/lotus-01.JPG", "lotus-01.jpg"},
        {"lotus-01", "https://h/x/lotus-01.svg", "lotus-01.png"},
        {"lotus-01", "https://h/x/lotus-01.tiff", "lotus-01.png"},
        {"lotus-01", "https://h/x/lotus-01", "lotus-01.png"},
        {"lotus-01", "", "lotus-01.png"},
        {"lotus-01", "https://h/x/a.webp?v=a.jpg#b.gif", "lotus-01.webp"},
        {"lotus-01", "https://h/x.jpg/..png", "lotus-01.png"},
        {"lotus-01", "https://h/x\\y.jpeg", "lotus-01.jpeg"},
        {"a/b c", "https://h/a.png", "abc.png"},
        {"C:莲花_1.v2", "https://h/a.bmp", "C莲花_1.v2.bmp"},
        {a100, "https://h/a.gif", std::string(80, 'a') + ".gif"},
        {"/:?* \\", "https://h/a.png", "image.png"},
        {"../..", "https://h/a.png", ".....png"},
        {std::string("a\x01\nb"), "https://h/a.png", "ab.png"},
        {7, "", "7.png"},
        {0, "", "image.png"},
        {nullptr, "", "image.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.dump() + " " + c.source);
        // Both folders use the same file name; only the directory differs.
        EXPECT_EQ(library()._online_image_cache_path(c.id, c.source),
                  ctx.folders.image_cache / c.expected);
        EXPECT_EQ(library()._online_image_history_path(c.id, c.source),
                  ctx.folders.image_history / c.expected);
    }
}

// On a network fetch, a Content-Type starting with lower-case "image/" is used whole, parameters
// included. Otherwise the type comes from the source extension, so ".jpg" gives image/jpeg, no
// extension gives image/png and ".svg" gives image/svg+xml. "Image/svg" is rejected, so the check
// is case-sensitive. A later cached answer is typed by the stored file's extension, so the svg
// stored as m.png comes back as image/png.
TEST_F(Images, MediaTypeOfAFetchedImage) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string type;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"a.jpg", {{"Content-Type", "image/webp"}}, "image/webp", "m.jpg"},
        {"a.jpg", {{"Content-Type", "image/png; q=1"}}, "image/png; q=1", "m.jpg"},
        {"a.jpg", {{"Content-Type", "text/plain"}}, "image/jpeg", "m.jpg"},
        {"a", {{"Content-Type", "text/plain"}}, "image/png", "m.png"},
        {"a.jpg", {}, "image/jpeg", "m.jpg"},
        {"a.svg", {{"Content-Type", "Image/svg"}}, "image/svg+xml", "m.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.headers.empty() ? "" : " " + c.headers[0].second));
        // Wipes the whole cache folder so each case starts from nothing cached and the first
        // download hits the network.
        fs::remove_all(ctx.folders.cache_dir);
        serve_images(Json::array({image_entry("m", std::string("img/") + c.file)}));
        service.script("GET", std::string("/img/") + c.file, reply(200, "BYTES", c.headers));
        const Json result = library().download_online_image_data("m");
        EXPECT_EQ(result["data"], uri(c.type, "BYTES"));
        // The stored file is labelled by its own extension from then on.
        EXPECT_EQ(library().download_online_image_data("m")["data"],
                  uri(image_media_type(fs::path(c.stored).extension().string()), "BYTES"));
        EXPECT_TRUE(core::is_file(cache_file(c.stored)));
    }
}

// An empty body, or one byte over IMAGE_MAX_BYTES, is handled like an unreachable host. The result
// is MSG_OFFLINE and neither copy is written, yet the name was already recorded in names.json.
TEST_F(Images, EmptyOrOversizedImageIsAFailedFetch) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"over 16 MiB", std::string(IMAGE_MAX_BYTES + 1, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ctx.folders.cache_dir);
        serve_images(Json::array({image_entry("e", "img/e.png")}));
        service.script("GET", "/img/e.png", reply(200, c.body, {{"Content-Type", "image/png"}}));
        EXPECT_EQ(library().download_online_image_data("e"),
                  Json({{"status", "error"}, {"msg", MSG_OFFLINE}}));
        EXPECT_FALSE(core::entry_exists(cache_file("e.png")));
        EXPECT_FALSE(core::entry_exists(kept_file("e.png")));
        EXPECT_NE(names_bytes().find("\"e\""), std::string::npos) << "the name is kept";
    }
}

// Entries that are not objects, have no file, or point at another host are left out, so only the
// two entries with id 12 are listed. A foreign thumb is blanked rather than dropping its entry,
// and unknown keys such as "extra" pass through unchanged.
TEST_F(Images, CatalogueShapesAndOddEntries) {
    const Json entries = Json::array({
        "not an object",
        {{"id", "nofile"}},
        {{"id", "foreign"}, {"file", "https://elsewhere.example/a.png"}},
        {{"id", 12},
         {"file", "img/12.png"},
         {"thumb", "https://elsewhere.example/t.png"},
         {"preview", "p.png"},
         {"updated", "u 1"},
         {"extra", {1, 2}}},
        {{"id", 12}, {"file", "img/second.png"}},
    });
    struct Case {
        const char* what;
        Json catalogue;
        std::string error;
    };
    // A bare array and an object holding an "images" array are both accepted. Any other shape
    // yields MSG_IMAGE_CATALOGUE_SHAPE with an empty list, and downloads then fail with that same
    // message.
    const std::vector<Case> cases = {
        {"a bare list", entries, ""},
        {"an object", {{"images", entries}}, ""},
        {"no images key", {{"templates", entries}}, MSG_IMAGE_CATALOGUE_SHAPE},
        {"images not a list", {{"images", {{"a", 1}}}}, MSG_IMAGE_CATALOGUE_SHAPE},
        {"a number", 5, MSG_IMAGE_CATALOGUE_SHAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ctx.folders.cache_dir);
        serve_images(c.catalogue);
        const Json listing = library().get_online_images_data();
        EXPECT_EQ(listing["error"], c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(listing["images"], Json::array());
            EXPECT_EQ(library().download_online_image_data("12"),
                      Json({{"status", "error"}, {"msg", c.error}}));
            continue;
        }
        ASSERT_EQ(listing["images"].size(), 2u);
        const Json& first = listing["images"][0];
        EXPECT_EQ(first["thumb"], "");
        // A relative preview is joined to the base, and "updated" is appended percent-encoded:
        // "p.png" with "u 1" gives base + "/p.png?v=u%201".
        EXPECT_EQ(first["preview"], base() + "/p.png?v=u%201");
        EXPECT_EQ(first["extra"], Json::array({1, 2}));
        // Entries dropped from the listing cannot be downloaded either.
        for (const char* id : {"nofile", "foreign"}) {
            EXPECT_EQ(library().download_online_image_data(id)["msg"], MSG_IMAGE_MISSING);
        }
        // The number 12 and the text 12 match, and the first of two entries wins.
        service.script("GET", "/img/12.png", reply(200, "TWELVE"));
        const Json got = library().download_online_image_data("12");
        // The result carries the id as the catalogue holds it, the number 12, although the request
        // used the text "12".
        EXPECT_EQ(got["id"], 12);
        EXPECT_EQ(got["data"], uri("image/png", "TWELVE"));
        EXPECT_EQ(count_requests("/img/second.png"), 0u);
    }
}

// An empty id or 0 writes nothing and does not even create the folder. A null name stores the id
// text, so 7 maps to "7". Names are kept verbatim, spaces included. Ids like "a/b" are stored raw,
// unlike file names. Re-remembering an id replaces its value in place, keeping insertion order.
TEST_F(Images, NamesFileWrittenForm) {
    const fs::path names = online_image_names_path(ctx.folders.image_cache);
    EXPECT_EQ(library()._online_image_names_path(), names);
    const OnlineLibrary lib = library();

    lib._remember_online_image_name("", "x");
    lib._remember_online_image_name(0, "x");
    EXPECT_FALSE(core::entry_exists(ctx.folders.image_cache)) << "an empty id touches nothing";

    lib._remember_online_image_name("lotus-01", "莲花");
    lib._remember_online_image_name(7, nullptr);
    lib._remember_online_image_name("a/b", "  spaced  ");
    lib._remember_online_image_name("lotus-01", "荷花");
    EXPECT_EQ(read_file_or_empty(names),
              "{\n  \"lotus-01\": \"荷花\",\n  \"7\": \"7\",\n  \"a/b\": \"  spaced  \"\n}");
    // A new object over the same folders reads the same names.
    EXPECT_EQ(library()._online_image_names(),
              Json({{"lotus-01", "荷花"}, {"7", "7"}, {"a/b", "  spaced  "}}));

    struct Case {
        const char* what;
        std::string content;
    };
    // Any unreadable content reads as an empty object. The next write replaces the file with only
    // the new entry, so broken content is discarded, not merged.
    const std::vector<Case> broken = {
        {"a list", "[\"a\", \"b\"]"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"a\": \"b\"}"},
        {"not JSON", "{\"a\": "},
        {"not UTF-8", "{\"a\": \"\xFF\"}"},
        {"empty", ""},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        write_file(names, c.content);
        EXPECT_EQ(lib._online_image_names(), Json::object());
        lib._remember_online_image_name("n", "名");
        EXPECT_EQ(read_file_or_empty(names), "{\n  \"n\": \"名\"\n}");
    }
    fs::remove(names);
    // With a folder at the file's path, reading gives an empty object, and remembering neither
    // throws nor replaces the folder.
    fs::create_directories(names);  // a folder at its name: read as empty, never fails
    EXPECT_EQ(lib._online_image_names(), Json::object());
    lib._remember_online_image_name("n", "名");
    EXPECT_TRUE(core::is_folder(names));
}

// Fifty threads each download a different image. Every name and every settings entry must survive,
// so concurrent updates to names.json and to online_downloaded_images must not overwrite each
// other.
TEST_F(Images, ConcurrentDownloadsLoseNoName) {
    constexpr int COUNT = 50;
    Json entries = Json::array();
    for (int i = 0; i < COUNT; ++i) {
        const std::string id = "img" + std::to_string(i);
        entries.push_back(image_entry(id, "img/" + id + ".png", "名" + std::to_string(i)));
        service.script("GET", "/img/" + id + ".png", reply(200, "P" + std::to_string(i)));
    }
    serve_images(entries);
    // Checks that the catalogue parses before the threads start, so a failure below points at the
    // concurrent writes.
    ASSERT_EQ(library().get_online_images_data()["error"], "");
    std::vector<std::thread> threads;
    std::vector<Json> results(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        // Each thread builds its own library() object over the same folders, so any guarding of
        // the shared files has to work across objects.
        threads.emplace_back([this, i, &results] {
            results[i] = library().download_online_image_data("img" + std::to_string(i));
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Json& r : results) EXPECT_EQ(r["status"], "success") << r.dump();
    const Json names = library()._online_image_names();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(COUNT));
    for (int i = 0; i < COUNT; ++i) {
        EXPECT_EQ(names.value("img" + std::to_string(i), ""), "名" + std::to_string(i));
    }
    EXPECT_EQ(core::loads(read_file_or_empty(settings->path()))["online_downloaded_images"].size(),
              static_cast<std::size_t>(COUNT));
}

// Drives the same folders through shell::Api. The ASSERTs confirm that paths derived by AppPaths
// land on the fixture's folders, so bridge calls and direct library calls see the same files.
class ImageBridge : public Images {
  protected:
    shell::AppContext app;
    std::unique_ptr<shell::Api> api;
    void SetUp() override {
        app.paths = shell::AppPaths::derive(dir / "app", dir.path(), data, dir / "logs");
        app.online_asset_base = base();
        app.db = db.get();
        app.settings = settings.get();
        app.clock = &clock;
        app.http = client.get();
        ASSERT_EQ(app.paths.online_image_cache, ctx.folders.image_cache);
        ASSERT_EQ(app.paths.local_images_dir, ctx.folders.local_images);
        api = std::make_unique<shell::Api>(app);
    }
};

// get_backup_files must include names.json. After the cache folder is wiped, restoring brings it
// back byte for byte, and the local listing again shows the downloaded image under its catalogue
// name with source "online".
TEST_F(ImageBridge, NamesAndImagesSurviveTheStoreBackup) {
    serve_images(Json::array({image_entry("lotus-01", "img/lotus-01.png")}));
    service.script("GET", "/img/lotus-01.png", reply(200, "PNG"));
    const Json listing = api->call("get_online_images");
    EXPECT_EQ(listing, library().get_online_images_data());
    EXPECT_EQ(api->call("download_online_image", {"lotus-01"})["status"], "success");
    const std::string names_before = names_bytes();

    const Json files = api->call("get_backup_files");
    ASSERT_TRUE(files["files"].is_object()) << files.dump();
    fs::remove_all(ctx.folders.cache_dir);
    EXPECT_EQ(api->call("restore_backup_files", {files["files"]})["status"], "success");
    EXPECT_EQ(names_bytes(), names_before);
    const Json local = api->call("get_local_images");
    ASSERT_EQ(local["images"].size(), 1u);
    EXPECT_EQ(local["images"][0]["name"], "莲花");
    EXPECT_EQ(local["images"][0]["source"], "online");
}

// Each bridge call must equal the library method it forwards to. A missing required argument or
// one argument too many throws rather than returning an error object.
TEST_F(ImageBridge, LocalAndPreviewMethodsForward) {
    const std::string png = uri("image/png", "PNGDATA");
    EXPECT_EQ(api->call("save_local_image", {png}),
              Json({{"status", "success"}, {"id", "image"}, {"name", "image"}}));
    EXPECT_EQ(api->call("save_local_image", {png, "照片.png"})["id"], "照片");
    const Json local = api->call("get_local_images");
    EXPECT_EQ(local, library().get_local_images_data());
    EXPECT_EQ(local["images"].size(), 2u);
    EXPECT_EQ(api->call("delete_local_image", {"照片"}),
              Json({{"status", "success"}, {"id", "照片"}}));
    EXPECT_EQ(api->call("delete_local_image", {"image", "online"})["status"], "success");

    service.script("GET", "/p/a.png", reply(200, "PV", {{"Content-Type", "image/png"}}));
    // A preview address on the base is fetched and returned as a data URI; an empty address
    // returns an empty string without a request.
    EXPECT_EQ(api->call("get_cached_preview", {base() + "/p/a.png"}), uri("image/png", "PV"));
    EXPECT_EQ(api->call("get_cached_preview", {""}), "");
    EXPECT_ANY_THROW(api->call("download_online_image"));
    EXPECT_ANY_THROW(api->call("get_cached_preview"));
    EXPECT_ANY_THROW(api->call("delete_local_image", {"a", "b", "c"}));
}

}  // namespace
}  // namespace vornel::online::test
