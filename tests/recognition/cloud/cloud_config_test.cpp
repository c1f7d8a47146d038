// Whether cloud recognition is configured: the configuration file against the environment.
#include "recognition/cloud_config.h"

#include "platform/testing/fake_process_env.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace vornel::recognition {
namespace {

using core::Json;
using Env = std::map<std::string, std::string>;

// The endpoint expected whenever neither the file nor the environment names one; every normalised
// endpoint in the cases below ends in the same last path segment as this one.
const std::string DEFAULT_ENDPOINT = "https://open.bigmodel.cn/api/paas/v4/layout_parsing";

// Each call gets a fresh fake process with only the given variables set; the file text is parsed
// once, and the reader lambda hands back a copy of that parsed value each time it is called.
std::optional<OcrServiceConfig> config_of(const char* file, const Env& env) {
    platform::FakeProcessEnvironment process("/opt/vornel/app/VornelPrinter", "/");
    for (const auto& [name, value] : env) process.set_env(name, value);
    const Json raw = core::loads(file);
    return _glm_ocr_config({process, [raw] { return raw; }});
}

// "" stands for no configuration.
std::string shown(const std::optional<OcrServiceConfig>& config) {
    // An absent configuration maps to an empty string, which no JSON text can equal, so one
    // EXPECT_EQ on text covers both the off case and every field of an on case.
    return config ? core::dumps(config->to_json()) : "";
}

// Built with the same to_json and dumps as shown(), so both sides of a comparison use one
// serialisation; the defaults are the model and timeout the cases expect when neither source sets
// them.
std::string record(const std::string& endpoint, const std::string& key,
                   const std::string& model = "glm-ocr", int timeout = 60) {
    return core::dumps(OcrServiceConfig{endpoint, key, model, timeout}.to_json());
}

// The cases show these rules: either source can switch recognition on, but the environment cannot
// switch it off; the environment's key, endpoint and model override the file's, while the timeout
// comes only from the file (30 in the fourth case); an empty variable counts as unset; keys taken
// from the file are trimmed, while the environment's key and any model keep their blanks.
TEST(GlmOcrConfig, FileAgainstEnvironment) {
    struct Case {
        const char* name;
        const char* file;
        Env env;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing anywhere", "{}", {}, ""},
        {"file only",
         R"({"ocr": {"enabled": true, "api_key": "k1"}})",
         {},
         record(DEFAULT_ENDPOINT, "k1")},
        {"environment only",
         "{}",
         {{"GLM_OCR_ENABLED", "1"}, {"GLM_OCR_API_KEY", "k2"}},
         record(DEFAULT_ENDPOINT, "k2")},
        {"the environment's key, endpoint and model win",
         R"({"ocr": {"enabled": 1, "api_key": "file", "endpoint": "https://a.example/v4", "model": "m-file", "timeout": 30}})",
         {{"GLM_OCR_API_KEY", "env "},
          {"GLM_OCR_ENDPOINT", "https://b.example/x/"},
          {"GLM_OCR_MODEL", " m-env"}},
         record("https://b.example/x/layout_parsing", "env ", " m-env", 30)},
        {"an empty variable counts as unset",
         R"({"ocr": {"enabled": true, "api_key": " file "}})",
         {{"GLM_OCR_API_KEY", ""}, {"GLM_OCR_ENDPOINT", ""}, {"GLM_OCR_MODEL", ""}},
         record(DEFAULT_ENDPOINT, "file")},
        {"enabled false in the file, Yes in the environment",
         R"({"ocr": {"enabled": false, "api_key": "k"}})",
         {{"GLM_OCR_ENABLED", "Yes"}},
         record(DEFAULT_ENDPOINT, "k")},
        {"TRUE switches on",
         R"({"ocr": {"api_key": "k"}})",
         {{"GLM_OCR_ENABLED", "TRUE"}},
         record(DEFAULT_ENDPOINT, "k")},
        {"the environment never switches off",
         R"({"ocr": {"enabled": true, "api_key": "k"}})",
         {{"GLM_OCR_ENABLED", "0"}},
         record(DEFAULT_ENDPOINT, "k")},
        {"the text false is present",
         R"({"ocr": {"enabled": "false", "api_key": "k"}})",
         {},
         record(DEFAULT_ENDPOINT, "k")},
        {"a leading blank, on, enable: off",
         R"({"ocr": {"api_key": "k"}})",
         {{"GLM_OCR_ENABLED", " 1"}},
         ""},
        {"on: off", R"({"ocr": {"api_key": "k"}})", {{"GLM_OCR_ENABLED", "on"}}, ""},
        {"enabled with no key", R"({"ocr": {"enabled": true}})", {}, ""},
        {"a null key is absent, not None",
         R"({"ocr": {"enabled": true, "api_key": null}})",
         {},
         ""},
        {"a key of blanks is empty", R"({"ocr": {"enabled": true, "api_key": "  "}})", {}, ""},
        {"an ocr section that is a list",
         R"({"ocr": ["enabled", "api_key"], "provider": "zhipu", "api_key": "top"})",
         {{"GLM_OCR_ENABLED", "1"}},
         record(DEFAULT_ENDPOINT, "top")},
        {"an ocr section that is a text", R"({"ocr": "on"})", {}, ""},
        {"provider zhipu in mixed case lends its key",
         R"({"ocr": {"enabled": true}, "provider": "ZhiPu", "api_key": " top "})",
         {},
         record(DEFAULT_ENDPOINT, "top")},
        {"provider glm",
         R"({"ocr": {"enabled": true}, "provider": "GLM", "api_key": "top"})",
         {},
         record(DEFAULT_ENDPOINT, "top")},
        {"the platform alias",
         R"({"ocr": {"enabled": true}, "provider": "bigmodel", "api_key": "top"})",
         {},
         record(DEFAULT_ENDPOINT, "top")},
        {"provider with a leading blank does not lend",
         R"({"ocr": {"enabled": true}, "provider": " zhipu", "api_key": "top"})",
         {},
         ""},
        {"provider deepseek does not lend",
         R"({"ocr": {"enabled": true}, "provider": "deepseek", "api_key": "top"})",
         {},
         ""},
        {"the section's key comes before the top-level one",
         R"({"ocr": {"enabled": true, "api_key": "own"}, "provider": "zhipu", "api_key": "top"})",
         {},
         record(DEFAULT_ENDPOINT, "own")},
        {"endpoint ending in /v4/",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": " https://h/api/paas/v4/ "}})",
         {},
         record("https://h/api/paas/v4/layout_parsing", "k")},
        {"chat completions with two slashes",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": "https://h/v4/chat/completions//"}})",
         {},
         record("https://h/v4/layout_parsing", "k")},
        {"layout parsing with three slashes",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": "https://h/v4/layout_parsing///"}})",
         {},
         record("https://h/v4/layout_parsing", "k")},
        {"chat completions in capitals is kept",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": "https://h/v4/Chat/Completions"}})",
         {},
         record("https://h/v4/Chat/Completions/layout_parsing", "k")},
        {"the environment's endpoint is normalised too",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": "https://file/"}})",
         {{"GLM_OCR_ENDPOINT", "https://env/v4/chat/completions"}},
         record("https://env/v4/layout_parsing", "k")},
        {"an endpoint of blanks gives a path without host",
         R"({"ocr": {"enabled": true, "api_key": "k", "endpoint": "   "}})",
         {},
         record("/layout_parsing", "k")},
        {"a model with blanks keeps them",
         R"({"ocr": {"enabled": true, "api_key": "k", "model": " m "}})",
         {},
         record(DEFAULT_ENDPOINT, "k", " m ")},
        {"timeout 0 is absent",
         R"({"ocr": {"enabled": true, "api_key": "k", "timeout": 0}})",
         {},
         record(DEFAULT_ENDPOINT, "k")},
        {"timeout 30.9",
         R"({"ocr": {"enabled": true, "api_key": "k", "timeout": 30.9}})",
         {},
         record(DEFAULT_ENDPOINT, "k", "glm-ocr", 30)},
        {"timeout text with blanks",
         R"({"ocr": {"enabled": true, "api_key": "k", "timeout": " 45 "}})",
         {},
         record(DEFAULT_ENDPOINT, "k", "glm-ocr", 45)},
        {"a bad timeout is not read when off",
         R"({"ocr": {"api_key": "k", "timeout": "abc"}})",
         {},
         ""},
    };
    // EXPECT rather than ASSERT, so every failing case is reported, each tagged with its name.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(config_of(c.file, c.env)), c.expected) << c.name;
    }
}

