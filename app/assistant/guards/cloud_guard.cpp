/*
 * Decides whether a cloud model call may start, caches its answers and lets concurrent callers
 * share one call. Admission is kept per kind ("text" or "ocr"): sliding minute, hour and day
 * windows of monotonic timestamps, plus a failure count that opens a circuit for a cooldown. The
 * limits come from a JSON file in the configured data folder, reread when its modification time
 * changes and created with the defaults when missing. Answers live in a text and an image section
 * under SHA-256 keys of a cleaned input, a context fingerprint and CACHE_VERSION; they are pruned
 * by age and count and the whole file is rewritten after each store. Shared state is behind one
 * recursive mutex, and the free functions at the end forward to one process-wide guard.
 */
#include "assistant/guards/cloud_guard.h"

#include "assistant/knowledge/knowledge.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vornel::assistant::cloud_guard {

namespace fs = std::filesystem;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The one-line layout used for every key and entry text written to the cache file.
constexpr core::DumpOptions COMPACT{-1, false, false, true};
// The limits and the answer cache are for the user alone, as the assistant's configuration is.
constexpr fs::perms PRIVATE_FILE_MODE = fs::perms::owner_read | fs::perms::owner_write;

// Only a case-insensitive "ocr" selects the ocr limits and state; anything else, null included,
// counts as text, e.g. "OCR" gives "ocr" and "image" gives "text".
std::string normalize_kind(const core::Json& kind) {
    if (!core::truthy(kind)) return "text";
    return core::lower(core::to_str(kind)) == "ocr" ? "ocr" : "text";
}

// The text form where a value enters a key: null gives the empty text, texts are taken as
// they are, anything else in its to_str form.
std::string text_form(const core::Json& value) {
    if (value.is_null()) return {};
    return core::to_str(value);
}

using core::member;

// Null, false, "", [] and {} are left out of the fingerprint, but numbers are kept, so a
// filled_count of 0 still enters the key.
bool empty_for_fingerprint(const core::Json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return v.empty();
    return false;
}

