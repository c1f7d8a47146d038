// The phone routes of typed text, photos, recognised text, batch import and the photo
// hand-over over loopback, on a scripted bridge object with the assistant's operations
// present and absent: what each route passes on, and its 200, 400 and 500 answers.
#include "core/base64.h"
#include "mobile_fixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornel::mobile::test {
namespace {

// Template t1 with its one field "name" is saved before the server starts, so the routes that name
// t1 find it.
class EntryRoutes : public MobileTest {
  protected:
    void SetUp() override {
        save_template(Json{{"id", "t1"},
                           {"name", "牌位"},
                           {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}}})}});
        start();
    }
    // The token travels in the X-Vornel-Token header rather than the query. An empty type sends no
    // Content-Type header at all.
    vornel::test::RawResponse send(const std::string& target, const std::string& body,
                                   const std::string& type = "") {
        std::string extra = "X-Vornel-Token: " + core->token + "\r\n";
        if (!type.empty()) extra += "Content-Type: " + type + "\r\n";
        return post(target, body, extra);
    }
    // This builds the exact error body expected from the server, in dumps_line's formatting.
    static std::string error_of(const std::string& text) {
        return core::dumps_line(Json{{"error", text}});
    }
    // This is the scripted bridge object whose assistant operations a test may set or leave unset.
    MobileApi& bridge() { return settings_api->api; }
};

struct RouteCase {
    const char* name;
    std::string target;
    std::string body;
    std::string type;
    int status;
    std::string answer;
};

// Cases run in order against one server, so a later check can depend on what an earlier case
// stored. self is not used.
void expect_cases(EntryRoutes* self, const std::vector<RouteCase>& cases,
                  const std::function<vornel::test::RawResponse(const RouteCase&)>& send) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = send(c);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body, c.answer);
    }
    (void)self;
}

// With no assistant operations set, smart-fill answers the fallback record and OCR answers the
// network record, both with 200. Parse and import still check the template and rows themselves.
TEST_F(EntryRoutes, WithoutTheAssistantsOperations) {
    const std::string fallback =
        R"({"ok": false, "message": "AI 处理接口不可用。", "values": {}, "rows": [], "count": 0})";
    const std::string network =
        core::dumps_line(Json{{"ok", false}, {"network", true}, {"message", OCR_NETWORK_MESSAGE}});
    // A blank name and a non-object row leave no usable row. A payload that is not a JSON object
    // is answered 500, not 400.
    const std::vector<RouteCase> cases = {
        {"text", "/api/smart-fill", R"({"text": "张三"})", "", 200, fallback},
        {"text null", "/api/smart-fill", R"({"text": null})", "", 200, fallback},
        {"photo as JSON", "/api/ocr", R"({"image": "data:image/png;base64,AA"})", "", 200, network},
        {"photo as a body", "/api/ocr", "\xFF\xD8\xFF", "image/jpeg", 200, network},
        {"parse without a template id", "/api/ocr/parse", R"({"text": "张三"})", "", 400,
         error_of("模板不存在")},
        {"parse", "/api/ocr/parse", R"({"text": "张三", "template_id": "t1"})", "", 200, "{}"},
        {"import into no template", "/api/batch-import",
         R"({"template_id": "x", "rows": [{"name": "a"}]})", "", 400, error_of("模板不存在")},
        {"import of no usable rows", "/api/batch-import",
         R"({"template_id": "t1", "rows": [{"name": " "}, 3]})", "", 400,
         error_of("没有可导入的表格行")},
        {"import with rows a text", "/api/batch-import", R"({"template_id": "t1", "rows": "name"})",
         "", 400, error_of("没有可导入的表格行")},
        {"import with a tag that is an object", "/api/batch-import",
         R"({"template_id": "t1", "tag": {"a": 1}, "rows": [{"name": "甲"}]})", "", 200,
         R"({"ok": true, "added": 1, "pages": 1})"},
        {"import", "/api/batch-import", R"({"template_id": "t1", "rows": [{"name": "乙"}]})", "",
         200, R"({"ok": true, "added": 1, "pages": 1})"},
        {"a list for a payload", "/api/batch-import", "[1]", "", 500,
         error_of("请求数据必须是 JSON 对象")},
        {"a list for a payload, text", "/api/smart-fill", "[]", "", 500,
         error_of("请求数据必须是 JSON 对象")},
    };
    expect_cases(this, cases, [&](const RouteCase& c) { return send(c.target, c.body, c.type); });
    // Under this settings key only the untagged import's row is expected, as one page of one row
    // with no widths.
    EXPECT_EQ(settings_api->settings.get("talvore_batch_rows_t1_%E6%97%A0%E6%A0%87%E7%AD%BE"),
              R"({"pages": [[{"name": "乙"}]], "widths": []})");
}