// With the section switched on and a key given, each of these timeouts must raise OcrConfigError
// instead of falling back to 60. The text "2.5" is rejected even though the number 30.9 is
// accepted.
TEST(GlmOcrConfig, MalformedTimeoutRaises) {
    // Each entry is raw JSON spliced in as the timeout value: three texts, an array and an object.
    for (const char* timeout : {"\"abc\"", "\"30s\"", "\"2.5\"", "[1]", "{\"s\": 1}"}) {
        const std::string file =
            std::string(R"({"ocr": {"enabled": true, "api_key": "k", "timeout": )") + timeout +
            "}}";
        // The c_str() pointer stays valid because file outlives the call.
        EXPECT_THROW(config_of(file.c_str(), {}), OcrConfigError) << timeout;
    }
}

// A throwing reader is treated like an empty file. With no variables set, recognition is off. The
// environment alone can still switch it on and supply the key.
TEST(GlmOcrConfig, AFailingReaderCountsAsEmpty) {
    platform::FakeProcessEnvironment process("/opt/vornel/app/VornelPrinter", "/");
    const auto failing = []() -> Json {
        throw std::runtime_error("broken built-in configuration");
    };
    // Nothing in the environment yet, so there is no configuration.
    EXPECT_FALSE(_glm_ocr_config({process, failing}));
    process.set_env("GLM_OCR_ENABLED", "yes");
    process.set_env("GLM_OCR_API_KEY", "k");
    // "yes" in lower case switches on just as "Yes" and "TRUE" do in the table.
    EXPECT_EQ(shown(_glm_ocr_config({process, failing})), record(DEFAULT_ENDPOINT, "k"));
    // A reader handing back something other than an object is no configuration either.
    EXPECT_EQ(shown(_glm_ocr_config({process, [] { return Json::array({1}); }})),
              record(DEFAULT_ENDPOINT, "k"));
}

// Neither the reader nor the environment is cached. A change to the stored value or to a variable
// shows in the very next call.
TEST(GlmOcrConfig, ReadAnewAtEveryCall) {
    platform::FakeProcessEnvironment process("/opt/vornel/app/VornelPrinter", "/");
    Json stored = core::loads(R"({"ocr": {"enabled": true, "api_key": "one"}})");
    // The reader captures stored by reference, so the edit to the stored value later in this test
    // reaches it, and each call returns a fresh copy.
    const OcrConfigSources sources{process, [&stored] { return stored; }};
    EXPECT_EQ(_glm_ocr_config(sources)->api_key, "one");
    stored["ocr"]["api_key"] = "two";
    EXPECT_EQ(_glm_ocr_config(sources)->api_key, "two");
    process.set_env("GLM_OCR_MODEL", "m2");
    EXPECT_EQ(_glm_ocr_config(sources)->model, "m2");
}

}  // namespace
}  // namespace vornel::recognition
