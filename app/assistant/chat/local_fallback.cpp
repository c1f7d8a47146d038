// The local fallback answer: the knowledge base's answer when the cloud could not answer a
// turn. A vague follow-up ("还是不行") is looked up together with the user's previous question
// and then with that question alone, so that it finds what the previous question was about.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/replies.h"
#include "assistant/knowledge/knowledge.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vornel::assistant::chat {

namespace {

bool is_follow_up(std::string_view question) {
    return std::any_of(FOLLOW_UP_WORDS.begin(), FOLLOW_UP_WORDS.end(),
                       [&](std::string_view word) { return core::contains(question, word); });
}

// {label, prompt} records of the related entries' titles, repeats and blanks dropped, at most
// LOCAL_FALLBACK_RELATED. The answer stands without them: any failure gives none.
Json suggestions_for(const KnowledgeLookups& knowledge, const std::string& matched) {
    Json suggestions = Json::array();
    try {
        for (const knowledge::KnowledgeEntry* entry :
             knowledge.related(matched, LOCAL_FALLBACK_RELATED)) {
            if (suggestions.size() >= static_cast<std::size_t>(LOCAL_FALLBACK_RELATED)) break;
            if (entry == nullptr) continue;
            std::string title = core::strip(entry->title);
            if (title.empty()) continue;
            const bool seen = std::any_of(suggestions.begin(), suggestions.end(),
                                          [&](const Json& s) { return s["label"] == title; });
            if (seen) continue;
            suggestions.push_back(Json{{"label", title}, {"prompt", title}});
        }
    } catch (...) {
        return Json::array();
    }
    return suggestions;
}

}  // namespace

Json _assistant_local_fallback(const KnowledgeLookups& knowledge, const Json& text,
                               const Json& history) {
    if (!knowledge.answer || !knowledge.related) return Json();
    const std::string question = core::strip(core::text_or_empty(text));
    const std::string last_user = detail::last_exchange(history).user;

    std::vector<std::string> candidates{question};
    if (!last_user.empty() && is_follow_up(question)) {
        candidates.push_back(last_user + " " + question);
        candidates.push_back(last_user);
    }
    std::vector<std::string> tried;
    for (const std::string& candidate : candidates) {
        if (candidate.empty() || std::find(tried.begin(), tried.end(), candidate) != tried.end())
            continue;
        tried.push_back(candidate);
        std::string answer = core::strip(knowledge.answer(candidate));
        if (answer.empty()) continue;
        Json reply = Json::object();
        reply["ok"] = true;
        reply["action"] = "answer";
        reply["message"] = std::string(LOCAL_FALLBACK_PREFIX) + answer;
        reply["suggestions"] = suggestions_for(knowledge, candidate);
        // The first line is the system's own; the knowledge answer after it is tested.
        return replies::as_written(std::move(reply), std::string(LOCAL_FALLBACK_PREFIX));
    }
    return Json();
}

}  // namespace vornel::assistant::chat
