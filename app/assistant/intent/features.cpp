// Hashed character n-gram features.
#include "assistant/intent/local_intent.h"

#include "core/text.h"

namespace vornel::assistant::local_intent {

namespace {

constexpr std::uint32_t FNV_OFFSET_BASIS = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;

// Unsigned 32-bit arithmetic keeps only the low 32 bits after every step, as the file's
// writer does; the hash takes each code point's whole value, not its UTF-8 bytes.
std::uint32_t fnv1a(std::u32string_view chars) {
    std::uint32_t h = FNV_OFFSET_BASIS;
    for (char32_t c : chars) {
        h = (h ^ static_cast<std::uint32_t>(c)) * FNV_PRIME;
    }
    return h;
}

}  // namespace

std::int64_t _bucket(std::u32string_view chars, std::int64_t dim) {
    return static_cast<std::int64_t>(fnv1a(chars) % static_cast<std::uint64_t>(dim));
}

std::int64_t _bucket(std::string_view chars, std::int64_t dim) {
    return _bucket(core::decode_utf8(chars), dim);
}

FeatureCounts _features(std::string_view text, std::int64_t dim) {
    // _norm's result is always valid UTF-8.
    const std::u32string value = core::decode_utf8(_norm(text));
    const std::size_t length = value.size();
    FeatureCounts counts;
    if (length == 0) return counts;
    // Position of each bucket's entry in counts, or -1: counts keep first-occurrence order.
    std::vector<std::int32_t> slot(static_cast<std::size_t>(dim), -1);
    for (int size : NGRAM_SIZES) {
        const std::size_t n = static_cast<std::size_t>(size);
        if (n > length) break;
        for (std::size_t i = 0; i + n <= length; ++i) {
            const std::int64_t idx = _bucket(std::u32string_view(value).substr(i, n), dim);
            std::int32_t& at = slot[static_cast<std::size_t>(idx)];
            if (at < 0) {
                at = static_cast<std::int32_t>(counts.size());
                counts.emplace_back(idx, 1);
            } else {
                ++counts[static_cast<std::size_t>(at)].second;
            }
        }
    }
    return counts;
}

}  // namespace vornel::assistant::local_intent
