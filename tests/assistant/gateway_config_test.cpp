// The stored assistant configuration as the gateway reads it: the file steps, the built-in
// configuration, the model choice and the environment.
#include "assistant/gateway/config.h"
#include "assistant/gateway/gateway.h"

#include "gateway_fixture.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace vornel::assistant::gateway {
namespace {

using core::Json;

// The dumped text matches the file byte for byte, so the reader keeps key order ("z" before "a").
// It also leaves nested values such as the non-numeric "timeout" alone: no checks or defaults are
// applied at this stage.
TEST(ReadConfigFile, AnObjectFileAsItIs) {
    test::TempDir dir("gateway");
    const auto path = dir / CONFIG_FILE_NAME;
    test::write_file(
        path,
        R"({"provider": "zhipu", "ocr": {"enabled": true, "timeout": "abc"}, "z": 1, "a": 2})");
    const Json config = read_config_file(path);
    EXPECT_EQ(
        core::dumps(config),
        R"({"provider": "zhipu", "ocr": {"enabled": true, "timeout": "abc"}, "z": 1, "a": 2})");
}

// Every way a file can fail to be a JSON object gives an empty object rather than an error. This
// covers other JSON types, broken or empty text, bytes that are not UTF-8, a leading byte-order
// mark, and paths that are missing, empty, a folder or unreadable.
TEST(ReadConfigFile, EverythingElseIsEmpty) {
    test::TempDir dir("gateway");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a list", "[]"},
        {"a text", "\"ocr\""},
        {"a number", "5"},
        {"null", "null"},
        {"malformed", "{\"ocr\": "},
        {"not UTF-8", "{\"api_key\": \"\xff\xfe\"}"},
        {"a byte-order mark", "\xef\xbb\xbf{}"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // Every case writes to the same path, and each write replaces the bytes of the case before
        // it, so the cases do not depend on each other.
        const auto path = dir / CONFIG_FILE_NAME;
        test::write_file(path, c.bytes);
        EXPECT_EQ(read_config_file(path), Json::object()) << c.name;
    }
    EXPECT_EQ(read_config_file(dir / "missing.json"), Json::object());
    EXPECT_EQ(read_config_file(dir.path()), Json::object()) << "a folder";
    EXPECT_EQ(read_config_file(""), Json::object());
    // The root user can read a file whatever its permission bits say, so the unreadable case runs
    // only for other users.
    if (::geteuid() != 0) {
        const auto locked = dir / "locked.json";
        test::write_file(locked, "{\"a\": 1}");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_EQ(read_config_file(locked), Json::object()) << "unreadable";
    }
}

// Nothing is cached between calls. A rewrite shows up at the next call, and once the file is
// removed the result is the empty object again.
TEST(ReadConfigFile, ReadAnewAtEveryCall) {
    test::TempDir dir("gateway");
    const auto path = dir / CONFIG_FILE_NAME;
    test::write_file(path, R"({"a": 1})");
    EXPECT_EQ(read_config_file(path), (Json{{"a", 1}}));
    test::write_file(path, R"({"a": 2})");
    EXPECT_EQ(read_config_file(path), (Json{{"a", 2}}));
    std::filesystem::remove(path);
    EXPECT_EQ(read_config_file(path), Json::object());
}

TEST(ConfigPath, TheSourceRootInADevelopmentRun) {
    // The test programs run from the build tree: a development run.
    EXPECT_TRUE(is_development_run(std::filesystem::canonical("/proc/self/exe")));
    // A path under an installed program folder and an empty path are both not development runs.
    EXPECT_FALSE(is_development_run("/opt/vornel/app/VornelPrinter"));
    EXPECT_FALSE(is_development_run(""));
    // In a development run the configuration file sits at the root of the source tree.
    EXPECT_EQ(CONFIG_PATH, std::filesystem::path(VORNEL_TEST_SOURCE_TREE) / CONFIG_FILE_NAME);
    EXPECT_EQ(default_gateway_places().program_dir, VORNEL_TEST_SOURCE_TREE);
    EXPECT_FALSE(embedded_config::load_embedded_config()) << "nothing is decoded in development";
}

using testing::GatewayFixture;

// The fields of the record that a case names, compared one by one.
void expect_fields(const AssistantConfig& config, const Json& expected, const std::string& name) {
    // Only the fields a case names are checked. A null "fallback" means the record must have no
    // "fallback" key at all. A missing field stops this helper through ASSERT_TRUE, so the case's
    // remaining fields go unchecked.
    const Json actual = config.to_json();
    for (const auto& [field, value] : expected.items()) {
        if (value.is_null() && field == "fallback") {
            EXPECT_FALSE(actual.contains("fallback")) << name;
            continue;
        }
        ASSERT_TRUE(actual.contains(field)) << name << ": " << field;
        EXPECT_EQ(actual[field], value) << name << ": " << field;
    }
}

// With no file, environment or built-in data, the provider is "deepseek" with a 30-second timeout.
// Its fallback is a "zhipu" record with a 25-second timeout. The raw reader meanwhile sees nothing
// at all.
TEST(LoadConfig, NothingConfiguredGivesTheDeepSeekDefaults) {
    GatewayFixture f;
    const AssistantConfig config = f.gateway().load_config();
    EXPECT_EQ(core::dumps(config.to_json()), core::dumps(Json::parse(R"({"provider": "deepseek",
        "endpoint": "https://api.deepseek.com/v1/chat/completions", "api_key": "",
        "model": "deepseek-flash", "fallback_model": "", "balance_fallback_model": "",
        "allow_paid_fallback": false, "cloud_only": false, "timeout": 30,
        "fallback": {"provider": "zhipu",
          "endpoint": "https://open.bigmodel.cn/api/paas/v4/chat/completions",
          "api_key": "", "model": "glm-4.7-flashx", "timeout": 25}})")));
    EXPECT_EQ(f.gateway().load_raw_config(), Json::object());
}

// The output order is fixed by the record, not by the file. The values show the conversions:
// "allow_paid_fallback": 0 is kept as 0, "cloud_only": "no" becomes true, timeout 12.7 becomes 12,
// and the "ocr" section does not appear. A zhipu provider gets no fallback key.
TEST(LoadConfig, EveryColumnInFieldOrder) {
    GatewayFixture f;
    f.write_config(R"({"provider": "zhipu", "endpoint": "https://z.example/v4/chat/completions",
        "api_key": "zk", "model": "glm-x", "fallback_model": "glm-f",
        "balance_fallback_model": "glm-b", "allow_paid_fallback": 0, "cloud_only": "no",
        "timeout": 12.7, "ocr": {"api_key": "ok"}})");
    EXPECT_EQ(core::dumps(f.gateway().load_config().to_json()),
              R"({"provider": "zhipu", "endpoint": "https://z.example/v4/chat/completions", )"
              R"("api_key": "zk", "model": "glm-x", "fallback_model": "glm-f", )"
              R"("balance_fallback_model": "glm-b", "allow_paid_fallback": 0, )"
              R"("cloud_only": true, "timeout": 12})");

    // With provider "proxy", the endpoint, key and model come from the proxy section, but the
    // section's cloud_only is not taken, giving false. The top-level timeout "20" beats the
    // section's 3, giving 20. The fallback is an empty object rather than absent.
    f.write_config(R"({"provider": "proxy", "proxy": {"endpoint": "http://127.0.0.1:9/c",
        "api_key": "pk", "model": "m", "timeout": 3, "cloud_only": true}, "timeout": "20"})");
    EXPECT_EQ(core::dumps(f.gateway().load_config().to_json()),
              R"({"provider": "proxy", "endpoint": "http://127.0.0.1:9/c", "api_key": "pk", )"
              R"("model": "m", "fallback_model": "", "balance_fallback_model": "", )"
              R"("allow_paid_fallback": false, "cloud_only": false, "timeout": 20, )"
              R"("fallback": {}})");
}

