// The cloud guard: admission of cloud requests through rate windows and a circuit breaker per
// kind, the persistent answer cache, and the joining of identical concurrent requests.
//
// Admission. Every cloud request has a kind, "text" (language-model requests) or "ocr" (photo
// recognition), each with three sliding windows (60 s, 3600 s, 86400 s) and a failure counter
// that opens a circuit for a cooling-off period. The limits come from
// assistant_cloud_limits.json in the data folder, created with the defaults when missing and
// re-read whenever its modification time changes. The windows and circuits run on the clock's
// monotonic seconds and are never stored: a wall clock set back cannot hold cloud requests
// refused, and every program start begins with empty windows and closed circuits.
//
// The answer cache. Two sections, "text" (chat answers, 7 days, at most 400) and "image"
// (recognition replies, 1 day, at most 100), kept in memory and in assistant_cloud_cache.json,
// which is read once per data folder and rewritten whole at every store. Keys are SHA-256
// digests of the cleaned question and the page situation (or of the image and its
// instruction), so the file holds no question, image or page content. Stamps are wall-clock
// seconds. Lookups hand out copies marked `_source` "cache".
//
// RULE FOR EVERY CALLER OF get_text AND coalesce: a text-cache hit is an assistant reply. Load
// the assistant's role policy first; use the cache (get_text, and coalesce for joining) only
// when the assistant is enabled and the policy's check_action allows "answer"; skip the cache
// altogether when the policy cannot be loaded. This module reads no settings itself and cannot
// make that check.
//
// One recursive lock serves the windows and the cache, and is held while the guard's two files
// are read and written. Keys are derived without the lock. coalesce holds the lock only to
// find, enter and remove its slot. No operation raises for any argument; refusals are results.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vornel::assistant::cloud_guard {

// --- constants

inline constexpr const char* LIMITS_FILE_NAME = "assistant_cloud_limits.json";
inline constexpr const char* CACHE_FILE_NAME = "assistant_cloud_cache.json";

inline constexpr const char* CACHE_VERSION = "20261201b";  // mixed into every key
inline constexpr double TEXT_TTL = 604800;                 // seconds a text entry is usable
inline constexpr double IMAGE_TTL = 86400;                 // seconds an image entry is usable
inline constexpr std::size_t MAX_TEXT = 400;               // text entries kept per store
inline constexpr std::size_t MAX_IMAGE = 100;              // image entries kept per store
inline constexpr double FOLLOWER_WAIT = 40;  // seconds a joined request waits for its leader

// Bounds of the limits: minute, hour and day 1..10000; failures and cooldown 1..3600.
inline constexpr std::int64_t MIN_LIMIT = 1;
inline constexpr std::int64_t MAX_WINDOW_LIMIT = 10000;
inline constexpr std::int64_t MAX_CIRCUIT_LIMIT = 3600;

// Window lengths in seconds.
inline constexpr double MINUTE_WINDOW = 60;
inline constexpr double HOUR_WINDOW = 3600;
inline constexpr double DAY_WINDOW = 86400;

// The refusal reasons, in the order in which they are tested.
inline constexpr const char* REASON_CIRCUIT_OPEN = "云端暂时不可用，已切换到本地处理。";
inline constexpr const char* REASON_MINUTE_FULL = "云端请求过于频繁，请稍后再试；可先用本地功能。";
inline constexpr const char* REASON_HOUR_FULL = "本小时云端请求已达上限，已切换到本地处理。";
inline constexpr const char* REASON_DAY_FULL = "今日云端请求已达上限，已切换到本地处理。";

// --- types

// The limits of one kind.
struct CloudKindLimits {
    std::int64_t minute = 0;    // admissions within the last 60 s
    std::int64_t hour = 0;      // admissions within the last 3600 s
    std::int64_t day = 0;       // admissions within the last 86400 s
    std::int64_t failures = 0;  // failures in a row that open the circuit
    std::int64_t cooldown = 0;  // seconds the circuit stays open
    bool operator==(const CloudKindLimits&) const = default;
};

// The limits table: always exactly the kinds "text" and "ocr", in that order.
struct CloudLimits {
    CloudKindLimits text;
    CloudKindLimits ocr;
    const CloudKindLimits& of(std::string_view kind) const { return kind == "ocr" ? ocr : text; }
    bool operator==(const CloudLimits&) const = default;
};
// {"text": {...}, "ocr": {...}} with the keys minute, hour, day, failures, cooldown.
core::Json to_json(const CloudLimits& limits);

inline constexpr CloudLimits _DEFAULT_LIMITS{
    {8, 60, 200, 3, 300},
    {4, 30, 100, 3, 300},
};

// The state of one kind. Times are the clock's monotonic seconds.
struct CloudKindState {
    std::deque<double> minute;  // admission times, oldest first
    std::deque<double> hour;
    std::deque<double> day;
    std::int64_t failures = 0;  // failures since the last success or the circuit's opening
    double open_until = 0;      // the circuit is open while now is before this; 0: closed
};

// One entry of a cache section as it is kept and written.
struct AnswerCacheEntry {
    double t = 0;       // wall-clock seconds of the store (`t` read as a number)
    core::Json result;  // the stored reply; null when the entry has none
    // False for an entry read from the file that is not an object or whose `t` is not a
    // finite number: never a hit, and dropped when its section is next stored.
    bool usable = true;
    std::string json;  // the entry's compact JSON text, as written to the file
};

