// Phone thumbnails on the fake page: the signature, the file names, the memory, disk and
// page paths, the preheat pass and dropping a template's thumbnails.
#include "core/base64.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/text.h"
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::mobile::test {
namespace {

using namespace std::chrono_literals;

const std::string JPEG_BYTES = std::string("\xFF\xD8\xFF\xE0", 4) + "thumbnail" + "\xFF\xD9";
const std::string JPEG_URI = "data:image/jpeg;base64," + core::base64_encode(JPEG_BYTES);

std::string thumb_failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const MobileError& e) {
        return e.what();
    }
    return "(no failure)";
}

class Thumbs : public RenderTest {
  protected:
    fs::path thumbs = data / "thumbs";

    void SetUp() override {
        core->running = true;
        save_template(Json{{"id", "t1"}, {"name", "牌位"}, {"font_size", 24}});
        answer_thumbs(JPEG_URI);
    }
    void answer_thumbs(const std::string& image) {
        answer([image](const std::string& name, const Json&) {
            EXPECT_EQ(name, "remoteThumb");
            return Reply::fulfilled(Json{{"ok", true}, {"image", image}});
        });
    }
    std::size_t page_calls() const { return window->function_calls().size(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(thumbs, ignored))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string file_of(const std::string& id) {
        const auto path =
            core->_thumb_disk_path(id, MobileServerCore::thumb_signature(core->find_template(id)));
        return path ? path->filename().string() : "";
    }
};

TEST(ThumbSignature, IsTheTenElementsInTheirJsonForm) {
    std::string bg_image = "data:image/png;base64,";
    while (bg_image.size() < 200) bg_image += "宝塔";
    const Json t = {
        {"id", "t1"},
        {"name", "不入签名"},
        {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}, {"baseX", 12.5}}})},
        {"width_cm", 125.0},
        {"height_cm", 360},
        {"bg_color", "#fff"},
        {"bg_image", bg_image},
        {"text_color", "#000"},
        {"direction", "vertical"},
        {"font_family", "宋体"},
        {"font_size", 24}};
    const std::string expected =
        R"(["thumb-dom-v6", [{"id": "name", "label": "姓名", "baseX": 12.5}], 125.0, 360, "#fff", ")" +
        core::slice(bg_image, 0, 64) + R"(", "vertical", "宋体", 24, null])";
    EXPECT_EQ(MobileServerCore::thumb_signature(t), expected);
    EXPECT_EQ(core::slice(bg_image, 0, 64).size(), 22u + 42u * 3u);  // code points, not bytes

    // Keys outside the ten, and bg_image beyond its first 64 characters, leave it unchanged.
    Json other = t;
    other["name"] = "改名";
    other["text_color"] = "#f00";
    other["bg_image"] = core::slice(bg_image, 0, 64) + "其后不同";
    EXPECT_EQ(MobileServerCore::thumb_signature(other), expected);
    other["font_size"] = 25;
    EXPECT_NE(MobileServerCore::thumb_signature(other), expected);
    // An absent or empty bg_image signs as the empty text.
    Json plain = {{"bg_image", ""}};
    EXPECT_EQ(MobileServerCore::thumb_signature(plain),
              R"(["thumb-dom-v6", null, null, null, null, "", null, null, null, null])");
}

TEST(ThumbSafeId, KeepsLettersDigitsDashAndUnderscoreOfAnyScript) {
    const std::pair<Json, const char*> cases[] = {
        {"custom_1a2b", "custom_1a2b"},
        {"往生 牌位/../x", "往生牌位x"},
        {"a-b_c.d", "a-b_cd"},
        {"../..", "tpl"},
        {"", "tpl"},
        {"①２٣", "①２٣"},
        {"a\\b\x01:c", "abc"},
        {12, "12"},
    };
    for (const auto& [id, safe] : cases)
        EXPECT_EQ(MobileServerCore::_thumb_safe_id(id), safe) << id.dump();
}

TEST_F(Thumbs, TheFileNameIsTheSafeIdAndTheSignaturesDigestInThumbs) {
    const std::string signature = MobileServerCore::thumb_signature(core->find_template("t1"));
    for (const std::string id : {"t1", "../../etc/passwd", "..", "/abs"}) {
        const auto path = core->_thumb_disk_path(id, signature);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->parent_path(), thumbs);
        EXPECT_EQ(path->filename().string(), MobileServerCore::_thumb_safe_id(id) + "-" +
                                                 core::sha1_hex(signature).substr(0, 16) + ".jpg");
    }
    // A data folder that cannot hold the folder gives no path, and no failure.
    core::atomic_write_file(dir / "file", "x");
    core->data_dir = (dir / "file").string();
    EXPECT_FALSE(core->_thumb_disk_path("t1", signature));
}

TEST_F(Thumbs, MemoryThenDiskThenPage) {
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 1u);
    EXPECT_EQ(window->function_calls()[0].args, Json::array({"t1"}));
    const std::string name = file_of("t1");
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(core::read_file(thumbs / name), JPEG_BYTES);

    // Again: from memory, even with the file gone.
    fs::remove(thumbs / name);
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 1u);

    // After a restart: from the file, without the page.
    core::atomic_write_file(thumbs / name, JPEG_BYTES);
    core = make_phone_core();
    core->running = true;
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 1u);

    // A zero-byte file is passed over and written anew.
    core = make_phone_core();
    core->running = true;
    core::atomic_write_file(thumbs / name, "");
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 2u);
    EXPECT_EQ(core::read_file(thumbs / name), JPEG_BYTES);

    // A changed signature element draws once more under a new name; the old file stays.
    save_template(Json{{"id", "t1"}, {"name", "牌位"}, {"font_size", 30}});
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 3u);
    EXPECT_EQ(files().size(), 2u);
    // A change outside the signature keeps the thumbnail.
    save_template(Json{{"id", "t1"}, {"name", "新名"}, {"font_size", 30}, {"text_color", "#f00"}});
    EXPECT_EQ(core->render_thumb("t1"), JPEG_URI);
    EXPECT_EQ(page_calls(), 3u);
}

