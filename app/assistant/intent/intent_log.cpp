/*
 * Builds one JSON line per classifier miss and appends it to the miss log, swallowing every
 * failure. miss_record turns the request text, page context, hit and source into a record that
 * keeps only a digest prefix and the length of the sentence, plus cut texts of the context and hit
 * members. The log_miss_in overloads choose the path, create its folder and append the dumped
 * record with a newline; the overload taking a log folder hands a failure to its callback. The
 * log_miss overloads find the program folder through intent_tools and delegate, and the overloads
 * taking an optional hit first turn it into JSON through hit_json.
 */
#include "assistant/intent/intent_log.h"

#include "assistant/intent/intent_tools.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/kept_files.h"

#include <stdexcept>

namespace vornel::assistant::intent_log {

namespace {

// A member's text: a false value gives the empty text, anything else its text form, cut by
// code points after the conversion. Nothing is trimmed.
std::string cut_text(const core::Json& value, std::size_t cut) {
    // With SOURCE_CUT of 20, a 25-code-point source keeps its first 20 code points; a false value
    // gives the empty text, which the caller then replaces.
    return core::slice(core::text_or_empty(value), 0, static_cast<std::ptrdiff_t>(cut));
}

}  // namespace

std::filesystem::path miss_log_path(const std::filesystem::path& program_folder) {
    return program_folder / "logs" / "intent_misses.jsonl";
}

std::filesystem::path miss_log_path(const std::filesystem::path& program_folder,
                                    const std::filesystem::path& log_folder) {
    return platform::kept_file_place(miss_log_path(program_folder),
                                     log_folder / "intent_misses.jsonl");
}

MissRecord miss_record(const core::Json& text, const core::Json& context, const core::Json& hit,
                       const core::Json& source, const core::Clock& clock) {
    // Stands in for a context or hit that is not an object, so the member lookups below always run
    // on a record.
    static const core::Json no_record = core::Json::object();
    const std::string sentence = core::text_or_empty(text);
    const core::Json& page_context = context.is_object() ? context : no_record;
    // A non-object that core::truthy counts as true is rejected; any other non-object falls back
    // to the empty record.
    if (!hit.is_object() && core::truthy(hit))
        throw std::invalid_argument("the intent hit is not a record");
    const core::Json& intent_hit = hit.is_object() ? hit : no_record;

    std::string label = cut_text(source, SOURCE_CUT);
    // A null, false or empty source cuts to the empty text and becomes "chat".
    if (label.empty()) label = DEFAULT_SOURCE;

    // Keys are inserted in the order the line must show them, so reordering these assignments
    // changes every written line.
    MissRecord record = core::Json::object();
    record["time"] = core::local_stamp(clock);
    // Only the first 20 characters of the hexadecimal digest and the length leave this function,
    // so the sentence itself never reaches the log.
    record["hash"] = core::sha256_hex(sentence).substr(0, HASH_LENGTH);
    record["length"] = core::length(sentence);
    record["page"] = cut_text(core::member(page_context, "page"), TEXT_MEMBER_CUT);
    record["surface"] = cut_text(core::member(page_context, "surface"), TEXT_MEMBER_CUT);
    record["top"] = cut_text(core::member(intent_hit, "title"), TEXT_MEMBER_CUT);
    record["second"] = cut_text(core::member(intent_hit, "second"), TEXT_MEMBER_CUT);
    // The score is copied as it stands, without being cut or converted.
    record["score"] = core::member(intent_hit, "score");
    // Coerced to a real boolean, whatever type the hit holds.
    record["ambiguous"] = core::truthy(core::member(intent_hit, "ambiguous"));
    record["source"] = label;
    return record;
}

void log_miss_in(const std::filesystem::path& program_folder, const core::Json& text,
                 const core::Json& context, const core::Json& hit, const core::Json& source,
                 const core::Clock& clock) noexcept {
    // The miss log is a developer's aid: whatever fails here only loses this line.
    try {
        // This overload always writes under the program folder and never takes the fallback place.
        const std::filesystem::path path = miss_log_path(program_folder);
        std::filesystem::create_directories(path.parent_path());
        const core::Json record = miss_record(text, context, hit, source, clock);
        core::append_file(path, core::dumps(record) + "\n");
    } catch (...) {
    }
}

void log_miss(const core::Json& text, const core::Json& context, const core::Json& hit,
              const core::Json& source) noexcept {
    try {
        // program_folder() runs outside log_miss_in's own try; without this catch its exception
        // would leave a noexcept function and terminate the program.
        log_miss_in(intent_tools::program_folder(), text, context, hit, source);
    } catch (...) {
    }
}

namespace {

// The hit's JSON form; one that cannot be built counts as no hit.
core::Json hit_json(const std::optional<local_intent::IntentHit>& hit) noexcept {
    try {
        // A hit whose to_json throws becomes null, which miss_record takes as no hit, leaving top,
        // second and score empty.
        return hit ? hit->to_json() : core::Json(nullptr);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void log_miss_in(const std::filesystem::path& program_folder, const core::Json& text,
                 const core::Json& context, const std::optional<local_intent::IntentHit>& hit,
                 const core::Json& source, const core::Clock& clock) noexcept {
    log_miss_in(program_folder, text, context, hit_json(hit), source, clock);
}

void log_miss_in(const std::filesystem::path& program_folder,
                 const std::filesystem::path& log_folder, const LostLine& lost,
                 const core::Json& text, const core::Json& context,
                 const std::optional<local_intent::IntentHit>& hit, const core::Json& source,
                 const core::Clock& clock) noexcept {
    std::filesystem::path path;
    try {
        // The path is set inside the try so that lost receives it; if miss_log_path itself throws,
        // lost gets an empty path.
        path = miss_log_path(program_folder, log_folder);
        // The record is built before the folder is created, so a record that cannot be built
        // leaves the disk untouched.
        const core::Json record = miss_record(text, context, hit_json(hit), source, clock);
        std::filesystem::create_directories(path.parent_path());
        core::append_file(path, core::dumps(record) + "\n");
    } catch (...) {
        try {
            // Called only when a callback was given; its own exception is swallowed to keep the
            // function noexcept.
            if (lost) lost(path, std::current_exception());
        } catch (...) {
        }
    }
}

void log_miss(const core::Json& text, const core::Json& context,
              const std::optional<local_intent::IntentHit>& hit,
              const core::Json& source) noexcept {
    log_miss(text, context, hit_json(hit), source);
}

}  // namespace vornel::assistant::intent_log
