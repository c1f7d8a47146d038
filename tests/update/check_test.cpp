// Version comparison, the choice of the manifest address and the check against the HTTPS fake.
#include "update_fixture.h"

#include "core/text.h"

#include <chrono>

namespace vornel::update::test {
namespace {

using updater::_is_newer_version;
using updater::_version_tuple;
using updater::VersionTuple;

// Each dot-separated part keeps only its digits, joined in order, so "1rc2" reads as "12" and
// "V7.1-beta2.rc" as 7, 12, 0. Only the first four parts count, and missing or digitless parts
// read as "0". Leading zeros are dropped and full-width or Arabic-Indic digits read as their
// values. A value that is not text gives all zeros. A part too long for any integer type is kept
// whole as text.
TEST(VersionTuple, PartsAreReadByTheirDigits) {
    const struct {
        // Json rather than a string, so the null and false inputs can sit in the same table as the
        // texts.
        Json text;
        VersionTuple tuple;
    } cases[] = {
        {"7.0.0", {"7", "0", "0", "0"}},
        {"7.1rc2", {"7", "12", "0", "0"}},
        {"V7.1-beta2.rc", {"7", "12", "0", "0"}},
        {"7.1.0.0.9", {"7", "1", "0", "0"}},
        {"", {"0", "0", "0", "0"}},
        {nullptr, {"0", "0", "0", "0"}},
        {false, {"0", "0", "0", "0"}},
        {"007.０１", {"7", "1", "0", "0"}},  // leading zeros and full-width digits
        {"١.٢", {"1", "2", "0", "0"}},       // Arabic-Indic digits
        {"99999999999999999999999.1", {"99999999999999999999999", "1", "0", "0"}},
        {"..5", {"0", "0", "5", "0"}},
    };
    // The dump in the message shows which input failed, including the non-string ones.
    for (const auto& c : cases) EXPECT_EQ(_version_tuple(c.text), c.tuple) << c.text.dump();
}

TEST(VersionTuple, NewerComparesByValue) {
    const struct {
        const char* latest;
        const char* current;
        bool newer;
    } cases[] = {
        {"7.0.10", "7.0.9", true},
        {"6.5.10", "6.5.9", true},
        {"7.1", "7.1.0.0", false},
        {"7.1.0.0.9", "7.1", false},
        {"7.0.0", "7.0.0", false},
        {"7.0.1", "7.0.0", true},
        {"7.0.0", "7.0.1", false},
        {"", "0.0.0.0", false},
        {"100000000000000000000000", "99999999999999999999999", true},
        {"99999999999999999999999", "100000000000000000000000", false},
        {"8", "7.99.99.99", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_is_newer_version(c.latest, c.current), c.newer) << c.latest << " " << c.current;
}

// Fixture around check_update and the HTTPS fake. Each case sets setting, and the injected getter
// returns it for the update-address key.
class CheckTest : public HttpsTest {
  protected:
    Json setting = nullptr;
    // An empty folder_url or other_url falls back to the fake's two default manifest paths. The
    // running version is always "7.0.0", so a manifest of "7.0.0" has no update.
    Json check(bool folder_build = true, std::string folder_url = "", std::string other_url = "") {
        if (folder_url.empty()) folder_url = service.url("/updates/releases/latest.json");
        if (other_url.empty()) other_url = service.url("/updates/latest.json");
        return updater::check_update(
            updater::SettingGetter([this](const std::string& key) {
                // Only this key is answered; every other key reads as null, as if unset.
                return key == "talvore_update_url" ? setting : Json(nullptr);
            }),
            "7.0.0", folder_build, folder_url, other_url,
            [](const std::string& a, const std::string& b) { return _is_newer_version(a, b); },
            services());
    }
    // The body is captured by value, so the handler keeps its own copy after serve returns.
    void serve(const std::string& path, std::string body) {
        service.handle("GET", path, [body](const auto&) { return reply(200, body); });
    }
};

// The address is taken from the setting if given, then the VORNEL_UPDATE_URL environment value,
// then the folder or other default chosen by folder_build.
TEST_F(CheckTest, TheAddressComesFromTheFirstSourceGivenAndMustBeHttps) {
    serve("/updates/releases/latest.json", R"({"version": "7.0.1"})");
    serve("/updates/latest.json", R"({"version": "7.0.2"})");
    serve("/from-setting.json", R"({"version": "7.0.3"})");
    serve("/from-env.json", R"({"version": "7.0.4"})");
    // Surrounding spaces check that the setting is trimmed before use.
    const std::string https_setting = "  " + service.url("/from-setting.json") + " ";
    std::string upper_setting = service.url("/from-setting.json");
    // The first five characters become upper case, so the scheme must be matched without regard to
    // case.
    upper_setting.replace(0, 5, "HTTPS");
    // In these rows, null, false and "" count as no setting, and an empty environment value counts
    // as none. A setting of only spaces is not skipped: it ends the search with the no-address
    // error even though the environment has an address. An http setting or an ftp environment
    // address is refused as not HTTPS.
    const struct {
        Json setting;
        std::optional<std::string> env;
        bool folder_build;
        std::string latest_or_error;
    } cases[] = {
        {nullptr, std::nullopt, true, "7.0.1"},
        {nullptr, std::nullopt, false, "7.0.2"},
        {"", "", true, "7.0.1"},
        {false, service.url("/from-env.json"), true, "7.0.4"},
        {https_setting, service.url("/from-env.json"), true, "7.0.3"},
        {upper_setting, std::nullopt, true, "7.0.3"},
        {"   ", service.url("/from-env.json"), true, updater::MSG_NO_UPDATE_URL},
        {"http://127.0.0.1/latest.json", std::nullopt, true, updater::MSG_UPDATE_URL_NOT_HTTPS},
        {nullptr, "ftp://127.0.0.1/latest.json", true, updater::MSG_UPDATE_URL_NOT_HTTPS},
    };
    for (const auto& c : cases) {
        setting = c.setting;
        // Cleared on every pass, so an environment value from an earlier row cannot leak into the
        // next.
        env_values.clear();
        if (c.env) env_values["VORNEL_UPDATE_URL"] = *c.env;
        const Json out = check(c.folder_build);
        // Successful rows check only the version found; failing rows must match the whole
        // two-member error answer.
        if (out["ok"] == true) {
            EXPECT_EQ(out["latest"], c.latest_or_error) << c.setting.dump();
        } else {
            EXPECT_EQ(out, Json({{"ok", false}, {"error", c.latest_or_error}})) << c.setting.dump();
        }
    }
    // No source at all.
    setting = nullptr;
    env_values.clear();
    // Blank default addresses count as absent too, so with nothing else set the check reports no
    // address.
    EXPECT_EQ(check(true, " ", " ")["error"], updater::MSG_NO_UPDATE_URL);
}

// A number, an array or true as the setting throws invalid_argument, unlike false or "", which
// count as unset.
TEST_F(CheckTest, ASettingThatIsNeitherTextNorEmptyRaises) {
    for (const Json& bad : {Json(5), Json::array({"https://x"}), Json(true)}) {
        setting = bad;
        EXPECT_THROW(check(), std::invalid_argument) << bad.dump();
    }
    // No request reached the fake, so the setting is checked before any network use.
    EXPECT_EQ(service.request_count(), 0u);
}

// The manifest values are normalised: version trimmed, notes left as is, sha256 lower-cased, size
// 12.9 truncated to 12. The non-empty string "false" counts as true for force, and the unknown
// member "other" is dropped.
TEST_F(CheckTest, SendsExactlyTheUpdateHeadersAndAnswersInOrder) {
    serve("/updates/releases/latest.json",
          R"({"version": " 7.1 ", "notes": " 修复 ", "url": "https://h/p.7z",
              "sha256": "ABCDEF", "size": 12.9, "force": "false", "other": 1})");
    const Json out = check();
    // Dumps are compared, so the order of the answer's members is checked as well as their values.
    EXPECT_EQ(out.dump(), Json({{"ok", true},
                                {"current", "7.0.0"},
                                {"latest", "7.1"},
                                {"has_update", true},
                                {"notes", " 修复 "},
                                {"url", "https://h/p.7z"},
                                {"sha256", "abcdef"},
                                {"size", 12},
                                {"force", true}})
                              .dump());
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "VornelUpdater/1.0");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    // Any header outside these five names fails the test, so the request adds nothing else.
    for (const auto& [name, value] : r.headers) {
        const std::string n = core::lower(name);
        EXPECT_TRUE(n == "host" || n == "accept" || n == "user-agent" || n == "cache-control" ||
                    n == "pragma")
            << name;
    }
}

TEST_F(CheckTest, ManifestMembersAreReadAsDescribed) {
    // The padding lies before the closing brace, so that a cut manifest does not parse.
    const std::string pad(262'144 - std::string(R"({"version": "7.0.0"})").size(), ' ');
    // The base object without its brace plus the pad plus "}" is exactly 262,144 bytes and parses.
    // The row with one extra space before the pad is 262,145 bytes and must fail as a network
    // error.
    const std::string exact = R"({"version": "7.0.0")" + pad + "}";
    const struct {
        std::string body;
        std::string expect;  // the answer's dump, or an error text (prefix for the network one)
    } cases[] = {
        {R"({"version": "7.0.0"})",
         R"({"ok":true,"current":"7.0.0","latest":"7.0.0","has_update":false,"notes":"","url":"","sha256":"","size":0,"force":false})"},
        {R"({"version": 7.10, "size": "1024", "force": [0]})",
         R"({"ok":true,"current":"7.0.0","latest":"7.1","has_update":true,"notes":"","url":"","sha256":"","size":1024,"force":true})"},
        {R"({"version": "8", "size": true, "notes": 0, "url": null, "sha256": [], "force": 0})",
         R"({"ok":true,"current":"7.0.0","latest":"8","has_update":true,"notes":"","url":"","sha256":"","size":1,"force":false})"},
        {R"({"version": "7.0.0", "size": " 77 ", "force": {}})",
         R"({"ok":true,"current":"7.0.0","latest":"7.0.0","has_update":false,"notes":"","url":"","sha256":"","size":77,"force":false})"},
        {exact,
         R"({"ok":true,"current":"7.0.0","latest":"7.0.0","has_update":false,"notes":"","url":"","sha256":"","size":0,"force":false})"},
        {R"({"version": "7.0.0" )" + pad + "}", updater::MSG_NETWORK_PREFIX},
        {"\xEF\xBB\xBF{\"version\": \"7.1\"}", updater::MSG_NETWORK_PREFIX},
        {"{\"version\": \"7.\xFF\"}", updater::MSG_NETWORK_PREFIX},
        {std::string(5000, '[') + std::string(5000, ']'), updater::MSG_NETWORK_PREFIX},
        {"", updater::MSG_NETWORK_PREFIX},
        {R"(["version", "7.1"])", updater::MSG_BAD_MANIFEST},
        {R"("7.1")", updater::MSG_BAD_MANIFEST},
        {R"({"version": "   "})", updater::MSG_NO_VERSION},
        {R"({"version": 0})", updater::MSG_NO_VERSION},
        {R"({"version": null})", updater::MSG_NO_VERSION},
        {R"({"notes": "x"})", updater::MSG_NO_VERSION},
    };
    // Each row gets its own path, /m0.json, /m1.json and so on, so its handler does not replace
    // another's; the setting points the check at it.
    std::size_t n = 0;
    for (const auto& c : cases) {
        const std::string path = "/m" + std::to_string(n++) + ".json";
        serve(path, c.body);
        setting = service.url(path);
        const Json out = check();
        // An expected text starting with "{" is a full answer dump; the network prefix only has to
        // start the error; any other text is the exact error.
        if (c.expect.starts_with("{")) {
            EXPECT_EQ(out.dump(), c.expect) << path;
        } else if (c.expect == updater::MSG_NETWORK_PREFIX) {
            EXPECT_EQ(out["ok"], false) << path;
            EXPECT_TRUE(out["error"].get<std::string>().starts_with(c.expect)) << out.dump();
        } else {
            EXPECT_EQ(out, Json({{"ok", false}, {"error", c.expect}})) << path;
        }
    }
}

// These size values must throw invalid_argument rather than give an error answer: unit text, the
// decimal text "12.5", an array, NaN, an overflowing number, and an integer too large. A JSON
// number such as 12.9 is instead truncated.
TEST_F(CheckTest, ASizeThatIsNoWholeNumberRaises) {
    const char* bodies[] = {
        R"({"version": "7.1", "size": "12 KB"})",
        R"({"version": "7.1", "size": "12.5"})",
        R"({"version": "7.1", "size": [1]})",
        R"({"version": "7.1", "size": NaN})",
        R"({"version": "7.1", "size": 1e400})",
        R"({"version": "7.1", "size": 99999999999999999999})",
    };
    std::size_t n = 0;
    for (const char* body : bodies) {
        const std::string path = "/s" + std::to_string(n++) + ".json";
        serve(path, body);
        setting = service.url(path);
        EXPECT_THROW(check(), std::invalid_argument) << body;
    }
}

// HTTP errors, redirects and a stalled reply all come back as ok false with the network prefix.
TEST_F(CheckTest, HttpErrorsRedirectsAndStallsAreNetworkFailures) {
    service.handle("GET", "/missing.json", [](const auto&) { return reply(404, "nope"); });
    service.handle("GET", "/moved.json", [this](const auto&) {
        // The redirect points at a served manifest, so a followed redirect would have returned
        // version 9.
        return reply(302, "", {{"Location", service.url("/target.json")}});
    });
    serve("/target.json", R"({"version": "9"})");
    service.handle("GET", "/slow.json", [](const auto&) {
        FakeReply r = reply(200, R"({"version": "9"})");
        r.delay_seconds = 4.0;
        return r;
    });

    setting = service.url("/missing.json");
    EXPECT_EQ(check(), Json({{"ok", false}, {"error", "网络不可用：HTTP Error 404: Not Found"}}));
    setting = service.url("/moved.json");
    EXPECT_EQ(check(), Json({{"ok", false}, {"error", "网络不可用：HTTP Error 302: Found"}}));
    // The redirect target was never requested, so redirects are reported and not followed.
    for (const auto& r : service.requests()) EXPECT_NE(r.path, "/target.json");

    setting = service.url("/slow.json");
    updater::UpdateServices fast = services();
    // A one-second step bound against a reply held back for four seconds.
    fast.check_step_seconds = 1.0;
    const auto started = std::chrono::steady_clock::now();
    // Both default addresses are empty because the setting gives the address. The comparator
    // always says newer, but the request fails first.
    const Json out = updater::check_update(
        updater::SettingGetter([this](const std::string&) { return setting; }), "7.0.0", true, "",
        "", [](const std::string&, const std::string&) { return true; }, fast);
    // Finishing under three seconds shows the wait was cut by the step bound, not by the
    // four-second delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(out["ok"], false);
    const std::string error = out["error"];
    EXPECT_TRUE(error.starts_with(updater::MSG_NETWORK_PREFIX)) << error;
    // The text after the prefix is limited to 120 units as counted by core::length.
    EXPECT_LE(core::length(error), core::length(updater::MSG_NETWORK_PREFIX) + 120);
}

TEST_F(CheckTest, AnUntrustedCertificateIsANetworkFailure) {
    vornel::test::TestCertificateAuthority other;
    // A second fake service whose certificate comes from a separate authority, so the connection
    // to it must fail.
    FakeHttpService stranger(other);
    stranger.handle("GET", "/latest.json",
                    [](const auto&) { return reply(200, R"({"version":"9"})"); });
    setting = stranger.url("/latest.json");
    const Json out = check();
    EXPECT_EQ(out["ok"], false);
    EXPECT_TRUE(out["error"].get<std::string>().starts_with(updater::MSG_NETWORK_PREFIX));
}

}  // namespace
}  // namespace vornel::update::test
