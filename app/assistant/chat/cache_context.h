// The answer-cache context of a chat turn: a copy of the page context plus three tokens that
// cover what the page context does not show: the stored template it names, the configured
// cloud models and the previous exchange. Each token is a cut SHA-256 digest of the canonical
// JSON of its signature (one line, keys sorted, non-ASCII as is); a token whose computation
// fails is left out, the others are still added.
#pragma once

#include "assistant/chat/chat_neighbours.h"
#include "core/json.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::assistant::chat {

inline constexpr std::size_t TEMPLATE_HASH_DIGITS = 24;
inline constexpr std::size_t MODEL_TOKEN_DIGITS = 16;
inline constexpr std::size_t CONVERSATION_TOKEN_DIGITS = 16;
inline constexpr std::size_t DEFAULT_HASH_DIGITS = 16;
inline constexpr std::size_t BG_HASH_DIGITS = 20;
inline constexpr std::size_t DEFAULT_TEXT_CHARS = 160;     // longer defaults go as a hash
inline constexpr std::size_t ARRAY_SETTINGS_CHARS = 1000;  // cut of array_settings
inline constexpr std::size_t CONVERSATION_CHARS = 500;     // cut of last_user/answer/result

// The field keys a template signature keeps, in this order.
inline constexpr std::array<std::string_view, 15> SIGNATURE_FIELD_KEYS = {
    "id",     "label",     "type",     "isCheckbox", "editable", "baseX", "baseY",   "width",
    "height", "direction", "fontSize", "fontFamily", "color",    "align", "rotation"};

// The canonical JSON text of a signature.
std::string canonical_json(const Json& signature);

// The signature of one stored template.
Json template_signature(const Json& tmpl);
// The signature of an assistant configuration record (anything else: an empty one).
Json model_signature(const Json& config);
// The signature of the previous exchange the page context reports.
Json conversation_signature(const Json& context);

// The stored template the context names, or nothing (no template_id, none with that id).
std::optional<Json> named_template(const ChatNeighbours& neighbours, const Json& context);

// The template hashes of recent turns, each with the templates generation it was taken at:
// a hash is reused only while the generation has not moved. At most TEMPLATE_HASH_MEMO
// templates are kept (the oldest goes first). Any thread.
inline constexpr std::size_t TEMPLATE_HASH_MEMO = 16;
class TemplateHashMemo {
  public:
    // The template hash for the template id (nothing: no such template), computed by `compute`
    // unless one taken at `generation` is kept. An error of `compute` passes on; nothing is
    // kept then.
    std::optional<std::string> get(const std::string& template_id, std::uint64_t generation,
                                   const std::function<std::optional<std::string>()>& compute);

  private:
    struct Kept {
        std::string template_id;
        std::uint64_t generation;
        std::optional<std::string> hash;
    };
    std::mutex mutex_;
    std::deque<Kept> kept_;
};

// The _template_hash of the stored template the context names, or nothing.
std::optional<std::string> template_hash(const ChatNeighbours& neighbours, const Json& context,
                                         TemplateHashMemo* memo = nullptr);

// The AnswerCacheContext of a page context. Never throws. With a memo and a bound
// templates_generation the template hash is computed only after a template changed.
Json _assistant_cache_context(const ChatNeighbours& neighbours, const Json& context,
                              TemplateHashMemo* memo = nullptr);

}  // namespace vornel::assistant::chat
