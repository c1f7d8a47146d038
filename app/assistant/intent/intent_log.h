// The intent miss log: one line for every request the local classifier failed to place (no
// title, or an ambiguous one), without the request's words: the first 20 hexadecimal
// characters of its SHA-256 digest, its length, the page context and the classifier's two
// best titles, score and ambiguity.
//
// The log is <program folder>/logs/intent_misses.jsonl (the executable's folder, not the
// log folder), or intent_misses.jsonl in the log folder when the program folder cannot be
// written; the miss report reads it from the same place. Each call appends one whole line with a single write on a file opened for
// appending, so concurrent calls need no lock and their lines never interleave. Logging a
// miss must never disturb the chat turn that reports it: every failure is swallowed.
#pragma once

#include "assistant/intent/classifier.h"
#include "core/clock.h"
#include "core/json.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vornel::assistant::intent_log {

inline constexpr std::size_t TEXT_MEMBER_CUT = 40;
inline constexpr std::size_t SOURCE_CUT = 20;
inline constexpr std::size_t HASH_LENGTH = 20;
inline constexpr std::string_view DEFAULT_SOURCE = "chat";

// <program folder>/logs/intent_misses.jsonl
std::filesystem::path miss_log_path(const std::filesystem::path& program_folder);
// The log's place: <program folder>/logs/intent_misses.jsonl when it can be written there, else
// <log folder>/intent_misses.jsonl.
std::filesystem::path miss_log_path(const std::filesystem::path& program_folder,
                                    const std::filesystem::path& log_folder);

// Told the log's path and the error when a line cannot be written.
using LostLine = std::function<void(const std::filesystem::path& log, std::exception_ptr error)>;

// One line of the log, an ordered JSON object.
using MissRecord = core::Json;

// The MissRecord of one miss: time, hash, length, page, surface, top, second, score,
// ambiguous, source, in this order. Every argument may be any JSON value: the hit is its
// JSON form, null for none. Throws when the hit is neither a false value nor a record.
MissRecord miss_record(const core::Json& text, const core::Json& context, const core::Json& hit,
                       const core::Json& source, const core::Clock& clock = core::system_clock());

// Appends the record's line to the log under program_folder, making `logs` first. Never
// throws; a failure loses that line only.
void log_miss_in(const std::filesystem::path& program_folder, const core::Json& text,
                 const core::Json& context = nullptr, const core::Json& hit = nullptr,
                 const core::Json& source = nullptr,
                 const core::Clock& clock = core::system_clock()) noexcept;

// The same under the running program's own folder.
void log_miss(const core::Json& text, const core::Json& context = nullptr,
              const core::Json& hit = nullptr, const core::Json& source = nullptr) noexcept;

// Appends the record's line to the log at miss_log_path(program_folder, log_folder), making its
// folder first. Never throws; a line that cannot be written is handed to `lost` (when given).
void log_miss_in(const std::filesystem::path& program_folder,
                 const std::filesystem::path& log_folder, const LostLine& lost,
                 const core::Json& text, const core::Json& context,
                 const std::optional<local_intent::IntentHit>& hit,
                 const core::Json& source = nullptr,
                 const core::Clock& clock = core::system_clock()) noexcept;

// The same with the hit as classify returned it.
void log_miss_in(const std::filesystem::path& program_folder, const core::Json& text,
                 const core::Json& context, const std::optional<local_intent::IntentHit>& hit,
                 const core::Json& source = nullptr,
                 const core::Clock& clock = core::system_clock()) noexcept;
void log_miss(const core::Json& text, const core::Json& context,
              const std::optional<local_intent::IntentHit>& hit,
              const core::Json& source = nullptr) noexcept;

}  // namespace vornel::assistant::intent_log