TEST_F(EntryRoutes, WhatTheRoutesPassToTheAssistant) {
    std::vector<Json> text_calls, photo_calls;
    // Each text call records its text and template id. "fail" throws MobileValueError, and "crash"
    // throws an error whose message must not reach the client.
    bridge().assistant_mobile_text = [&](const Json& text, const Json& id) -> std::optional<Json> {
        text_calls.push_back(Json::array({text, id}));
        if (text == "fail") throw MobileValueError("文本识别失败");
        if (text == "crash") throw std::runtime_error("/secret/path");
        return Json{{"ok", true}, {"count", 1}};
    };
    bridge().assistant_ocr_image = [&](const Json& uri, const Json& context,
                                       const Json&) -> std::optional<Json> {
        photo_calls.push_back(Json::array({uri, context["template_id"]}));
        // A throw from photo recognition is expected as an ok:false record with 200, not as a
        // server error.
        if (uri == "data:image/png;base64,bad") throw std::runtime_error("识别失败");
        return Json{{"ok", true}, {"text", "张三"}};
    };
    const std::string ok_text = R"({"ok": true, "count": 1})";
    const std::string ok_photo = R"({"ok": true, "text": "张三"})";
    const std::vector<RouteCase> cases = {
        {"text and template", "/api/smart-fill", R"({"text": " 张三 ", "template_id": "t1"})", "",
         200, ok_text},
        {"no text, a false template id", "/api/smart-fill", R"({"template_id": 0})", "", 200,
         ok_text},
        {"a refusal of the text entry is still a server error", "/api/smart-fill",
         R"({"text": "fail"})", "", 500, error_of("文本识别失败")},
        {"any other failure keeps its detail in the log", "/api/smart-fill", R"({"text": "crash"})",
         "", 500, error_of("服务器内部错误")},
        {"photo as JSON", "/api/ocr",
         R"({"image": "data:image/png;base64,AA", "mode": "", "template_id": "t1"})", "", 200,
         ok_photo},
        {"photo as JSON, image not text", "/api/ocr", R"({"image": 5})", "", 200, ok_photo},
        {"recognition failure is a record", "/api/ocr", R"({"image": "data:image/png;base64,bad"})",
         "", 200, R"({"ok": false, "message": "识别失败"})"},
        {"photo body, type with a parameter", "/api/ocr?template_id=t1&mode=fast", "\x01\x02\x03",
         "Image/JPEG; q=1", 200, ok_photo},
        {"JSON text in an image body is image bytes", "/api/ocr", R"({"image": "x"})", "image/png",
         200, ok_photo},
    };
    expect_cases(this, cases, [&](const RouteCase& c) { return send(c.target, c.body, c.type); });
    // The text reaches the assistant unchanged, surrounding blanks included. A missing text
    // arrives as null, and a missing or falsy template id arrives as "".
    EXPECT_EQ(text_calls,
              (std::vector<Json>{Json::array({" 张三 ", "t1"}), Json::array({nullptr, ""}),
                                 Json::array({"fail", ""}), Json::array({"crash", ""})}));
    // An image body becomes a data URI with the media type lowercased, its parameter dropped and
    // template_id taken from the query. A JSON text sent as image/png is encoded as bytes, and the
    // non-text image 5 is passed on as it is.
    EXPECT_EQ(
        photo_calls,
        (std::vector<Json>{
            Json::array({"data:image/png;base64,AA", "t1"}), Json::array({5, ""}),
            Json::array({"data:image/png;base64,bad", ""}),
            Json::array({"data:image/jpeg;base64," + core::base64_encode("\x01\x02\x03"), "t1"}),
            Json::array(
                {"data:image/png;base64," + core::base64_encode(R"({"image": "x"})"), ""})}));
}

