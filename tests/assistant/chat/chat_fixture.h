// A chat pipeline over scripted neighbours, a real cloud guard on a fake clock in a private
// data folder, and its own conversation memory.
#pragma once

#include "assistant/chat/dispatcher.h"
#include "assistant/conversation/conversation.h"
#include "assistant/gateway/gateway.h"
#include "assistant/guards/cloud_guard.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "support/temp_dir.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {

using core::Json;

struct ChatFixture {
    test::TempDir dir{"chat"};
    core::FakeClock clock;
    cloud_guard::CloudGuard guard{clock};
    conversation::ConversationState memory;
    Json settings = Json::object();
    Json config = Json{{"provider", "deepseek"},
                       {"model", "deepseek-flash"},
                       {"fallback_model", "glm-4.7-flashx"},
                       {"cloud_only", false}};
    Json templates = Json::array();
    std::atomic<int> asks{0};
    std::atomic<int> template_reads{0};
    ChatNeighbours n;
    ChatStages stages;
    std::unique_ptr<ChatPipeline> built;

    ChatFixture() {
        n.ask = [this](const std::string&, const Json&, const Json&) {
            ++asks;
            return Json{{"action", "answer"},
                        {"args", {{"text", "用于设计和打印牌位。"}}},
                        {"requires_confirm", false},
                        {"_model", "deepseek-flash"}};
        };
        n.get_setting = [this](const std::string& key) { return core::member(settings, key); };
        n.load_config = [this] { return config; };
        n.get_templates = [this] {
            ++template_reads;
            return templates;
        };
    }

    // The pipeline, built on first use from the neighbours and stages scripted so far.
    ChatPipeline& pipeline() {
        if (!built) built = std::make_unique<ChatPipeline>(n, memory, guard, dir.path(), stages);
        return *built;
    }

    // A cloud turn that answers with the given message (the model's answer).
    void cloud_answers(std::string message) {
        stages.cloud_turn = [message](const std::string&, const Json&, const Json&,
                                      const permissions::AssistantPolicy&, bool) {
            conversation::set_source("cloud");
            return Json{{"ok", true}, {"action", "answer"}, {"message", message}};
        };
    }
};

}  // namespace vornel::assistant::chat::testing
