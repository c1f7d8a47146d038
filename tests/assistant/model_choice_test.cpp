// The model catalogue and the user's model choice: both files byte for byte, their mode,
// the failures, and concurrent switches.
#include "assistant/gateway/gateway.h"

#include "core/fs.h"
#include "gateway_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using testing::GatewayFixture;

// Keeps only the permission bits, including setuid, setgid and sticky. A failed stat gives 0, so a
// missing file fails the comparison with 0600 instead of ending the test.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Turns the AssistantError from set_active_model into its message and checks on the way that its
// kind is empty. A call that throws nothing yields "(no error)", which matches no expected
// message; other exception types escape and fail the test.
std::string switch_error(const Gateway& gateway, const Json& id) {
    try {
        (void)gateway.set_active_model(id);
    } catch (const AssistantError& e) {
        EXPECT_EQ(e.kind(), "");
        return e.what();
    }
    return "(no error)";
}

// A program folder that cannot be written (below a regular file, which stops root too): the
// choice goes to the data folder's model file, is read back from there, and the
// configuration in force takes it.
TEST(ModelChoice, AReadOnlyProgramFolderKeepsTheChoiceInTheDataFolder) {
    GatewayFixture f;
    test::write_file(f.dir / "plain", "a regular file");
    f.program_dir = f.dir / "plain" / "app";
    f.data_dir = f.dir / "data";
    std::filesystem::create_directories(f.data_dir);
    f.env.set_env("ASSISTANT_PROVIDER", "zhipu");
    const Gateway gateway = f.gateway();
    // The override path is chosen from the folders alone, before anything is written.
    EXPECT_EQ(gateway._model_override_path(), f.data_dir / MODEL_FILE_NAME);
    EXPECT_EQ(gateway.set_active_model(Json("glm-4.7-flashx")).id, "glm-4.7-flashx");
    EXPECT_EQ(test::read_file_or_empty(f.data_dir / MODEL_FILE_NAME),
              "{\n  \"model\": \"glm-4.7-flashx\"\n}\n");
    EXPECT_EQ(mode_of(f.data_dir / MODEL_FILE_NAME), 0600u);
    // Reading the override back and asking for the active model both see the new choice, so the
    // file written is the one the gateway reads.
    EXPECT_EQ(gateway._read_model_override(), "glm-4.7-flashx");
    EXPECT_EQ(gateway.active_model().id, "glm-4.7-flashx");
    // A writable program folder keeps it beside the program, data folder or not.
    GatewayFixture writable;
    writable.data_dir = writable.dir / "data";
    // Only the data folder is set here and no switch is made; the path still resolves beside the
    // program.
    EXPECT_EQ(writable.gateway()._model_override_path(), writable.program_dir / MODEL_FILE_NAME);
}

TEST(ModelChoice, TheCatalogue) {
    // The size check guards the [1] index below. The second entry is compared through dumps, which
    // also fixes key order and the ", " and ": " spacing.
    ASSERT_EQ(ASSISTANT_MODELS.size(), 2u);
    EXPECT_EQ(
        ASSISTANT_MODELS[0].to_json(),
        (Json{{"id", "deepseek-flash"}, {"label", "DeepSeek Flash"}, {"provider", "deepseek"}}));
    EXPECT_EQ(core::dumps(ASSISTANT_MODELS[1].to_json()),
              R"({"id": "glm-4.7-flashx", "label": "GLM-4.7-FlashX", "provider": "zhipu"})");
}