// `t` read as a number: absent, null, false, 0 and empty count as 0; none when not numeric
// or not finite (such an entry would never expire).
std::optional<double> stamp_of(const core::Json& t) {
    if (!core::truthy(t)) return 0.0;
    const auto v = core::to_float(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v;
}

// The entry's one-line text is kept even when it cannot be used, so _save writes it back as it was
// read; an unusable entry (not an object, or a t that is not a finite number) is never served and
// is dropped at the next prune.
AnswerCacheEntry entry_from_file(const core::Json& value) {
    AnswerCacheEntry entry;
    entry.json = core::dumps(value, COMPACT);
    if (!value.is_object()) {
        entry.usable = false;
        return entry;
    }
    const auto t = stamp_of(member(value, "t"));
    if (!t) {
        entry.usable = false;
        return entry;
    }
    entry.t = *t;
    entry.result = member(value, "result");
    return entry;
}

// A section that is not an object reads as empty.
AnswerCacheSection section_from_file(const core::Json& value) {
    AnswerCacheSection section;
    if (!value.is_object()) return section;
    for (const auto& [key, entry] : value.items()) section.put(key, entry_from_file(entry));
    return section;
}

// Entries are written in their stored order; keys go through dumps for escaping, while entry texts
// are pasted as already serialised, so saving never re-serialises the results.
void append_section(std::string& out, const AnswerCacheSection& section) {
    out += '{';
    bool first = true;
    for (const auto& [key, entry] : section.entries) {
        if (!first) out += ',';
        first = false;
        out += core::dumps(core::Json(key), COMPACT);
        out += ':';
        out += entry.json;
    }
    out += '}';
}

core::Json limits_json(const CloudKindLimits& k) {
    core::Json j = core::Json::object();
    j["minute"] = k.minute;
    j["hour"] = k.hour;
    j["day"] = k.day;
    j["failures"] = k.failures;
    j["cooldown"] = k.cooldown;
    return j;
}

// A missing key or a value that is not an integer gives the fallback; any other value is clamped
// into MIN_LIMIT..upper, so 0 or a negative count still allows MIN_LIMIT.
std::int64_t bounded(const core::Json& source, const char* key, std::int64_t fallback,
                     std::int64_t upper) {
    if (!source.contains(key)) return fallback;
    const auto v = core::to_int_saturating(source.at(key));
    if (!v) return fallback;
    return std::clamp<std::int64_t>(*v, MIN_LIMIT, upper);
}

// Each field falls back on its own: {"text": {"minute": 5}} changes only the text minute limit,
// and a kind that is missing or not an object takes every default.
CloudKindLimits normalize_kind_limits(const core::Json& raw, const char* kind,
                                      const CloudKindLimits& defaults) {
    const core::Json& value = member(raw, kind);
    static const core::Json empty = core::Json::object();
    const core::Json& source = value.is_object() ? value : empty;
    CloudKindLimits k;
    k.minute = bounded(source, "minute", defaults.minute, MAX_WINDOW_LIMIT);
    k.hour = bounded(source, "hour", defaults.hour, MAX_WINDOW_LIMIT);
    k.day = bounded(source, "day", defaults.day, MAX_WINDOW_LIMIT);
    k.failures = bounded(source, "failures", defaults.failures, MAX_CIRCUIT_LIMIT);
    k.cooldown = bounded(source, "cooldown", defaults.cooldown, MAX_CIRCUIT_LIMIT);
    return k;
}

// Any error, a missing file included, gives nullopt, which _limits compares like a stored time.
std::optional<fs::file_time_type> modification_time(const fs::path& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

// Relies on the window being in ascending order; an entry exactly `length` old is kept, as only a
// strictly larger age removes it.
void prune_front(std::deque<double>& window, double now, double length) {
    while (!window.empty() && now - window.front() > length) window.pop_front();
}

}  // namespace

core::Json to_json(const CloudLimits& limits) {
    core::Json j = core::Json::object();
    j["text"] = limits_json(limits.text);
    j["ocr"] = limits_json(limits.ocr);
    return j;
}

// --- sections

void AnswerCacheSection::put(std::string key, AnswerCacheEntry entry) {
    // Replacing an existing key keeps its position, so entries stay in first-insertion order; a
    // new key is appended and index records its slot, which keeps index and entries in step.
    const auto it = index.find(key);
    if (it != index.end()) {
        entries[it->second].second = std::move(entry);
        return;
    }
    index.emplace(key, entries.size());
    entries.emplace_back(std::move(key), std::move(entry));
}

const AnswerCacheEntry* AnswerCacheSection::find(const std::string& key) const {
    // The pointer points into entries and holds only until the next put or until the section is
    // replaced.
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second].second;
}

// --- the guard

CloudGuard::CloudGuard(core::Clock& clock, core::Seconds follower_wait)
    : clock_(clock), follower_wait_(follower_wait) {}

