// A classifier for the intent tools' tests that answers a fixed hit per text, null otherwise.
#pragma once

#include "assistant/intent/intent_tools.h"
#include "core/json.h"

#include <map>
#include <string>
#include <utility>

namespace vornel::assistant::intent_tools::testing {

inline HitClassifier scripted_classifier(std::map<std::string, core::Json> hits) {
    return [hits = std::move(hits)](const std::string& text) -> core::Json {
        const auto found = hits.find(text);
        return found == hits.end() ? core::Json(nullptr) : found->second;
    };
}

}  // namespace vornel::assistant::intent_tools::testing
