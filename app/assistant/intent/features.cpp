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

// a % d for 32-bit a and d without a division (Lemire, Kaser and Kurz, "Faster remainder by
// direct computation", 2019): exact for every 32-bit a and every d >= 1. The feature
// counting does three remainders per code point with one divisor.
class Remainder {
  public:
    explicit Remainder(std::uint32_t d) : d_(d), m_(~std::uint64_t{0} / d + 1) {}
    std::uint32_t of(std::uint32_t a) const {
        const std::uint64_t low = m_ * a;
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
    }

  private:
    std::uint64_t d_;
    std::uint64_t m_;
};

}  // namespace

std::int64_t _bucket(std::u32string_view chars, std::int64_t dim) {
    return static_cast<std::int64_t>(fnv1a(chars) % static_cast<std::uint64_t>(dim));
}

std::int64_t _bucket(std::string_view chars, std::int64_t dim) {
    return _bucket(core::decode_utf8(chars), dim);
}

FeatureCounts _features(std::string_view text, std::int64_t dim) {
    static_assert(NGRAM_SIZES == std::array<int, 3>{1, 2, 3},
                  "the hashing below extends grams by one");
    if (dim < 1 || dim > MAX_DIM) throw std::invalid_argument("feature dimension out of range");
    // _norm's result is always valid UTF-8.
    const std::u32string value = core::decode_utf8(_norm(text));
    const std::size_t length = value.size();
    FeatureCounts counts;
    if (length == 0) return counts;
    // The hash of gram i of each size extends that of the shorter gram at i by one step, so
    // each position costs three steps; the counting still goes size by size.
    std::vector<std::uint32_t> hashes(length * NGRAM_SIZES.size());
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t h = FNV_OFFSET_BASIS;
        for (std::size_t s = 0; s < NGRAM_SIZES.size() && i + s < length; ++s) {
            h = (h ^ static_cast<std::uint32_t>(value[i + s])) * FNV_PRIME;
            hashes[s * length + i] = h;
        }
    }
    // Position of each bucket's entry in counts, or -1: counts keep first-occurrence order.
    const Remainder modulus(static_cast<std::uint32_t>(dim));  // dim <= MAX_DIM
    std::vector<std::int32_t> slot(static_cast<std::size_t>(dim), -1);
    for (std::size_t s = 0; s < NGRAM_SIZES.size(); ++s) {
        const std::size_t n = static_cast<std::size_t>(NGRAM_SIZES[s]);
        if (n > length) break;
        for (std::size_t i = 0; i + n <= length; ++i) {
            const std::uint32_t idx = modulus.of(hashes[s * length + i]);
            std::int32_t& at = slot[idx];
            if (at < 0) {
                at = static_cast<std::int32_t>(counts.size());
                counts.emplace_back(static_cast<std::int64_t>(idx), 1);
            } else {
                ++counts[static_cast<std::size_t>(at)].second;
            }
        }
    }
    return counts;
}

}  // namespace vornel::assistant::local_intent