TEST_F(Thumbs, OnlyADecodableJpegGoesToDisk) {
    struct Case {
        const char* name;
        std::string image;
    };
    const Case cases[] = {
        {"PNG", "data:image/png;base64,iVBORw0KGgo="},
        {"JPEG that is not base64", "data:image/jpeg;base64,@@@"},
        {"JPEG without bytes", "data:image/jpeg;base64,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core = make_phone_core();
        core->running = true;
        answer_thumbs(c.image);
        const auto calls = page_calls();
        EXPECT_EQ(core->render_thumb("t1"), c.image);
        EXPECT_EQ(core->render_thumb("t1"), c.image);  // held in memory
        EXPECT_EQ(page_calls(), calls + 1);
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Thumbs, FailuresCacheNothing) {
    EXPECT_EQ(thumb_failure_of([&] { core->render_thumb("nope"); }), "模板不存在");
    const std::pair<Json, const char*> answers[] = {
        {Json{{"ok", true}, {"image", ""}}, "缩略图生成失败"},
        {Json{{"ok", true}}, "缩略图生成失败"},
        {Json{{"ok", true}, {"image", 5}}, "缩略图生成失败"},
        {Json{{"ok", false}, {"error", "画布不可用"}}, "画布不可用"},
    };
    for (const auto& [reply, message] : answers) {
        answer_all(Reply::fulfilled(reply));
        EXPECT_EQ(thumb_failure_of([&] { core->render_thumb("t1"); }), message) << reply.dump();
    }
    EXPECT_TRUE(core->thumb_cache.empty());
    EXPECT_TRUE(files().empty());

    // A stopped service serves nothing, cached or not.
    answer_thumbs(JPEG_URI);
    core->render_thumb("t1");
    core->running = false;
    EXPECT_EQ(thumb_failure_of([&] { core->render_thumb("t1"); }), "手机服务未启动");
    EXPECT_EQ(core->preheat_thumbs(), Json({{"ok", true}, {"skipped", true}, {"count", 0}}));
}

TEST_F(Thumbs, PreheatCountsEveryThumbnailAndRunsOnePassAtATime) {
    save_template(Json{{"id", "t2"}, {"name", "二"}});
    save_template(Json{{"id", "t3"}, {"name", "三"}});
    core->render_thumb("t2");  // one already in memory
    answer([](const std::string&, const Json& args) {
        if (args[0] == "t3") return Reply::fulfilled(Json{{"ok", false}});
        return Reply::fulfilled(Json{{"ok", true}, {"image", JPEG_URI}});
    });
    EXPECT_EQ(core->preheat_thumbs(), Json({{"ok", true}, {"count", 2}}));

    core->preheat_lock.lock();
    EXPECT_EQ(core->preheat_thumbs(), Json({{"ok", true}, {"skipped", true}, {"count", 0}}));
    core->preheat_lock.unlock();

    // Stopping during a pass ends it before the next template.
    core->thumb_cache.clear();
    fs::remove_all(thumbs);
    answer([this](const std::string&, const Json&) {
        core->running = false;
        return Reply::fulfilled(Json{{"ok", true}, {"image", JPEG_URI}});
    });
    const auto calls = page_calls();
    EXPECT_EQ(core->preheat_thumbs(), Json({{"ok", true}, {"count", 1}}));
    EXPECT_EQ(page_calls(), calls + 1);
}

TEST_F(Thumbs, InvalidateDropsTheMemoryEntryAndEveryFileOfThePrefix) {
    save_template(Json{{"id", "A"}, {"name", "a"}});
    save_template(Json{{"id", "A-b"}, {"name", "b"}});
    save_template(Json{{"id", "AB"}, {"name", "c"}});
    for (const char* id : {"A", "A-b", "AB"}) core->render_thumb(id);
    ASSERT_EQ(files().size(), 3u);
    core->invalidate_thumb("A");
    EXPECT_EQ(files(), std::vector<std::string>{file_of("AB")});
    EXPECT_FALSE(core->thumb_cache.count("A"));
    EXPECT_TRUE(core->thumb_cache.count("A-b"));  // its memory entry stays
    const auto calls = page_calls();
    core->render_thumb("A-b");
    EXPECT_EQ(page_calls(), calls);
    core->render_thumb("A");
    EXPECT_EQ(page_calls(), calls + 1);

    // Nothing to drop, or no folder: nothing happens.
    core->invalidate_thumb("none");
    fs::remove_all(thumbs);
    core->invalidate_thumb("A");
}

TEST_F(Thumbs, TheRouteAnswersTheImageOrTheFailure) {
    core->running = false;  // set by the fixture without a listener
    start();
    auto r = get_api("/api/thumb/t1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_json(r), Json({{"image", JPEG_URI}}));
    r = get_api("/api/thumb/x/y/t1");  // the last segment only
    EXPECT_EQ(body_json(r), Json({{"image", JPEG_URI}}));
    for (const char* path : {"/api/thumb/", "/api/thumb/%74%31", "/api/thumb/.."}) {
        r = get_api(path);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_EQ(body_json(r), Json({{"error", "模板不存在"}})) << path;
    }
    EXPECT_EQ(files(), std::vector<std::string>{file_of("t1")});
}

}  // namespace
}  // namespace vornel::mobile::test
