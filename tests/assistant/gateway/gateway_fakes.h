// Scriptable neighbours of the gateway's requests: a guard that records its admissions and
// reports, a programming check, a knowledge excerpt and intent hints, each with a switch to
// fail.
#pragma once

#include "assistant/gateway/gateway_neighbours.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::gateway::testing {

// Records every call as "allow:", "failure:" or "success:" followed by the kind, in call order, so
// a test can compare the whole sequence; all three methods and events() take the same mutex, so
// calls from several threads interleave without losing entries.
class FakeGuard final : public CloudAdmission {
  public:
    std::string refuse;  // a reason: every admission is refused with it

    // The admission is recorded before the refusal is checked, so a refused call still leaves
    // "allow:" plus the kind among the events.
    std::pair<bool, std::string> allow_cloud(std::string_view kind) override {
        std::lock_guard lock(mutex_);
        events_.push_back("allow:" + std::string(kind));
        if (!refuse.empty()) return {false, refuse};
        return {true, ""};
    }
    void note_failure(std::string_view kind) override {
        std::lock_guard lock(mutex_);
        events_.push_back("failure:" + std::string(kind));
    }
    void note_success(std::string_view kind) override {
        std::lock_guard lock(mutex_);
        events_.push_back("success:" + std::string(kind));
    }
    // Returns a copy taken under the lock, so a caller can compare it while other threads keep
    // adding.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class FakeProgramming final : public ProgrammingCheck {
  public:
    bool fail = false;
    // With fail set it throws instead of answering; otherwise only text containing the one
    // substring counts as programming.
    bool is_programming(std::string_view text) const override {
        if (fail) throw std::runtime_error("the check cannot be loaded");
        return text.find("写代码") != std::string_view::npos;
    }
    std::string refusal() const override { return "拒绝：编程"; }
};

class FakeKnowledge final : public KnowledgeExcerpt {
  public:
    std::string excerpt;
    // Mutable so the const prompt_text can record each text and limit it is asked for; the excerpt
    // itself is returned unchanged.
    mutable std::vector<std::pair<std::string, int>> calls;
    std::string prompt_text(std::string_view text, int max_chars) const override {
        calls.emplace_back(std::string(text), max_chars);
        return excerpt;
    }
};

class FakeIntent final : public IntentHints {
  public:
    std::optional<IntentHit> hit;
    core::Json entities = core::Json::object();
    bool fail_classify = false;
    std::string fail_entities;  // non-empty: extract_entities throws this
    mutable std::vector<core::Json> contexts;

    // The context is recorded before fail_classify is checked, so a failing call still shows what
    // it was given.
    std::optional<IntentHit> classify(std::string_view, const core::Json& context) const override {
        contexts.push_back(context);
        if (fail_classify) throw std::runtime_error("the intent model file cannot be read");
        return hit;
    }
    core::Json extract_entities(std::string_view, const core::Json&) const override {
        if (!fail_entities.empty()) throw std::runtime_error(fail_entities);
        return entities;
    }
};

}  // namespace vornel::assistant::gateway::testing