// Cache ages use the clock's wall time because stamps are stored in the file and outlive the
// process; admission uses the monotonic clock instead.
double CloudGuard::wall_seconds() const {
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

// A kind's state is created empty on first use; callers hold _LOCK.
CloudKindState& CloudGuard::state_of(const std::string& kind) {
    return _STATE[kind];
}

// Null, false or a blank path is ignored, and so is the folder already in use; a new folder drops
// the cache, the limits and every kind's admission state, then reads (or creates) the new limits
// file.
void CloudGuard::configure(const core::Json& data_dir) {
    try {
        const std::string text =
            (data_dir.is_null() || data_dir == false) ? std::string() : core::to_str(data_dir);
        const std::string folder = core::strip(text);
        if (folder.empty()) return;
        Lock lock(_LOCK);
        if (folder == _DATA_DIR) return;
        _DATA_DIR = folder;
        _CACHE.reset();
        _LOADED = false;
        _LIMITS.reset();
        _LIMITS_MTIME.reset();
        _STATE.clear();
        _limits();
    } catch (...) {
        // Nothing of the guard raises; the state stays as it was left.
    }
}

// An empty path means no folder is configured: limits then stay at their defaults and the cache
// lives in memory only.
fs::path CloudGuard::_limits_path() const {
    if (_DATA_DIR.empty()) return {};
    return fs::path(_DATA_DIR) / LIMITS_FILE_NAME;
}

fs::path CloudGuard::_path() const {
    if (_DATA_DIR.empty()) return {};
    return fs::path(_DATA_DIR) / CACHE_FILE_NAME;
}

CloudLimits CloudGuard::_normalize_limits(const core::Json& raw) {
    return CloudLimits{normalize_kind_limits(raw, "text", _DEFAULT_LIMITS.text),
                       normalize_kind_limits(raw, "ocr", _DEFAULT_LIMITS.ocr)};
}

// Serves the stored limits while the file's modification time is unchanged; a changed, removed or
// newly appearing file makes it read again, and a file that does not parse as JSON leaves raw
// empty, so every field takes its default.
CloudLimits CloudGuard::_limits() {
    Lock lock(_LOCK);
    const fs::path path = _limits_path();
    if (path.empty()) return _DEFAULT_LIMITS;
    const bool exists = core::entry_exists(path);
    const auto mtime = exists ? modification_time(path) : std::nullopt;
    if (_LIMITS && mtime == _LIMITS_MTIME) return *_LIMITS;

    core::Json raw = core::Json::object();
    if (exists) {
        try {
            core::Json parsed;
            if (core::try_loads(core::read_file(path), parsed)) raw = std::move(parsed);
        } catch (...) {
        }
    }
    _LIMITS = _normalize_limits(raw);
    _LIMITS_MTIME = mtime;

    if (!exists) {
        // Created once with the defaults; a failure leaves the file missing, and as the
        // missing file's time equals the stored one no new attempt is made.
        try {
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            std::string text = core::dumps_indent(to_json(_DEFAULT_LIMITS), 2);
            text = core::replace(text, "\n", "\r\n");
            core::AtomicWriteOptions options;
            options.permissions = PRIVATE_FILE_MODE;
            core::atomic_write_file(path, text, options);
            // Storing the new file's time keeps the next call from rereading the file just
            // written.
            _LIMITS_MTIME = modification_time(path);
        } catch (...) {
        }
    }
    return *_LIMITS;
}

// Any error while reading the limits gives the defaults.
CloudLimits CloudGuard::limits() {
    try {
        Lock lock(_LOCK);
        return _limits();
    } catch (...) {
        return _DEFAULT_LIMITS;
    }
}

// Checks the open circuit first, then prunes and tests the minute, hour and day windows in that
// order; only an admitted call is recorded, in all three windows, so a refused call never uses up
// quota. With a minute limit of 3, a fourth call inside MINUTE_WINDOW of the first is refused with
// REASON_MINUTE_FULL.
Admission CloudGuard::allow_cloud(const core::Json& kind) {
    const std::string k = normalize_kind(kind);
    const double now = clock_.monotonic();
    Lock lock(_LOCK);
    // The defaults stand when reading the limits throws.
    CloudKindLimits limits = _DEFAULT_LIMITS.of(k);
    try {
        limits = _limits().of(k);
    } catch (...) {
    }
    CloudKindState& state = state_of(k);
    if (state.open_until > now) return {false, REASON_CIRCUIT_OPEN};
    prune_front(state.minute, now, MINUTE_WINDOW);
    prune_front(state.hour, now, HOUR_WINDOW);
    prune_front(state.day, now, DAY_WINDOW);
    if (static_cast<std::int64_t>(state.minute.size()) >= limits.minute)
        return {false, REASON_MINUTE_FULL};
    if (static_cast<std::int64_t>(state.hour.size()) >= limits.hour)
        return {false, REASON_HOUR_FULL};
    if (static_cast<std::int64_t>(state.day.size()) >= limits.day) return {false, REASON_DAY_FULL};
    state.minute.push_back(now);
    state.hour.push_back(now);
    state.day.push_back(now);
    return {true, ""};
}

// Counts failures since the last success; reaching the limit opens the circuit for `cooldown`
// seconds and restarts the count. With failures 3 and cooldown 60, a third failure at t = 100
// refuses calls until t = 160, after which three more failures are needed.
void CloudGuard::note_failure(const core::Json& kind) {
    const std::string k = normalize_kind(kind);
    Lock lock(_LOCK);
    CloudKindLimits limits = _DEFAULT_LIMITS.of(k);
    try {
        limits = _limits().of(k);
    } catch (...) {
    }
    CloudKindState& state = state_of(k);
    state.failures += 1;
    if (state.failures >= limits.failures) {
        state.open_until = clock_.monotonic() + static_cast<double>(limits.cooldown);
        state.failures = 0;
    }
}

// One success closes the circuit at once and clears the count.
void CloudGuard::note_success(const core::Json& kind) {
    const std::string k = normalize_kind(kind);
    Lock lock(_LOCK);
    CloudKindState& state = state_of(k);
    state.failures = 0;
    state.open_until = 0;
}

// --- keys

std::string CloudGuard::_clean(const core::Json& text) {
    // The key text is NFKC-normalised, lowercased and typo-corrected, then only alphanumeric code
    // points are kept, so "Ｈｅｌｌｏ, World!" and "hello world" both give "helloworld" (barring typo
    // correction); bytes that are not valid UTF-8 are dropped.
    std::string s = core::text_or_empty(text);
    s = core::lower(core::nfkc(s));
    try {
        s = knowledge::correct_typos(s);
    } catch (...) {
        // The key is then made from the text without typo correction.
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        const auto step = core::utf8_step_at(s, at);
        if (step.valid && core::is_alnum(step.cp)) out.append(s, at, step.len);
        at += step.len;
    }
    return out;
}

std::string CloudGuard::_context_fingerprint(const core::Json& context) {
    // Only these members, up to 20 field labels and the array's cols, rows and total enter the
    // fingerprint; any other context member leaves the key unchanged.
    static const char* const MEMBERS[] = {"page",         "template",
                                          "template_id",  "tag",
                                          "modal",        "surface",
                                          "editor_open",  "focused_field",
                                          "filled_count", "batch_page",
                                          "batch_rows",   "_template_hash",
                                          "_model_token", "_conversation_token"};
    core::Json map = core::Json::object();
    if (context.is_object()) {
        for (const char* name : MEMBERS) {
            const core::Json& v = member(context, name);
            if (!empty_for_fingerprint(v)) map[name] = v;
        }
        // Labels: the elements of `fields` as a list is iterated (a text by its characters,
        // an object by its member names), in their text form, trimmed, empty ones dropped.
        const core::Json& fields = member(context, "fields");
        std::vector<std::string> labels;
        auto take = [&labels](std::string label) {
            label = core::strip(label);
            if (!label.empty() && labels.size() < 20) labels.push_back(std::move(label));
        };
        if (core::truthy(fields)) {
            if (fields.is_array()) {
                for (const auto& f : fields) take(core::to_str(f));
            } else if (fields.is_object()) {
                for (const auto& [name, _] : fields.items()) take(name);
            } else if (fields.is_string()) {
                // A text is taken character by character, each character one label; white space is
                // trimmed away and so dropped.
                for (auto& c : core::chars(fields.get_ref<const std::string&>())) take(c);
            }
        }
        if (!labels.empty()) map["fields"] = labels;
        const core::Json& array = member(context, "array");
        // An object `array` always adds an "array" member, empty when it has none of the three.
        if (array.is_object()) {
            core::Json a = core::Json::object();
            for (const char* name : {"cols", "rows", "total"}) {
                const auto it = array.find(name);
                if (it != array.end()) a[name] = *it;
            }
            map["array"] = std::move(a);
        }
    }
    return core::dumps(map, core::DumpOptions{-1, false, true});
}

// A text that fails cleaning is keyed as the empty text, so only its context then tells it apart.
std::string CloudGuard::text_key(const core::Json& text, const core::Json& context) {
    std::string fingerprint;
    try {
        fingerprint = _context_fingerprint(context);
    } catch (...) {
        // A context that cannot be written (nested too deeply, a text that is not UTF-8)
        // gets a key of its own that matches nothing, so it never meets another turn's reply.
        return core::sha256_hex(core::uuid4_hex() + "|" + CACHE_VERSION);
    }
    std::string clean;
    try {
        clean = _clean(text);
    } catch (...) {
        clean.clear();
    }
    return core::sha256_hex(clean + "|" + fingerprint + "|" + CACHE_VERSION);
}

// The image is hashed first, so the final key input stays short; only template_id and the first 40
// object elements of template_fields as "id:label" come from the context, along with the
// typo-corrected instruction and the config token.
std::string CloudGuard::image_key(const core::Json& data_uri, const core::Json& context,
                                  const core::Json& instruction, const core::Json& config_token) {
    std::string instruction_part = text_form(instruction);
    try {
        instruction_part = knowledge::correct_typos(instruction_part);
    } catch (...) {
    }
    std::string template_part;
    std::string fields_part;
    if (context.is_object()) {
        template_part = core::text_or_empty(member(context, "template_id"));
        const core::Json& fields = member(context, "template_fields");
        if (fields.is_array()) {
            std::vector<std::string> parts;
            for (const auto& f : fields) {
                if (!f.is_object()) continue;
                // Elements that are not objects are skipped without counting toward the 40.
                if (parts.size() >= 40) break;
                parts.push_back(core::text_or_empty(member(f, "id")) + ":" +
                                core::text_or_empty(member(f, "label")));
            }
            fields_part = core::join(parts, "|");
        }
    }
    const std::string image_part = core::sha256_hex(text_form(data_uri));
    return core::sha256_hex(image_part + "|" + template_part + "|" + fields_part + "|" +
                            instruction_part + "|" + text_form(config_token) + "|" + CACHE_VERSION);
}

// --- the cache

AnswerCache& CloudGuard::_load() {
    // Loaded once per folder, as configure clears _LOADED; a missing file, one that is not a JSON
    // object or any error while reading gives an empty cache, and only the "text" and "image"
    // members are read.
    Lock lock(_LOCK);
    if (_LOADED && _CACHE) return *_CACHE;
    _CACHE.emplace();
    const fs::path path = _path();
    if (!path.empty() && core::is_file(path)) {
        try {
            core::Json value;
            if (core::try_loads(core::read_file(path), value) && value.is_object()) {
                AnswerCache loaded;
                loaded.text = section_from_file(member(value, "text"));
                loaded.image = section_from_file(member(value, "image"));
                *_CACHE = std::move(loaded);
            }
        } catch (...) {
            *_CACHE = AnswerCache{};
        }
    }
    _LOADED = true;
    return *_CACHE;
}

void CloudGuard::_save() {
    Lock lock(_LOCK);
    const fs::path path = _path();
    if (path.empty() || !_CACHE) return;
    try {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        // A size hint for the buffer: 32 covers the outer frame and the two braces pairs, and 8
        // per entry covers the key's quotes, the colon and the comma.
        std::size_t size = 32;
        for (const auto* s : {&_CACHE->text, &_CACHE->image})
            for (const auto& [key, entry] : s->entries) size += key.size() + entry.json.size() + 8;
        // One buffer kept from store to store: a fresh allocation of this size would be new
        // pages to fault in at every store, while the lock is held.
        std::string& out = save_buffer_;
        out.clear();
        out.reserve(size);
        out += "{\"text\":";
        append_section(out, _CACHE->text);
        out += ",\"image\":";
        append_section(out, _CACHE->image);
        out += '}';
        core::AtomicWriteOptions options;
        options.fsync = false;
        options.fixed_tmp_name = true;
        // Cached answers can carry names from the records: the file is its owner's alone, also
        // when an earlier version left it open to others.
        options.permissions = PRIVATE_FILE_MODE;
        options.permissions_at_most = PRIVATE_FILE_MODE;
        core::atomic_write_file(path, out, options);
    } catch (...) {
        // The entry stays in memory and is served from there; the next store writes it.
    }
}

// Keeps usable entries no older than ttl, newest first, at most `limit` of them; the stable sort
// keeps file order among equal stamps. With limit 2 and fresh stamps 5, 9 and 7, the result is 9
// then 7, which is also the order the file is written in.
AnswerCacheSection CloudGuard::_prune(AnswerCacheSection bucket, double ttl,
                                      std::size_t limit) const {
    const double now = wall_seconds();
    std::vector<std::pair<std::string, AnswerCacheEntry>*> kept;
    kept.reserve(bucket.entries.size());
    for (auto& item : bucket.entries)
        if (item.second.usable && now - item.second.t <= ttl) kept.push_back(&item);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto* a, const auto* b) { return a->second.t > b->second.t; });
    if (kept.size() > limit) kept.resize(limit);
    AnswerCacheSection out;
    out.entries.reserve(kept.size());
    out.index.reserve(kept.size());
    for (auto* item : kept) out.put(std::move(item->first), std::move(item->second));
    return out;
}

