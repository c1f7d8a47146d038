// The request front over raw loopback connections: every answer's status, its headers in
// order and its body byte for byte, for well-formed requests and for the server's own
// answers to malformed ones.
#include "core/fs.h"
#include "core/json.h"
#include "mobile_fixture.h"
#include "support/thread_errors.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vornel::mobile::test {
namespace {

using Names = std::vector<std::string>;

// The headers of every answer from the request front, in the exact order they are sent.
const Names FRONT_HEADERS = {"Server",
                             "Date",
                             "Content-Type",
                             "Content-Length",
                             "Cache-Control",
                             "X-Content-Type-Options",
                             "Referrer-Policy",
                             "X-Frame-Options",
                             "Content-Security-Policy"};
// The server's own answers to malformed requests carry fewer headers: Connection, but none of the
// security headers.
const Names OWN_HEADERS = {"Server", "Date", "Connection", "Content-Type", "Content-Length"};
const char* JSON_TYPE = "application/json; charset=utf-8";
const char* CSP =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'";

// Error bodies are the one-line JSON dump of {"error": text}, so tests compare bytes exactly as
// the server writes them.
std::string error_body(const std::string& text) {
    return core::dumps_line(Json{{"error", text}});
}

class RequestFront : public MobileTest {
  protected:
    // Each test starts the server before it runs, so raw requests have a port to reach.
    void SetUp() override { start(); }

    // The request text with "<T>" replaced by the access code.
    std::string with_token(std::string text) const {
        // Replaces every "<T>" by searching again from the start after each replacement.
        for (std::size_t at; (at = text.find("<T>")) != std::string::npos;)
            text.replace(at, 3, core->token);
        return text;
    }

