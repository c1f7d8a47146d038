// The phone service object as this build has it: made for the bridge object, never
// listening, and dropping a template's cached thumbnails.
#include "core/fs.h"
#include "shell/api.h"
#include "shell/mobile.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::ShellContext;

TEST(MobileServer, StartBindsNothingAndSaysSo) {
    ShellContext s;
    Api api(s.ctx);
    MobileServer mobile(api);
    EXPECT_EQ(mobile.port(), MOBILE_PORT);
    EXPECT_EQ(mobile.host(), "0.0.0.0");
    const auto [ok, error] = mobile.start();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, MOBILE_UNAVAILABLE);
    EXPECT_FALSE(mobile.running);
    MobileServer other(api, 9000, "127.0.0.1");
    EXPECT_EQ(other.port(), 9000);
    EXPECT_EQ(other.host(), "127.0.0.1");
}

TEST(MobileServer, FileSafeTemplateIds) {
    const std::pair<Json, const char*> cases[] = {
        {"custom_1a2b3c4d", "custom_1a2b3c4d"},
        {"往生 牌位/../x", "往生牌位x"},
        {"a-b_c.d", "a-b_cd"},
        {"../..", "tpl"},
        {"", "tpl"},
        {12, "12"},
        {nullptr, "None"},
    };
    for (const auto& [id, safe] : cases) EXPECT_EQ(safe_template_id(id), safe) << id.dump();
}

TEST(MobileServer, InvalidateThumbDropsOnlyThatTemplatesFiles) {
    ShellContext s;
    Api api(s.ctx);
    MobileServer mobile(api);
    const fs::path thumbs = s.ctx.paths.data_dir / "thumbs";
    mobile.invalidate_thumb("t1");  // no folder yet: nothing happens
    fs::create_directories(thumbs);
    for (const char* name :
         {"t1-small.png", "t1-large.png", "t10-small.png", "t1.png", "xt1-a.png"})
        core::atomic_write_file(thumbs / name, "png");
    mobile.invalidate_thumb("t1");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(thumbs))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"t1.png", "t10-small.png", "xt1-a.png"}));
}

TEST(WarmThumbs, ReturnsAtOnceWithoutARunningService) {
    ShellContext s;
    _warm_thumbs_async(s.ctx);  // no phone service object
    Api api(s.ctx);
    MobileServer mobile(api);
    s.ctx.mobile = &mobile;
    _warm_thumbs_async(s.ctx);
    EXPECT_EQ(s.clock.total_slept(), 0.0);
}

TEST(WarmThumbs, FourAttemptsOnePointFiveSecondsApart) {
    ShellContext s;
    Api api(s.ctx);
    MobileServer mobile(api);
    mobile.running = true;  // nothing renders in this build: every attempt counts 0
    s.ctx.mobile = &mobile;
    _warm_thumbs_async(s.ctx);
    EXPECT_DOUBLE_EQ(s.clock.total_slept(), 6.0);
}

}  // namespace
}  // namespace vornel::shell