// One section: key to entry, in stored order (file order, then new keys at the end).
struct AnswerCacheSection {
    std::vector<std::pair<std::string, AnswerCacheEntry>> entries;
    std::unordered_map<std::string, std::size_t> index;  // key to position in entries
    void put(std::string key, AnswerCacheEntry entry);   // replaces in place or appends
    const AnswerCacheEntry* find(const std::string& key) const;
};

struct AnswerCache {
    AnswerCacheSection text;
    AnswerCacheSection image;
};

// One request being worked out, which identical requests join.
struct InFlightSlot {
    std::mutex mutex;
    std::condition_variable event;     // the one-shot signal: set once the leader finished
    bool set = false;                  // the signal's state
    std::optional<core::Json> result;  // the leader's result; none until it returned
};

using Admission = std::pair<bool, std::string>;  // (allowed, reason; "" when allowed)

// --- the guard

class CloudGuard {
  public:
    explicit CloudGuard(core::Clock& clock,
                        core::Seconds follower_wait = core::Seconds(FOLLOWER_WAIT));
    CloudGuard(const CloudGuard&) = delete;
    CloudGuard& operator=(const CloudGuard&) = delete;

    // Binds the guard to a data folder (its text form, trimmed; null, false, empty and blanks
    // are ignored). Another folder clears every window and circuit, unloads the cache and
    // reads the new folder's limits at once, creating the folder and the limits file.
    void configure(const core::Json& data_dir);

    // Kinds: null, false, empty or absent is "text"; otherwise the lower-cased text form
    // compared with "ocr" (no trimming); anything else is "text".
    Admission allow_cloud(const core::Json& kind = "text");
    void note_failure(const core::Json& kind = "text");
    void note_success(const core::Json& kind = "text");
    CloudLimits limits();  // a copy of the current table

    // Keys: 64 lower-case hexadecimal digits; no lock.
    static std::string text_key(const core::Json& text, const core::Json& context = nullptr);
    static std::string image_key(const core::Json& data_uri, const core::Json& context = nullptr,
                                 const core::Json& instruction = "",
                                 const core::Json& config_token = "");

    // A copy of the cached reply with `_source` "cache", or null. See the rule above.
    core::Json get_text(const std::string& key);
    core::Json get_image(const std::string& key);
    // Stores a reply (an object; for text, one with a message); otherwise nothing happens.
    void set_text(const std::string& key, const core::Json& result);
    void set_image(const std::string& key, const core::Json& result);

    // Joins identical concurrent requests: the first caller of a key runs callback (without
    // the lock) and gets its result or its failure unchanged; callers arriving meanwhile wait
    // (without the lock) up to the follower wait and each get their own copy of the leader's
    // result, or null when the leader failed (at once) or is still running. See the rule above.
    core::Json coalesce(const std::string& key, const std::function<core::Json()>& callback);

    // Internals, open to tests.
    static std::string _clean(const core::Json& text);
    static std::string _context_fingerprint(const core::Json& context);
    static CloudLimits _normalize_limits(const core::Json& raw);
    std::filesystem::path _limits_path() const;  // empty without a folder
    std::filesystem::path _path() const;         // the cache file; empty without a folder
    CloudLimits _limits();                       // with the lock held
    AnswerCache& _load();                        // with the lock held
    void _save();                                // with the lock held
    // The kept entries of the section (taken over, not copied), newest first.
    AnswerCacheSection _prune(AnswerCacheSection bucket, double ttl, std::size_t limit) const;

    // The lock, open to benchmarks that measure how long it is held.
    std::recursive_mutex& lock() { return _LOCK; }

  private:
    double wall_seconds() const;
    CloudKindState& state_of(const std::string& kind);
    core::Json get(AnswerCacheSection AnswerCache::*section, double ttl, bool needs_message,
                   const std::string& key);
    void store(AnswerCacheSection AnswerCache::*section, double ttl, std::size_t limit,
               const std::string& key, const core::Json& result);

    core::Clock& clock_;
    const core::Seconds follower_wait_;

    std::recursive_mutex _LOCK;
    std::string _DATA_DIR;
    std::optional<CloudLimits> _LIMITS;
    // Modification time at the last read or write; none (0) when missing or unreadable.
    std::optional<std::filesystem::file_time_type> _LIMITS_MTIME;
    std::map<std::string, CloudKindState> _STATE;
    std::optional<AnswerCache> _CACHE;
    bool _LOADED = false;
    std::unordered_map<std::string, std::shared_ptr<InFlightSlot>> _INFLIGHT;
    std::string save_buffer_;  // the cache file's text as last written (under the lock)
};

// The process-wide guard on the system clock, behind the module functions below.
CloudGuard& instance();

void configure(const core::Json& data_dir);
Admission allow_cloud(const core::Json& kind = "text");
void note_failure(const core::Json& kind = "text");
void note_success(const core::Json& kind = "text");
CloudLimits limits();
std::string text_key(const core::Json& text, const core::Json& context = nullptr);
std::string image_key(const core::Json& data_uri, const core::Json& context = nullptr,
                      const core::Json& instruction = "", const core::Json& config_token = "");
core::Json get_text(const std::string& key);
void set_text(const std::string& key, const core::Json& result);
core::Json get_image(const std::string& key);
void set_image(const std::string& key, const core::Json& result);
core::Json coalesce(const std::string& key, const std::function<core::Json()>& callback);

}  // namespace vornel::assistant::cloud_guard
