// The splash's filters: the Gaussian blur of its glows, the Lanczos resampling of the
// working canvas to the window's size, and the premultiplied bytes of a frame.
#include "shell/splash_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornel::shell::splash {

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
    return r.empty() ? PixelRect{} : r;
}

namespace {

// ---- Blur ----

// Four channels of one pixel as floats: one SIMD register on every target we build for.
typedef float v4 __attribute__((vector_size(16)));

inline v4 clamp_v4(v4 v, float lo, float hi) {
    const v4 vlo = {lo, lo, lo, lo}, vhi = {hi, hi, hi, hi};
    v = v < vlo ? vlo : v;
    return v > vhi ? vhi : v;
}

// Byte pixels to and from floats. SSE2 widens and narrows the four bytes in a few
// instructions, where the generic conversion goes channel by channel; both give the same.
#if defined(__SSE2__)
inline v4 load_pixel(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return v4(_mm_cvtepi32_ps(wide));
}
inline void store_pixel(std::uint8_t* p, v4 v) {
    const v4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    const __m128i whole = _mm_cvttps_epi32(__m128(clamp_v4(v + half, 0, 255)));
    const __m128i narrow = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
    const std::int32_t word = _mm_cvtsi128_si32(narrow);
    std::memcpy(p, &word, 4);
}
#else
inline v4 load_pixel(const std::uint8_t* p) {
    return v4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}
inline void store_pixel(std::uint8_t* p, v4 v) {
    const v4 c = clamp_v4(v + v4{0.5f, 0.5f, 0.5f, 0.5f}, 0, 255);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(c[i]);
}
#endif

// Radii of three boxes whose repeated average approximates a Gaussian of sigma (the
// widths follow the usual rule for matching the variance with n = 3 boxes).
std::array<int, 3> box_radii(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m_ideal =
        (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(m_ideal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// Pixels blurred side by side: rows of a block for the horizontal passes, columns of a
// strip for the vertical ones. Eight sums stay in registers, and eight independent
// additions are in flight instead of one long chain.
constexpr int LANES = 8;

// One box average along the first axis of a [count][LANES] buffer of pixels, zero beyond
// both ends: out[i] is the mean of in[i - r .. i + r] in each lane.
void box_average(const v4* in, v4* out, int count, int r) {
    const float inv = 1.0f / float(2 * r + 1);
    v4 sums[LANES] = {};
    for (int j = 0; j < std::min(r, count); ++j)
        for (int k = 0; k < LANES; ++k) sums[k] += in[j * LANES + k];
    for (int i = 0; i < count; ++i) {
        if (i + r < count)
            for (int k = 0; k < LANES; ++k) sums[k] += in[(i + r) * LANES + k];
        if (i - r - 1 >= 0)
            for (int k = 0; k < LANES; ++k) sums[k] -= in[(i - r - 1) * LANES + k];
        for (int k = 0; k < LANES; ++k) out[i * LANES + k] = sums[k] * inv;
    }
}

// The three box passes, leaving the result in `a`.
void three_boxes(std::vector<v4>& a, std::vector<v4>& b, int count,
                 const std::array<int, 3>& radii) {
    box_average(a.data(), b.data(), count, radii[0]);
    box_average(b.data(), a.data(), count, radii[1]);
    box_average(a.data(), b.data(), count, radii[2]);
    a.swap(b);
}

inline bool transparent_black(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v == 0;
}

// Columns [first, end) of a row; empty when end <= first.
struct RowSpan {
    int first = 0, end = 0;
};

RowSpan content_of_row(const RgbaImage& img, int y) {
    int first = 0;
    while (first < img.width && transparent_black(img.at(first, y))) ++first;
    if (first == img.width) return {};
    int end = img.width;
    while (transparent_black(img.at(end - 1, y))) --end;
    return {first, end};
}

}  // namespace

void gaussian_blur(RgbaImage& layer, double sigma) {
    if (!(sigma > 0) || layer.width == 0 || layer.height == 0) return;
    const auto radii = box_radii(sigma);
    const int reach = radii[0] + radii[1] + radii[2];
    const int w = layer.width, h = layer.height;

    // A pixel farther than `reach` from every non-zero pixel stays zero, so each pass only
    // runs over the content plus that margin; the zeros beyond stand for the rest.
    std::vector<v4> a, b;
    std::vector<RowSpan> touched(h);

    // Horizontal passes, LANES rows at a time; a block past the last row is padded with
    // zero rows.
    for (int y0 = 0; y0 < h; y0 += LANES) {
        const int rows = std::min(LANES, h - y0);
        int x0 = w, x1 = 0;
        for (int r = 0; r < rows; ++r) {
            const RowSpan c = content_of_row(layer, y0 + r);
            if (c.end <= c.first) continue;
            x0 = std::min(x0, std::max(0, c.first - reach));
            x1 = std::max(x1, std::min(w, c.end + reach));
        }
        if (x1 <= x0) continue;
        const int n = x1 - x0;
        a.assign(std::size_t(n) * LANES, v4{0, 0, 0, 0});
        b.resize(a.size());
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < rows; ++r)
                a[std::size_t(i) * LANES + r] = load_pixel(layer.at(x0 + i, y0 + r));
        three_boxes(a, b, n, radii);
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < rows; ++r)
                store_pixel(layer.at(x0 + i, y0 + r), a[std::size_t(i) * LANES + r]);
        for (int r = 0; r < rows; ++r) touched[y0 + r] = {x0, x1};
    }

    // Vertical passes, LANES columns at a time, over the rows the horizontal passes reached.
    for (int sx = 0; sx < w; sx += LANES) {
        const int lanes = std::min(LANES, w - sx);
        int first = h, last = -1;
        for (int y = 0; y < h; ++y)
            if (touched[y].first < sx + lanes && touched[y].end > sx) {
                first = std::min(first, y);
                last = y;
            }
        if (last < 0) continue;
        const int y0 = std::max(0, first - reach), y1 = std::min(h, last + 1 + reach);
        const int rows = y1 - y0;
        a.assign(std::size_t(rows) * LANES, v4{0, 0, 0, 0});
        b.resize(a.size());
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < lanes; ++k)
                a[std::size_t(i) * LANES + k] = load_pixel(layer.at(sx + k, y0 + i));
        three_boxes(a, b, rows, radii);
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < lanes; ++k)
                store_pixel(layer.at(sx + k, y0 + i), a[std::size_t(i) * LANES + k]);
    }
}