TEST_F(EntryRoutes, PhotoHandOverUploads) {
    const std::string photo(100'000, '\x7f');
    const std::string refused = error_of("图片保存失败或过大");
    const std::string bad_image = error_of("图片为空或格式不正确");
    // A missing sid is refused by the store (400, "refused"). The media type must be image/
    // followed by a subtype, without a quote or bracket; a parameter is dropped from the data URI.
    const std::vector<RouteCase> cases = {
        {"a photo", "/api/template-capture?sid=s1", photo, "image/jpeg", 200, R"({"ok": true})"},
        {"no sid", "/api/template-capture", photo, "image/jpeg", 400, refused},
        {"a JSON body", "/api/template-capture?sid=s2", R"({"image": "x"})", "application/json",
         400, bad_image},
        {"no type", "/api/template-capture?sid=s2", photo, "", 400, bad_image},
        {"a quote in the type", "/api/template-capture?sid=s2", photo, "image/jpeg\"onload=x", 400,
         bad_image},
        {"a bracket in the type", "/api/template-capture?sid=s2", photo, "image/<svg>", 400,
         bad_image},
        {"no subtype", "/api/template-capture?sid=s2", photo, "image/", 400, bad_image},
        {"a parameter is not part of the data URI", "/api/template-capture?sid=s3", "abc",
         "image/webp;x=\"1\"", 200, R"({"ok": true})"},
        {"a long sid", "/api/template-capture?sid=" + std::string(5000, 'q'), "abc", "image/png",
         200, R"({"ok": true})"},
    };
    expect_cases(this, cases, [&](const RouteCase& c) { return send(c.target, c.body, c.type); });
    EXPECT_EQ(core->take_capture("s1"), "data:image/jpeg;base64," + core::base64_encode(photo));
    // Every upload under s2 was rejected, so nothing is held for it.
    EXPECT_FALSE(core->take_capture("s2"));
    EXPECT_EQ(core->take_capture("s3"), "data:image/webp;base64," + core::base64_encode("abc"));
    EXPECT_TRUE(core->take_capture(std::string(5000, 'q')));

    // A photo whose data URI passes the size limit of the store is refused: 23,592,943 bytes.
    const auto big =
        send("/api/template-capture?sid=big", std::string(23'592'943, 'x'), "image/jpeg");
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(big.body, refused);
    const auto fits =
        send("/api/template-capture?sid=big", std::string(23'592'942, 'x'), "image/jpeg");
    EXPECT_EQ(fits.status, 200) << fits.body;
    EXPECT_EQ(core->take_capture("big")->size(), 31'457'279u);
}

// Only the head and a fragment are sent, so the refusal must come from the Content-Length value
// alone.
TEST_F(EntryRoutes, OversizedBodiesAreRefusedByTheirLength) {
    // An 80 MB JSON photo is refused before a byte of it is read.
    for (const char* type : {"application/json", "image/jpeg"}) {
        SCOPED_TRACE(type);
        const auto r = raw("POST /api/ocr?t=" + core->token +
                           " HTTP/1.0\r\nContent-Length: 80000000\r\nContent-Type: " + type +
                           "\r\n\r\n{\"image\": \"data:image/jpeg;base64,");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, error_of("请求数据异常"));
    }
    const auto capture = raw("POST /api/template-capture?sid=x&t=" + core->token +
                             " HTTP/1.0\r\nContent-Length: 48000001\r\nContent-Type: "
                             "image/jpeg\r\n\r\n");
    EXPECT_EQ(capture.status, 400);
    EXPECT_FALSE(core->take_capture("x"));
}

// One client connection whose request is sent in parts.
class Upload {
  public:
    // A failed connect is reported as a test failure, but the object is still built.
    explicit Upload(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~Upload() { ::close(fd_); }
    // The loop resends until partial sends cover all the bytes. MSG_NOSIGNAL turns a closed peer
    // into an error instead of SIGPIPE.
    void write(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    // Whether an answer begins within the time.
    bool answered_within(int milliseconds) {
        // Any readiness within the timeout counts, a closed connection included.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) == 1;
    }
    std::string status_line() {
        std::string text;
        // Bytes are read one at a time up to the first CR, so only the status line is consumed.
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\r') text += c;
        return text;
    }

  private:
    int fd_;
};

TEST_F(EntryRoutes, AtMostFourLargeBodiesAtOnce) {
    // One byte over LARGE_BODY_BYTES makes each body large. Sending only the heads lets the four
    // uploads hold their slots without finishing.
    constexpr std::size_t LENGTH = LARGE_BODY_BYTES + 1;
    const std::string head =
        "POST /api/template-capture?sid=s&t=" + core->token +
        " HTTP/1.0\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(LENGTH) +
        "\r\n\r\n";
    std::vector<std::unique_ptr<Upload>> uploads;
    for (int i = 0; i < 4; ++i) {
        uploads.push_back(std::make_unique<Upload>(port()));
        uploads.back()->write(head);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the four take their slots
    // The fifth waits for a slot although its whole body is there.
    uploads.push_back(std::make_unique<Upload>(port()));
    uploads[4]->write(head + std::string(LENGTH, 'x'));
    // The fifth upload's body is complete, yet it gets no answer within 500 ms. If one does come,
    // its status line appears in the failure message.
    EXPECT_FALSE(uploads[4]->answered_within(500)) << uploads[4]->status_line();
    // Finishing the first upload frees its slot. It is answered 200 first, and then the waiting
    // fifth upload runs.
    uploads[0]->write(std::string(LENGTH, 'x'));
    ASSERT_TRUE(uploads[0]->answered_within(10'000));
    EXPECT_EQ(uploads[0]->status_line(), "HTTP/1.0 200 OK");
    ASSERT_TRUE(uploads[4]->answered_within(10'000));
    EXPECT_EQ(uploads[4]->status_line(), "HTTP/1.0 200 OK");
    // Small bodies never wait.
    EXPECT_EQ(send("/api/template-capture?sid=small", "abc", "image/png").status, 200);
}

}  // namespace
}  // namespace vornel::mobile::test
