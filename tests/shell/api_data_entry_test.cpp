// The data-entry bridge methods over a real store: smart fill and image recognition as the
// page and the phone reach them, the pending name-layout question that only the page's calls
// touch, one photo through the real recognition chain (loopback recognition service, a
// scripted chat answer for the table extraction, the real cloud guard and its cache file), and
// the phone's "/api/smart-fill" and "/api/ocr" on a loopback port.
#include "assistant/data_entry/photo_recognition.h"
#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/gateway/requests.h"
#include "assistant/gateway_fixture.h"
#include "assistant/guards/cloud_guard.h"
#include "core/base64.h"
#include "core/fs.h"
#include "image/image.h"
#include "recognition/ocr_messages.h"
#include "shell/assistant_services.h"
#include "store_bridge_fixture.h"
#include "support/fake_http_service.h"
#include "support/raw_http.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

using core::Json;

const char* const LAYOUT_TEXT = "每行两个，姓名：王某 李某 赵某 地址：北京市朝阳区建国路8号";
const char* const PERSON_TEXT = "姓名：王小明\n地址：杭州市西湖区文三路1号";

Json network_reply() {
    return Json{{"ok", false},
                {"message", std::string(recognition::OCR_NETWORK_MESSAGE)},
                {"network", true}};
}

// A small photo: a grey page with a dark band, as a PNG data URI.
std::string photo_uri() {
    image::Image page(96, 64, 3);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const std::uint8_t v = (y > 20 && y < 40 && x > 10 && x < 86) ? 30 : 220;
            for (int c = 0; c < 3; ++c) page.at(x, y, c) = v;
        }
    }
    return "data:image/png;base64," + core::base64_encode(*image::encode_png(page, std::nullopt));
}

class DataEntryBridge : public vornel::shell::test::StoreBridgeTest {
  protected:
    DataEntryBridge() {
        ctx.load_assistant_config = [] { return Json::object(); };
        call("save_template",
             {Json{{"id", "t1"},
                   {"name", "牌位"},
                   {"bg_color", "#fff"},
                   {"text_color", "#000"},
                   {"fields",
                    Json::array({Json{{"id", "n"}, {"label", "姓名"}, {"type", "text"}},
                                 Json{{"id", "a"}, {"label", "地址"}, {"type", "text"}}})}}});
    }
};

TEST_F(DataEntryBridge, SmartFillAndTheReadersThroughTheBridge) {
    const Json filled = call("assistant_mobile_text", {PERSON_TEXT, "t1"});
    ASSERT_EQ(filled["ok"], true) << filled.dump();
    EXPECT_EQ(filled["values"]["n"], "王小明");
    EXPECT_EQ(call("assistant_mobile_text", {"  "})["message"], "没有可识别的内容。");
    // Too many arguments fail as the call of that method would.
    EXPECT_FALSE(page("assistant_mobile_text", {"a", "b", "c"}).ok);
    // The internal readers are there for the program, not for the page.
    EXPECT_FALSE(page("_assistant_parse_people", {PERSON_TEXT}).ok);
    EXPECT_TRUE(api->call("_assistant_structured_fields", {"今天", Json::object()}).is_null());
    const Json structured =
        api->call("_assistant_structured_fields", {"姓名：王某", Json{{"fields", {"姓名"}}}});
    EXPECT_EQ(structured["action"], "fill_fields");
    EXPECT_EQ(api->call("_assistant_parse_paste_rows", {"你好"}), Json());
    // No cloud recognition configured: the network reply, also for the stored-template road.
    EXPECT_EQ(call("assistant_ocr_image", {photo_uri()}), network_reply());
    EXPECT_EQ(call("assistant_mobile_ocr", {photo_uri(), "t1"}), network_reply());
}