// Built-in configuration (test data) x file x model choice x environment.
TEST(LoadConfig, SourcesAndTheirPrecedence) {
    // An object in "embedded" is encoded as built-in data. A non-object is encoded from its text
    // so that decoding sees a list. "model_file" goes into the program folder, and "env" is set in
    // the fake environment before loading.
    struct Case {
        const char* name;
        std::optional<Json> embedded;
        std::optional<std::string> file;
        std::optional<std::string> model_file;  // in the program folder
        std::vector<std::pair<std::string, std::string>> env;
        Json expected;
    };
    const Json zhipu_file = {{"provider", "zhipu"}, {"model", "file-model"}, {"api_key", "fk"}};
    // Worked rules from these cases. Built-in data replaces the file outright: its zhipu record
    // takes the default model and an empty key, with no merging. A model choice (kept untrimmed)
    // beats the file and the built-in data, and ASSISTANT_MODEL beats the model choice. A
    // "deepseek" provider ignores the model choice, and so does a proxy selected only by the
    // environment. An unknown provider becomes "zhipu". The DeepSeek variables beat the section,
    // and the top-level key and endpoint feed only the fallback. A proxy takes no variable except
    // the provider.
    const Case cases[] = {
        {"file only",
         std::nullopt,
         zhipu_file.dump(),
         std::nullopt,
         {},
         {{"provider", "zhipu"},
          {"model", "file-model"},
          {"api_key", "fk"},
          {"fallback", nullptr}}},
        {"the built-in configuration replaces the file",
         Json{{"provider", "zhipu"}},
         zhipu_file.dump(),
         std::nullopt,
         {},
         {{"provider", "zhipu"}, {"model", "glm-4.7-flashx"}, {"api_key", ""}}},
        {"model choice over the file",
         std::nullopt,
         zhipu_file.dump(),
         R"({"model": "glm-4.7-flashx"})",
         {},
         {{"model", "glm-4.7-flashx"}}},
        {"model choice over the built-in configuration",
         Json{{"provider", "zhipu"}},
         std::nullopt,
         R"({"model": " chosen "})",
         {},
         {{"model", " chosen "}}},
        {"ASSISTANT_MODEL wins over the model choice",
         std::nullopt,
         zhipu_file.dump(),
         R"({"model": "glm-4.7-flashx"})",
         {{"ASSISTANT_MODEL", "env-model"}},
         {{"model", "env-model"}}},
        {"the model choice leaves DeepSeek alone",
         std::nullopt,
         R"({"provider": "deepseek", "deepseek": {"model": "ds"}})",
         R"({"model": "glm-4.7-flashx"})",
         {},
         {{"provider", "deepseek"}, {"model", "ds"}}},
        {"the model choice reaches a configured proxy",
         std::nullopt,
         R"({"provider": "proxy", "proxy": {"model": "pm"}})",
         R"({"model": "chosen"})",
         {},
         {{"provider", "proxy"}, {"model", "chosen"}}},
        {"a proxy chosen by the environment keeps its model",
         std::nullopt,
         R"({"provider": "zhipu", "proxy": {"model": "pm"}})",
         R"({"model": "chosen"})",
         {{"ASSISTANT_PROVIDER", "proxy"}},
         {{"provider", "proxy"}, {"model", "pm"}}},
        {"the provider variable is trimmed and lower-cased",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"ASSISTANT_PROVIDER", " ZhiPu "}},
         {{"provider", "zhipu"}}},
        {"an unknown provider is Zhipu's",
         std::nullopt,
         R"({"provider": "other"})",
         std::nullopt,
         {},
         {{"provider", "zhipu"}, {"fallback", nullptr}}},
        {"an empty provider variable does not count",
         std::nullopt,
         R"({"provider": "proxy"})",
         std::nullopt,
         {{"ASSISTANT_PROVIDER", ""}},
         {{"provider", "proxy"}}},
        {"the Zhipu variables",
         std::nullopt,
         zhipu_file.dump(),
         std::nullopt,
         {{"ASSISTANT_API_URL", "https://e/x"},
          {"ASSISTANT_API_KEY", "ek"},
          {"ASSISTANT_FALLBACK_MODEL", "ef"}},
         {{"endpoint", "https://e/x"}, {"api_key", "ek"}, {"fallback_model", "ef"}}},
        {"the DeepSeek variables win; the top-level key goes to the fallback only",
         std::nullopt,
         R"({"provider": "deepseek", "api_key": "top", "endpoint": "https://z/c",
             "deepseek": {"api_key": "section", "endpoint": "https://d/c", "model": "dm"}})",
         std::nullopt,
         {{"DEEPSEEK_API_KEY", "envkey"},
          {"DEEPSEEK_API_URL", "https://env/c"},
          {"DEEPSEEK_MODEL", "em"},
          {"ASSISTANT_API_KEY", "not-used"}},
         {{"api_key", "envkey"},
          {"endpoint", "https://env/c"},
          {"model", "em"},
          {"fallback",
           {{"provider", "zhipu"},
            {"endpoint", "https://z/c"},
            {"api_key", "top"},
            {"model", "glm-4.7-flashx"},
            {"timeout", 25}}}}},
        {"the DeepSeek section's own values",
         std::nullopt,
         R"({"deepseek": {"api_key": "section", "endpoint": "https://d/c"}})",
         std::nullopt,
         {},
         {{"provider", "deepseek"}, {"api_key", "section"}, {"endpoint", "https://d/c"}}},
        {"no variable but the provider reaches the proxy",
         std::nullopt,
         R"({"provider": "proxy"})",
         std::nullopt,
         {{"ASSISTANT_API_KEY", "k"}, {"ASSISTANT_MODEL", "m"}, {"DEEPSEEK_API_KEY", "d"}},
         {{"api_key", ""}, {"model", "deepseek-flash"}, {"endpoint", ""}}},
        {"allow_paid_fallback absent is true",
         std::nullopt,
         R"({"provider": "zhipu"})",
         std::nullopt,
         {},
         {{"allow_paid_fallback", true}}},
        {"allow_paid_fallback null stays null",
         std::nullopt,
         R"({"provider": "zhipu", "allow_paid_fallback": null})",
         std::nullopt,
         {},
         {{"allow_paid_fallback", nullptr}}},
        {"a broken built-in configuration leaves the file",
         Json::array(),
         zhipu_file.dump(),
         std::nullopt,
         {},
         {{"model", "file-model"}}},
        {"a list file is empty", std::nullopt, "[]", std::nullopt, {}, {{"provider", "deepseek"}}},
        {"a BOM-led file is empty",
         std::nullopt,
         "\xef\xbb\xbf" + zhipu_file.dump(),
         std::nullopt,
         {},
         {{"provider", "deepseek"}}},
        {"a broken model file is no choice",
         std::nullopt,
         zhipu_file.dump(),
         "{\"model\": ",
         {},
         {{"model", "file-model"}}},
        {"a model file holding a list is no choice",
         std::nullopt,
         zhipu_file.dump(),
         R"(["glm"])",
         {},
         {{"model", "file-model"}}},
        {"a model file with an empty model is no choice",
         std::nullopt,
         zhipu_file.dump(),
         R"({"model": ""})",
         {},
         {{"model", "file-model"}}},
        {"text values stored as numbers are taken by their text form",
         std::nullopt,
         R"({"provider": "zhipu", "model": 5, "api_key": 7})",
         std::nullopt,
         {},
         {{"model", "5"}, {"api_key", "7"}}},
    };
    // A fresh fixture for each case keeps files and variables from leaking between cases.
    for (const Case& c : cases) {
        GatewayFixture f;
        if (c.embedded) {
            if (c.embedded->is_object()) {
                f.embed(*c.embedded);
            } else {
                f.embedded_data = encode_embedded_config(c.embedded->dump(), testing::TEST_KEY);
            }
        }
        if (c.file) f.write_config(*c.file);
        // The fixture leaves data_dir empty, so the model choice is read beside the program.
        if (c.model_file) test::write_file(f.program_dir / MODEL_FILE_NAME, *c.model_file);
        for (const auto& [name, value] : c.env) f.env.set_env(name, value);
        expect_fields(f.gateway().load_config(), c.expected, c.name);
    }
}