// ---- Resampling ----

namespace {

constexpr double LANCZOS_LOBES = 3;

double sinc(double x) {
    if (x == 0) return 1;
    const double px = x * std::numbers::pi;
    return std::sin(px) / px;
}
double lanczos3(double x) {
    return (x > -LANCZOS_LOBES && x < LANCZOS_LOBES) ? sinc(x) * sinc(x / LANCZOS_LOBES) : 0;
}

inline v4 premultiplied(const std::uint8_t* p) {
    const v4 v = load_pixel(p);
    const float f = v[3] * (1.0f / 255.0f);
    return v * v4{f, f, f, 1.0f};
}

inline void store_unpremultiplied(std::uint8_t* p, v4 v) {
    const float a = std::clamp(v[3], 0.0f, 255.0f);
    const auto alpha = std::uint8_t(a + 0.5f);
    if (alpha == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const float pc = std::clamp(v[c], 0.0f, a);
        p[c] = std::uint8_t(std::min(255.0f, pc * 255.0f / a + 0.5f));
    }
    p[3] = alpha;
}

}  // namespace

// For every output position: the first source index and the normalised weights.
struct Resampler::Taps {
    int in_size = 0;
    int size = 0;               // weights per output (the widest kernel)
    std::vector<int> first;     // per output, never decreasing
    std::vector<int> count;     // per output
    std::vector<float> weight;  // per output, `size` entries; those past `count` are 0

    Taps(int source_size, int out_size) : in_size(source_size) {
        const double scale = double(in_size) / out_size;
        const double filter_scale = std::max(scale, 1.0);
        const double support = LANCZOS_LOBES * filter_scale;
        size = int(std::ceil(support)) * 2 + 1;
        first.resize(out_size);
        count.resize(out_size);
        weight.assign(std::size_t(out_size) * size, 0.0f);
        for (int o = 0; o < out_size; ++o) {
            const double centre = (o + 0.5) * scale;
            const int lo = std::max(int(centre - support + 0.5), 0);
            const int hi = std::min(int(centre + support + 0.5), in_size);
            const int n = std::min(hi - lo, size);
            double total = 0;
            std::vector<double> w(n);
            for (int k = 0; k < n; ++k) {
                w[k] = lanczos3((lo + k - centre + 0.5) / filter_scale);
                total += w[k];
            }
            first[o] = lo;
            count[o] = n;
            for (int k = 0; k < n; ++k)
                weight[std::size_t(o) * size + k] = float(total != 0 ? w[k] / total : 0);
        }
    }
    int outputs() const { return int(first.size()); }

    // The outputs whose taps reach into [lo, hi), all `size` taps counted when `all_taps`.
    std::pair<int, int> reading(int lo, int hi, bool all_taps) const {
        int from = outputs(), to = 0;
        for (int o = 0; o < outputs(); ++o) {
            const int end = first[o] + (all_taps ? size : count[o]);
            if (first[o] < hi && end > lo) {
                from = std::min(from, o);
                to = o + 1;
            }
        }
        return {from, to};
    }
};

Resampler::Resampler(int source_width, int source_height, int width, int height) {
    if (source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0)
        throw SplashDrawingError("splash frame size must be positive");
    across_ = std::make_unique<Taps>(source_width, width);
    down_ = std::make_unique<Taps>(source_height, height);
}
Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

int Resampler::width() const {
    return across_->outputs();
}
int Resampler::height() const {
    return down_->outputs();
}

PixelRect Resampler::reading(const PixelRect& source_part) const {
    if (source_part.empty()) return {};
    // The horizontal pass multiplies every tap, zero weights too; the vertical one only
    // the counted ones.
    const auto [left, right] = across_->reading(source_part.left, source_part.right, true);
    const auto [top, bottom] = down_->reading(source_part.top, source_part.bottom, false);
    const PixelRect part{left, top, right, bottom};
    return part.empty() ? PixelRect{} : part;
}

