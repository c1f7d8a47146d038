// The phone routes of previews, prints and job polls over loopback, on the fake page and a
// scripted desktop.
#include "render_fixture.h"

#include <gtest/gtest.h>

namespace vornel::mobile::test {
namespace {

// Each test gets templates t1 and "5", answered renders and a started server, so the routes are
// reached over loopback.
class PrintRoutes : public RenderTest {
  protected:
    void SetUp() override {
        save_template(Json{{"id", "t1"}, {"name", "牌位"}, {"printer", "P1"}});
        save_template(Json{{"id", "5"}, {"name", "五"}, {"printer", "P1"}});
        answer_renders();
        start();
    }
    vornel::test::RawResponse post_json(const std::string& route, const Json& body) {
        // Bodies are sent as one JSON line through dumps_line.
        return post_api(route, core::dumps_line(body));
    }
    // The job the last print queued.
    MobileJob queued(const vornel::test::RawResponse& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        const Json answer = body_json(r);
        EXPECT_EQ(answer["status"], "queued");
        const auto job = core->job_info(answer["job_id"]);
        EXPECT_TRUE(job);
        return job ? *job : MobileJob{};
    }
};

TEST_F(PrintRoutes, PreviewAnswersTheImageAndAPreviewId) {
    auto r = post_json("/api/preview", Json{{"template_id", "t1"}, {"data", {{"name", "张三"}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    const Json answer = body_json(r);
    // Previews get the fixture's BBBB image, unlike the AAAA of prints.
    EXPECT_EQ(answer["image"], "data:image/png;base64,BBBB");
    EXPECT_TRUE(core->find_preview(answer["preview_id"]));
    // The third render argument is null here because t1 has no print-array setting.
    EXPECT_EQ(window->function_calls().back().args,
              Json::array({"t1", {{"name", "张三"}}, nullptr}));

    struct Case {
        const char* name;
        Json body;
        int status;
        std::string error;
    };
    // A numeric 5 does not find template "5", and a non-empty list or a text as data is refused as
    // 模板不存在, while an empty list or false is taken as no data.
    const Case cases[] = {
        {"no template", Json{{"template_id", "nope"}}, 400, "模板不存在"},
        {"an id that is a number", Json{{"template_id", 5}}, 400, "模板不存在"},
        {"data a non-empty list", Json{{"template_id", "t1"}, {"data", {1}}}, 400, "模板不存在"},
        {"data a text", Json{{"template_id", "t1"}, {"data", "x"}}, 400, "模板不存在"},
        {"data an empty list", Json{{"template_id", "t1"}, {"data", Json::array()}}, 200, ""},
        {"data false", Json{{"template_id", "t1"}, {"data", false}}, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r = post_json("/api/preview", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(body_json(r), Json({{"error", c.error}}));
        }
    }
    // A page error on preview is answered with 500 and the page's own message.
    answer_all(Reply::fulfilled(Json{{"ok", false}, {"error", "页面出错"}}));
    r = post_json("/api/preview", Json{{"template_id", "t1"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body_json(r), Json({{"error", "页面出错"}}));
}

TEST_F(PrintRoutes, PrintReadsCopiesAndTagLeniently) {
    // Route reading is lenient: anything that is not a whole number, including "abc", "2.9", lists
    // and maps, gives 1; spaces and a plus sign are accepted; 250 and 1e300 are capped at 99; 2.9
    // truncates to 2.
    const std::pair<Json, int> copies[] = {
        {0, 1},
        {nullptr, 1},
        {false, 1},
        {-5, 1},
        {"abc", 1},
        {"2.9", 1},
        {250, 99},
        {2.9, 2},
        {"7", 7},
        {" 7 ", 7},
        {true, 1},
        {Json::array({3}), 1},
        {Json{{"n", 3}}, 1},
        {1e300, 99},
        {"+3", 3},
    };
    for (const auto& [given, count] : copies) {
        Json body{{"template_id", "t1"}, {"data", Json::object()}, {"copies", given}};
        EXPECT_EQ(queued(post_json("/api/print", body)).copies, count) << given.dump();
    }
    // 0 and null give an empty tag; other values are turned into text, true becoming "True".
    const std::pair<Json, std::string> tags[] = {
        {nullptr, ""}, {"", ""},     {0, ""},        {"祈福", "祈福"},
        {12, "12"},    {1.5, "1.5"}, {true, "True"},
    };
    for (const auto& [given, tag] : tags) {
        Json body{{"template_id", "t1"}, {"tag", given}};
        EXPECT_EQ(queued(post_json("/api/print", body)).tag, tag) << given.dump();
    }
}

TEST_F(PrintRoutes, APreviewIdPrintsThePreviewsValuesUntilItIsEvicted) {
    const std::string preview = body_json(post_json(
        "/api/preview", Json{{"template_id", "t1"}, {"data", {{"name", "甲"}}}}))["preview_id"];
    // The body names template "5" and other data, yet the preview's t1 and values win.
    const Json body = {{"preview_id", preview}, {"template_id", "5"}, {"data", {{"name", "乙"}}}};
    const MobileJob first = queued(post_json("/api/print", body));
    EXPECT_EQ(first.template_id, "t1");
    EXPECT_EQ(first.data, Json({{"name", "甲"}}));
    EXPECT_EQ(first.preview_id, preview);
    // A second print with the same preview id still works, so printing does not use up the
    // preview.
    EXPECT_NE(queued(post_json("/api/print", body)).id, first.id);  // printing keeps it

    // Without a usable preview id the body's values count.
    for (const Json& none : {Json(""), Json(0), Json(nullptr)}) {
        const MobileJob job = queued(post_json(
            "/api/print", Json{{"preview_id", none}, {"template_id", "t1"}, {"data", {{"a", 1}}}}));
        EXPECT_EQ(job.data, Json({{"a", 1}}));
        EXPECT_EQ(job.preview_id, "");
    }
    // An id that is unknown, malformed or not a string is answered as an expired preview, while
    // "", 0 and null count as no preview at all.
    const std::pair<Json, std::string> refused[] = {
        {Json{{"preview_id", "0123456789"}}, "预览已过期，请重新预览"},
        {Json{{"preview_id", "../../x"}}, "预览已过期，请重新预览"},
        {Json{{"preview_id", 1234567890}}, "预览已过期，请重新预览"},
        {Json{{"preview_id", Json::array({preview})}}, "预览已过期，请重新预览"},
        {Json{{"preview_id", Json{{"id", preview}}}}, "预览已过期，请重新预览"},
        {Json{{"template_id", 5}}, "模板不存在"},
        {Json{{"template_id", "t1"}, {"data", "x"}}, "模板不存在"},
    };
    for (const auto& [b, error] : refused) {
        const auto r = post_json("/api/print", b);
        EXPECT_EQ(r.status, 400) << b.dump();
        EXPECT_EQ(body_json(r), Json({{"error", error}})) << b.dump();
    }
    core->previews.clear();
    // After eviction the same body is refused with 400.
    EXPECT_EQ(post_json("/api/print", body).status, 400);
}

TEST_F(PrintRoutes, JobPollsAnswerTheJobOrNotFound) {
    const MobileJob job =
        queued(post_json("/api/print", Json{{"template_id", "t1"}, {"copies", 2}}));
    const MobileJob done = wait_finished(job.id);
    EXPECT_EQ(done.status, "success") << done.message;
    auto r = get_api("/api/jobs/" + job.id);
    EXPECT_EQ(r.status, 200);
    // The poll answers exactly the job's record as one JSON line.
    EXPECT_EQ(r.body, core::dumps_line(done.to_json()));
    EXPECT_EQ(body_json(r)["message"], "打印完成（2份）");
    // Only the last path segment is taken as the job id.
    EXPECT_EQ(get_api("/api/jobs/a/b/" + job.id).status, 200);  // the last segment
    for (const std::string& path :
         std::vector<std::string>{"/api/jobs/", "/api/jobs/nope", "/api/jobs/" + job.id + "x",
                                  "/api/jobs/%E4%BD%A0", "/api/jobs/.."}) {
        r = get_api(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(body_json(r), Json({{"error", "任务不存在"}})) << path;
    }
    // The same path through plain get, not get_api, is refused with 403.
    EXPECT_EQ(get("/api/jobs/" + job.id).status, 403);
}

}  // namespace
}  // namespace vornel::mobile::test