// The built-in data replaces the raw configuration whole, so the file's "ocr" section disappears
// along with its provider.
TEST(LoadConfig, TheBuiltInConfigurationHidesTheWholeFile) {
    GatewayFixture f;
    f.write_config(R"({"provider": "zhipu", "ocr": {"enabled": true, "api_key": "file-key"}})");
    f.embed({{"provider", "proxy"}, {"proxy", {{"model", "pm"}}}});
    EXPECT_EQ(f.gateway().load_raw_config(),
              (Json{{"provider", "proxy"}, {"proxy", {{"model", "pm"}}}}));
    EXPECT_EQ(f.gateway().load_config().provider, "proxy");
    // A decoder that fails counts as none.
    Gateway failing(GatewayContext{{f.config_path(), f.program_dir},
                                   f.env,
                                   f.http,
                                   f.clock,
                                   []() -> std::optional<Json> { throw std::runtime_error("x"); },
                                   {}});
    // When the source throws, the gateway falls back to the file, as if no built-in data existed.
    EXPECT_EQ(failing.load_raw_config()["provider"], "zhipu");
}

// Falsy values (0, null, [], {}, "") give the default of 30. Anything else is converted: "0" is
// non-empty text, so it gives 0. Strings are trimmed and parsed, true gives 1 and fractions are
// truncated. Negatives stay, and 1e30 is clamped to INT64_MAX. Text that is not an integer,
// non-empty containers and NaN throw AssistantConfigError.
TEST(LoadConfig, TimeoutConversion) {
    struct Case {
        const char* timeout;  // JSON text
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"12.7", 12},
        {"\"20\"", 20},
        {"0", 30},
        {"\"0\"", 0},
        {"true", 1},
        {"\" 7 \"", 7},
        {"null", 30},
        {"[]", 30},
        {"{}", 30},
        {"-4", -4},
        {"\"\"", 30},
        {"1e30", INT64_MAX},
        {"\"abc\"", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\": 1}", std::nullopt},
        {"\"1.5\"", std::nullopt},
        {"NaN", std::nullopt},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        // The timeout text is spliced in as raw JSON, so "NaN" reaches the file as a bare token.
        // The raw comparison below shows the reader still parses it.
        f.write_config(std::string(R"({"provider": "zhipu", "timeout": )") + c.timeout + "}");
        if (c.expected) {
            EXPECT_EQ(f.gateway().load_config().timeout, *c.expected) << c.timeout;
        } else {
            try {
                (void)f.gateway().load_config();
                ADD_FAILURE() << c.timeout << " should fail";
            } catch (const AssistantConfigError& e) {
                // The error message must not repeat the offending value, so "abc" never appears in
                // it.
                EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
            }
            // The raw reader does no conversion, so a timeout that breaks load_config still comes
            // back exactly as written.
            EXPECT_EQ(core::dumps(f.gateway().load_raw_config()["timeout"]),
                      core::dumps(core::loads(c.timeout)))
                << "the raw reader still answers";
        }
    }
}

