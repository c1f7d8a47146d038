// The manifest reader and its cache pair against the loopback fake asset host: the reuse
// window, conditional requests, fallbacks, answers that must not replace the copy,
// redirects, time-outs, the size cap, certificates and a failing rename.
#include "online_fixture.h"

#include "support/recording_http_client.h"
#include "support/test_certificate_authority.h"

#include <chrono>
#include <cstdlib>

namespace vornel::online::test {
namespace {

// A has one entry with a file under templates/. B adds a second entry, so a refreshed list can be
// told apart.
const Json CATALOGUE_A = Json::array({{{"id", "a"}, {"file", "templates/a.json"}}});
const Json CATALOGUE_B =
    Json::array({{{"id", "a"}, {"file", "templates/a.json"}}, {{"id", "b"}, {"file", "b.json"}}});

// Validators the host sends with a full answer. They are sent back as If-None-Match and
// If-Modified-Since once the reuse window ends.
const std::vector<std::pair<std::string, std::string>> VALIDATORS = {
    {"ETag", "\"e1\""}, {"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}};

using Fetch = OnlineTest;

TEST_F(Fetch, ReuseWindowThenConditionalRequestsAndA304KeepsFetchedAt) {
    serve_catalogue(CATALOGUE_A, VALIDATORS);
    // The first read has no copy, so it sends a plain request.
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
    ASSERT_EQ(catalogue_requests(), 1u);
    const RecordedRequest first = requests_to(CATALOGUE_PATH)[0];
    // Every manifest request names the client and asks caches along the way not to serve a stored
    // answer.
    EXPECT_EQ(first.header("User-Agent"), "VornelOnline/1.0");
    EXPECT_EQ(first.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(first.header("If-None-Match"));
    EXPECT_FALSE(first.header("If-Modified-Since"));

    // The side file: one line, keys in their order.
    EXPECT_EQ(read_file_or_empty(catalogue_meta()),
              "{\"etag\": \"\\\"e1\\\"\", \"last_modified\": \"Wed, 01 May 2024 10:00:00 GMT\", "
              "\"fetched_at\": 1700000000, \"url\": \"" +
                  base() + CATALOGUE_PATH + "\"}");
    // The cache file is the body exactly as received.
    EXPECT_EQ(read_file_or_empty(catalogue_cache()), CATALOGUE_A.dump());

    // At 20 seconds the copy is still inside its window.
    advance(20);
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
    EXPECT_EQ(catalogue_requests(), 1u) << "a copy within 20 seconds needs no request";

    for (int round = 0; round < 2; ++round) {
        // The first round is at 21 seconds, past the window. The second, at 22 seconds, still
        // sends a request because the 304 left fetched_at at 1700000000.
        advance(1);
        service.script("GET", CATALOGUE_PATH, reply(304, ""));
        EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
        const std::vector<RecordedRequest> sent = requests_to(CATALOGUE_PATH);
        // One request per round on top of the first: two, then three.
        ASSERT_EQ(sent.size(), 2u + round);
        EXPECT_EQ(sent.back().header("If-None-Match"), "\"e1\"");
        EXPECT_EQ(sent.back().header("If-Modified-Since"), "Wed, 01 May 2024 10:00:00 GMT");
        EXPECT_EQ(catalogue_meta_json()["fetched_at"], 1700000000) << "a 304 starts no window";
    }
}

TEST_F(Fetch, AHostWithoutValidatorsGetsNoConditionalHeaders) {
    // Without validators from the host, both are stored as "".
    serve_catalogue(CATALOGUE_A);
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
    EXPECT_EQ(catalogue_meta_json()["etag"], "");
    EXPECT_EQ(catalogue_meta_json()["last_modified"], "");
    // At 21 seconds the window has passed, so the next read goes out.
    advance(21);
    serve_catalogue(CATALOGUE_B);
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_B);
    const std::vector<RecordedRequest> sent = requests_to(CATALOGUE_PATH);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].header("If-None-Match"));
    EXPECT_FALSE(sent[1].header("If-Modified-Since"));
    EXPECT_EQ(read_file_or_empty(catalogue_cache()), CATALOGUE_B.dump());
}

// A validator with CR, LF or NUL cannot be sent back in a header: stored as it came, every
// later conditional request would be refused by the client before it left, and the copy
// would never be refreshed again. Such a value is dropped when the pair is written, and one
// already in a side file is not sent.
TEST_F(Fetch, ValidatorsThatCannotBeSentBackAreDropped) {
    // Each value carries a line break or a NUL. The NUL row is built with an explicit length of 6
    // so the string keeps the bytes after it.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"CR LF", "\"e1\"\r\nX-Injected: 1"},
        {"LF", "\"e1\"\nX"},
        {"CR", "\"e1\"\rX"},
        {"NUL", std::string("\"e1\"\0X", 6)},
    };
    for (const auto& [what, value] : bad) {
        SCOPED_TRACE(what);
        // Each row starts without a cache pair.
        fs::remove_all(ctx.folders.cache_dir);
        // The scripted answer carries what no real server's header line can hold; later
        // requests go on to the loopback host through the program's client.
        vornel::test::RecordingHttpClient http(*client);
        platform::HttpResponse answer;
        answer.status = 200;
        answer.headers = {{"ETag", value}, {"Last-Modified", value}};
        answer.body = CATALOGUE_A.dump();
        http.push(answer);
        // A copy of the context with only the client swapped, so this library writes to the same
        // cache folder the helpers read.
        OnlineContext with_script = ctx;
        with_script.http = &http;
        const OnlineLibrary lib(with_script);
        EXPECT_EQ(lib._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
        // Both validators are dropped when the pair is written, leaving "" in the side file.
        EXPECT_EQ(catalogue_meta_json()["etag"], "");
        EXPECT_EQ(catalogue_meta_json()["last_modified"], "");

        advance(21);
        // The loopback host now answers with proper validators.
        serve_catalogue(CATALOGUE_B, VALIDATORS);
        EXPECT_EQ(lib._online_json(TEMPLATE_CATALOGUE), CATALOGUE_B) << "the copy is refreshed";
        const platform::HttpRequest sent = http.requests().back();  // a copy: requests() returns the list by value
        // The refresh after a dropped pair goes out without conditional headers.
        for (const auto& [name, header_value] : sent.headers) {
            EXPECT_NE(name, "If-None-Match");
            EXPECT_NE(name, "If-Modified-Since");
        }
        EXPECT_EQ(catalogue_meta_json()["etag"], "\"e1\"") << "a proper pair replaces it";

        // A side file written before values were dropped: the request goes out plain.
        write_file(catalogue_meta(),
                   core::dumps_line(Json{{"etag", value}, {"last_modified", value},
                                         {"fetched_at", 1700000000}, {"url", ""}}));
        // Past the window again, so the hand-written side file is read.
        advance(21);
        serve_catalogue(CATALOGUE_A, VALIDATORS);
        EXPECT_EQ(lib._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
        EXPECT_FALSE(requests_to(CATALOGUE_PATH).back().header("If-None-Match"));
        EXPECT_FALSE(requests_to(CATALOGUE_PATH).back().header("If-Modified-Since"));
    }
}

// Each row is a cache pair the reader must not take at its word. The request always goes out, and
// an existing cache file still serves when the host fails.
TEST_F(Fetch, SideFilesThatCannotBeTrusted) {
    struct Case {
        const char* what;
        bool write_cache;
        std::string side;  // empty: no side file
    };
    const std::vector<Case> cases = {
        {"a cache file without its side file", true, ""},
        {"a side file without its cache file", false,
         "{\"etag\": \"x\", \"fetched_at\": 1700000000}"},
        {"a side file holding a list", true, "[1, 2]"},
        {"a side file that is not JSON", true, "{etag"},
        {"a fetched_at later than now", true, "{\"etag\": \"x\", \"fetched_at\": 1700000100}"},
        {"a fetched_at that is no number", true, "{\"fetched_at\": \"soon\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ctx.folders.cache_dir);
        // Counted per row, since requests add up across rows.
        const std::size_t before = catalogue_requests();
        if (c.write_cache) write_file(catalogue_cache(), CATALOGUE_A.dump());
        if (!c.side.empty()) write_file(catalogue_meta(), c.side);
        // Offline: the copy still serves.
        service.script("GET", CATALOGUE_PATH, reply(500, "down"));
        const OnlineLibrary lib = library();
        if (c.write_cache) {
            EXPECT_EQ(lib._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
        } else {
            // With no cache file there is nothing to fall back on, so the 500 surfaces as
            // OnlineHttpError.
            EXPECT_THROW(lib._online_json(TEMPLATE_CATALOGUE), OnlineHttpError);
        }
        ASSERT_EQ(catalogue_requests(), before + 1) << "never reused without a request";
        const RecordedRequest sent = requests_to(CATALOGUE_PATH).back();
        // Only the future-fetched_at row has both a cache file and an etag in a side file that
        // parses as an object. It is not reused, yet its etag is still sent.
        const bool trusted_etag = std::string(c.what).find("later") != std::string::npos;
        EXPECT_EQ(sent.header("If-None-Match").has_value(), trusted_etag);
        // A full answer then replaces the pair with a proper record.
        serve_catalogue(CATALOGUE_B, VALIDATORS);
        EXPECT_EQ(lib._online_json(TEMPLATE_CATALOGUE), CATALOGUE_B);
        // The proper record replaces whatever the row left.
        EXPECT_EQ(catalogue_meta_json()["etag"], "\"e1\"");
    }
}

TEST_F(Fetch, FailuresWithAndWithoutACopy) {
    // A port with nothing behind it: connection refused.
    std::string closed_base;
    {
        // The service is destroyed when the block ends, so its port has nothing behind it and
        // connecting is refused. pop_back drops the trailing "/" of url("/").
        FakeHttpService gone;
        closed_base = gone.url("/");
        closed_base.pop_back();
    }
    struct Case {
        const char* what;
        int status;  // 0: offline
        std::string message;
    };
    // Offline and 404 have their own messages; any other status is reported with its code.
    const std::vector<Case> cases = {
        {"offline", 0, MSG_OFFLINE},
        {"404", 404, MSG_NOT_CONFIGURED},
        {"500", 500, "在线服务返回错误（HTTP 500）"},
        {"503", 503, "在线服务返回错误（HTTP 503）"},
    };
    for (const Case& c : cases) {
        for (const bool with_copy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (with_copy ? " with a copy" : " without a copy"));
            fs::remove_all(ctx.folders.cache_dir);
            OnlineContext case_ctx = ctx;
            // Only the offline case changes the base, so the cache path below follows the closed
            // address.
            if (c.status == 0) case_ctx.asset_base = closed_base;
            const OnlineLibrary lib(case_ctx);
            if (with_copy) {
                const fs::path cache =
                    lib.manifest_cache_path(case_ctx.asset_base + CATALOGUE_PATH);
                write_file(cache, CATALOGUE_A.dump());
                // A fetched_at of 1 puts the copy far outside the window, so a request is made and
                // fails before the copy is used.
                write_file(
                    OnlineLibrary::_online_meta_path(cache),
                    "{\"etag\": \"\", \"last_modified\": \"\", \"fetched_at\": 1, \"url\": \"\"}");
            }
            if (c.status != 0)
                service.script("GET", CATALOGUE_PATH, reply(c.status, "<h1>no</h1>"));
            const Json result = lib.get_online_templates_data();
            if (with_copy) {
                EXPECT_EQ(result["error"], "");
                ASSERT_EQ(result["templates"].size(), 1u);
                // The entry's relative file is resolved against the asset base in the listing.
                EXPECT_EQ(result["templates"][0]["file"],
                          case_ctx.asset_base + "/templates/a.json");
            } else {
                // Without a copy the listing is empty and carries the failure's message.
                EXPECT_EQ(result, Json({{"templates", Json::array()}, {"error", c.message}}));
            }
        }
    }
}

TEST_F(Fetch, OnlyAnAnswerThatIsUtf8JsonReplacesTheCopy) {
    serve_catalogue(CATALOGUE_A, VALIDATORS);
    // The first copy and its side file are saved byte for byte to show that nothing below replaces
    // them.
    ASSERT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
    const std::string cache_bytes = read_file_or_empty(catalogue_cache());
    const std::string meta_bytes = read_file_or_empty(catalogue_meta());

    const std::vector<std::string> bad_bodies = {
        "<html><body>Sign in to the hotel Wi-Fi</body></html>",
        "[{\"id\": \"a\"",       // cut off
        "[{\"id\": \"\xff\"}]",  // not UTF-8
        "\xff\xfe[\x00]\x00",    // UTF-16
        "",
    };
    for (const std::string& body : bad_bodies) {
        SCOPED_TRACE(body);
        // 21 seconds each time, so the window never hides the bad answer.
        advance(21);
        service.script("GET", CATALOGUE_PATH, reply(200, body));
        // Each unusable body keeps the old list and leaves both files untouched.
        EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
        EXPECT_EQ(read_file_or_empty(catalogue_cache()), cache_bytes);
        EXPECT_EQ(read_file_or_empty(catalogue_meta()), meta_bytes);
    }

    // A byte-order mark is allowed, and the body is kept byte for byte.
    advance(21);
    // A UTF-8 byte-order mark in front of B.
    const std::string with_bom = "\xEF\xBB\xBF" + CATALOGUE_B.dump();
    service.script("GET", CATALOGUE_PATH, reply(200, with_bom));
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_B);
    // The cache keeps the mark as it came.
    EXPECT_EQ(read_file_or_empty(catalogue_cache()), with_bom);
    advance(5);
    // Five seconds later the new copy is inside its window and is read back, mark included.
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_B) << "and reused";
}

TEST_F(Fetch, ABodyThatIsNoJsonWithoutACopyFailsAndWritesNothing) {
    // A 200 whose body is no JSON, with no copy to fall back on.
    service.script("GET", CATALOGUE_PATH, reply(200, "<html></html>"));
    const Json result = library().get_online_templates_data();
    // The listing reports it with the offline message and writes no cache file.
    EXPECT_EQ(result["error"], MSG_OFFLINE);
    EXPECT_FALSE(fs::exists(catalogue_cache()));
}

TEST_F(Fetch, ARedirectIsAnHttpErrorAndItsTargetGetsNothing) {
    // A second host that would serve B if a redirect were followed.
    FakeHttpService elsewhere;
    elsewhere.script("GET", "/evil.json", reply(200, CATALOGUE_B.dump()));
    for (const int status : {301, 302, 307}) {
        // Each redirect status is met on the manifest and on a plain fetch.
        service.script("GET", CATALOGUE_PATH,
                       reply(status, "", {{"Location", elsewhere.url("/evil.json")}}));
        EXPECT_EQ(library().get_online_templates_data()["error"],
                  "在线服务返回错误（HTTP " + std::to_string(status) + "）");
        service.script("GET", "/t.json",
                       reply(status, "", {{"Location", elsewhere.url("/evil.json")}}));
        try {
            (void)library()._online_fetch(base() + "/t.json");
            ADD_FAILURE() << "followed";
        } catch (const OnlineHttpError& e) {
            // The plain fetch raises an OnlineHttpError carrying the redirect's own status.
            EXPECT_EQ(e.status(), status);
        }
    }
    // The Location target never received a request.
    EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(Fetch, ADrippingServerIsCutAtTheTimeOut) {
    // 2000 bytes are dripped 10 at a time every 0.1 s, which makes 200 pieces and 20 s in all,
    // against a 0.5 s time-out.
    FakeReply drip = reply(200, std::string(2000, 'x'), {{"Content-Type", "application/json"}});
    drip.drip_bytes = 10;
    drip.drip_interval_seconds = 0.1;  // 20 s for the whole body
    service.script("GET", "/slow.json", drip);
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)library()._online_fetch(base() + "/slow.json", 0.5);
        ADD_FAILURE() << "the whole body came";
    } catch (const platform::HttpError&) {
        // The time-out counts as being offline.
        EXPECT_EQ(OnlineLibrary::_online_error_text(std::current_exception()), MSG_OFFLINE);
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A bound well above the 0.5 s time-out but far below the 20 s of the full body.
    EXPECT_LT(took, 3.0);
}

TEST_F(Fetch, BodiesOverTheCapFail) {
    // The manifest: 8 MiB.
    service.script("GET", CATALOGUE_PATH,
                   reply(200, "[" + std::string(MANIFEST_MAX_BYTES, ' ') + "]"));
    // The body is MANIFEST_MAX_BYTES spaces between brackets, two bytes over the cap though valid
    // JSON. It fails as offline and no cache file is written.
    EXPECT_EQ(library().get_online_templates_data()["error"], MSG_OFFLINE);
    EXPECT_FALSE(fs::exists(catalogue_cache()));
    // Any other file: 32 MiB; exactly the cap still passes.
    service.script("GET", "/big.bin", reply(200, std::string(FILE_MAX_BYTES + 1, 'z')));
    // One byte over FILE_MAX_BYTES throws.
    EXPECT_THROW((void)library()._online_fetch(base() + "/big.bin"), platform::HttpError);
    service.script("GET", "/big.bin", reply(200, std::string(FILE_MAX_BYTES, 'z')));
    EXPECT_EQ(library()._online_fetch(base() + "/big.bin").body.size(), FILE_MAX_BYTES);
}

TEST_F(Fetch, PlainFetchGivesBodyAndContentType) {
    service.script("GET", "/p.png", reply(200, "PNG", {{"Content-Type", "image/png; q=1"}}));
    // The query string is kept in the request target, and the content type is returned with its
    // parameters.
    const FetchResult png = library()._online_fetch(base() + "/p.png?v=3");
    EXPECT_EQ(png.body, "PNG");
    EXPECT_EQ(png.content_type, "image/png; q=1");
    EXPECT_EQ(requests_to("/p.png")[0].target, "/p.png?v=3");
    EXPECT_EQ(requests_to("/p.png")[0].header("User-Agent"), "VornelOnline/1.0");
    EXPECT_FALSE(fs::exists(ctx.folders.cache_dir)) << "a plain fetch writes nothing";
}

TEST(OnlineHttps, TheTestAuthorityPassesAndAnotherIsRefused) {
    // Two authorities: the server's certificate comes from the first, and the second has no part
    // in it.
    vornel::test::TestCertificateAuthority authority;
    vornel::test::TestCertificateAuthority stranger;
    FakeHttpService https(authority);
    https.script("GET", CATALOGUE_PATH, reply(200, CATALOGUE_A.dump()));
    vornel::test::TempDir dir("online-https");
    std::string base = https.url("/");
    // Dropping the trailing "/" of url("/") gives the base.
    base.pop_back();
    ASSERT_TRUE(base.starts_with("https://"));

    struct Case {
        const std::filesystem::path* ca;
        bool passes;
    };
    // The stranger's file goes first, then the authority's. Each case has its own folders, so the
    // passing case finds no copy from the refused one.
    for (const Case c : {Case{&stranger.ca_file(), false}, Case{&authority.ca_file(), true}}) {
        const auto client = platform::make_http_client({*c.ca, false});
        OnlineContext ctx;
        ctx.asset_base = base;
        ctx.folders = OnlineFolders::under(dir / (c.passes ? "ok" : "refused"));
        ctx.http = client.get();
        const Json result = OnlineLibrary(ctx).get_online_templates_data();
        if (c.passes) {
            EXPECT_EQ(result["error"], "");
            EXPECT_EQ(result["templates"].size(), 1u);
        } else {
            // A refused certificate reads as offline.
            EXPECT_EQ(result["error"], MSG_OFFLINE);
        }
    }
}

TEST_F(Fetch, WithTheRenameFailingTheOldCopiesStayWhole) {
    serve_catalogue(CATALOGUE_A, VALIDATORS);
    ASSERT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A);
    const std::string cache_bytes = read_file_or_empty(catalogue_cache());
    const std::string meta_bytes = read_file_or_empty(catalogue_meta());

