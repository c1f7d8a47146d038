// The page's thumbnail cache file: one JSON object of rendered template-picker pictures,
// at most THUMB_CACHE_MAX_ENTRIES of them, the newest by `at` kept. A convenience only:
// every failure reads as an empty cache or saves as false, and the page renders again.
#include "store/database.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace vornel::store {

namespace {

// Saves in this process run one at a time: each reads the whole file, changes one entry
// and writes it back, so overlapping saves would otherwise lose each other's entries.
std::mutex thumb_cache_mutex;

// An entry's ordering value: its `at`, 0 when it has none or is not an object.
const Json& order_value(const Json& entry) {
    static const Json ZERO = 0;
    if (!entry.is_object()) return ZERO;
    auto it = entry.find("at");
    return it == entry.end() ? ZERO : *it;
}

bool is_numeric(const Json& v) {
    return v.is_number() || v.is_boolean();
}

double as_double(const Json& v) {
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

// "a is greater than b" for the newest-first order. Numbers (booleans counting as 0 and 1)
// compare among themselves, texts among themselves; integers compare exactly.
bool newer(const Json& a, const Json& b) {
    if (a.is_string()) return a.get_ref<const std::string&>() > b.get_ref<const std::string&>();
    if (a.is_number_integer() && b.is_number_integer())
        return a.get<std::int64_t>() > b.get<std::int64_t>();
    return as_double(a) > as_double(b);
}

// Keeps the newest entries, ties in their present order. False when the `at` values
// cannot be compared with each other (numbers beside texts or null).
bool trim_to_newest(Json& cache) {
    auto& members = cache.get_ref<Json::object_t&>();
    if (members.size() <= THUMB_CACHE_MAX_ENTRIES) return true;
    const Json& first = order_value(members.front().second);
    const bool texts = first.is_string();
    for (const auto& [key, entry] : members) {
        const Json& at = order_value(entry);
        if (texts ? !at.is_string() : !is_numeric(at)) return false;
    }
    std::vector<std::pair<std::string, Json>> entries(std::make_move_iterator(members.begin()),
                                                      std::make_move_iterator(members.end()));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return newer(order_value(a.second), order_value(b.second));
    });
    entries.resize(THUMB_CACHE_MAX_ENTRIES);
    Json kept = Json::object();
    for (auto& [key, entry] : entries) kept[key] = std::move(entry);
    cache = std::move(kept);
    return true;
}

}  // namespace

Json get_thumb_cache(const std::filesystem::path& cache_path) {
    try {
        Json cache = core::loads(core::read_text(cache_path));
        if (cache.is_object()) return cache;
    } catch (const std::exception&) {
        // Missing, unreadable or broken: the page renders its thumbnails again.
    }
    return Json::object();
}

bool save_thumb_cache(const std::filesystem::path& cache_path, const Json& key, const Json& item) {
    if (!core::truthy(key) || !item.is_object()) return false;
    auto data = item.find("data");
    if (data == item.end() || !core::truthy(*data)) return false;
    try {
        std::lock_guard<std::mutex> hold(thumb_cache_mutex);
        Json cache = get_thumb_cache(cache_path);
        cache[core::to_str(key)] = item;
        if (!trim_to_newest(cache)) return false;
        // A temporary file of its own (never a shared ".tmp") is renamed over the cache.
        core::atomic_write_file(cache_path, core::dumps(cache));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vornel::store