// Only sections the chosen provider reads are checked. With no provider set, the default is
// "deepseek", so a text "deepseek" section fails. An empty list or null counts as absent. A null
// proxy section fails only when a model choice must be placed into it. The raw reader never
// throws.
TEST(LoadConfig, OddSections) {
    struct Case {
        const char* name;
        const char* file;
        const char* model_file;
        bool fails;
    };
    const Case cases[] = {
        {"a DeepSeek section that is text", R"({"deepseek": "x"})", nullptr, true},
        {"a DeepSeek section that is an empty list", R"({"deepseek": []})", nullptr, false},
        {"a proxy section that is a list", R"({"provider": "proxy", "proxy": [1]})", nullptr, true},
        {"a proxy section that is null", R"({"provider": "proxy", "proxy": null})", nullptr, false},
        {"a null proxy section given the model choice", R"({"provider": "proxy", "proxy": null})",
         R"({"model": "m"})", true},
        {"an unread section of any kind", R"({"provider": "zhipu", "deepseek": 5, "proxy": "x"})",
         nullptr, false},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        f.write_config(c.file);
        if (c.model_file) test::write_file(f.program_dir / MODEL_FILE_NAME, c.model_file);
        if (c.fails) {
            EXPECT_THROW((void)f.gateway().load_config(), AssistantConfigError) << c.name;
        } else {
            EXPECT_NO_THROW((void)f.gateway().load_config()) << c.name;
        }
        EXPECT_NO_THROW((void)f.gateway().load_raw_config()) << c.name;
    }
}