    // Every rename throws from here on, so a refreshed copy can never replace the old one.
    ctx.rename = [](const fs::path&, const fs::path&) {
        throw std::runtime_error("rename refused");
    };
    advance(21);
    serve_catalogue(CATALOGUE_B);
    // Even though B came back from the host, the read returns the old copy A.
    EXPECT_EQ(library()._online_json(TEMPLATE_CATALOGUE), CATALOGUE_A) << "the copy serves";
    EXPECT_EQ(read_file_or_empty(catalogue_cache()), cache_bytes);
    EXPECT_EQ(read_file_or_empty(catalogue_meta()), meta_bytes);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(catalogue_cache().parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace vornel::online::test

namespace vornel::online::test {
namespace {

// The asset host on loopback is reached directly even when the environment names a proxy
// (here one that does not exist).
TEST_F(Fetch, LoopbackIsNeverSentThroughAProxy) {
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Made with the default arguments after the proxy variables are set.
    const auto proxied_client = platform::make_http_client();
    ctx.http = proxied_client.get();
    serve_catalogue(CATALOGUE_A);
    // The variables are cleared right after this call and before any check, so later tests do not
    // run with them set.
    const Json result = library().get_online_templates_data();
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(result["error"], "");
    // Exactly one request reached the loopback host directly.
    EXPECT_EQ(catalogue_requests(), 1u);
}

TEST(OnlineClientAddresses, TheClientsOwnReading) {
    // Scheme and host come back lower-cased, and the port is 80 or 443 when none is given. An IPv6
    // host loses its brackets, and user and password are not part of the host. Text without a
    // scheme, or with an empty host, is refused.
    struct Case {
        std::string url;
        bool parses;
        std::string scheme = {};
        std::string host = {};
        long port = 0;
    };
    const std::vector<Case> cases = {
        {"HTTP://Example.COM/x", true, "http", "example.com", 80},
        {"https://cdn.example.com/a?b#c", true, "https", "cdn.example.com", 443},
        {"https://[::1]:8443/", true, "https", "::1", 8443},
        {"http://u:p@127.0.0.1:8080/", true, "http", "127.0.0.1", 8080},
        {"not an address", false},
        {"http://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = platform::parse_url(c.url);
        ASSERT_EQ(parsed.has_value(), c.parses);
        // A row that does not parse has nothing more to compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, c.scheme);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
    }
}

}  // namespace
}  // namespace vornel::online::test