TEST_F(DataEntryBridge, OnlyThePagesCallsTouchThePendingQuestion) {
    const Json context{{"fields", {"姓名", "地址"}}};
    // A phone's text in the layout case leaves the slot empty.
    const std::optional<Json> phone = mobile->api.assistant_mobile_text(LAYOUT_TEXT, "t1");
    ASSERT_TRUE(phone);
    EXPECT_FALSE(api->name_layout_slot().get());
    // The page's smart fill and the people parser store the question; the step answers it.
    call("assistant_mobile_text", {LAYOUT_TEXT, "t1"});
    ASSERT_TRUE(api->name_layout_slot().get());
    api->name_layout_slot().clear();
    const Json question = api->call("_assistant_parse_people", {LAYOUT_TEXT, context});
    EXPECT_EQ(question["action"], "get_current_state");
    ASSERT_TRUE(api->name_layout_slot().get());
    const Json answer = api->call("_assistant_name_layout_step", {"每行2个"});
    EXPECT_EQ(answer["action"], "fill_fields") << answer.dump();
    EXPECT_EQ(api->call("_assistant_name_layout_step", {"随便"}), Json());
}

// One photo through the real chain, twice.
class RealPhotoChain : public DataEntryBridge {
  protected:
    vornel::test::FakeHttpService ocr_service;
    assistant::gateway::testing::GatewayFixture gateway_fx;
    core::FakeClock guard_clock;

    RealPhotoChain() {
        process.set_env("GLM_OCR_ENABLED", "1");
        process.set_env("GLM_OCR_API_KEY", "sk-test");
        process.set_env("GLM_OCR_ENDPOINT", ocr_service.url("/api/paas/v4/layout_parsing"));
        gateway_fx.write_config(
            R"({"provider": "zhipu", "api_key": "sk-text", "model": "glm-text", "endpoint": "http://127.0.0.1:9/c"})");
    }

    // The program's photo object over the real chain and a fresh cloud guard, handed to `use`
    // with that guard.
    template <class Use>
    void with_photo_object(Use&& use) {
        assistant::cloud_guard::CloudGuard guard(guard_clock);
        assistant::gateway::GuardAdmission admission(guard);
        const assistant::gateway::Gateway gateway = gateway_fx.gateway();
        const assistant::gateway::CloudRequests requests(
            gateway, assistant::gateway::GatewayNeighbours{admission});
        assistant::data_entry::PhotoRecognition photo_object(photo_services(ctx, guard, &requests),
                                                             program_template_listing(ctx),
                                                             ctx.paths.data_dir);
        use(photo_object, guard);
    }

    Json recognise_once(const std::string& photo) {
        Json reply;
        with_photo_object([&](assistant::data_entry::PhotoRecognition& photo_object,
                              assistant::cloud_guard::CloudGuard&) {
            reply = photo_object.assistant_ocr_image(
                photo, Json{{"template_id", "none"}, {"template_fields", Json::array()}},
                "批量录入");
        });
        return reply;
    }
};

TEST_F(RealPhotoChain, RecognisedOnceThenServedFromTheCacheFile) {
    vornel::test::FakeReply answer;
    answer.body = core::dumps(Json{{"md_results", "王小明 杭州市西湖区文三路1号"}});
    ocr_service.script("POST", "/api/paas/v4/layout_parsing", answer);
    const Json rows =
        Json{{"rows", Json::array({Json{{"姓名", "王小明"}, {"地址", "杭州市西湖区文三路1号"}}})}};
    gateway_fx.http.push(platform::HttpResponse{
        200,
        "OK",
        {},
        core::dumps(Json{
            {"choices",
             Json::array(
                 {{{"message", {{"role", "assistant"}, {"content", core::dumps(rows)}}}}})}})});

    const std::string photo = photo_uri();
    const Json first = recognise_once(photo);
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(first["text"], "王小明 杭州市西湖区文三路1号");
    EXPECT_EQ(first["table"]["count"], 1);
    EXPECT_EQ(first["table"]["rows"][0]["address"], "杭州市西湖区文三路1号") << first.dump();
    EXPECT_EQ(ocr_service.request_count(), 1u);
    ASSERT_EQ(gateway_fx.http.requests().size(), 1u);
    // The extraction was asked for the three default fields.
    const Json sent = core::loads(gateway_fx.http.requests()[0].body);
    EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("合家"), std::string::npos);
    EXPECT_TRUE(fs::exists(ctx.paths.data_dir / "assistant_cloud_cache.json"));