TEST(ModelChoice, WritesTheConfigurationFileByteForByteAt0600) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        const char* id;
        const char* after;
    };
    // A missing "before" means no configuration file exists before the switch. The cases show the
    // id trimmed of surrounding white space; the first entry's model going into its provider's
    // section and the second's at top level; other keys kept in order and non-ASCII keys written
    // unescaped; and, for a proxy provider, only the proxy section taking the model while the
    // provider stays.
    const Case cases[] = {
        {"DeepSeek into a new file", std::nullopt, "deepseek-flash",
         "{\n  \"provider\": \"deepseek\",\n  \"deepseek\": {\n    \"model\": \"deepseek-flash\"\n "
         " }\n}\n"},
        {"Zhipu into a new file, id trimmed", std::nullopt, "  glm-4.7-flashx \t",
         "{\n  \"provider\": \"zhipu\",\n  \"model\": \"glm-4.7-flashx\"\n}\n"},
        {"a proxy configuration changes only its section",
         R"({"provider": "proxy", "名": "值", "proxy": {"endpoint": "http://p/c"}, "model": "top"})",
         "deepseek-flash",
         "{\n  \"provider\": \"proxy\",\n  \"名\": \"值\",\n  \"proxy\": {\n    \"endpoint\": "
         "\"http://p/c\",\n    \"model\": \"deepseek-flash\"\n  },\n  \"model\": \"top\"\n}\n"},
        {"DeepSeek keeps the top-level model and the other keys in their order",
         R"({"timeout": 9, "model": "glm-x", "provider": "zhipu", "deepseek": {"api_key": "k"}})",
         "deepseek-flash",
         "{\n  \"timeout\": 9,\n  \"model\": \"glm-x\",\n  \"provider\": \"deepseek\",\n  "
         "\"deepseek\": {\n    \"api_key\": \"k\",\n    \"model\": \"deepseek-flash\"\n  }\n}\n"},
        {"Zhipu over a DeepSeek configuration",
         R"({"provider": "deepseek", "deepseek": {"model": "deepseek-flash"}})", "glm-4.7-flashx",
         "{\n  \"provider\": \"zhipu\",\n  \"deepseek\": {\n    \"model\": \"deepseek-flash\"\n  "
         "},\n  \"model\": \"glm-4.7-flashx\"\n}\n"},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        if (c.before) f.write_config(*c.before);
        const AssistantModelInfo chosen = f.gateway().set_active_model(Json(c.id));
        EXPECT_EQ(f.config_bytes(), c.after) << c.name;
        // Only new files are checked here; the next test covers a file that already has a mode.
        if (!c.before) {
            EXPECT_EQ(mode_of(f.config_path()), 0600u) << c.name;
        }
        // The choice goes into the configuration file itself, so no model file appears beside the
        // program.
        EXPECT_FALSE(std::filesystem::exists(f.program_dir / MODEL_FILE_NAME)) << c.name;
        // A fresh gateway from the same fixture reads the same entry back, so the returned value
        // matches what is on disk.
        EXPECT_EQ(chosen, f.gateway().active_model()) << c.name;
    }
}

// The file holds the service keys: a switch leaves it at 0600 even when it was found open to
// others, and keeps a tighter mode the user gave it.
TEST(ModelChoice, TheRewrittenConfigurationIsNeverMoreOpenThan0600) {
    // Pairs of the mode found and the mode expected afterwards. Bits beyond 0600 are dropped,
    // while the owner-read-only 0400 stays 0400 and the switch still does not throw.
    const std::pair<mode_t, mode_t> modes[] = {
        {0644, 0600}, {0666, 0600}, {0640, 0600}, {0600, 0600}, {0400, 0400}};
    for (const auto& [found, left] : modes) {
        GatewayFixture f;
        f.write_config(R"({"provider": "zhipu", "api_key": "secret"})");
        // Asserted so that no case runs without the mode it set out to test.
        ASSERT_EQ(::chmod(f.config_path().c_str(), found), 0);
        f.gateway().set_active_model(Json("glm-4.7-flashx"));
        EXPECT_EQ(mode_of(f.config_path()), left) << std::oct << found;
        EXPECT_NE(f.config_bytes().find("secret"), std::string::npos);
    }
}

