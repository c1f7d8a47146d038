// The preview cache: which bodies are kept, the file names and media types, answers from
// the file while the network is down, and addresses that are never fetched.
#include "online_fixture.h"

#include "core/base64.h"
#include "core/digest.h"

namespace vornel::online::test {
namespace {

class Previews : public OnlineTest {
  protected:
    fs::path preview(const std::string& address, const std::string& ext) const {
        // The expected cache file: the SHA-1 hex of the whole address, followed by the extension,
        // in the preview folder.
        return ctx.folders.preview_cache / (core::sha1_hex(address) + ext);
    }
    std::string uri(const std::string& type, const std::string& bytes) const {
        // The expected answer: a data URI of the media type and the base64 body.
        return "data:" + type + ";base64," + core::base64_encode(bytes);
    }
};

TEST_F(Previews, BodySizes) {
    struct Case {
        const char* what;
        std::size_t size;
        bool cached;
    };
    // PREVIEW_MAX_BYTES is an inclusive bound; an empty body is never kept, while a single byte
    // is.
    const std::vector<Case> cases = {
        {"exactly 5 MiB", PREVIEW_MAX_BYTES, true},
        {"one byte more", PREVIEW_MAX_BYTES + 1, false},
        {"empty", 0, false},
        {"one byte", 1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own path, so a file cached by an earlier case cannot answer a later
        // one.
        const std::string path = "/p/size" + std::to_string(n++) + ".png";
        const std::string body(c.size, 'p');
        service.script("GET", path, reply(200, body, {{"Content-Type", "image/png"}}));
        const std::string address = base() + path;
        // A body that is not kept must yield an empty string and leave no file behind.
        EXPECT_EQ(library().get_cached_preview_data(address),
                  c.cached ? uri("image/png", body) : "");
        EXPECT_EQ(core::entry_exists(preview(address, ".png")), c.cached);
    }
}

TEST_F(Previews, CachedAnswersWhileOfflineAndNamesAndTypes) {
    // A second host, owned through a pointer so it can be destroyed mid-test; asset_base points at
    // it so its addresses are accepted.
    auto host = std::make_unique<FakeHttpService>();
    std::string host_base = host->url("/");
    host_base.pop_back();
    ctx.asset_base = host_base;
    struct Case {
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string ext;
        std::string first_type;
        std::string later_type;
    };
    // The cases show the rules: the extension comes from the path before any "?" or "#", taken
    // case-insensitively; .png, .jpeg, .gif and .webp are kept, and anything else is stored as
    // .jpg. A first answer uses the reply's image type as sent, with only its case lowered, or
    // image/jpeg when the type is not an image. Later answers take their type from the extension.
    const std::vector<Case> cases = {
        {"/p/A.PNG", {{"Content-Type", "image/webp"}}, ".png", "image/webp", "image/png"},
        {"/p/b.JPEG", {}, ".jpeg", "image/jpeg", "image/jpeg"},
        {"/p/c.bmp", {{"Content-Type", "image/bmp"}}, ".jpg", "image/bmp", "image/jpeg"},
        {"/p/d", {{"Content-Type", "text/html"}}, ".jpg", "image/jpeg", "image/jpeg"},
        {"/p/e.GiF?v=1",
         {{"Content-Type", "image/gif; charset=x"}},
         ".gif",
         "image/gif; charset=x",
         "image/gif"},
        {"/p/e.GiF?v=2", {{"Content-Type", "Image/gif"}}, ".gif", "image/gif", "image/gif"},
        {"/p/f.webp#frag.png", {}, ".webp", "image/webp", "image/webp"},
    };
    for (const Case& c : cases) {
        // The host is scripted at the path without query or fragment, the part an HTTP request
        // carries.
        const std::string target = c.path.substr(0, c.path.find_first_of("?#"));
        host->script("GET", target, reply(200, "BODY" + c.path, c.headers));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string address = host_base + c.path;
        // Whitespace around the address is trimmed, so the cache file name comes from the trimmed
        // address.
        EXPECT_EQ(library().get_cached_preview_data("  " + address + "\n"),
                  uri(c.first_type, "BODY" + c.path));
        EXPECT_EQ(read_file_or_empty(preview(address, c.ext)), "BODY" + c.path);
    }
    // With the host gone, every fetch fails, so these answers can come only from the cached files.
    host.reset();  // offline
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(library().get_cached_preview_data(host_base + c.path),
                  uri(c.later_type, "BODY" + c.path));
    }
    // An address that was never cached has nothing to fall back on and yields an empty string.
    EXPECT_EQ(library().get_cached_preview_data(host_base + "/p/new.png"), "");
}

TEST_F(Previews, AddressesNeverFetched) {
    // Rejected: an empty string, JSON that is not a string, schemes other than lower-case http,
    // data URIs, relative paths, other hosts, another port on the same host, and control
    // characters.
    const std::vector<Json> addresses = {
        "",
        nullptr,
        false,
        "ftp://127.0.0.1/a.png",
        "file:///etc/passwd",
        "HTTP://127.0.0.1/a.png",
        "data:image/png;base64,QUJD",
        "/p/relative.png",
        "http://elsewhere.example/a.png",
        "http://127.0.0.1:1/a.png",
        base() + "/p/x\x01.png",
    };
    for (const Json& a : addresses) {
        SCOPED_TRACE(a.dump());
        EXPECT_EQ(library().get_cached_preview_data(a), "");
    }
    // None of them reached the service, and the preview folder was never created.
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_FALSE(core::entry_exists(ctx.folders.preview_cache));

    // An HTTP error stores nothing.
    service.script("GET", "/p/err.png", reply(500, "no"));
    // A 500 reply yields an empty string and creates no folder.
    EXPECT_EQ(library().get_cached_preview_data(base() + "/p/err.png"), "");
    EXPECT_FALSE(core::entry_exists(ctx.folders.preview_cache));
}

}  // namespace
}  // namespace vornel::online::test