    // A new guard over the same folder: the reply comes from the file, nothing is asked.
    const Json second = recognise_once(photo);
    EXPECT_EQ(second["_source"], "cache");
    EXPECT_EQ(second["table"], first["table"]);
    EXPECT_EQ(ocr_service.request_count(), 1u);
    EXPECT_EQ(gateway_fx.http.requests().size(), 1u);
}

TEST_F(RealPhotoChain, BadPhotosAndContexts) {
    const std::string good = photo_uri();
    const std::string cut = good.substr(0, good.size() / 2);
    const std::string huge = "data:image/png;base64," + std::string(40u << 20, 'A');
    const std::vector<std::pair<const char*, Json>> photos = {
        {"no image", "data:image/png;base64,SGVsbG8gd29ybGQ="},
        {"not base64", "data:image/png;base64,@@@"},
        {"no data uri", "hello"},
        {"cut short", cut},
        {"40 MB", huge},
        {"a number", 12345},
        {"a list", Json::array({1})},
    };
    for (const auto& [name, uri] : photos) {
        with_photo_object([&, &name = name, &uri = uri](
                              assistant::data_entry::PhotoRecognition& photo_object,
                              assistant::cloud_guard::CloudGuard& guard) {
            for (const Json& context : {Json::array({"t1"}), Json("t1"), Json(nullptr)}) {
                EXPECT_EQ(photo_object.assistant_ocr_image(uri, context, Json::array()),
                          network_reply())
                    << name;
            }
            // Photos that fail before any request count as no failure of the service: after
            // more of them than the failure limit, the circuit is still closed (the minute
            // window is what refuses now).
            photo_object.assistant_ocr_image(uri, nullptr, "");
            EXPECT_NE(guard.allow_cloud("ocr").second, assistant::cloud_guard::REASON_CIRCUIT_OPEN)
                << name;
        });
    }
    EXPECT_EQ(ocr_service.request_count(), 0u);
}

TEST_F(DataEntryBridge, PhoneRoutesEndToEnd) {
    MobileServer phone(*api, 0, "127.0.0.1");
    const auto [ok, error] = phone.start();
    ASSERT_TRUE(ok) << error;
    const auto post = [&](const std::string& path, const Json& body) {
        const std::string text = core::dumps(body);
        return vornel::test::raw_request(
            phone.listening_port(),
            "POST " + path + " HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(text.size()) + "\r\nX-Vornel-Token: " + phone.token + "\r\n\r\n" +
                text);
    };
    const auto text_reply =
        post("/api/smart-fill", Json{{"text", PERSON_TEXT}, {"template_id", "t1"}});
    EXPECT_EQ(text_reply.status, 200) << text_reply.body;
    EXPECT_EQ(core::loads(text_reply.body), call("assistant_mobile_text", {PERSON_TEXT, "t1"}));
    api->name_layout_slot().clear();
    const auto layout = post("/api/smart-fill", Json{{"text", LAYOUT_TEXT}, {"template_id", "t1"}});
    EXPECT_EQ(layout.status, 200);
    EXPECT_FALSE(api->name_layout_slot().get());

    const auto photo = post("/api/ocr", Json{{"image", photo_uri()}, {"template_id", "t1"}});
    EXPECT_EQ(photo.status, 200) << photo.body;
    EXPECT_EQ(core::loads(photo.body), network_reply());
    phone.stop();
}

}  // namespace
}  // namespace vornel::shell