// A miss for an absent, unusable or expired entry, a result that is not an object, or a text
// answer without a truthy message; a hit returns a copy marked with "_source": "cache", leaving
// the stored result unchanged, and any error is a miss.
core::Json CloudGuard::get(AnswerCacheSection AnswerCache::*section, double ttl, bool needs_message,
                           const std::string& key) {
    try {
        Lock lock(_LOCK);
        const AnswerCacheEntry* entry = (_load().*section).find(key);
        if (!entry || !entry->usable) return nullptr;
        if (wall_seconds() - entry->t > ttl) return nullptr;
        if (!entry->result.is_object()) return nullptr;
        if (needs_message && !core::truthy(member(entry->result, "message"))) return nullptr;
        core::Json copy = entry->result;
        copy["_source"] = "cache";
        return copy;
    } catch (...) {
        return nullptr;
    }
}

// The new entry is stamped now, so unless the limit is 0 it survives the prune that follows the
// put; the prune and the save run under the lock right after it.
void CloudGuard::store(AnswerCacheSection AnswerCache::*section, double ttl, std::size_t limit,
                       const std::string& key, const core::Json& result) {
    try {
        // The entry and its text are made before the lock is taken; the lock then covers
        // only the table change and the file write.
        (void)core::dumps(core::Json(key), COMPACT);  // a key the file cannot hold is not stored
        AnswerCacheEntry entry;
        entry.t = wall_seconds();
        entry.result = result;
        core::Json stored = core::Json::object();
        stored["t"] = entry.t;
        stored["result"] = std::move(entry.result);
        entry.json = core::dumps(stored, COMPACT);
        // The result is moved back out of `stored`, so the entry holds it without a second copy.
        entry.result = std::move(stored["result"]);
        Lock lock(_LOCK);
        AnswerCache& cache = _load();
        (cache.*section).put(key, std::move(entry));
        cache.*section = _prune(std::move(cache.*section), ttl, limit);
        _save();
    } catch (...) {
        // A reply that cannot be written as JSON is not stored.
    }
}