TEST(ModelChoice, WritesTheModelFileWhenTheBuiltInConfigurationIsInForce) {
    GatewayFixture f;
    // With an embedded configuration in force, the switch goes to the model file in
    // VORNEL_DATA_DIR and leaves the configuration file on disk alone.
    f.embed({{"provider", "zhipu"}, {"model", "glm-4.7-flash"}});
    f.write_config(R"({"provider": "deepseek"})");
    const auto data = f.dir / "data";
    std::filesystem::create_directories(data);
    f.env.set_env("VORNEL_DATA_DIR", data.string());

    const AssistantModelInfo chosen = f.gateway().set_active_model(Json(" glm-4.7-flashx "));
    // The padded id is trimmed and matches the second catalogue entry exactly.
    EXPECT_EQ(chosen, ASSISTANT_MODELS[1]);
    EXPECT_EQ(test::read_file_or_empty(data / MODEL_FILE_NAME),
              "{\n  \"model\": \"glm-4.7-flashx\"\n}\n");
    EXPECT_EQ(mode_of(data / MODEL_FILE_NAME), 0600u);
    EXPECT_EQ(f.config_bytes(), R"({"provider": "deepseek"})") << "untouched";
    EXPECT_EQ(f.gateway().load_config().model, "glm-4.7-flashx");

    // No folder is created for the file.
    f.env.set_env("VORNEL_DATA_DIR", (f.dir / "missing").string());
    EXPECT_EQ(switch_error(f.gateway(), "glm-4.7-flashx"),
              "模型切换失败：assistant_model.json: the file cannot be written");
    // The lower-level writer raises core::FileError, while set_active_model reports the same
    // failure as the AssistantError message checked just above.
    EXPECT_THROW(f.gateway()._write_model_override("x"), core::FileError);
}

TEST(ModelChoice, UnsupportedIdsWriteNothing) {
    struct Case {
        Json id;
        const char* message;
    };
    // Ids must match exactly after trimming, so case differences or a model outside the catalogue
    // are refused. The message carries the trimmed string, or "5" for that number, but nothing for
    // null, false, 0 or "".
    const Case cases[] = {
        {"GLM-4.7-FlashX", "不支持的模型：GLM-4.7-FlashX"},
        {"DeepSeek-Flash", "不支持的模型：DeepSeek-Flash"},
        {"  glm-4.7-flash ", "不支持的模型：glm-4.7-flash"},
        {nullptr, "不支持的模型："},
        {false, "不支持的模型："},
        {0, "不支持的模型："},
        {"", "不支持的模型："},
        {5, "不支持的模型：5"},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        EXPECT_EQ(switch_error(f.gateway(), c.id), c.message) << c.id.dump();
        // A refused id leaves no configuration file behind.
        EXPECT_FALSE(std::filesystem::exists(f.config_path())) << c.id.dump();
    }
}

TEST(ModelChoice, ABrokenConfigurationFailsAndStaysAsItWas) {
    struct Case {
        std::string bytes;
        const char* id;
        const char* message;
    };
    // A truncated object, a leading byte-order mark, a top-level array, a byte that is not UTF-8,
    // and a section for the chosen provider that is not an object. Messages are compared whole, so
    // none can carry the sk-secret text from the file.
    const Case cases[] = {
        {R"({"api_key": "sk-secret", )", "glm-4.7-flashx",
         "模型切换失败：assistant_config.json: the file is not valid JSON"},
        {"\xef\xbb\xbf{\"api_key\": \"sk-secret\"}", "glm-4.7-flashx",
         "模型切换失败：assistant_config.json: the file is not valid JSON"},
        {R"(["sk-secret"])", "glm-4.7-flashx",
         "模型切换失败：assistant_config.json: the file does not hold a JSON object"},
        {"{\"api_key\": \"sk-secret\xff\"}", "glm-4.7-flashx",
         "模型切换失败：assistant_config.json: the file is not UTF-8 text"},
        {R"({"provider": "proxy", "proxy": "sk-secret"})", "glm-4.7-flashx",
         "模型切换失败：assistant_config.json: its proxy section is not an object"},
        {R"({"deepseek": null, "api_key": "sk-secret"})", "deepseek-flash",
         "模型切换失败：assistant_config.json: its deepseek section is not an object"},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        f.write_config(c.bytes);
        EXPECT_EQ(switch_error(f.gateway(), c.id), c.message) << c.bytes;
        // A failed switch leaves the file byte for byte as it was.
        EXPECT_EQ(f.config_bytes(), c.bytes);
    }
}

