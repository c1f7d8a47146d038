// Hashed character n-gram features.
#include "assistant/intent/local_intent.h"

#include "core/text.h"

#include <cmath>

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

// The code point at value[i], moving i past it. The normal form is valid UTF-8; any other
// bytes are read as the strict reader reads them, never past the end.
inline std::uint32_t next_code_point(std::string_view value, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(value[i]);
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    if (b0 >= 0xE1 && b0 <= 0xEC && i + 2 < value.size()) {
        // Three-byte sequences whose second byte may be any continuation byte (the
        // ideographs among them): decoded here, exactly as the strict reader does.
        const auto b1 = static_cast<unsigned char>(value[i + 1]);
        const auto b2 = static_cast<unsigned char>(value[i + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            i += 3;
            return ((b0 & 0x0FU) << 12) | ((b1 & 0x3FU) << 6) | (b2 & 0x3FU);
        }
    }
    const core::Utf8Step step = core::utf8_step_at(value, i);
    i += step.len;
    return static_cast<std::uint32_t>(step.cp);
}

}  // namespace

std::int64_t _bucket(std::u32string_view chars, std::int64_t dim) {
    return static_cast<std::int64_t>(fnv1a(chars) % static_cast<std::uint64_t>(dim));
}

std::int64_t _bucket(std::string_view chars, std::int64_t dim) {
    return _bucket(core::decode_utf8(chars), dim);
}

double sublinear_count(int count) {
    constexpr int TABLED = 256;
    static const std::array<double, TABLED> table = [] {
        std::array<double, TABLED> t{};
        for (int c = 1; c < TABLED; ++c) t[c] = 1.0 + std::log(static_cast<double>(c));
        return t;
    }();
    if (count >= 1 && count < TABLED) return table[static_cast<std::size_t>(count)];
    return 1.0 + std::log(static_cast<double>(count));
}

FeatureCounts _features(std::string_view text, std::int64_t dim) {
    return features_of_normalised(_norm(text), dim);
}

FeatureCounts features_of_normalised(std::string_view value, std::int64_t dim) {
    static_assert(NGRAM_SIZES == std::array<int, 3>{1, 2, 3},
                  "the hashing below extends grams by one");
    if (dim < 1 || dim > MAX_DIM) throw std::invalid_argument("feature dimension out of range");
    FeatureCounts counts;
    if (value.empty()) return counts;
    // One walk over the text. At each code point the grams of sizes 1, 2 and 3 that end there
    // are hashed, each extending the hash of the shorter gram that ended one code point
    // before. The counts are in first-occurrence order of the sequence "every 1-gram, then
    // every 2-gram, then every 3-gram": per size the buckets are listed in the order of their
    // first gram of that size, and the lists are read one after the other, each bucket taking
    // its place where it comes first.
    const Remainder modulus(static_cast<std::uint32_t>(dim));  // dim <= MAX_DIM
    const auto buckets = static_cast<std::size_t>(dim);
    std::vector<std::int32_t> total(buckets, 0);
    std::vector<std::uint8_t> marks(buckets, 0);  // bit s: seen at size s + 1; bit 3: placed
    std::array<std::vector<std::uint32_t>, 3> first;
    const auto count = [&](std::size_t size_index, std::uint32_t h) {
        const std::uint32_t idx = modulus.of(h);
        ++total[idx];
        const auto bit = static_cast<std::uint8_t>(1U << size_index);
        if (!(marks[idx] & bit)) {
            marks[idx] |= bit;
            first[size_index].push_back(idx);
        }
    };
    std::uint32_t h1 = 0, h2 = 0;  // hashes of the 1- and 2-gram ending at the previous code point
    std::size_t seen = 0;
    for (std::size_t i = 0; i < value.size(); ++seen) {
        const std::uint32_t c = next_code_point(value, i);
        const std::uint32_t g1 = (FNV_OFFSET_BASIS ^ c) * FNV_PRIME;
        count(0, g1);
        if (seen >= 2) count(2, (h2 ^ c) * FNV_PRIME);
        if (seen >= 1) {
            h2 = (h1 ^ c) * FNV_PRIME;
            count(1, h2);
        }
        h1 = g1;
    }
    counts.reserve(first[0].size() + first[1].size() + first[2].size());
    constexpr std::uint8_t PLACED = 1U << 3;
    for (const std::vector<std::uint32_t>& list : first) {
        for (std::uint32_t idx : list) {
            if (marks[idx] & PLACED) continue;
            marks[idx] |= PLACED;
            counts.emplace_back(static_cast<std::int64_t>(idx), total[idx]);
        }
    }
    return counts;
}

}  // namespace vornel::assistant::local_intent
