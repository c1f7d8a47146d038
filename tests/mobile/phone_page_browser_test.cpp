// The stand-in phone page in headless Chromium against the running service: opened as the
// phone link gives it (/m#t=<code>), it lists the templates under the service's
// Content-Security-Policy without a violation. A page with an inline script shows that a
// violation would be seen. A screenshot is kept in the build folder.
#include "core/fs.h"
#include "mobile_fixture.h"
#include "support/component.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vornel::mobile::test {
namespace {

constexpr const char* CHROMIUM = "/usr/bin/chromium";

// Result of one Chromium run; status stays -1 when the command could not be started.
struct BrowserRun {
    int status = -1;
    std::string dom;  // standard output of --dump-dom
    std::string stderr_text;
};

class PhonePageInBrowser : public MobileTest {
  protected:
    // One headless run with the flags this machine's closed network needs.
    BrowserRun chromium(const std::string& url, const std::string& mode) {
        // Each run gets its own profile and stderr file numbered by runs_, so runs share no
        // browser state and their logs stay apart.
        const fs::path profile = dir / ("profile-" + std::to_string(runs_));
        const fs::path err = dir / ("stderr-" + std::to_string(runs_++) + ".txt");
        fs::create_directories(profile);
        // The URL and paths are single-quoted for the shell. The page's DOM comes back on stdout
        // through the pipe, and the log goes to the stderr file.
        const std::string command =
            std::string(CHROMIUM) +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --disable-extensions --enable-logging=stderr --v=0 --virtual-time-budget=10000"
            " --window-size=420,720 --user-data-dir='" +
            profile.string() + "' " + mode + " '" + url + "' 2>'" + err.string() + "'";
        BrowserRun run;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
                run.dom.append(buf, n);
            // pclose gives the command's wait status, 0 on a clean exit.
            run.status = ::pclose(pipe);
        }
        std::error_code ec;
        if (fs::exists(err, ec)) run.stderr_text = core::read_file(err);
        return run;
    }

    // A policy violation is found only by this text in the log, which --enable-logging=stderr
    // sends to the file.
    static bool csp_violation(const BrowserRun& run) {
        return run.stderr_text.find("Content Security Policy") != std::string::npos;
    }

    int runs_ = 0;
};

TEST_F(PhonePageInBrowser, ListsTheTemplatesWithoutAPolicyViolation) {
    VORNEL_REQUIRE_COMPONENT(::access(CHROMIUM, X_OK) == 0,
                             "Chromium (Debian chromium) is not installed at /usr/bin/chromium");
    save_template(
        Json{{"id", "t1"}, {"name", "往生牌位"}, {"fields", Json::array({Json{{"id", "a"}}})}});
    save_template(Json{{"id", "t2"}, {"name", "长生禄位"}});
    set("talvore_temple_name", "慈云寺");
    start();
    // The access code goes in the fragment, as the phone link gives it.
    const std::string url = "http://127.0.0.1:" + std::to_string(port()) + "/m#t=" + core->token;

    const BrowserRun run = chromium(url, "--dump-dom");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    // Field counts follow the stored templates: t1 has one field and t2 none. The title is the
    // temple name followed by the suite name.
    EXPECT_NE(run.dom.find("data-loaded=\"templates\""), std::string::npos) << run.dom;
    EXPECT_NE(run.dom.find("往生牌位（1 项）"), std::string::npos) << run.dom;
    EXPECT_NE(run.dom.find("长生禄位（0 项）"), std::string::npos) << run.dom;
    EXPECT_NE(run.dom.find("慈云寺Vornel Suite"), std::string::npos) << run.dom;
    EXPECT_FALSE(csp_violation(run)) << run.stderr_text;

    const fs::path shot = fs::path(VORNEL_MOBILE_SCREENSHOT_DIR) / "phone_page.png";
    std::error_code ec;
    // Any old screenshot is removed first, so its existence afterwards proves this run wrote it.
    fs::remove(shot, ec);
    const BrowserRun pictured = chromium(url, "--screenshot='" + shot.string() + "'");
    EXPECT_EQ(pictured.status, 0) << pictured.stderr_text;
    EXPECT_TRUE(fs::exists(shot)) << pictured.stderr_text;
    EXPECT_FALSE(csp_violation(pictured)) << pictured.stderr_text;

    // Without a code the page says so instead of listing anything.
    const BrowserRun refused =
        chromium("http://127.0.0.1:" + std::to_string(port()) + "/m", "--dump-dom");
    // Without the code, the page shows the wrong-access-code message.
    EXPECT_NE(refused.dom.find("访问码不正确"), std::string::npos) << refused.dom;
}

TEST_F(PhonePageInBrowser, AnInlineScriptWouldBeSeenAsAViolation) {
    VORNEL_REQUIRE_COMPONENT(::access(CHROMIUM, X_OK) == 0,
                             "Chromium (Debian chromium) is not installed at /usr/bin/chromium");
    // Replaces the bundled page with one whose only script is inline.
    core::atomic_write_file(bundle / "mobile.html",
                            "<!DOCTYPE html><html><body><p id=p>static</p>"
                            "<script>document.getElementById('p').textContent='ran'</script>"
                            "</body></html>");
    start();
    const BrowserRun run =
        chromium("http://127.0.0.1:" + std::to_string(port()) + "/m", "--dump-dom");
    // The paragraph still reads static, so the inline script never ran, and the log names the
    // policy.
    EXPECT_NE(run.dom.find(">static<"), std::string::npos) << run.dom;
    EXPECT_TRUE(csp_violation(run)) << run.stderr_text;
}

}  // namespace
}  // namespace vornel::mobile::test