// Each output pixel is the same sequence of float operations whichever part it is computed
// in: the horizontal sums run over all `size` taps of a source row (zero beyond its end),
// the vertical ones over the counted taps of those sums, each in tap order from zero.
void Resampler::resample(const RgbaImage& source, RgbaImage& out, const PixelRect& wanted) const {
    const Taps& across = *across_;
    const Taps& down = *down_;
    if (source.width != across.in_size || source.height != down.in_size || out.width != width() ||
        out.height != height())
        throw SplashDrawingError("the images do not have the resampler's sizes");
    const PixelRect part = intersect(wanted, {0, 0, width(), height()});
    if (part.empty()) return;

    // The source rows and columns the part reads.
    int row0 = down.first[part.top], row1 = row0;
    for (int o = part.top; o < part.bottom; ++o)
        row1 = std::max(row1, down.first[o] + down.count[o]);
    const int col0 = across.first[part.left];
    const int col1 = across.first[part.right - 1] + across.size;
    const int cols = part.right - part.left;

    // The horizontal weights spread over the four channels, ready to multiply a pixel.
    std::vector<v4> weights(std::size_t(cols) * across.size);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const float w = across.weight[std::size_t(part.left) * across.size + i];
        weights[i] = v4{w, w, w, w};
    }

    // Horizontal pass into premultiplied floats, one source row at a time.
    const std::unique_ptr<v4[]> mid(new v4[std::size_t(cols) * (row1 - row0)]);  // all written
    std::vector<v4> row(std::size_t(col1 - col0), v4{0, 0, 0, 0});
    const int read_end = std::min(col1, source.width);
    for (int y = row0; y < row1; ++y) {
        for (int x = col0; x < read_end; ++x) row[x - col0] = premultiplied(source.at(x, y));
        v4* sums = mid.get() + std::size_t(y - row0) * cols;
        // Four outputs at a time: four independent sums instead of one chain of additions.
        int i = 0;
        for (; i + 4 <= cols; i += 4) {
            v4 acc[4] = {};
            for (int k = 0; k < across.size; ++k)
                for (int j = 0; j < 4; ++j)
                    acc[j] += row[across.first[part.left + i + j] - col0 + k] *
                              weights[std::size_t(i + j) * across.size + k];
            for (int j = 0; j < 4; ++j) sums[i + j] = acc[j];
        }
        for (; i < cols; ++i) {
            v4 acc{0, 0, 0, 0};
            for (int k = 0; k < across.size; ++k)
                acc += row[across.first[part.left + i] - col0 + k] *
                       weights[std::size_t(i) * across.size + k];
            sums[i] = acc;
        }
    }

    // Vertical pass: each output row is a weighted sum of whole rows of sums.
    for (int o = part.top; o < part.bottom; ++o) {
        const float* w = down.weight.data() + std::size_t(o) * down.size;
        const v4* in = mid.get() + std::size_t(down.first[o] - row0) * cols;
        const int taps = down.count[o];
        int i = 0;
        for (; i + 4 <= cols; i += 4) {
            v4 acc[4] = {};
            for (int k = 0; k < taps; ++k)
                for (int j = 0; j < 4; ++j) acc[j] += in[std::size_t(k) * cols + i + j] * w[k];
            for (int j = 0; j < 4; ++j) store_unpremultiplied(out.at(part.left + i + j, o), acc[j]);
        }
        for (; i < cols; ++i) {
            v4 acc{0, 0, 0, 0};
            for (int k = 0; k < taps; ++k) acc += in[std::size_t(k) * cols + i] * w[k];
            store_unpremultiplied(out.at(part.left + i, o), acc);
        }
    }
}

RgbaImage resample_lanczos3(const RgbaImage& source, int width, int height) {
    const Resampler resampler(source.width, source.height, width, height);
    RgbaImage result(width, height);
    resampler.resample(source, result, {0, 0, width, height});
    return result;
}

// ---- Premultiplied bytes ----

std::vector<std::uint8_t> premultiplied_bgra(const RgbaImage& image, int constant_alpha) {
    const auto div255 = [](unsigned value) { return std::uint8_t(value / 255); };
    const unsigned k = unsigned(std::clamp(constant_alpha, 0, 255));
    const std::size_t n = std::size_t(image.width) * image.height;
    std::vector<std::uint8_t> out(n * 4);
    const std::uint8_t* p = image.pixels.data();
    std::uint8_t* q = out.data();
    for (std::size_t i = 0; i < n; ++i, p += 4, q += 4) {
        const unsigned a = p[3];
        q[0] = div255(p[2] * a);
        q[1] = div255(p[1] * a);
        q[2] = div255(p[0] * a);
        q[3] = std::uint8_t(a);
        if (k < 255)
            for (int c = 0; c < 4; ++c) q[c] = div255(q[c] * k);
    }
    return out;
}

}  // namespace vornel::shell::splash