    void expect_front_answer(const vornel::test::RawResponse& r, int status,
                             const std::string& body, const std::string& type = JSON_TYPE) {
        // The first 12 characters are "HTTP/1.0 " plus the three-digit status, so answers say
        // HTTP/1.0 even to the HTTP/1.1 requests among the cases.
        EXPECT_EQ(r.status_line.substr(0, 12), "HTTP/1.0 " + std::to_string(status));
        EXPECT_EQ(r.header_names(), FRONT_HEADERS);
        EXPECT_EQ(r.header("Server"), "VornelMobile/1.0");
        EXPECT_EQ(r.header("Content-Type"), type);
        // The declared length must equal the bytes actually received.
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(r.header("Content-Security-Policy"), CSP);
        EXPECT_EQ(r.body, body);
    }
};

struct FrontCase {
    const char* name;
    // A field holding the request text, the status and the body expected for it.
    std::string request;  // "<T>" stands for the access code
    int status;
    std::string body;
};

TEST_F(RequestFront, JsonAnswersOfTheFront) {
    // The body is compared byte for byte, including the blank after each colon and comma.
    const std::string ok_ping = R"({"ok": true, "enabled": true})";
    const std::string wrong_code = error_body("访问码不正确");
    const std::string not_found = error_body("not found");
    const std::string bad_length = error_body("请求数据异常");
    const std::string bad_json = error_body("数据格式错误");
    const std::string oversize(48'000'001, 'x');
    // Token rules traced by the cases: a non-empty query code is used even when a header also
    // carries one, and a wrong one wins; an empty query code falls back to the header. The header
    // value is trimmed of tabs, spaces and U+3000, but the query value is not, and "+" decodes to
    // a blank. Paths are compared as sent, not percent-decoded. An unknown /api path answers 404
    // before the code is checked.
    const std::vector<FrontCase> cases = {
        {"ping without a code", "GET /api/ping HTTP/1.0\r\n\r\n", 403, wrong_code},
        {"ping, code in the header", "GET /api/ping HTTP/1.0\r\nX-Vornel-Token: <T>\r\n\r\n", 200,
         ok_ping},
        {"ping, header name in other case", "GET /api/ping HTTP/1.1\r\nx-vornel-TOKEN: <T>\r\n\r\n",
         200, ok_ping},
        {"ping, code in the query", "GET /api/ping?t=<T>&x=1 HTTP/1.0\r\n\r\n", 200, ok_ping},
        {"header code with blanks around it",
         "GET /api/ping HTTP/1.0\r\nX-Vornel-Token: \t<T> \t\r\n\r\n", 200, ok_ping},
        {"header code with ideographic blanks",
         "GET /api/ping HTTP/1.0\r\nX-Vornel-Token: \u3000<T>\u3000\r\n\r\n", 200, ok_ping},
        {"query code with a leading blank", "GET /api/ping?t=+<T> HTTP/1.0\r\n\r\n", 403,
         wrong_code},
        {"wrong query code beats the right header",
         "GET /api/ping?t=nope HTTP/1.0\r\nX-Vornel-Token: <T>\r\n\r\n", 403, wrong_code},
        {"empty query code falls back to the header",
         "GET /api/ping?t= HTTP/1.0\r\nX-Vornel-Token: <T>\r\n\r\n", 200, ok_ping},
        {"code with one more character", "GET /api/ping?t=<T>x HTTP/1.0\r\n\r\n", 403, wrong_code},
        {"non-ASCII code", "GET /api/ping?t=%E4%BD%A0 HTTP/1.0\r\n\r\n", 403, wrong_code},
        {"fragment is not part of the path", "GET /api/ping#frag HTTP/1.0\r\n\r\n", 403,
         wrong_code},
        {"unknown api path without a code", "GET /api/nothing HTTP/1.0\r\n\r\n", 404, not_found},
        {"path compared as sent", "GET /api/p%69ng?t=<T> HTTP/1.0\r\n\r\n", 404, not_found},
        {"capital M", "GET /M HTTP/1.0\r\n\r\n", 404, not_found},
        {"trailing slash", "GET /m/ HTTP/1.0\r\n\r\n", 404, not_found},
        {"path with dots", "GET /../mobile.html HTTP/1.0\r\n\r\n", 404, not_found},
        {"thumbnail without a code", "GET /api/thumb/t1 HTTP/1.0\r\n\r\n", 403, wrong_code},
        {"thumbnail of a template that does not exist", "GET /api/thumb/t1?t=<T> HTTP/1.0\r\n\r\n",
         500, error_body("模板不存在")},
        {"job that does not exist", "GET /api/jobs/abc?t=<T> HTTP/1.0\r\n\r\n", 404,
         error_body("任务不存在")},
        {"jobs route without an id", "GET /api/jobs/?t=<T> HTTP/1.0\r\n\r\n", 404,
         error_body("任务不存在")},
        {"post outside the routes needs no code", "POST /api/ping HTTP/1.0\r\n\r\n", 404,
         not_found},
        {"post without a code", "POST /api/print HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 403,
         wrong_code},
        {"post without a length", "POST /api/print?t=<T> HTTP/1.0\r\n\r\n", 400, bad_length},
        {"post with a length of letters",
         "POST /api/print?t=<T> HTTP/1.0\r\nContent-Length: abc\r\n\r\n", 400, bad_length},
        {"post with a negative length",
         "POST /api/print?t=<T> HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400, bad_length},
        {"post with length zero", "POST /api/print?t=<T> HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         400, bad_length},
        {"post over the JSON limit",
         "POST /api/print?t=<T> HTTP/1.0\r\nContent-Length: 2000001\r\n\r\n{}", 400, bad_length},
        {"photo over its limit",
         "POST /api/ocr?t=<T> HTTP/1.0\r\nContent-Length: 48000001\r\nContent-Type: image/jpeg"
         "\r\n\r\n",
         400, bad_length},
        {"ocr with a JSON type reads JSON",
         "POST /api/ocr?t=<T> HTTP/1.0\r\nContent-Length: 2\r\nContent-Type: application/json"
         "\r\n\r\nxx",
         400, bad_json},
        {"capture is a raw-image route",
         "POST /api/template-capture?t=<T> HTTP/1.0\r\nContent-Length: 5\r\n\r\nxxxxx", 400,
         error_body("图片为空或格式不正确")},
        {"invalid JSON", "POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length: 3\r\n\r\n{x}",
         400, bad_json},
        {"byte-order mark",
         "POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length: 5\r\n\r\n\xEF\xBB\xBF{}", 400,
         bad_json},
        {"invalid UTF-8",
         "POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length: 4\r\n\r\n\"\xFF\xFE\"", 400,
         bad_json},
        {"JSON array", "POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length: 2\r\n\r\n[]", 500,
         error_body("请求数据必须是 JSON 对象")},
        {"length with blanks and a sign",
         "POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length:  +2 \r\n\r\n{}", 400,
         error_body("模板不存在")},
        {"preview of no template",
         "POST /api/preview?t=<T> HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 400,
         error_body("模板不存在")},
        {"print of no template",
         "POST /api/print HTTP/1.0\r\nX-Vornel-Token: <T>\r\nContent-Length: 2\r\n\r\n{}", 400,
         error_body("模板不存在")},
        {"smart fill without the assistant's text entry",
         "POST /api/smart-fill?t=<T> HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 200,
         R"({"ok": false, "message": "AI 处理接口不可用。", "values": {}, "rows": [], "count": 0})"},
    };
    // Body-length cases: a missing, non-numeric, negative or zero length is refused, as is 2000001
    // for JSON and 48000001 for a photo; "+2" with surrounding blanks is read as 2. A byte-order
    // mark or invalid UTF-8 is unreadable JSON, while a JSON array parses and then fails later
    // with status 500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes over a fresh raw connection with the token filled in.
        expect_front_answer(raw(with_token(c.request)), c.status, c.body);
    }
}

TEST_F(RequestFront, ShortBodyIsUnreadableJson) {
    vornel::test::RawOptions options;
    // The client shuts its sending side after the request, so the server sees the end of stream
    // instead of waiting for the 8 missing bytes.
    options.half_close = true;
    const auto r = vornel::test::raw_request(
        port(), with_token("POST /api/print-array?t=<T> HTTP/1.0\r\nContent-Length: 10\r\n\r\n{}"),
        options);
    expect_front_answer(r, 400, error_body("数据格式错误"));

    // A photo of exactly the limit takes the raw road; cut short, it is refused whole.
    for (const char* route : {"/api/ocr", "/api/template-capture?sid=s1&"}) {
        SCOPED_TRACE(route);
        const auto photo = vornel::test::raw_request(
            port(),
            with_token(std::string("POST ") + route +
                       (std::string(route).find('?') == std::string::npos ? "?" : "") +
                       "t=<T> HTTP/1.0\r\nContent-Length: 48000000\r\nContent-Type: IMAGE/JPEG"
                       "\r\n\r\nxx"),
            options);
        // A length of exactly 48000000 passes the limit, but only 2 bytes arrive, so the photo is
        // refused with the data error, not the JSON one.
        expect_front_answer(photo, 400, error_body("请求数据异常"));
    }
    // A capture cut short stores nothing for session s1.
    EXPECT_FALSE(core->take_capture("s1"));
}

TEST_F(RequestFront, StaticPagesWithoutACode) {
    // Pages are served without a code and must match the bundle files byte for byte.
    const std::string page = core::read_file(bundle / "mobile.html");
    for (const char* path : {"/", "/m", "/index.html"}) {
        SCOPED_TRACE(path);
        expect_front_answer(get(path), 200, page, "text/html; charset=utf-8");
    }
    // A query on a page path is ignored, whatever the code.
    expect_front_answer(get("/m?t=anything"), 200, page, "text/html; charset=utf-8");
    expect_front_answer(get("/mobile.js"), 200, core::read_file(bundle / "mobile.js"),
                        "text/javascript; charset=utf-8");
    expect_front_answer(get("/mobile.css"), 200, core::read_file(bundle / "mobile.css"),
                        "text/css; charset=utf-8");
    expect_front_answer(get("/capture"), 200, core::read_file(bundle / "template_capture.html"),
                        "text/html; charset=utf-8");
    expect_front_answer(get("/template_capture.js"), 200,
                        core::read_file(bundle / "template_capture.js"),
                        "text/javascript; charset=utf-8");

    // Read fresh on every request; a missing file, or a folder in its place, is no page.
    core::atomic_write_file(bundle / "mobile.js", "// new");
    // The file is read again on every request, so a change shows on the next GET.
    EXPECT_EQ(get("/mobile.js").body, "// new");
    fs::remove(bundle / "mobile.css");
    expect_front_answer(get("/mobile.css"), 404, error_body("资源不存在"));
    // A directory with the file's name is treated like a missing file.
    fs::create_directory(bundle / "mobile.css");
    expect_front_answer(get("/mobile.css"), 404, error_body("资源不存在"));
}

struct OwnCase {
    const char* name;
    std::string request;
    int status;
};

TEST_F(RequestFront, MalformedRequestsGetTheServersOwnAnswer) {
    std::string many_headers = "GET / HTTP/1.0\r\n";
    // 101 header lines are one over the limit; hundred_headers below shows that 100 are still
    // accepted.
    for (int i = 0; i < 101; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
    std::string hundred_headers = "GET /nothing HTTP/1.0\r\n";
    for (int i = 0; i < 100; ++i) hundred_headers += "X-H" + std::to_string(i) + ": v\r\n";
    // Each header holds 40,000 bytes, so together they are about 80,000, over the 65,536-byte head
    // limit.
    const std::string big_value(40'000, 'a');
    const std::vector<OwnCase> cases = {
        {"not a request line", "GARBAGE\r\n\r\n", 400},
        {"two blanks", "GET  / HTTP/1.0\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"bad version form", "GET / HTTX/1.0\r\n\r\n", 400},
        {"control byte in the target", "GET /\x01 HTTP/1.0\r\n\r\n", 400},
        {"header without a colon", "GET / HTTP/1.0\r\nNoColon\r\n\r\n", 400},
        {"header name with a blank", "GET / HTTP/1.0\r\nBad Name: x\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.0\r\nA: b\r\n c\r\n\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505},
        {"HTTP/3.1", "GET / HTTP/3.1\r\n\r\n", 505},
        {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", 501},
        {"PUT", "PUT /api/print HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 501},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n\r\n", 501},
        {"request line over 8 KiB", "GET /" + std::string(8200, 'a') + " HTTP/1.0\r\n\r\n", 414},
        {"101 header lines", many_headers + "\r\n", 431},
        {"head over 64 KiB",
         "GET / HTTP/1.0\r\nA: " + big_value + "\r\nB: " + big_value + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = raw(c.request);
        EXPECT_EQ(r.status_line.substr(0, 12), "HTTP/1.0 " + std::to_string(c.status));
        // Own answers have a shorter header set, in its own order.
        EXPECT_EQ(r.header_names(), OWN_HEADERS);
        EXPECT_EQ(r.header("Server"), "VornelMobile/1.0");
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    }
    // 100 header lines are still a request.
    expect_front_answer(raw(hundred_headers + "\r\n"), 404, error_body("not found"));
    // Bare LF line ends are read as well.
    expect_front_answer(raw("GET /api/nothing HTTP/1.0\n\n"), 404, error_body("not found"));
}

TEST_F(RequestFront, APeerThatSendsNothingOrHalfAHeadGetsNoAnswer) {
    vornel::test::RawOptions options;
    options.half_close = true;
    // With half_close, an empty request, or a head with no terminating blank line, ends at end of
    // stream; nothing is written back.
    EXPECT_EQ(vornel::test::raw_request(port(), "", options).raw, "");
    EXPECT_EQ(vornel::test::raw_request(port(), "GET / HTTP/1.0\r\nA: b", options).raw, "");
    // The service still answers afterwards.
    EXPECT_EQ(get("/m").status, 200);
}

TEST_F(RequestFront, AnswersBeforeReadingAHugeBodyWithoutAReset) {
    // The limit check answers without reading; the server drains what comes so the client
    // gets the answer rather than a reset.
    std::string request =
        with_token("POST /api/print?t=<T> HTTP/1.0\r\nContent-Length: 3000000\r\n\r\n");
    // 3,000,000 bytes is over the 2,000,000-byte JSON limit. The server answers from the header
    // alone, then drains the body so the answer is not lost to a reset.
    request += std::string(3'000'000, '{');
    const auto r = raw(request);
    expect_front_answer(r, 400, error_body("请求数据异常"));
}

TEST_F(RequestFront, RandomBytesGetAnAnswerOrAClose) {
    // A fixed seed makes every run send the same bytes.
    std::mt19937 random(20261216);
    // The body {"template_id": "x"} is exactly 20 bytes, matching its Content-Length.
    const std::string valid = with_token(
        "POST /api/print-array?t=<T> HTTP/1.1\r\nContent-Length: 20\r\n"
        "Content-Type: application/json\r\n\r\n{\"template_id\": \"x\"}");
    for (int i = 0; i < 200; ++i) {
        std::string request;
        // Even rounds send up to 299 random bytes. Odd rounds send a prefix of the valid request,
        // anywhere from empty to whole, with up to three bytes overwritten, possibly the same byte
        // more than once.
        if (i % 2 == 0) {
            request.resize(random() % 300);
            for (char& c : request) c = static_cast<char>(random() % 256);
        } else {
            // A valid request with a few bytes changed, cut short or not.
            request = valid.substr(0, random() % (valid.size() + 1));
            for (int k = 0; k < 3 && !request.empty(); ++k)
                request[random() % request.size()] = static_cast<char>(random() % 256);
        }
        vornel::test::RawOptions options;
        options.half_close = true;
        // Five seconds bounds each attempt, so a server that neither answers nor closes cannot
        // stall the loop.
        options.timeout_seconds = 5;
        const auto r = vornel::test::raw_request(port(), request, options);
        // A close with no answer is allowed; any answer must parse to a status of at least 200.
        if (!r.raw.empty()) {
            EXPECT_GE(r.status, 200) << i << ": " << r.raw.substr(0, 80);
        }
    }
    // The server still answers normally after the 200 random requests.
    EXPECT_EQ(get("/m").status, 200);
}

TEST_F(RequestFront, PrintArrayRoutes) {
    save_template(Json{{"id", "t1"}, {"name", "牌位"}, {"width_cm", 125.0}, {"height_cm", 360.0}});
    // A template with no saved array answers null.
    expect_front_answer(get_api("/api/print-array?template_id=t1"), 200, R"({"array": null})");
    // unitW and unitH come from the template's width_cm and height_cm.
    expect_front_answer(
        post_api("/api/print-array", R"({"template_id": "t1", "cols": 3, "rows": 2})"), 200,
        R"({"array": {"cols": 3, "rows": 2, "unitW": 125.0, "unitH": 360.0}})");
    // With a repeated key, the first template_id is used: t1's array is returned, although t2 does
    // not exist.
    expect_front_answer(get_api("/api/print-array?template_id=t1&template_id=t2"), 200,
                        R"({"array": {"cols": 3, "rows": 2, "unitW": 125.0, "unitH": 360.0}})");
    // An empty template_id answers null rather than an error.
    expect_front_answer(get_api("/api/print-array?template_id="), 200, R"({"array": null})");
    expect_front_answer(post_api("/api/print-array", R"({"template_id": "nope", "cols": 2})"), 400,
                        error_body("模板不存在"));
    // A number is no text id.
    save_template(Json{{"id", "5"}, {"name", "五"}});
    // The id must be text; the number 5 does not find the template saved as "5".
    expect_front_answer(post_api("/api/print-array", R"({"template_id": 5, "cols": 2, "rows": 1})"),
                        400, error_body("模板不存在"));
}

TEST_F(RequestFront, TemplatesInfoAndRecordsRoutes) {
    save_template(Json{{"id", "t1"},
                       {"name", "牌位"},
                       {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}}})}});
    set("talvore_temple_name", "慈云寺");
    set("talvore_print_tags", R"(["法会", " "])");
    set("talvore_last_print_tag", "法会");
    db->save_record("t1", Json{{"name", "张三"}}, Json::object(), "success", "2026-01-02 03:04:05",
                    "mobile", "法会");
    const Json templates = body_json(get_api("/api/templates"));
    // Each field is completed with default type, default value and the flags, and every template
    // carries its array, null here.
    EXPECT_EQ(templates, Json::parse(R"({"templates": [{"id": "t1", "name": "牌位", "fields": [
        {"id": "name", "type": "text", "label": "姓名", "default": "", "isCheckbox": false,
         "editable": true, "printEnabled": true}], "array": null}]})"));
    const auto info = get_api("/api/info");
    const Json info_body = body_json(info);
    EXPECT_EQ(info_body["temple"]["name"], "慈云寺");
    EXPECT_EQ(info_body["temple"]["title"], "慈云寺Vornel Suite");
    // The blank tag " " is dropped from the list.
    EXPECT_EQ(info_body["tags"], Json::array({"法会"}));
    EXPECT_EQ(info_body["last_tag"], "法会");
    Names keys;
    for (const auto& [key, value] : info_body.items()) keys.push_back(key);
    // The info answer has exactly these three keys, in this order.
    EXPECT_EQ(keys, (Names{"temple", "tags", "last_tag"}));
    const Json records = body_json(get_api("/api/records"));
    ASSERT_EQ(records["records"].size(), 1u);
    EXPECT_EQ(records["records"][0]["template_name"], "牌位");
    EXPECT_EQ(records["records"][0]["source"], "mobile");
    // Records carry the template's name, the source and the content as parsed JSON.
    EXPECT_EQ(records["records"][0]["content_data"], (Json{{"name", "张三"}}));
}

TEST_F(RequestFront, OtherFailuresSayOnlyInternalError) {
    // A template whose width is no number fails its expansion: the phone gets the internal
    // text, the error log the detail.
    vornel::test::ThreadErrors errors;
    save_template(Json{{"id", "t1"},
                       {"name", "牌位"},
                       {"width_cm", "abc"},
                       {"fields", Json::array({Json{{"id", "a"}}})}});
    set("talvore_print_array_configs", R"({"t1": {"cols": 2, "rows": 1}})");
    // The phone gets only the generic internal-error text; errors.lines() must hold exactly one
    // line, and that line must name width_cm.
    expect_front_answer(get_api("/api/templates"), 500, error_body("服务器内部错误"));
    ASSERT_EQ(errors.lines().size(), 1u);
    EXPECT_NE(errors.lines()[0].find("width_cm"), std::string::npos) << errors.lines()[0];
    // A change of that template's array fails the same way, answered 400.
    expect_front_answer(
        post_api("/api/print-array", R"({"template_id": "t1", "cols": 3, "rows": 1})"), 400,
        error_body("服务器内部错误"));
}

}  // namespace
}  // namespace vornel::mobile::test
