/*
 * Builds the answer-cache context of a chat turn by copying the page context and adding three cut
 * digests: one of the named template, one of the configured models, one of the previous exchange.
 * `_assistant_cache_context` wraps each digest in its own try, so one failure costs only that
 * token. The template digest goes from `template_hash` through `named_template` to
 * `template_signature` and `canonical_json`. When a memo and `templates_generation` are both
 * given, it passes through `TemplateHashMemo::get`, which holds its mutex while looking up and
 * storing but not while hashing.
 */
#include "assistant/chat/cache_context.h"

#include "core/digest.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"

namespace vornel::assistant::chat {

namespace {

// Keeps the first `digits` hex characters of the SHA-256, so 24 digits keep 96 bits of the digest.
std::string digest_prefix(std::string_view bytes, std::size_t digits) {
    return core::sha256_hex(bytes).substr(0, digits);
}

// Bounds a long text value to its first `chars` characters, so a huge string still counts but only
// by its start.
std::string cut(const Json& value, std::size_t chars) {
    return core::slice(core::text_or_empty(value), 0, static_cast<std::ptrdiff_t>(chars));
}

// A value a field signature keeps: anything but null, "", [] and {} (false and 0 count).
bool kept_value(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// Only the listed keys with a kept value go in, so adding an empty key to a stored field leaves
// the template hash unchanged.
Json field_signature(const Json& field) {
    Json signature = Json::object();
    for (const std::string_view key : SIGNATURE_FIELD_KEYS) {
        const Json& value = core::member(field, key);
        if (kept_value(value)) signature[std::string(key)] = value;
    }
    const std::string text = core::text_or_empty(core::member(field, "default"));
    // The comparison is with the text "image", so a field with no type still has its default
    // counted; an image field's default never is.
    if (!text.empty() && core::member(field, "type") != Json("image")) {
        // A default of 160 characters or fewer is kept as is; one of 200 goes in only as a
        // 16-digit `default_hash`.
        if (core::length(text) <= DEFAULT_TEXT_CHARS)
            signature["default"] = text;
        else
            signature["default_hash"] = digest_prefix(text, DEFAULT_HASH_DIGITS);
    }
    return signature;
}

// Any error while reading or hashing gives "", the same as having no background image; hashing the
// image keeps a large image out of the signature text.
std::string background_hash(const Json& tmpl) {
    try {
        const std::string image = core::text_or_empty(core::member(tmpl, "bg_image"));
        return image.empty() ? std::string() : digest_prefix(image, BG_HASH_DIGITS);
    } catch (...) {
        return std::string();
    }
}

}  // namespace

std::string canonical_json(const Json& signature) {
    core::DumpOptions options;
    options.sort_keys = true;
    return core::dumps(signature, options);
}

// Unlike the field keys, the five top-level keys are written whatever `member` gives for them.
Json template_signature(const Json& tmpl) {
    Json signature = Json::object();
    for (const char* key : {"id", "name", "width_cm", "height_cm", "orientation"})
        signature[key] = core::member(tmpl, key);
    Json fields = Json::array();
    const Json& list = core::member(tmpl, "fields");
    // A `fields` value that is not an array gives an empty list. Entries that are not objects are
    // skipped, and the others keep their order.
    if (list.is_array())
        for (const Json& field : list)
            if (field.is_object()) fields.push_back(field_signature(field));
    signature["fields"] = std::move(fields);
    signature["array_settings"] = cut(core::member(tmpl, "array_settings"), ARRAY_SETTINGS_CHARS);
    signature["bg_hash"] = background_hash(tmpl);
    return signature;
}

Json model_signature(const Json& config) {
    // A config that is not an object is read as an empty record.
    const Json record = config.is_object() ? config : Json::object();
    return Json{{"provider", core::member(record, "provider")},
                {"model", core::member(record, "model")},
                {"fallback_model", core::member(record, "fallback_model")}};
}

// `last_action` goes in whole; the other three are cut to 500 characters.
Json conversation_signature(const Json& context) {
    return Json{{"last_user", cut(core::member(context, "last_user"), CONVERSATION_CHARS)},
                {"last_answer", cut(core::member(context, "last_answer"), CONVERSATION_CHARS)},
                {"last_action", core::text_or_empty(core::member(context, "last_action"))},
                {"last_result", cut(core::member(context, "last_result"), CONVERSATION_CHARS)}};
}

// A bound `get_template` is a single lookup, and its null means none. Otherwise the list is
// scanned, the ids are compared as text (so id 7 matches "7"), and the first match wins.
std::optional<Json> named_template(const ChatNeighbours& neighbours, const Json& context) {
    const std::string wanted = core::text_or_empty(core::member(context, "template_id"));
    if (wanted.empty()) return std::nullopt;
    if (neighbours.get_template) {
        Json found = neighbours.get_template(wanted);
        if (found.is_null()) return std::nullopt;
        return found;
    }
    const Json templates = neighbours.get_templates();
    if (!templates.is_array()) return std::nullopt;
    for (const Json& tmpl : templates)
        if (core::to_str(core::member(tmpl, "id")) == wanted) return tmpl;
    return std::nullopt;
}

std::optional<std::string> TemplateHashMemo::get(
    const std::string& template_id, std::uint64_t generation,
    const std::function<std::optional<std::string>()>& compute) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A hit needs both the id and the generation to match, so an entry from an older
        // generation is never reused.
        for (const Kept& kept : kept_)
            if (kept.template_id == template_id && kept.generation == generation)
                return kept.hash;
    }
    // Computed outside the lock; the generation was read before the template, so a template
    // written meanwhile moves it and the next turn computes afresh.
    std::optional<std::string> hash = compute();
    std::lock_guard<std::mutex> hold(mutex_);
    // Older entries for the same id are dropped first, leaving one entry per template, so the cap
    // counts templates. A nullopt result (no such template) is stored too.
    std::erase_if(kept_, [&](const Kept& kept) { return kept.template_id == template_id; });
    kept_.push_back(Kept{template_id, generation, hash});
    while (kept_.size() > TEMPLATE_HASH_MEMO) kept_.pop_front();
    return hash;
}