TEST(ModelChoice, ReturnsTheModelInForce) {
    GatewayFixture f;
    f.write_config(R"({"provider": "zhipu"})");
    f.env.set_env("ASSISTANT_MODEL", "glm-4.7-flash");
    // The return is the model in force after the switch, not the one asked for. A model outside
    // the catalogue gets its own id as its label.
    EXPECT_EQ(f.gateway().set_active_model("glm-4.7-flashx"),
              (AssistantModelInfo{"glm-4.7-flash", "glm-4.7-flash", "zhipu"}))
        << "the variable still wins";
    EXPECT_EQ(f.gateway().load_config().model, "glm-4.7-flash");
    f.env.unset_env("ASSISTANT_MODEL");

    // A model choice file beside the program wins over the file's model after a switch.
    test::write_file(f.program_dir / MODEL_FILE_NAME, R"({"model": "deepseek-flash"})");
    EXPECT_EQ(f.gateway().set_active_model("glm-4.7-flashx"),
              (AssistantModelInfo{"deepseek-flash", "DeepSeek Flash", "deepseek"}));

    // When the configuration can no longer be read, the chosen entry.
    std::filesystem::remove(f.program_dir / MODEL_FILE_NAME);
    f.write_config(R"({"provider": "zhipu", "timeout": "abc"})");
    // A timeout that is not a number makes the configuration unreadable, and the switch then
    // returns the catalogue entry that was asked for.
    EXPECT_EQ(f.gateway().set_active_model("glm-4.7-flashx"), ASSISTANT_MODELS[1]);
}

TEST(ModelChoice, ActiveModel) {
    struct Case {
        const char* config;
        std::vector<std::pair<std::string, std::string>> env;
        AssistantModelInfo expected;
    };
    // A proxy naming a catalogue id reports that entry with the entry's own provider. A proxy
    // naming any other model reports that id as its label with provider "proxy". An empty
    // configuration falls back to the first entry.
    const Case cases[] = {
        {R"({"provider": "proxy", "proxy": {"model": "deepseek-flash"}})",
         {},
         {"deepseek-flash", "DeepSeek Flash", "deepseek"}},
        {R"({"provider": "proxy", "proxy": {"model": "own"}})", {}, {"own", "own", "proxy"}},
        {R"({"provider": "zhipu"})",
         {{"ASSISTANT_MODEL", "glm-4.7-flash"}},
         {"glm-4.7-flash", "glm-4.7-flash", "zhipu"}},
        {"{}", {}, {"deepseek-flash", "DeepSeek Flash", "deepseek"}},
    };
    for (const Case& c : cases) {
        GatewayFixture f;
        f.write_config(c.config);
        for (const auto& [name, value] : c.env) f.env.set_env(name, value);
        EXPECT_EQ(f.gateway().active_model(), c.expected) << c.config;
    }
    GatewayFixture f;
    f.write_config(R"({"timeout": [1]})");
    // Unlike set_active_model above, active_model throws AssistantConfigError when the
    // configuration cannot be loaded.
    EXPECT_THROW((void)f.gateway().active_model(), AssistantConfigError);
}

TEST(ModelChoice, ConcurrentSwitchesLeaveOneParseableFile) {
    for (bool embedded : {false, true}) {
        GatewayFixture f;
        if (embedded) f.embed({{"provider", "zhipu"}});
        f.write_config(R"({"provider": "zhipu", "note": "kept"})");
        // A single Gateway is shared by reference across all eight threads.
        const Gateway gateway = f.gateway();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&gateway, i] {
                for (int n = 0; n < 20; ++n) {
                    (void)gateway.set_active_model(ASSISTANT_MODELS[(i + n) % 2].id);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        // With an embedded configuration the switches land in the model file beside the program;
        // otherwise they land in the configuration file.
        const auto file = embedded ? f.program_dir / MODEL_FILE_NAME : f.config_path();
        Json stored;
        ASSERT_TRUE(core::try_loads(test::read_file_or_empty(file), stored));
        ASSERT_TRUE(stored.is_object());
        if (!embedded) {
            EXPECT_EQ(stored["note"], "kept");
        }
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(f.program_dir)) {
            (void)entry;
            ++entries;
        }
        // With the embedded configuration the folder holds the configuration file plus the model
        // file; otherwise it holds only the configuration file.
        EXPECT_EQ(entries, embedded ? 2u : 1u) << "no temporary file is left";
    }
}

}  // namespace
}  // namespace vornel::assistant::gateway
