// The assistant panel's bridge methods: the model choice over a gateway of a private folder,
// the tone, and the role through a settings service that records (and can fail) the
// single-key writes.
#include "assistant/chat/dispatcher.h"
#include "assistant/gateway_fixture.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/knowledge/tone.h"
#include "shell/api.h"
#include "shell_fixture.h"
#include "store/settings.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace vornel::shell::testing {
namespace {

using core::Json;

// The settings file's service with every save recorded; a save of the key given to fail_on
// throws before it writes.
class RecordingSettings final : public store::SettingsService {
  public:
    using SettingsService::SettingsService;

    // The call is recorded under the lock before the failure check, so a save that throws still
    // shows up in saves(); the test at 171 counts on this when it sees one recorded save and an
    // empty file.
    bool save(const std::string& key, const Json& value) override {
        {
            // The lock covers only the recording and is released before the throw and before the
            // base save.
            std::lock_guard lock(mutex_);
            saves_.emplace_back(key, value);
        }
        // The throw comes before SettingsService::save, so the failing key never reaches the file.
        // The bridge returns this exception text as its reply's message, as the expectations at
        // 159 and 169 show.
        if (key == fail_key_) throw std::runtime_error("磁盘已满");
        return SettingsService::save(key, value);
    }
    // Each call replaces the earlier key, so only one key can fail at a time.
    void fail_on(std::string key) { fail_key_ = std::move(key); }
    // Returns a copy taken under the lock, so a caller never reads the vector while save appends
    // to it.
    std::vector<std::pair<std::string, Json>> saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }

  private:
    // Mutable so the const saves() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> saves_;
    std::string fail_key_;
};

// Member order matters. s is declared first, so the settings and guard initializers can take its
// settings path and clock. ctx then points at these members, so a PanelShell must outlive any Api
// built on its ctx.
struct PanelShell {
    ShellContext s;
    RecordingSettings settings{s.ctx.paths.settings_path, &s.clock};
    assistant::cloud_guard::CloudGuard guard{s.clock};
    assistant::gateway::testing::GatewayFixture gateway_fx;
    // Optional because the Gateway is built from gateway_fx only in the constructor body.
    // ctx.gateway then points into this optional.
    std::optional<assistant::gateway::Gateway> gateway;

    PanelShell() {
        s.ctx.settings = &settings;
        s.ctx.cloud_guard = &guard;
        // The assistant configuration is fixed here to a single provider field.
        s.ctx.load_assistant_config = [] { return Json{{"provider", "deepseek"}}; };
        gateway.emplace(gateway_fx.gateway());
        s.ctx.gateway = &*gateway;
    }
    // Reads the file from disk rather than through the service, so tests see what was actually
    // written. Without a file, this gives an empty object (see 172).
    Json file() const { return store::read_settings_file(s.ctx.paths.settings_path); }
};

// These are the full objects that get_assistant_permissions returns and that set_assistant_role
// echoes under "permissions".
const Json ADMIN_POLICY = {
    {"role", "admin"},
    {"role_label", "管理员"},
    {"enabled", true},
    {"permissions", {"admin", "batch", "export", "print", "read", "settings", "write"}}};
const Json DISABLED_POLICY = {{"role", "disabled"},
                              {"role_label", "已关闭"},
                              {"enabled", false},
                              {"permissions", Json::array()}};
const Json OPERATOR_POLICY = {{"role", "operator"},
                              {"role_label", "操作员"},
                              {"enabled", true},
                              {"permissions", {"batch", "export", "print", "read", "write"}}};