core::Json CloudGuard::get_text(const std::string& key) {
    // Text answers are served only when they carry a message.
    return get(&AnswerCache::text, TEXT_TTL, true, key);
}

core::Json CloudGuard::get_image(const std::string& key) {
    return get(&AnswerCache::image, IMAGE_TTL, false, key);
}

void CloudGuard::set_text(const std::string& key, const core::Json& result) {
    // Only the reduced form is stored, so other members of the reply are not cached: {"action":
    // "", "message": "hi", "x": 1} becomes {"ok": true, "action": "answer", "message": "hi"}.
    if (!result.is_object() || !core::truthy(member(result, "message"))) return;
    try {
        core::Json stored = core::Json::object();
        stored["ok"] = true;
        const core::Json& action = member(result, "action");
        stored["action"] = core::truthy(action) ? action : core::Json("answer");
        stored["message"] = core::to_str(member(result, "message"));
        store(&AnswerCache::text, TEXT_TTL, MAX_TEXT, key, stored);
    } catch (...) {
    }
}

void CloudGuard::set_image(const std::string& key, const core::Json& result) {
    if (!result.is_object()) return;
    // Image answers are stored whole, as any object.
    store(&AnswerCache::image, IMAGE_TTL, MAX_IMAGE, key, result);
}

// --- joining