std::optional<std::string> template_hash(const ChatNeighbours& neighbours, const Json& context,
                                         TemplateHashMemo* memo) {
    const auto compute = [&]() -> std::optional<std::string> {
        const auto tmpl = named_template(neighbours, context);
        if (!tmpl) return std::nullopt;
        return digest_prefix(canonical_json(template_signature(*tmpl)), TEMPLATE_HASH_DIGITS);
    };
    const std::string wanted = core::text_or_empty(core::member(context, "template_id"));
    if (wanted.empty()) return std::nullopt;
    // Without a memo or a generation source, every call hashes again.
    if (memo == nullptr || !neighbours.templates_generation) return compute();
    // `templates_generation()` is evaluated as an argument, so it is read before `get` can run
    // `compute`.
    return memo->get(wanted, neighbours.templates_generation(), compute);
}

Json _assistant_cache_context(const ChatNeighbours& neighbours, const Json& context,
                              TemplateHashMemo* memo) {
    // An empty or non-object context becomes a fresh object, so the tokens always have somewhere
    // to go; the caller's context is not changed.
    Json copy = (context.is_object() && !context.empty()) ? context : Json::object();
    try {
        if (const auto hash = template_hash(neighbours, context, memo))
            copy["_template_hash"] = *hash;
    } catch (...) {
    }
    try {
        // `load_config` may throw, and then `_model_token` is simply left out.
        copy["_model_token"] = digest_prefix(
            canonical_json(model_signature(neighbours.load_config())), MODEL_TOKEN_DIGITS);
    } catch (...) {
    }
    try {
        // Reads the caller's context, not the copy, so the tokens added above do not enter this
        // digest.
        copy["_conversation_token"] = digest_prefix(canonical_json(conversation_signature(context)),
                                                    CONVERSATION_TOKEN_DIGITS);
    } catch (...) {
    }
    return copy;
}

}  // namespace vornel::assistant::chat