// Each of the six names must be public exactly once. A wrong argument count makes the bridge throw
// BridgeError rather than return an ok:false reply: set_assistant_role needs one argument, and
// get_assistant_models takes none.
TEST(AssistantPanel, TheSixMethodsArePublic) {
    PanelShell p;
    Api api(p.s.ctx);
    const auto names = api.bridge().public_names();
    for (const char* name :
         {"get_assistant_models", "set_assistant_model", "assistant_tone",
          "get_assistant_permissions", "set_assistant_role", "assistant_feedback"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    EXPECT_THROW(api.call("set_assistant_role", {}), platform::BridgeError);
    EXPECT_THROW(api.call("get_assistant_models", {1}), platform::BridgeError);
}

TEST(AssistantPanel, RoleIsStoredTrimmedLowerCaseThenTheSwitch) {
    struct Case {
        Json role;
        std::string stored;
        std::string enabled;
        Json policy;
    };
    // Surrounding whitespace is trimmed before lower-casing, including the ideographic space
    // U+3000, tab and newline. Admin and operator store enabled "1"; disabled stores "0".
    const Case cases[] = {
        {"  ADMIN \u3000", "admin", "1", ADMIN_POLICY},
        {"disabled", "disabled", "0", DISABLED_POLICY},
        {"\tOperator\n", "operator", "1", OPERATOR_POLICY},
    };
    for (const Case& c : cases) {
        PanelShell p;
        // An unrelated key already in the file shows that the two writes merge into it rather than
        // replacing it.
        write_settings(p.s.ctx.paths.settings_path, Json{{"talvore_theme_mode", "light"}});
        Api api(p.s.ctx);
        EXPECT_EQ(api.call("set_assistant_role", {c.role}),
                  (Json{{"ok", true}, {"permissions", c.policy}}))
            << c.role;
        // There are exactly two single-key saves: the role first, then the enabled flag. The
        // failure cases at 153 depend on this order.
        EXPECT_EQ(p.settings.saves(), (std::vector<std::pair<std::string, Json>>{
                                          {store::KEY_ASSISTANT_ROLE, c.stored},
                                          {store::KEY_ASSISTANT_ENABLED, c.enabled}}));
        EXPECT_EQ(p.file(), (Json{{"talvore_theme_mode", "light"},
                                  {store::KEY_ASSISTANT_ROLE, c.stored},
                                  {store::KEY_ASSISTANT_ENABLED, c.enabled}}));
        // A later read gives the same policy that the set reply carried.
        EXPECT_EQ(api.call("get_assistant_permissions"), c.policy);
    }
}

TEST(AssistantPanel, DisabledRefusesTheNextChatTurn) {
    PanelShell p;
    Api api(p.s.ctx);
    // Before the switch, the reply must not be the switched-off text, so the later match can only
    // come from the role change.
    ASSERT_NE(api.call("assistant_chat", {"打开批量"})["message"],
              assistant::chat::MESSAGE_SWITCHED_OFF);
    ASSERT_EQ(api.call("set_assistant_role", {"disabled"})["ok"], true);
    const Json reply = api.call("assistant_chat", {"打开批量"});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["message"], assistant::chat::MESSAGE_SWITCHED_OFF);
    // and back on
    ASSERT_EQ(api.call("set_assistant_role", {"admin"})["ok"], true);
    EXPECT_NE(api.call("assistant_chat", {"打开批量"})["message"],
              assistant::chat::MESSAGE_SWITCHED_OFF);
}

// Each of these is refused: an unknown name, empty or blank text, non-strings, an array or object
// holding "admin", inner spaces, a trailing dot, and full-width letters (which are not folded to
// "admin"). None is trimmed into a valid role.
TEST(AssistantPanel, NoRoleLeavesBothKeys) {
    const Json before = {{store::KEY_ASSISTANT_ROLE, "operator"},
                         {store::KEY_ASSISTANT_ENABLED, "1"}};
    for (const Json& role : {Json("manager"), Json(""), Json(nullptr), Json("   "), Json(3),
                             Json(true), Json::array({"admin"}), Json{{"role", "admin"}},
                             Json("ad min"), Json("readonly."), Json("ＡＤＭＩＮ")}) {
        PanelShell p;
        write_settings(p.s.ctx.paths.settings_path, before);
        Api api(p.s.ctx);
        EXPECT_EQ(api.call("set_assistant_role", {role}),
                  (Json{{"ok", false}, {"message", "无效的AI助手权限"}}))
            << role;
        // Validation happens before any save, so nothing is recorded and the file stays as it was.
        EXPECT_TRUE(p.settings.saves().empty()) << role;
        EXPECT_EQ(p.file(), before) << role;
    }
}

TEST(AssistantPanel, FailedWritesAnswerWithTheirText) {
    {
        PanelShell p;
        // The role save succeeds and the enabled save throws. The file is not rolled back, so the
        // new role sits beside the old enabled value.
        p.settings.fail_on(store::KEY_ASSISTANT_ENABLED);
        write_settings(p.s.ctx.paths.settings_path, Json{{store::KEY_ASSISTANT_ENABLED, "1"}});
        Api api(p.s.ctx);
        EXPECT_EQ(api.call("set_assistant_role", {"disabled"}),
                  (Json{{"ok", false}, {"message", "磁盘已满"}}));
        // the role of the first write stays
        EXPECT_EQ(p.file(), (Json{{store::KEY_ASSISTANT_ENABLED, "1"},
                                  {store::KEY_ASSISTANT_ROLE, "disabled"}}));
    }
    {
        PanelShell p;
        // Here the first save throws, so the enabled save is never tried. That leaves one recorded
        // save and nothing on disk.
        p.settings.fail_on(store::KEY_ASSISTANT_ROLE);
        Api api(p.s.ctx);
        // "readonly" passes role validation; only the trailing-dot form at 141 is refused.
        EXPECT_EQ(api.call("set_assistant_role", {"readonly"}),
                  (Json{{"ok", false}, {"message", "磁盘已满"}}));
        EXPECT_EQ(p.settings.saves().size(), 1u);
        EXPECT_EQ(p.file(), Json::object());
    }
    {
        // a settings file holding a list cannot take a key: the store's text comes back
        PanelShell p;
        // The store's own error comes back as the message.
        write_settings(p.s.ctx.paths.settings_path, Json::array({1}));
        Api api(p.s.ctx);
        const Json reply = api.call("set_assistant_role", {"admin"});
        EXPECT_EQ(reply["ok"], false);
        EXPECT_FALSE(reply["message"].get<std::string>().empty());
        // A failed reply has only "ok" and "message", with no permissions.
        EXPECT_EQ(reply.size(), 2u);
    }
}

// Empty settings read as the admin policy with enabled true. The stored role " Operator " is
// trimmed and lower-cased, and enabled "OFF" reads as false.
TEST(AssistantPanel, PermissionsFollowTheStoredKeys) {
    struct Case {
        Json settings;
        Json policy;
    };
    // Only "enabled" changes, so a switched-off role keeps its role, label and permissions.
    Json switched_off = OPERATOR_POLICY;
    switched_off["enabled"] = false;
    const Case cases[] = {
        {Json::object(), ADMIN_POLICY},
        {{{store::KEY_ASSISTANT_ROLE, " Operator "}, {store::KEY_ASSISTANT_ENABLED, "OFF"}},
         switched_off},
    };
    for (const Case& c : cases) {
        PanelShell p;
        write_settings(p.s.ctx.paths.settings_path, c.settings);
        Api api(p.s.ctx);
        EXPECT_EQ(api.call("get_assistant_permissions"), c.policy) << c.settings;
    }
}

// The catalogue, in the order the models reply lists it.
const Json DEEPSEEK_MODEL = {
    {"id", "deepseek-flash"}, {"label", "DeepSeek Flash"}, {"provider", "deepseek"}};
const Json GLM_MODEL = {
    {"id", "glm-4.7-flashx"}, {"label", "GLM-4.7-FlashX"}, {"provider", "zhipu"}};

// The list is always the whole catalogue in fixed order. "active" is built from the configured
// provider and model; a model outside the catalogue uses its own id as its label.
TEST(AssistantPanel, ModelsListTheCatalogueAndTheConfiguredModel) {
    struct Case {
        const char* config;
        Json active;
    };
    const Case cases[] = {
        {R"({"provider": "zhipu", "model": "glm-4.7-flashx"})", GLM_MODEL},
        // a configured model that is not offered is still the active one
        {R"({"provider": "zhipu", "model": "glm-private-9"})",
         Json{{"id", "glm-private-9"}, {"label", "glm-private-9"}, {"provider", "zhipu"}}},
    };
    for (const Case& c : cases) {
        PanelShell p;
        p.gateway_fx.write_config(c.config);
        Api api(p.s.ctx);
        EXPECT_EQ(
            api.call("get_assistant_models"),
            (Json{{"ok", true}, {"active", c.active}, {"models", {DEEPSEEK_MODEL, GLM_MODEL}}}))
            << c.config;
    }
    // a configuration that cannot be read
    PanelShell p;
    // A non-numeric timeout makes the configuration unreadable. The reply is then just ok:false
    // and a non-empty error.
    p.gateway_fx.write_config(R"({"provider": "zhipu", "timeout": "soon"})");
    Api api(p.s.ctx);
    const Json reply = api.call("get_assistant_models");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
    EXPECT_EQ(reply.size(), 2u);
}

// Ids outside the catalogue are refused, and the error text repeats the id. Null shows as empty
// text. Matching is case-sensitive, so a case-changed catalogue id is refused.
TEST(AssistantPanel, SetModelTakesOnlyAnOfferedModel) {
    PanelShell p;
    p.gateway_fx.write_config(R"({"provider": "zhipu", "model": "glm-private-9"})");
    Api api(p.s.ctx);
    const std::pair<Json, std::string> refused[] = {
        {"gpt-x", "gpt-x"}, {"", ""}, {nullptr, ""}, {"DeepSeek-Flash", "DeepSeek-Flash"}};
    for (const auto& [id, shown] : refused) {
        EXPECT_EQ(api.call("set_assistant_model", {id}),
                  (Json{{"ok", false}, {"error", "不支持的模型：" + shown}}))
            << id;
    }
    // Refusals leave the configured model active.
    EXPECT_EQ(api.call("get_assistant_models")["active"]["id"], "glm-private-9");

    // An offered id is taken, and a later models call reports it as active.
    const Json reply = api.call("set_assistant_model", {"glm-4.7-flashx"});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"active", GLM_MODEL}}));
    EXPECT_EQ(api.call("get_assistant_models")["active"], GLM_MODEL);
}

TEST(AssistantPanel, ToneIsTheChatTurnsTonePass) {
    PanelShell p;
    Api api(p.s.ctx);
    namespace tone = assistant::tone;
    // Null text gives empty text, and the second argument is optional.
    EXPECT_EQ(api.call("assistant_tone", {nullptr}), "");
    EXPECT_EQ(api.call("assistant_tone", {nullptr, nullptr}), "");
    EXPECT_EQ(api.call("assistant_tone", {"打印失败。请检查打印机。"}),
              tone::apply_buddhist_tone("打印失败。请检查打印机。"));
    EXPECT_EQ(api.call("assistant_tone", {" 已打开批量。 ", "谢谢师父"}),
              tone::apply_buddhist_tone(" 已打开批量。 ", "谢谢师父"));
    // Text inside a code fence comes back unchanged, and a number comes back as its decimal text.
    EXPECT_EQ(api.call("assistant_tone", {"```code```"}), "```code```");
    EXPECT_EQ(api.call("assistant_tone", {12}), "12");
}

}  // namespace
}  // namespace vornel::shell::testing