core::Json CloudGuard::coalesce(const std::string& key,
                                const std::function<core::Json()>& callback) {
    // The first caller for a key leads and runs the callback; callers arriving while it runs wait
    // up to follower_wait_ and get a copy of its result. Nothing is kept once the slot is removed,
    // so a later caller starts a new run.
    if (!callback) return nullptr;
    std::shared_ptr<InFlightSlot> slot;
    bool leader = false;
    {
        Lock lock(_LOCK);
        auto& entry = _INFLIGHT[key];
        if (!entry) {
            entry = std::make_shared<InFlightSlot>();
            leader = true;
        }
        slot = entry;
    }

    if (!leader) {
        std::unique_lock wait(slot->mutex);
        // After a timeout, or when the leader threw, the result is empty and the follower gets
        // null without running the callback itself.
        slot->event.wait_for(wait, follower_wait_, [&] { return slot->set; });
        if (!slot->result) return nullptr;
        return *slot->result;  // each follower its own copy
    }

    // The signal is set and the slot removed whatever the callback does.
    auto finish = [&](std::optional<core::Json> result) {
        {
            std::lock_guard set(slot->mutex);
            slot->result = std::move(result);
            slot->set = true;
        }
        slot->event.notify_all();
        Lock lock(_LOCK);
        const auto it = _INFLIGHT.find(key);
        // The map entry is erased only while it still holds this very slot.
        if (it != _INFLIGHT.end() && it->second == slot) _INFLIGHT.erase(it);
    };
    core::Json result;
    try {
        result = callback();
    } catch (...) {
        // The leader's exception reaches only the leader; its followers see null.
        finish(std::nullopt);
        throw;
    }
    finish(result);
    return result;
}

