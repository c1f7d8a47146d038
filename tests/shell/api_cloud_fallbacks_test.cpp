// The cloud turn's two fallback answers as the bridge object's internal methods: the free-text
// answer (which the cloud-only route reaches through its seam) and the local knowledge answer.
#include "assistant/chat/cloud_fallbacks.h"
#include "core/text.h"
#include "shell/api.h"
#include "chat_shell.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::shell::testing {
namespace {

using core::Json;

TEST(CloudFallbackMethods, InternalWithTheirArguments) {
    ChatShell c;
    Api api(c.s.ctx);
    const auto names = api.bridge().public_names();
    for (const char* internal : {"_assistant_freeform_answer", "_assistant_local_fallback"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), internal), 0) << internal;
        EXPECT_TRUE(api.bridge().has(internal)) << internal;
    }
    EXPECT_THROW(api.call("_assistant_freeform_answer", {}), platform::BridgeError);
    EXPECT_THROW(api.call("_assistant_freeform_answer", {"a", nullptr, nullptr, 1}),
                 platform::BridgeError);
    EXPECT_THROW(api.call("_assistant_local_fallback", {}), platform::BridgeError);
    EXPECT_THROW(api.call("_assistant_local_fallback", {"a", nullptr, 1}), platform::BridgeError);

    // An empty text is refused by the gateway before any request: no answer. The cloud-only
    // route calls the method with text, page state and history.
    EXPECT_TRUE(api.call("_assistant_freeform_answer", {""}).is_null());
    EXPECT_TRUE(
        api.call("_assistant_freeform_answer", {"", Json::object(), Json::array()}).is_null());
}

TEST(CloudFallbackMethods, TheLocalAnswerComesFromTheKnowledgeBase) {
    ChatShell c;
    Api api(c.s.ctx);
    const Json reply = api.call("_assistant_local_fallback", {"打印偏移怎么调整"});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["action"], "answer");
    EXPECT_TRUE(core::starts_with(reply["message"].get<std::string>(),
                                  assistant::chat::LOCAL_FALLBACK_PREFIX));
    EXPECT_TRUE(reply["suggestions"].is_array());
    const Json history = Json::array({Json{{"role", "user"}, {"content", "打印偏移怎么调整"}}});
    EXPECT_TRUE(api.call("_assistant_local_fallback", {"", history}).is_null());
}

}  // namespace
}  // namespace vornel::shell::testing