TEST(ModelOverride, PathAndReading) {
    GatewayFixture f;
    // The gateway is built once, yet later changes to VORNEL_DATA_DIR are seen. This shows the
    // path is worked out from the environment at each call.
    const Gateway gateway = f.gateway();
    EXPECT_EQ(gateway._model_override_path(), f.program_dir / MODEL_FILE_NAME);
    // An empty VORNEL_DATA_DIR counts as unset and leaves the file beside the program.
    f.env.set_env("VORNEL_DATA_DIR", "");
    EXPECT_EQ(gateway._model_override_path(), f.program_dir / MODEL_FILE_NAME);

    const auto data = f.dir / "data";
    f.env.set_env("VORNEL_DATA_DIR", data.string());
    // Once the data folder is set, it is the only place looked at.
    EXPECT_EQ(gateway._model_override_path(), data / MODEL_FILE_NAME);
    test::write_file(f.program_dir / MODEL_FILE_NAME, R"({"model": "beside the program"})");
    EXPECT_EQ(gateway._read_model_override(), "") << "never the program folder's file";

    struct Case {
        const char* bytes;
        const char* expected;
    };
    // The value is returned untrimmed, and a number becomes its text. A null or missing model, a
    // non-object, broken JSON, a byte-order mark or bytes that are not UTF-8 all give "".
    const Case cases[] = {
        {R"({"model": " glm "})", " glm "},
        {R"({"model": 5})", "5"},
        {R"({"model": null})", ""},
        {R"({"other": "x"})", ""},
        {R"(["x"])", ""},
        {"{\"model\": ", ""},
        {"\xef\xbb\xbf{\"model\": \"x\"}", ""},
        {"{\"model\": \"\xff\"}", ""},
    };
    for (const Case& c : cases) {
        test::write_file(data / MODEL_FILE_NAME, c.bytes);
        EXPECT_EQ(gateway._read_model_override(), c.expected) << c.bytes;
    }
}

