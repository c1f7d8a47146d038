// An online library over a temporary data folder, a real store and settings service, the
// fake clock and the program's HTTP client talking to a loopback fake asset host.
#pragma once

#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/testing/fake_clock.h"
#include "online/online_library.h"
#include "platform/http_client.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vornel::online::test {

namespace fs = std::filesystem;
using core::Json;
using vornel::test::FakeHttpService;
using vornel::test::FakeReply;
using vornel::test::read_file_or_empty;
using vornel::test::RecordedRequest;
using vornel::test::write_file;

// The catalogue's path on the fake host; joined to base() it forms the address whose cache file
// catalogue_cache asks the library for.
inline constexpr const char* CATALOGUE_PATH = "/updates/templates/library.json";

// Headers default to none, so a call such as reply(500, "no") carries only a status and a body.
inline FakeReply reply(int status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeReply out;
    out.status = status;
    out.body = std::move(body);
    out.headers = std::move(headers);
    return out;
}

// A template file the store accepts: name and colours, and one field.
inline Json template_file(const Json& id, const std::string& name = "模板") {
    Json t = Json::object();
    // A null id leaves the "id" key out altogether, so a test can build a template that has none.
    if (!id.is_null()) t["id"] = id;
    t["name"] = name;
    t["bg_color"] = "#ffffff";
    t["text_color"] = "#000000";
    t["fields"] = Json::array({{{"id", "f1"}, {"label", "姓名"}}});
    return t;
}

class OnlineTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"online"};
    // The fake clock starts 1700000000 seconds past the system clock's epoch, so every run sees
    // the same instant until advance moves it on.
    core::FakeClock clock{std::chrono::system_clock::time_point{} +
                          std::chrono::seconds(1700000000)};
    FakeHttpService service;
    std::unique_ptr<platform::HttpClient> client = platform::make_http_client();
    fs::path data = dir / "data";
    std::unique_ptr<store::DatabaseCore> db;
    std::unique_ptr<store::SettingsService> settings;
    OnlineContext ctx;

    // Members are set up in declaration order, so dir exists before data is derived from it; the
    // folders are created before the database opens its file inside them.
    OnlineTest() {
        fs::create_directories(data);
        fs::create_directories(dir / "bundle");
        db = std::make_unique<store::DatabaseCore>(
            (data / "vornel_data.db").string(), (dir / "bundle").string(),
            (dir / "bundle").string(), store::DatabaseOptions{&clock, {}});
        settings = std::make_unique<store::SettingsService>(data / "settings.json", &clock);
        // ctx holds raw pointers to members the fixture owns, so any library built from it must
        // not outlive the test.
        ctx.asset_base = base();
        ctx.folders = OnlineFolders::under(data / "online_cache");
        ctx.db = db.get();
        ctx.settings = settings.get();
        ctx.clock = &clock;
        ctx.http = client.get();
    }

    std::string base() const {
        std::string url = service.url("/");
        // service.url("/") ends in a slash; dropping it lets paths that begin with "/" be
        // appended, as in base() + CATALOGUE_PATH.
        url.pop_back();
        return url;
    }
    // A fresh library is built from ctx on every call, so a test that changes ctx (such as
    // asset_base) affects the next call.
    OnlineLibrary library() const { return OnlineLibrary(ctx); }

    fs::path catalogue_cache() const {
        return library().manifest_cache_path(base() + CATALOGUE_PATH);
    }
    // The meta file lies beside the cached catalogue at the path _online_meta_path gives;
    // catalogue_meta_json parses its text, which read_file_or_empty reads as empty when the file
    // is missing.
    fs::path catalogue_meta() const { return OnlineLibrary::_online_meta_path(catalogue_cache()); }
    Json catalogue_meta_json() const { return core::loads(read_file_or_empty(catalogue_meta())); }

    void serve_catalogue(const Json& catalogue,
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
        service.script("GET", CATALOGUE_PATH, reply(200, catalogue.dump(), std::move(headers)));
    }
    std::size_t catalogue_requests() const { return count_requests(CATALOGUE_PATH); }
    // Counts recorded requests whose path matches exactly; requests_to returns copies of the same
    // requests in recorded order.
    std::size_t count_requests(const std::string& path) const {
        std::size_t n = 0;
        for (const RecordedRequest& r : service.requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    std::vector<RecordedRequest> requests_to(const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : service.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    void advance(double seconds) { clock.advance(core::Seconds(seconds)); }
};

}  // namespace vornel::online::test
