// Library addresses over the asset base, the asset address check, the online template id
// check, and the fetches' refusal of addresses off the asset base without any request.
#include "online/online_library.h"
#include "online/security_utils.h"
#include "support/recording_http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::online {
namespace {

using core::Json;

OnlineContext context_with_base(const std::string& base) {
    OnlineContext ctx;
    ctx.asset_base = base;
    return ctx;
}

TEST(OnlineAddresses, AbsoluteAndVersionedAddresses) {
    const OnlineLibrary lib(context_with_base("https://cdn.example.com/lib"));
    struct Case {
        Json url;
        Json version;
        std::string absolute;
        std::string versioned;
    };
    const std::vector<Case> cases = {
        {"t/a.png", nullptr, "https://cdn.example.com/lib/t/a.png",
         "https://cdn.example.com/lib/t/a.png"},
        {"///t/a.png", "v1", "https://cdn.example.com/lib/t/a.png",
         "https://cdn.example.com/lib/t/a.png?v=v1"},
        {"//other.com/a", nullptr, "https://cdn.example.com/lib/other.com/a",
         "https://cdn.example.com/lib/other.com/a"},
        {"  https://x.org/a?b=1  ", "2024-05-01 10:00", "https://x.org/a?b=1",
         "https://x.org/a?b=1&v=2024-05-01%2010:00"},
        {"HTTPS://x.org/a", nullptr, "https://cdn.example.com/lib/HTTPS://x.org/a",
         "https://cdn.example.com/lib/HTTPS://x.org/a"},
        {"http://x.org/a", 0, "http://x.org/a", "http://x.org/a"},
        {"http://x.org/a", "", "http://x.org/a", "http://x.org/a"},
        {"http://x.org/a", "0", "http://x.org/a", "http://x.org/a?v=0"},
        {"http://x.org/a", false, "http://x.org/a", "http://x.org/a"},
        {"http://x.org/a?v=1", 7, "http://x.org/a?v=1", "http://x.org/a?v=1&v=7"},
        {"a", "x y#z", "https://cdn.example.com/lib/a", "https://cdn.example.com/lib/a?v=x%20y#z"},
        {nullptr, "v", "", ""},
        {"   ", "v", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.dump() + " " + c.version.dump());
        EXPECT_EQ(lib._online_abs_url(c.url), c.absolute);
        EXPECT_EQ(lib._online_versioned_url(c.url, c.version), c.versioned);
    }
}

TEST(OnlineAddresses, AssetAddressCheck) {
    struct Case {
        Json url;
        std::string base;
        bool allowed;
    };
    const std::string https = "https://cdn.example.com";
    const std::vector<Case> cases = {
        {"https://cdn.example.com/a.json", https, true},
        {"  https://CDN.Example.COM:443/a  ", https, true},
        {"https://cdn.example.com:0/a", https, true},
        {"https://cdn.example.com:8443/a", https, false},
        {"http://cdn.example.com/a", https, false},
        {"https://user@cdn.example.com/a", https, false},
        {"https://:pw@cdn.example.com/a", https, false},
        {"https://@cdn.example.com/a", https, true},  // an empty user part carries nothing
        {"https://evil-cdn.example.com/a", https, false},
        {"https://example.com/a", https, false},
        {"https://cdn.example.com.evil.org/a", https, false},
        {"https://cdn.example.com:abc/a", https, false},
        {"https://cdn.example.com:65536/a", https, false},
        {"https://cdn.example.com:-1/a", https, false},
        {"https://cdn.example.com:/a", https, true},
        {"/a.json", https, false},
        {"cdn.example.com/a", https, false},
        {"", https, false},
        {nullptr, https, false},
        {12, https, false},
        {"https://cdn.example.com/a", "", false},
        {"https://cdn.example.com/a", "cdn.example.com", false},
        {"ftp://cdn.example.com/a", "ftp://cdn.example.com", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080", true},
        {"http://127.0.0.1/a", "http://127.0.0.1:80", true},
        {"http://127.0.0.1:8081/a", "http://127.0.0.1:8080", false},
        {"http://[::1]:8080/a", "http://[::1]:8080", true},
        {"http://[::1:8080/a", "http://[::1]:8080", false},
        {"https://evil.org#@cdn.example.com/", https, false},
        {"https://evil.org?@cdn.example.com/", https, false},
        {"https://cdn.example.com@evil.org/", https, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.dump() + " on " + c.base);
        EXPECT_EQ(valid_asset_url(c.url, c.base), c.allowed);
        EXPECT_EQ(OnlineLibrary(context_with_base(c.base))._is_allowed_online_asset_url(c.url),
                  c.allowed);
    }
}

TEST(OnlineAddresses, TemplateIdRulesInOrder) {
    struct Case {
        Json id;
        const char* message;  // nullptr: allowed
        std::string file = {};
    };
    const std::string long_id(120, 'a');
    const std::vector<Case> cases = {
        {"  abc  ", nullptr, "abc.json"},
        {12, nullptr, "12.json"},
        {long_id, nullptr, long_id + ".json"},
        {"模板一", nullptr, "模板一.json"},
        {std::string(121, 'a'), ID_EMPTY_OR_LONG},
        {"", ID_EMPTY_OR_LONG},
        {"   ", ID_EMPTY_OR_LONG},
        {nullptr, ID_EMPTY_OR_LONG},
        {"C:x", ID_ABSOLUTE},
        {"c:", ID_ABSOLUTE},
        {"//server/share", ID_ABSOLUTE},
        {"\\\\server", ID_ABSOLUTE},
        {"/\\x", ID_ABSOLUTE},
        {"/:/", ID_ABSOLUTE},
        {"/:x", ID_SEPARATOR},
        {"/abc", ID_SEPARATOR},
        {"\\abc", ID_SEPARATOR},
        {"../x", ID_SEPARATOR},
        {"a/b", ID_SEPARATOR},
        {"a\\b", ID_SEPARATOR},
        {".", ID_INVALID},
        {"..", ID_INVALID},
        {"abc.", ID_INVALID},
        {"a\tb", ID_ILLEGAL_CHARACTER},
        {"a?b", ID_ILLEGAL_CHARACTER},
        {"a:b", ID_ABSOLUTE},  // drive-relative, as C:x
        {"ab:c", ID_ILLEGAL_CHARACTER},
        {"a*b", ID_ILLEGAL_CHARACTER},
        {"a<b>", ID_ILLEGAL_CHARACTER},
        {"a|b", ID_ILLEGAL_CHARACTER},
        {"a\"b", ID_ILLEGAL_CHARACTER},
        {std::string("a\x01") + "b", ID_ILLEGAL_CHARACTER},
        {"con.json", ID_RESERVED},
        {"CON", ID_RESERVED},
        {"nul.x.y", ID_RESERVED},
        {"Aux", ID_RESERVED},
        {"prn", ID_RESERVED},
        {"COM1", ID_RESERVED},
        {"lpt9.txt", ID_RESERVED},
        {"COM10", nullptr, "COM10.json"},
        {"LPT0", nullptr, "LPT0.json"},
        {"console", nullptr, "console.json"},
        {".hidden", nullptr, ".hidden.json"},
    };
    const std::filesystem::path base = "/cache/templates";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.dump());
        if (c.message == nullptr) {
            EXPECT_EQ(safe_online_template_cache_path(base, c.id), base / c.file);
        } else {
            try {
                (void)safe_online_template_cache_path(base, c.id);
                ADD_FAILURE() << "allowed";
            } catch (const OnlineIdError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

// Addresses that the plain and the conditional fetch refuse before sending anything.
TEST(OnlineAddresses, FetchesRefuseOffBaseAddressesWithoutARequest) {
    test::RecordingHttpClient http;  // no script: any request would fail the other way
    OnlineContext ctx = context_with_base("http://127.0.0.1:8080");
    ctx.http = &http;
    ctx.folders = OnlineFolders::under("/nonexistent/online_cache");
    const OnlineLibrary lib(ctx);
    const std::vector<std::string> refused = {
        "updates/a.json",                      // relative
        "http://127.0.0.2:8080/a",             // another host
        "http://127.0.0.1:8081/a",             // another port
        "https://127.0.0.1:8080/a",            // another scheme
        "http://u:p@127.0.0.1:8080/a",         // credentials
        " http://127.0.0.1:8080/a",            // white space around
        "http://127.0.0.1:8080/a b",           // white space inside
        "http://127.0.0.1:8080/a\tb",          // a control character
        "http://127.0.0.1:8080/a\x7f",         // DEL
        "http://127.0.0.1:8080/\xc2\x85",      // NEL (C1)
        "http://127.0.0.1:8080\\@evil.org/a",  // a backslash before a user part
        "http://127.0.0.1:8080/\xff",          // not UTF-8
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        try {
            (void)lib._online_fetch(url);
            ADD_FAILURE() << "fetched";
        } catch (const OnlineAddressError& e) {
            EXPECT_STREQ(e.what(), MSG_ADDRESS_REFUSED);
        }
        try {
            (void)lib._online_conditional_fetch(url, "/nonexistent/c.json");
            ADD_FAILURE() << "fetched";
        } catch (const OnlineAddressError& e) {
            EXPECT_EQ(OnlineLibrary::_online_error_text(std::current_exception()), MSG_OFFLINE);
        }
    }
    EXPECT_TRUE(http.requests().empty());
}

TEST(OnlineAddresses, FailureMessages) {
    struct Case {
        std::exception_ptr error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(OnlineHttpError(404)), MSG_NOT_CONFIGURED},
        {std::make_exception_ptr(OnlineHttpError(500)), "在线服务返回错误（HTTP 500）"},
        {std::make_exception_ptr(OnlineHttpError(302)), "在线服务返回错误（HTTP 302）"},
        {std::make_exception_ptr(OnlineHttpError(304)), "在线服务返回错误（HTTP 304）"},
        {std::make_exception_ptr(platform::HttpError("timed out")), MSG_OFFLINE},
        {std::make_exception_ptr(OnlineAddressError()), MSG_OFFLINE},
        {std::make_exception_ptr(OnlineIdError(ID_INVALID)), MSG_OFFLINE},
        {std::make_exception_ptr(core::JsonError("bad")), MSG_OFFLINE},
        {std::make_exception_ptr(42), MSG_OFFLINE},
        {nullptr, MSG_OFFLINE},
    };
    for (const Case& c : cases) EXPECT_EQ(OnlineLibrary::_online_error_text(c.error), c.message);
}

}  // namespace
}  // namespace vornel::online