// The decoder turns built-in data back into the same object, non-ASCII text included. Data split
// into several pieces is joined before decoding. With the development flag set, nothing is
// decoded.
TEST(EmbeddedConfig, TheDecoder) {
    const Json config = {{"provider", "zhipu"}, {"name", "版本"}};
    const std::string data = encode_embedded_config(core::dumps(config), testing::TEST_KEY);
    EXPECT_EQ(embedded_config::load_embedded_config({{data}, testing::TEST_KEY}, false), config);
    EXPECT_EQ(embedded_config::load_embedded_config(
                  {{std::string_view(data).substr(0, 7), std::string_view(data).substr(7)},
                   testing::TEST_KEY},
                  false),
              config)
        << "pieces are joined";
    EXPECT_FALSE(embedded_config::load_embedded_config({{data}, testing::TEST_KEY}, true))
        << "a development run decodes nothing";

    const std::string not_utf8 = encode_embedded_config("{\"a\": \"\xff\"}", testing::TEST_KEY);
    const std::string not_json = encode_embedded_config("{\"a\": ", testing::TEST_KEY);
    const std::string a_list = encode_embedded_config("[1]", testing::TEST_KEY);
    const std::string bom = encode_embedded_config("\xef\xbb\xbf{}", testing::TEST_KEY);
    // Dropping the last two characters leaves text that no longer decodes as base64.
    const std::string cut = data.substr(0, data.size() - 2);
    // The wrong key is also 21 bytes long, so the failure comes from the key's content, not its
    // length.
    const std::string_view wrong_key = "another key of 21 b..";
    struct Case {
        const char* name;
        std::string_view data;
        std::string_view key;
    };
    // Each case fails at a different step: the base64 text, the key, UTF-8, JSON, the object
    // check, and the byte-order mark. Each one gives an empty result instead of an exception.
    const Case cases[] = {
        {"not UTF-8", not_utf8, testing::TEST_KEY}, {"not JSON", not_json, testing::TEST_KEY},
        {"a list", a_list, testing::TEST_KEY},      {"a byte-order mark", bom, testing::TEST_KEY},
        {"bad base64", cut, testing::TEST_KEY},     {"the wrong key", data, wrong_key},
        {"no data", "", testing::TEST_KEY},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decode_embedded_config({{c.data}, c.key})) << c.name;
    }
}

// A dotted path is reported for each non-empty api_key at the top level and in the "deepseek",
// "proxy" and "ocr" sections, and a number counts as a key. Empty strings, nulls, non-object or
// empty sections and other section names add nothing. The top-level entry comes first even when
// "ocr" comes first in the input.
TEST(EmbeddedConfig, KeyedEntries) {
    struct Case {
        const char* config;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"({"api_key": "k"})", {"api_key"}},
        {R"({"deepseek": {"api_key": "k"}})", {"deepseek.api_key"}},
        {R"({"proxy": {"api_key": 5}})", {"proxy.api_key"}},
        {R"({"ocr": {"api_key": "k"}, "api_key": "k"})", {"api_key", "ocr.api_key"}},
        {R"({"api_key": "", "ocr": {"api_key": null}, "proxy": "x", "deepseek": {}})", {}},
        {R"({"provider": "zhipu", "other": {"api_key": "k"}})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyed_entries(Json::parse(c.config)), c.expected) << c.config;
    }
}

// The shipped example must parse to a non-empty object and carry no key. Loaded as a file, it must
// give the "deepseek" provider with its default endpoint and an empty key.
TEST(ExampleConfig, IsKeylessAndReadsAsItSays) {
    const Json example = read_config_file(std::filesystem::path(VORNEL_TEST_SOURCE_TREE) /
                                          "assistant_config.example.json");
    ASSERT_FALSE(example.empty());
    EXPECT_TRUE(keyed_entries(example).empty());
    GatewayFixture f;
    f.write_config(core::dumps(example));
    const AssistantConfig config = f.gateway().load_config();
    EXPECT_EQ(config.provider, "deepseek");
    EXPECT_EQ(config.endpoint, DEEPSEEK_ENDPOINT);
    EXPECT_EQ(config.api_key, "");
}

}  // namespace
}  // namespace vornel::assistant::gateway
