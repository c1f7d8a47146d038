// The query rewriter: the user's colloquial, mistyped or clipped words as one standard,
// complete Chinese question in the system's vocabulary, for the local knowledge search. It
// returns only the question, never an answer, and never reports a failure: the empty text
// means no rewrite.
//
// One request through the gateway's client with a short time-out; no cloud guard and no
// programming check. Successful rewrites are kept per lower-cased text for 300 seconds of the
// wall clock, counted from the start of the request that produced them; entries are only
// ever overwritten, never removed, so the cache lives as long as its rewriter. Each lookup
// and each store holds the cache's lock for that step alone, never across a request: two
// concurrent rewrites of the same words may both ask, and the later store wins.
#pragma once

#include "assistant/gateway/gateway.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace vornel::assistant::deepseek_language {

inline constexpr double _CACHE_TTL = 300;  // seconds an entry answers for its text
inline constexpr std::int64_t DEFAULT_TIMEOUT = 8;
inline constexpr std::size_t MAX_REWRITE_CHARS = 120;
inline constexpr std::size_t CONTEXT_ITEM_CHARS = 60;

inline constexpr std::string_view SYSTEM_PROMPT =
    "你是Vornel Suite的查询改写器。把用户的话改写成一句标准、完整的中文问题，保留姓名、数字、方向、"
    "型号、错误码，不要回答，不要解释，只输出简体中文的改写问题，不要输出英文句子。"
    "不要编造用户没说的信息。";

// The page-context names whose items describe the screen, in the order they are written.
inline constexpr std::array<std::string_view, 5> CONTEXT_NAMES = {"page", "editor", "modal",
                                                                  "selected_layer", "template"};

// The "当前界面" value of a context: "%s=%s" bits joined by "；", "未知" for none.
std::string _context_bits(const core::Json& context);

class QueryRewriter {
  public:
    // The gateway (with its clock) must outlive the rewriter.
    explicit QueryRewriter(const gateway::Gateway& gateway);

    // The rewritten question, or "" for no rewrite. Throws only what load_config throws on a
    // malformed configuration.
    std::string rewrite(const core::Json& text, const core::Json& context = nullptr,
                        std::int64_t timeout = DEFAULT_TIMEOUT);

    // key -> (wall-clock seconds of the request's start, rewritten question).
    using Cache = std::unordered_map<std::string, std::pair<double, std::string>>;
    // A copy of the cache, for tests.
    Cache _cache() const;

  private:
    const gateway::Gateway& gateway_;
    mutable std::mutex mutex_;
    Cache _CACHE;
};

// The process-wide rewriter over the program's gateway, with the one cache of the process.
QueryRewriter& instance();
std::string rewrite(const core::Json& text, const core::Json& context = nullptr,
                    std::int64_t timeout = DEFAULT_TIMEOUT);

}  // namespace vornel::assistant::deepseek_language
