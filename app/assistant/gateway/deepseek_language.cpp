// The query rewriter.
#include "assistant/gateway/deepseek_language.h"

#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <chrono>

namespace vornel::assistant::deepseek_language {

namespace {

using core::Json;

// Used when the configuration names no model.
constexpr std::string_view DEFAULT_MODEL = "deepseek-flash";
// ASCII double quote, “ and ”: taken off both ends of a reply in any number and mix.
constexpr std::string_view QUOTES = "\"\u201c\u201d";

// A context item's text: strings as they are, scalars in their text form, lists and records
// as one line of JSON.
std::string item_text(const Json& item) {
    // Lists and records become one line of JSON, so item_text never breaks the prompt across
    // lines.
    if (item.is_array() || item.is_object()) return core::dumps(item);
    return core::to_str(item);
}

double wall_seconds(const core::Clock& clock) {
    // Seconds since the epoch as a double, the unit of the cache's timestamps and of _CACHE_TTL.
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

}  // namespace

// For each name in CONTEXT_NAMES with a truthy item, adds "name=text", cut to CONTEXT_ITEM_CHARS
// and joined with "；". A record item stands in by its name, else its label, else nothing: an item
// {name: "", label: "Q3"} under name n gives "n=Q3".
std::string _context_bits(const Json& context) {
    static const Json EMPTY = Json::object();
    const Json& ctx = context.is_object() ? context : EMPTY;
    std::vector<std::string> bits;
    for (std::string_view name : CONTEXT_NAMES) {
        const Json* item = &core::member(ctx, name);
        if (item->is_object()) {
            const Json& named = core::member(*item, "name");
            const Json& label = core::member(*item, "label");
            static const Json NONE = "";
            item = core::truthy(named) ? &named : core::truthy(label) ? &label : &NONE;
        }
        if (!core::truthy(*item)) continue;
        bits.push_back(
            std::string(name) + "=" +
            core::slice(item_text(*item), 0, static_cast<std::ptrdiff_t>(CONTEXT_ITEM_CHARS)));
    }
    // An empty or non-object context still gives the model a fixed placeholder instead of an empty
    // field.
    return bits.empty() ? std::string("未知") : core::join(bits, "；");
}

QueryRewriter::QueryRewriter(const gateway::Gateway& gateway) : gateway_(gateway) {}

std::string QueryRewriter::rewrite(const Json& text, const Json& context, std::int64_t timeout) {
    const std::string clean = core::strip(core::text_or_empty(text));
    if (clean.empty()) return {};
    // The key is lowercased, so words that differ only in case share one cache entry.
    const std::string key = core::lower(clean);
    // Taken before the request, so an entry's age is counted from the moment its ask started.
    const double started = wall_seconds(gateway_.context().clock);
    {
        std::lock_guard lock(mutex_);
        // The lock covers only the lookup, not the HTTP call: two concurrent calls with the same
        // words may both ask, and the later store replaces the earlier one.
        if (auto it = _CACHE.find(key);
            it != _CACHE.end() && started - it->second.first < _CACHE_TTL) {
            return it->second.second;
        }
    }

    const gateway::AssistantConfig cfg = gateway_.load_config();
    // Without a key nothing is sent or stored.
    if (cfg.api_key.empty()) return {};

    const Json messages = Json::array(
        {{{"role", "system"}, {"content", SYSTEM_PROMPT}},
         {{"role", "user"},
          {"content", "当前界面：" + _context_bits(context) + "\n用户原话：" + clean}}});
    const std::string model = cfg.model.empty() ? std::string(DEFAULT_MODEL) : cfg.model;
    Json reply;
    try {
        // A zero timeout falls back to the configured or default time-out inside _ask_http.
        reply = gateway_._ask_http(cfg, messages, model, static_cast<double>(timeout));
    } catch (const std::exception&) {
        // No rewrite; nothing is stored, so the next call for these words asks again.
        return {};
    }

    std::string question = core::strip(core::text_or_empty(reply));
    question = core::strip(question, QUOTES);
    // Quotes are taken off first, then newlines become spaces, so the rewrite is kept as one line.
    question = core::strip(core::replace(question, "\n", " "));
    // An empty reply, or one longer than MAX_REWRITE_CHARS code points, gives no rewrite and is
    // not cached.
    if (question.empty() || core::length(question) > MAX_REWRITE_CHARS) return {};

    std::lock_guard lock(mutex_);
    _CACHE[key] = {started, question};
    return question;
}

QueryRewriter::Cache QueryRewriter::_cache() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller may read it while other threads keep
    // writing.
    return _CACHE;
}

QueryRewriter& instance() {
    // One rewriter over the process-wide gateway, never destroyed; its cache lasts for the whole
    // process.
    static QueryRewriter* const rewriter = new QueryRewriter(gateway::default_gateway());
    return *rewriter;
}

std::string rewrite(const Json& text, const Json& context, std::int64_t timeout) {
    return instance().rewrite(text, context, timeout);
}

}  // namespace vornel::assistant::deepseek_language