// --- the process-wide guard

CloudGuard& instance() {
    // One guard per process on the system clock, made on first use.
    static CloudGuard guard(core::system_clock());
    return guard;
}

// These free functions forward to the process-wide guard; the two key functions are static and use
// no guard state.
void configure(const core::Json& data_dir) {
    instance().configure(data_dir);
}
Admission allow_cloud(const core::Json& kind) {
    return instance().allow_cloud(kind);
}
void note_failure(const core::Json& kind) {
    instance().note_failure(kind);
}
void note_success(const core::Json& kind) {
    instance().note_success(kind);
}
CloudLimits limits() {
    return instance().limits();
}
std::string text_key(const core::Json& text, const core::Json& context) {
    return CloudGuard::text_key(text, context);
}
std::string image_key(const core::Json& data_uri, const core::Json& context,
                      const core::Json& instruction, const core::Json& config_token) {
    return CloudGuard::image_key(data_uri, context, instruction, config_token);
}
core::Json get_text(const std::string& key) {
    return instance().get_text(key);
}
void set_text(const std::string& key, const core::Json& result) {
    instance().set_text(key, result);
}
core::Json get_image(const std::string& key) {
    return instance().get_image(key);
}
void set_image(const std::string& key, const core::Json& result) {
    instance().set_image(key, result);
}
core::Json coalesce(const std::string& key, const std::function<core::Json()>& callback) {
    return instance().coalesce(key, callback);
}

}  // namespace vornel::assistant::cloud_guard
