// The standard image operations. OpenCV does the Gaussian blurs, turns and colour-space
// conversions; the operations whose arithmetic the document code relies on exactly
// (auto-contrast, blend, contrast, sharpness, unsharp mask, the fit size and the Lanczos
// resampling) are our own, row-parallel over OpenCV's worker threads.
#include "image/image.h"

#include "image/detail/mat.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace vornel::image {

namespace {

using detail::for_rows;
using detail::view;

inline std::uint8_t clamp8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Clamped to 0..255, then truncated towards zero.
inline std::uint8_t clamp_trunc(double v) {
    // Written as !(v > 0.0) so that a NaN, which fails every comparison, also gives 0 instead of
    // reaching the cast.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v);
}

// Every public operation calls this first. It rejects a zero or negative size, a pixel buffer
// whose length is not stride × height (for instance, fields changed without resizing the buffer)
// and a channel count other than 1, 3 or 4, so the row loops below need no further checks.
void require(const Image& image, const char* what) {
    if (image.empty() || image.pixels.size() != image.stride() * image.height ||
        (image.channels != 1 && image.channels != 3 && image.channels != 4)) {
        throw ImageError(std::string(what) + "：图片无效");
    }
}

// Checked before any pairing of samples, because map_pairs and cv::subtract walk both images with
// the first one's stride and height.
void require_same(const Image& a, const Image& b, const char* what) {
    require(a, what);
    require(b, what);
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
        throw ImageError(std::string(what) + "：两张图片的尺寸或通道数不同");
    }
}

// Every sample through a 256-entry table.
Image map_samples(const Image& image, const std::array<std::uint8_t, 256>& lut) {
    // The output has the input's shape. Each row is treated as stride() samples, so every channel,
    // alpha included, goes through the same table.
    Image out(image.width, image.height, image.channels);
    const std::size_t n = image.stride();
    for_rows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* in = image.row(y);
            std::uint8_t* o = out.row(y);
            for (std::size_t i = 0; i < n; ++i) o[i] = lut[in[i]];
        }
    });
    return out;
}

// Every pair of samples (a from the first image, b from the second) through a 256 × 256 table.
Image map_pairs(const Image& a, const Image& b, const std::vector<std::uint8_t>& lut) {
    // The table is indexed by (a << 8) | b, so it must hold 65536 entries; a = 10 and b = 15 read
    // entry 2575. Both images are taken to have a's size, which callers ensure with require_same
    // or by building one from the other.
    Image out(a.width, a.height, a.channels);
    const std::size_t n = a.stride();
    for_rows(a.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* pa = a.row(y);
            const std::uint8_t* pb = b.row(y);
            std::uint8_t* o = out.row(y);
            for (std::size_t i = 0; i < n; ++i) o[i] = lut[(std::size_t{pa[i]} << 8) | pb[i]];
        }
    });
    return out;
}

double sinc(double x) {
    // The limit of sin(πx)/(πx) at 0 is 1; returning it directly avoids 0/0.
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    // The Lanczos kernel with a = 3: sinc(x)·sinc(x/3) inside the open interval (−3, 3) and zero
    // outside, so a tap at exactly ±3 contributes nothing.
    return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// Weights are stored as integers scaled by 2^22; a weight of 0.25 becomes 1048576.
constexpr int PRECISION_BITS = 22;

// The taps of one output position: the first input index and the fixed-point weights.
struct Taps {
    std::vector<int> first;
    // The number of taps used at each output position; near the edges it is below ksize because
    // the window is clipped to the input.
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // ksize per output position
    // One window length, 2·ceil(support) + 1, shared by all positions; each position owns ksize
    // consecutive entries of weights, and entries past its count stay 0.
    int ksize = 0;
};

// Weights of the Lanczos window for in_size -> out_size, its support widened by the reduction
// factor so that a strong reduction averages every input pixel instead of skipping some.
Taps lanczos_taps(int in_size, int out_size) {
    // scale is input pixels per output pixel: 4 for a reduction from 1000 to 250, 0.5 for an
    // enlargement from 100 to 200.
    const double scale = static_cast<double>(in_size) / out_size;
    // An enlargement keeps the kernel at its natural width (filterscale 1). A reduction stretches
    // it by the scale, so that each output pixel averages all the input pixels under it.
    const double filterscale = std::max(1.0, scale);
    const double support = 3.0 * filterscale;
    Taps taps;
    // For 1000 -> 250 the support is 12 and ksize 25; any enlargement has support 3 and ksize 7.
    taps.ksize = static_cast<int>(std::ceil(support)) * 2 + 1;
    taps.first.resize(out_size);
    taps.count.resize(out_size);
    taps.weights.assign(static_cast<std::size_t>(out_size) * taps.ksize, 0);
    std::vector<double> k(taps.ksize);
    for (int xx = 0; xx < out_size; ++xx) {
        // The output pixel's centre in input coordinates; output 0 of 1000 -> 250 sits at 2.0.
        const double center = (xx + 0.5) * scale;
        // The cast truncates towards zero, and the window is then clipped to [0, in_size). For
        // output 0 of 1000 -> 250 the bounds come out as −9 (clipped to 0) and 14, giving 14 taps.
        int xmin = static_cast<int>(center - support + 0.5);
        if (xmin < 0) xmin = 0;
        int xmax = static_cast<int>(center + support + 0.5);
        if (xmax > in_size) xmax = in_size;
        // From here on, xmax is a count of taps, not an end index. Capping it at ksize keeps the
        // writes inside this position's slice of weights.
        xmax -= xmin;
        xmax = std::min(xmax, taps.ksize);
        double total = 0.0;
        for (int x = 0; x < xmax; ++x) {
            // The +0.5 measures from each input pixel's centre; dividing by filterscale stretches
            // the kernel for reductions.
            const double w = lanczos3((x + xmin - center + 0.5) / filterscale);
            k[x] = w;
            total += w;
        }
        std::int32_t* out = taps.weights.data() + static_cast<std::size_t>(xx) * taps.ksize;
        for (int x = 0; x < xmax; ++x) {
            // Normalising by the sum makes the taps add up to 1 even where the window is clipped
            // at an edge, so a flat image stays flat. A zero sum leaves all weights at 0.
            const double w = total != 0.0 ? k[x] / total : 0.0;
            // Rounds half away from zero into fixed point, so the negative lobes round
            // symmetrically with the positive ones.
            out[x] = static_cast<std::int32_t>(w < 0 ? -0.5 + w * (1 << PRECISION_BITS)
                                                     : 0.5 + w * (1 << PRECISION_BITS));
        }
        taps.first[xx] = xmin;
        taps.count[xx] = xmax;
    }
    return taps;
}

// Callers start their sums at 2^21, half of one unit, so this arithmetic shift rounds to nearest.
// Negative results from the negative lobes and overshoots above 255 are clamped.
inline std::uint8_t from_fixed(std::int32_t v) {
    v >>= PRECISION_BITS;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One row through the horizontal taps: out_width pixels of ch channels.
void resample_row(const std::uint8_t* row, std::uint8_t* o, const Taps& taps, int out_width,
                  int ch) {
    // Each output pixel's window starts at taps.first times the channel count, so all channels of
    // a pixel share the same weights.
    for (int xx = 0; xx < out_width; ++xx) {
        const std::int32_t* w = taps.weights.data() + static_cast<std::size_t>(xx) * taps.ksize;
        const std::uint8_t* src = row + static_cast<std::size_t>(taps.first[xx]) * ch;
        if (ch == 3) {
            // The three channels in one pass over the taps: the same sums, each
            // weight and sample read once.
            std::int32_t s0 = std::int32_t{1} << (PRECISION_BITS - 1), s1 = s0, s2 = s0;
            const int count = taps.count[xx];
            for (int x = 0; x < count; ++x) {
                const std::int32_t k = w[x];
                s0 += std::int32_t{src[x * 3]} * k;
                s1 += std::int32_t{src[x * 3 + 1]} * k;
                s2 += std::int32_t{src[x * 3 + 2]} * k;
            }
            o[xx * 3] = from_fixed(s0);
            o[xx * 3 + 1] = from_fixed(s1);
            o[xx * 3 + 2] = from_fixed(s2);
            continue;
        }
        // Grey and RGBA take the general path, with one pass over the taps per channel.
        for (int c = 0; c < ch; ++c) {
            // 255 × the sum of |weights| × 2^22 stays below 2^31 for this window.
            std::int32_t ss = std::int32_t{1} << (PRECISION_BITS - 1);
            for (int x = 0; x < taps.count[xx]; ++x) ss += std::int32_t{src[x * ch + c]} * w[x];
            o[xx * ch + c] = from_fixed(ss);
        }
    }
}

// One output row through the vertical taps from rows of n samples, row r of the input at
// rows + (r − first_row) × n.
void resample_column_row(const std::uint8_t* rows, int first_row, std::size_t n, const Taps& taps,
                         int yy, std::int32_t* acc, std::uint8_t* o) {
    // The accumulators get the same half-unit start as the horizontal pass, so from_fixed rounds.
    std::fill(acc, acc + n, std::int32_t{1} << (PRECISION_BITS - 1));
    const std::int32_t* w = taps.weights.data() + static_cast<std::size_t>(yy) * taps.ksize;
    for (int y = 0; y < taps.count[yy]; ++y) {
        const std::uint8_t* row =
            rows + static_cast<std::size_t>(taps.first[yy] + y - first_row) * n;
        const std::int32_t k = w[y];
        // The whole row of n samples is summed at once, so channels need no separate handling:
        // each sample is weighted with the same column and channel of the other rows.
        for (std::size_t i = 0; i < n; ++i) acc[i] += row[i] * k;
    }
    for (std::size_t i = 0; i < n; ++i) o[i] = from_fixed(acc[i]);
}

Image resample_horizontal(const Image& in, int out_width) {
    // Only the width changes and every row is independent, so rows are split among the workers
    // directly.
    const Taps taps = lanczos_taps(in.width, out_width);
    Image out(out_width, in.height, in.channels);
    for_rows(in.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            resample_row(in.row(y), out.row(y), taps, out_width, in.channels);
    });
    return out;
}

Image resample_vertical(const Image& in, int out_height) {
    const Taps taps = lanczos_taps(in.height, out_height);
    Image out(in.width, out_height, in.channels);
    const std::size_t n = in.stride();
    for_rows(
        out_height,
        [&](int begin, int end) {
            // Each task has its own accumulator row, so tasks never share scratch memory.
            std::vector<std::int32_t> acc(n);
            for (int yy = begin; yy < end; ++yy)
                resample_column_row(in.pixels.data(), 0, n, taps, yy, acc.data(), out.row(yy));
        },
        16);
    return out;
}

// Both passes band by band: a band of output rows first resamples, along the rows, just the
// input rows its vertical taps reach, into a buffer of its own, then takes its rows from
// there. The sums are those of the two passes one after the other (the horizontal results are
// rounded to 8 bits in between just the same), without the picture-sized intermediate. Rows
// still needed by the next band of the same task are kept; only the rows where two tasks
// meet are resampled twice.
Image resample_both(const Image& in, int out_width, int out_height) {
    const Taps across = lanczos_taps(in.width, out_width);
    const Taps down = lanczos_taps(in.height, out_height);
    Image out(out_width, out_height, in.channels);
    // Rows in the intermediate buffer are already resampled along the rows, so their length is the
    // output stride, not the input one.
    const std::size_t n = out.stride();
    constexpr int BAND = 128;  // output rows
    // The input rows [first, last) that output rows [begin, end) reach (both ends only grow
    // with the output row).
    auto reach = [&](int begin, int end) {
        // The first row of the range has the lowest first, since first only grows; last is the
        // maximum over the range.
        int last = down.first[begin];
        for (int yy = begin; yy < end; ++yy) last = std::max(last, down.first[yy] + down.count[yy]);
        return std::pair{down.first[begin], last};
    };
    for_rows(
        out_height,
        [&](int begin, int end) {
            // The buffer is sized for the widest band this task will meet, so it is allocated once
            // per task; the 1 keeps it non-empty.
            std::size_t most = 1;
            for (int b0 = begin; b0 < end; b0 += BAND) {
                const auto [first, last] = reach(b0, std::min(end, b0 + BAND));
                most = std::max<std::size_t>(most, static_cast<std::size_t>(last - first));
            }
            std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[most * n]);
            std::unique_ptr<std::int32_t[]> acc(new std::int32_t[n]);
            int have_first = 0, have_last = 0;  // input rows held, at rows[0 ..]
            for (int b0 = begin; b0 < end; b0 += BAND) {
                const int b1 = std::min(end, b0 + BAND);
                const auto [first, last] = reach(b0, b1);
                // first never decreases from band to band, so keep_from equals first whenever rows
                // are kept. Moving them to the buffer's start puts input row first at index 0,
                // matching the r − first layout below. Halving 2000 rows to 1000: output rows
                // 0..127 reach input rows below 261, and the band from 128 starts at row 251. Rows
                // 251..260 are therefore moved to the front, and only rows from 261 on are
                // resampled.
                int keep_from = std::max(first, have_first);
                if (keep_from < have_last) {
                    std::memmove(rows.get(),
                                 rows.get() + static_cast<std::size_t>(keep_from - have_first) * n,
                                 static_cast<std::size_t>(have_last - keep_from) * n);
                } else {
                    // No held row overlaps this band (the first band, or a gap): the held range
                    // restarts at first, so every row of [first, last) is resampled.
                    keep_from = have_last = first;
                }
                // Only rows not already held are resampled along the rows; after a move they start
                // at the old have_last.
                for (int r = have_last; r < last; ++r)
                    resample_row(in.row(r), rows.get() + static_cast<std::size_t>(r - first) * n,
                                 across, out_width, in.channels);
                have_first = first;
                have_last = last;
                for (int yy = b0; yy < b1; ++yy)
                    resample_column_row(rows.get(), first, n, down, yy, acc.get(), out.row(yy));
            }
        },
        BAND);
    return out;
}

// Above this radius the Gaussian is approximated by three box blurs (their widths chosen so
// that the variances add up to radius²), whose cost does not grow with the radius.
constexpr double BOX_BLUR_FROM_RADIUS = 3.0;

// Widths of three box passes for a Gaussian of standard deviation sigma. lower is the largest odd
// width not above the ideal one, upper is the next odd width, and m of the passes use lower. For
// sigma 3 the ideal is sqrt(37) ≈ 6.08, giving lower 5, upper 7 and m_ideal 1.5, rounded to 2, so
// the widths are 5, 5, 7.
std::vector<int> box_widths(double sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m_ideal =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
        (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(m_ideal));
    std::vector<int> widths;
    for (int i = 0; i < passes; ++i) widths.push_back(i < m ? lower : upper);
    return widths;
}

// One box pass along rows: the mean of 2r + 1 samples, edge samples repeated, rounded.
void box_rows(const Image& in, Image& out, int r) {
    const int w = in.width, ch = in.channels;
    // half equals r and is added before the division so the mean rounds to nearest; for r = 2, a
    // window summing to 12 gives (12 + 2) / 5 = 2.
    const std::uint32_t width = 2 * r + 1, half = width / 2;
    for_rows(in.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = in.row(y);
            std::uint8_t* o = out.row(y);
            for (int c = 0; c < ch; ++c) {
                auto at = [&](int x) -> std::uint32_t {
                    // Indices outside the row are clamped to its ends, which repeats the edge
                    // samples.
                    return p[std::clamp(x, 0, w - 1) * ch + c];
                };
                std::uint32_t sum = 0;
                // The sum is primed with samples −r..r for x = 0 and then slid: after writing x,
                // the sample at x + r + 1 is added and the one at x − r removed. Each pixel
                // therefore costs two additions whatever r is.
                for (int x = -r; x <= r; ++x) sum += at(x);
                for (int x = 0; x < w; ++x) {
                    o[x * ch + c] = static_cast<std::uint8_t>((sum + half) / width);
                    sum += at(x + r + 1);
                    sum -= at(x - r);
                }
            }
        }
    });
}

// One box pass along columns, a running sum per sample of the row.
void box_columns(const Image& in, Image& out, int r) {
    const int h = in.height;
    const std::size_t n = in.stride();
    const std::uint32_t width = 2 * r + 1, half = width / 2;
    // Columns are processed in stripes of 256 adjacent samples, so each stripe reads contiguous
    // memory in every row and a task's running sums fit in a small buffer.
    constexpr int STRIPE = 256;  // samples per task
    const int stripes = static_cast<int>((n + STRIPE - 1) / STRIPE);
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& range) {
            std::vector<std::uint32_t> sum(STRIPE);
            for (int s = range.start; s < range.end; ++s) {
                const std::size_t i0 = static_cast<std::size_t>(s) * STRIPE;
                const std::size_t len = std::min<std::size_t>(STRIPE, n - i0);
                std::fill(sum.begin(), sum.end(), 0u);
                // Primes the sums with rows −r..r, the edge rows repeated by clamping.
                for (int y = -r; y <= r; ++y) {
                    const std::uint8_t* row = in.row(std::clamp(y, 0, h - 1)) + i0;
                    for (std::size_t i = 0; i < len; ++i) sum[i] += row[i];
                }
                for (int y = 0; y < h; ++y) {
                    std::uint8_t* o = out.row(y) + i0;
                    for (std::size_t i = 0; i < len; ++i)
                        o[i] = static_cast<std::uint8_t>((sum[i] + half) / width);
                    const std::uint8_t* add = in.row(std::min(y + r + 1, h - 1)) + i0;
                    const std::uint8_t* sub = in.row(std::max(y - r, 0)) + i0;
                    // add[i] − sub[i] can be negative as an int. Converting it to unsigned wraps
                    // modulo 2^32, and adding it still gives the correct non-negative total.
                    for (std::size_t i = 0; i < len; ++i) sum[i] += add[i] - sub[i];
                }
            }
        },
        stripes);
}

}  // namespace

Image to_grey(const Image& image) {
    require(image, "灰度转换");
    // A grey input comes back as a copy, since the luma of one channel is itself.
    if (image.channels == 1) return image;
    Image out(image.width, image.height, 1);
    const int ch = image.channels;
    for_rows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.row(y);
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < image.width; ++x, p += ch) {
                // The weights 0.299, 0.587 and 0.114 scaled by 2^16 sum to 65536, so (v, v, v)
                // gives exactly v, and the 32768 makes the shift round to nearest. Pure red 255
                // gives (4996725 + 32768) >> 16 = 76.
                o[x] = static_cast<std::uint8_t>(
                    (19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16);
            }
        }
    });
    return out;
}

Image to_rgb(const Image& image) {
    require(image, "RGB 转换");
    // An RGB input comes back as a copy; grey is spread to three channels, and RGBA loses its
    // fourth.
    if (image.channels == 3) return image;
    Image out(image.width, image.height, 3);
    const int ch = image.channels;
    for_rows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.row(y);
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < image.width; ++x, p += ch, o += 3) {
                if (ch == 1) {
                    o[0] = o[1] = o[2] = p[0];
                } else {
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                }
            }
        }
    });
    return out;
}

Image gaussian_blur(const Image& image, double radius) {
    require(image, "高斯模糊");
    Image out(image.width, image.height, image.channels);
    // Small radii go to OpenCV, with the kernel size derived from sigma; from radius 3 on, the box
    // passes below take over.
    if (radius < BOX_BLUR_FROM_RADIUS) {
        cv::Mat dst = view(out);
        cv::GaussianBlur(view(image), dst, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
        return out;
    }
    // a and b alternate: each width blurs a's rows into b and then b's columns back into a, so the
    // result ends in a.
    Image a = image, b(image.width, image.height, image.channels);
    for (const int width : box_widths(radius)) {
        // A box of odd width w has radius w / 2; width 5 gives r = 2.
        box_rows(a, b, width / 2);
        box_columns(b, a, width / 2);
    }
    return a;
}

Image autocontrast(const Image& image, int cutoff_percent) {
    require(image, "自动对比度");
    const int ch = image.channels;
    // One 256-bin histogram per channel, alpha included for RGBA.
    std::vector<std::array<std::uint64_t, 256>> hist(ch);
    for (auto& h : hist) h.fill(0);
    if (ch == 1) {
        auto& h = hist[0];
        for (std::uint8_t v : image.pixels) ++h[v];
    } else {
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* p = image.row(y);
            // In interleaved samples, i % ch is the channel of sample i.
            for (std::size_t i = 0; i < image.stride(); ++i) ++hist[i % ch][p[i]];
        }
    }
    Image out(image.width, image.height, ch);
    std::vector<std::array<std::uint8_t, 256>> luts(ch);
    for (int c = 0; c < ch; ++c) {
        auto h = hist[c];
        const std::uint64_t n = static_cast<std::uint64_t>(image.width) * image.height;
        // The pixels cut at each end: for a 1000 × 1000 image with a cut-off of 2, 20000 are taken
        // from the darkest levels and 20000 from the brightest.
        const std::uint64_t cut_total = n * static_cast<std::uint64_t>(cutoff_percent) / 100;
        std::uint64_t cut = cut_total;
        // Counts are removed from level 0 upwards until the quota is spent, emptying whole bins
        // and then part of one.
        for (int lo = 0; lo < 256 && cut > 0; ++lo) {
            const std::uint64_t take = std::min(cut, h[lo]);
            h[lo] -= take;
            cut -= take;
        }
        cut = cut_total;
        for (int hi = 255; hi >= 0 && cut > 0; --hi) {
            const std::uint64_t take = std::min(cut, h[hi]);
            h[hi] -= take;
            cut -= take;
        }
        // lo and hi become the darkest and brightest levels with pixels left; if the cut removed
        // everything, lo ends at 256.
        int lo = 0, hi = 255;
        while (lo < 256 && h[lo] == 0) ++lo;
        while (hi >= 0 && h[hi] == 0) --hi;
        auto& lut = luts[c];
        for (int v = 0; v < 256; ++v) {
            // When nothing is left or a single level remains, the channel maps to itself.
            if (lo >= 256 || hi <= lo) {
                lut[v] = static_cast<std::uint8_t>(v);
            } else if (v <= lo) {
                lut[v] = 0;
            } else {
                // Levels up to lo become 0, and levels above hi exceed 255 before the clamp. With
                // lo 20 and hi 220, v = 120 gives 255 × 100 / 200 = 127.
                lut[v] = clamp8(255 * (v - lo) / (hi - lo));
            }
        }
    }
    // The tables are built once on the calling thread; only the mapping runs on the workers.
    for_rows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.row(y);
            std::uint8_t* o = out.row(y);
            if (ch == 1) {
                for (int x = 0; x < image.width; ++x) o[x] = luts[0][p[x]];
            } else {
                for (std::size_t i = 0; i < image.stride(); ++i) o[i] = luts[i % ch][p[i]];
            }
        }
    });
    return out;
}

Image contrast_stretch(const Image& image) {
    // A cut-off of 0 removes no pixels, so lo and hi are the darkest and brightest levels present.
    return autocontrast(image, 0);
}

Image map_levels(const Image& image, const std::array<std::uint8_t, 256>& table) {
    require(image, "色阶映射");
    return map_samples(image, table);
}

std::array<std::uint8_t, 256> threshold_table(int t) {
    std::array<std::uint8_t, 256> table;
    // A t below 0 makes every entry 255; a t of 255 or more makes every entry 0.
    for (int v = 0; v < 256; ++v) table[v] = v > t ? 255 : 0;
    return table;
}

Image median_3x3(const Image& image) {
    require(image, "中值滤波");
    Image out(image.width, image.height, image.channels);
    cv::Mat dst = view(out);
    cv::medianBlur(view(image), dst, 3);  // the border is replicated
    return out;
}

Image minimum_3x3(const Image& image) {
    require(image, "最小值滤波");
    Image out(image.width, image.height, image.channels);
    cv::Mat dst = view(out);
    // erode's default border value is the largest level, so outside pixels never count.
    cv::erode(view(image), dst, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    return out;
}

Image invert(const Image& image) {
    require(image, "反相");
    std::array<std::uint8_t, 256> lut;
    // Each level v maps to 255 − v in every channel, alpha included.
    for (int v = 0; v < 256; ++v) lut[v] = static_cast<std::uint8_t>(255 - v);
    return map_samples(image, lut);
}

Image difference(const Image& a, const Image& b) {
    require_same(a, b, "相减");
    Image out(a.width, a.height, a.channels);
    cv::Mat dst = view(out);
    cv::subtract(view(a), view(b), dst);  // saturating: negative results become 0
    return out;
}

Image blend(const Image& a, const Image& b, double alpha) {
    require_same(a, b, "混合");
    // One table entry per pair of levels, so the double arithmetic runs 65536 times whatever the
    // image size. With alpha 0.5, a = 10 and b = 15 give 12.5, truncated to 12.
    std::vector<std::uint8_t> lut(256 * 256);
    for (int va = 0; va < 256; ++va) {
        for (int vb = 0; vb < 256; ++vb) {
            lut[(va << 8) | vb] = clamp_trunc(va + alpha * (vb - va));
        }
    }
    return map_pairs(a, b, lut);
}

Image contrast(const Image& image, double factor) {
    require(image, "对比度");
    // A grey image is its own grey conversion: its mean is taken without a copy.
    const Image converted = image.channels == 1 ? Image() : to_grey(image);
    const Image& grey = image.channels == 1 ? image : converted;
    std::uint64_t sum = 0;
    for (std::uint8_t v : grey.pixels) sum += v;
    // The mean over all grey pixels; floor(mean + 0.5) rounds half up, so 100.5 becomes 101.
    const double mean = static_cast<double>(sum) / static_cast<double>(grey.pixels.size());
    const int m = static_cast<int>(std::floor(mean + 0.5));
    std::array<std::uint8_t, 256> lut;
    // With m = 101 and factor 1.5, v = 200 maps to 101 + 148.5 = 249.5, truncated to 249.
    for (int v = 0; v < 256; ++v) lut[v] = clamp_trunc(m + factor * (v - m));
    // For RGBA the table would also remap alpha, so every fourth sample is copied back from the
    // input.
    if (image.channels == 4) {
        Image out = map_samples(image, lut);
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = image.pixels[i];
        return out;
    }
    return map_samples(image, lut);
}

Image sharpness(const Image& image, double factor) {
    require(image, "锐度");
    const int w = image.width, h = image.height, ch = image.channels;
    // The smoothed image: outermost rows and columns as they are, the inside by the kernel.
    Image smooth = image;
    if (w > 2 && h > 2) {
        for_rows(h - 2, [&](int begin, int end) {
            // for_rows hands out ranges over the h − 2 inner rows, shifted by one, so rows 0 and h
            // − 1 keep their copied values.
            for (int y = begin + 1; y < end + 1; ++y) {
                const std::uint8_t* up = image.row(y - 1);
                const std::uint8_t* mid = image.row(y);
                const std::uint8_t* down = image.row(y + 1);
                std::uint8_t* o = smooth.row(y);
                // The first and last pixel of each row are skipped, keeping the outermost columns;
                // stepping by ch pairs each sample with the same channel of its neighbours.
                for (int i = ch; i < (w - 1) * ch; ++i) {
                    const int sum = up[i - ch] + up[i] + up[i + ch] + mid[i - ch] + 5 * mid[i] +
                                    mid[i + ch] + down[i - ch] + down[i] + down[i + ch];
                    // The weights sum to 13, so a flat area of level v gives (13v + 6) / 13 = v;
                    // the +6 rounds to nearest.
                    o[i] = static_cast<std::uint8_t>((sum + 6) / 13);
                }
            }
        });
    }
    std::vector<std::uint8_t> lut(256 * 256);
    for (int s = 0; s < 256; ++s) {
        // Indexed (s << 8) | v to match map_pairs, with smooth as the first image and the original
        // as the second.
        for (int v = 0; v < 256; ++v) lut[(s << 8) | v] = clamp_trunc(s + factor * (v - s));
    }
    Image out = map_pairs(smooth, image, lut);
    if (ch == 4) {
        // Alpha was smoothed and mapped too, so it is restored from the input.
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = image.pixels[i];
    }
    return out;
}

Image unsharp_mask(const Image& image, double radius, int percent, int threshold) {
    require(image, "USM 锐化");
    const Image blurred = gaussian_blur(image, radius);
    Image out(image.width, image.height, image.channels);
    const std::size_t n = image.stride();
    for_rows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.row(y);
            const std::uint8_t* b = blurred.row(y);
            std::uint8_t* o = out.row(y);
            for (std::size_t i = 0; i < n; ++i) {
                const int v = p[i];
                const int diff = v - b[i];
                // Only differences larger than threshold in magnitude are boosted. With percent
                // 150, v = 100 against a blur of 90 gives 115, and against 110 it gives 85, since
                // the integer division truncates towards zero.
                o[i] = (diff > threshold || -diff > threshold) ? clamp8(v + diff * percent / 100)
                                                               : static_cast<std::uint8_t>(v);
            }
        }
    });
    return out;
}

Size fit_size(int width, int height, int limit) {
    // A non-positive size or limit also comes back unchanged, so the divisions below never see a
    // zero w or h.
    if (std::max(width, height) <= limit || width <= 0 || height <= 0 || limit <= 0) {
        return {width, height};
    }
    // The aspect distances are compared exactly, in integers, so that a tie is a tie.
    using Wide = __int128;
    const Wide w = width, h = height, n = limit;
    if (width <= height) {
        // Height becomes limit; width is floor or ceil of n·w/h, whichever n'/n is nearer w/h.
        const Wide lo = n * w / h, hi = lo + (n * w % h != 0);
        // Both candidates share the denominator n·h, so comparing |v·h − w·n| compares |v/n −
        // w/h|, and a tie keeps lo. For 1000 × 1500 at limit 400, lo 266 has distance 1000 and hi
        // 267 has 500, so the width becomes 267.
        auto distance = [&](Wide v) { return v * h > w * n ? v * h - w * n : w * n - v * h; };
        const Wide chosen = distance(hi) < distance(lo) ? hi : lo;
        return {std::max(1, static_cast<int>(chosen)), limit};
    }
    // Width becomes limit; height floor or ceil of n·h/w, whichever n/n' is nearer w/h
    // (|w/h − n/v| = |w·v − n·h| / (h·v); a zero height has distance 0).
    const Wide lo = n * h / w, hi = lo + (n * h % w != 0);
    auto gap = [&](Wide v) { return w * v > n * h ? w * v - n * h : n * h - w * v; };
    bool take_hi;
    if (lo == 0) {
        // With lo 0 the floor is kept, and the max below raises it to 1.
        take_hi = false;
    } else {
        // Here the denominators h·v differ, so gap(hi)/hi < gap(lo)/lo is compared
        // cross-multiplied. For 1500 × 1000 at limit 400, gap(266) = 1000 and gap(267) = 500;
        // since 500 × 266 < 1000 × 267, the height becomes 267.
        take_hi = gap(hi) * lo < gap(lo) * hi;
    }
    const Wide chosen = take_hi ? hi : lo;
    return {limit, std::max(1, static_cast<int>(chosen))};
}

Image lanczos_resize(const Image& image, int width, int height) {
    require(image, "缩放");
    if (width <= 0 || height <= 0) throw ImageError("缩放：目标尺寸无效");
    // When both sides change, the banded two-pass path avoids a full-size intermediate. When one
    // side changes only that pass runs; otherwise a copy is returned.
    if (width != image.width && height != image.height)
        return resample_both(image, width, height);
    if (width != image.width) return resample_horizontal(image, width);
    if (height != image.height) return resample_vertical(image, height);
    return image;
}

Image downscale_to_fit(const Image& image, int limit) {
    const Size size = fit_size(image.width, image.height, limit);
    // An image already within the limit comes back as a copy without resampling.
    if (size.width == image.width && size.height == image.height) return image;
    return lanczos_resize(image, size.width, size.height);
}

Image rotate_ccw(const Image& image) {
    require(image, "旋转");
    Image out(image.height, image.width, image.channels);
    cv::Mat dst = view(out);
    cv::rotate(view(image), dst, cv::ROTATE_90_COUNTERCLOCKWISE);
    return out;
}

Image rotate_expand(const Image& image, double degrees, std::uint8_t fill) {
    require(image, "旋转");
    const double turns = degrees / 90.0;
    if (turns == std::floor(turns)) {
        // Whole multiples of 90 become quarter turns. The double modulo maps negatives into 0..3,
        // so −90° gives three counter-clockwise turns.
        const long long quarter = ((static_cast<long long>(turns) % 4) + 4) % 4;
        Image out = image;
        for (long long i = 0; i < quarter; ++i) out = rotate_ccw(out);
        return out;
    }
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double w = image.width, h = image.height;
    // The turned corners (y downwards, counter-clockwise on screen) span the new canvas.
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0] - w / 2, y = corners[i][1] - h / 2;
        // Each corner, measured from the centre, is turned; the span of the turned corners sets
        // the canvas.
        const double nx = c * x + s * y, ny = -s * x + c * y;
        if (i == 0 || nx < min_x) min_x = nx;
        if (i == 0 || nx > max_x) max_x = nx;
        if (i == 0 || ny < min_y) min_y = ny;
        if (i == 0 || ny > max_y) max_y = ny;
    }
    // The 1e-9 keeps rounding noise just above a whole number from adding a row or column; a 100 ×
    // 100 image at 45° spans about 141.42 and gets 142.
    const int out_w = std::max(1, static_cast<int>(std::ceil(max_x - min_x - 1e-9)));
    const int out_h = std::max(1, static_cast<int>(std::ceil(max_y - min_y - 1e-9)));
    Image out(out_w, out_h, image.channels);
    std::fill(out.pixels.begin(), out.pixels.end(), fill);
    for (int y = 0; y < out_h; ++y) {
        for (int x = 0; x < out_w; ++x) {
            const double dx = x + 0.5 - out_w / 2.0, dy = y + 0.5 - out_h / 2.0;
            // Each output pixel's centre is turned back by the inverse rotation into source
            // coordinates, and the source pixel containing it is copied; centres that land outside
            // keep the fill.
            const double sx = c * dx - s * dy + w / 2, sy = s * dx + c * dy + h / 2;
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
            for (int k = 0; k < image.channels; ++k) out.at(x, y, k) = image.at(ix, iy, k);
        }
    }
    return out;
}

Image canvas(int width, int height, int channels, std::uint8_t fill) {
    // Every channel, alpha included, gets the same fill level.
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4))
        throw ImageError("画布：尺寸或通道数无效");
    Image out(width, height, channels);
    std::fill(out.pixels.begin(), out.pixels.end(), fill);
    return out;
}

Image crop(const Image& image, int left, int top, int right, int bottom) {
    require(image, "裁剪");
    // The box must be non-empty and inside the image; right and bottom are exclusive.
    if (left < 0 || top < 0 || right > image.width || bottom > image.height || right <= left ||
        bottom <= top)
        throw ImageError("裁剪：范围超出图片");
    Image out(right - left, bottom - top, image.channels);
    const std::size_t n = out.stride();
    for (int y = top; y < bottom; ++y) {
        // Each output row is one contiguous copy of the box's width in samples.
        std::copy_n(image.row(y) + static_cast<std::size_t>(left) * image.channels, n,
                    out.row(y - top));
    }
    return out;
}

Image crop(Image&& image, int left, int top, int right, int bottom) {
    require(image, "裁剪");
    if (left < 0 || top < 0 || right > image.width || bottom > image.height || right <= left ||
        bottom <= top)
        throw ImageError("裁剪：范围超出图片");
    const std::size_t old_stride = image.stride();
    const std::size_t n = static_cast<std::size_t>(right - left) * image.channels;
    std::uint8_t* base = image.pixels.data();
    // Each row lands at or before where it was read, so going down the rows overwrites only
    // rows already moved.
    for (int y = top; y < bottom; ++y) {
        std::memmove(base + static_cast<std::size_t>(y - top) * n,
                     base + static_cast<std::size_t>(y) * old_stride +
                         static_cast<std::size_t>(left) * image.channels,
                     n);
    }
    image.width = right - left;
    image.height = bottom - top;
    // Shrinking with resize does not reallocate, so the same storage is what is returned.
    image.pixels.resize(n * image.height);
    return std::move(image);
}

void paste(Image& target, const Image& source, int x, int y) {
    require(target, "粘贴");
    require(source, "粘贴");
    if (target.channels != source.channels) throw ImageError("粘贴：两张图片的通道数不同");
    // The overlap of the source, placed at (x, y), with the target; nothing is copied when it is
    // empty, for example a paste lying wholly to the left.
    const int x0 = std::max(0, x), x1 = std::min(target.width, x + source.width);
    const int y0 = std::max(0, y), y1 = std::min(target.height, y + source.height);
    if (x0 >= x1 || y0 >= y1) return;
    const int ch = source.channels;
    const std::size_t n = static_cast<std::size_t>(x1 - x0) * ch;
    for (int row = y0; row < y1; ++row) {
        // row − y and x0 − x are the source's own coordinates; with x = −5 the copy starts at
        // source column 5.
        std::copy_n(source.row(row - y) + static_cast<std::size_t>(x0 - x) * ch, n,
                    target.row(row) + static_cast<std::size_t>(x0) * ch);
    }
}

Image add_frame(const Image& image, int border, std::uint8_t fill) {
    require(image, "加边框");
    if (border < 0) throw ImageError("加边框：宽度无效");
    // The canvas is border pixels larger on each side, and the image goes in at (border, border);
    // a border of 0 gives a copy.
    Image out = canvas(image.width + 2 * border, image.height + 2 * border, image.channels, fill);
    paste(out, image, border, border);
    return out;
}

Image rgb_to_ycbcr(const Image& rgb) {
    require(rgb, "YCbCr 转换");
    // Grey and RGBA inputs are first turned into RGB; an RGB input is used directly without a
    // copy.
    const Image source = rgb.channels == 3 ? Image() : to_rgb(rgb);
    const Image& in = rgb.channels == 3 ? rgb : source;
    cv::Mat ycrcb;
    cv::cvtColor(view(in), ycrcb, cv::COLOR_RGB2YCrCb);
    Image out(in.width, in.height, 3);
    cv::Mat dst = view(out);
    // mixChannels pairs source channel 0 with 0, 1 with 2 and 2 with 1, swapping OpenCV's Cr and
    // Cb into Y Cb Cr.
    const int order[] = {0, 0, 1, 2, 2, 1};  // Y Cr Cb -> Y Cb Cr
    cv::mixChannels(&ycrcb, 1, &dst, 1, order, 3);
    return out;
}

Image ycbcr_to_rgb(const Image& ycbcr) {
    require(ycbcr, "RGB 转换");
    if (ycbcr.channels != 3) throw ImageError("RGB 转换：YCbCr 图片必须有三个通道");
    // The reverse swap back into OpenCV's Y Cr Cb order before its conversion to RGB.
    cv::Mat ycrcb(ycbcr.height, ycbcr.width, CV_8UC3);
    const int order[] = {0, 0, 1, 2, 2, 1};
    const cv::Mat src = view(ycbcr);
    cv::mixChannels(&src, 1, &ycrcb, 1, order, 3);
    Image out(ycbcr.width, ycbcr.height, 3);
    cv::Mat dst = view(out);
    cv::cvtColor(ycrcb, dst, cv::COLOR_YCrCb2RGB);
    return out;
}

Image with_luma(const Image& rgb, const Image& luma) {
    require(rgb, "亮度替换");
    require(luma, "亮度替换");
    if (luma.channels != 1 || luma.width != rgb.width || luma.height != rgb.height)
        throw ImageError("亮度替换：亮度图必须是同样大小的单通道图");
    const Image source = rgb.channels == 3 ? Image() : to_rgb(rgb);
    const Image& in = rgb.channels == 3 ? rgb : source;
    Image out(in.width, in.height, 3);
    // OpenCV's own order (Y Cr Cb) stays inside: only Y is replaced, so no channel is moved.
    for_rows(in.height, [&](int begin, int end) {
        cv::Mat ycrcb;
        // Each band converts only its own rows, so the YCrCb scratch is band-sized rather than
        // picture-sized.
        cv::cvtColor(view(in).rowRange(begin, end), ycrcb, cv::COLOR_RGB2YCrCb);
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* l = luma.row(y);
            std::uint8_t* p = ycrcb.ptr<std::uint8_t>(y - begin);
            // Y is the first of the three channels, at every third sample.
            for (int x = 0; x < in.width; ++x) p[x * 3] = l[x];
        }
        // dst views the same rows of out with matching size and type, so the conversion writes
        // straight into the result.
        cv::Mat dst = view(out).rowRange(begin, end);
        cv::cvtColor(ycrcb, dst, cv::COLOR_YCrCb2RGB);
    });
    return out;
}

void for_each_parallel(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    // The stripe count equals count, so OpenCV may hand out each index on its own; indices are
    // cast to int.
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(count)),
        [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) task(static_cast<std::size_t>(i));
        },
        static_cast<double>(count));
}

void set_worker_threads(int count) {
    // OpenCV treats a negative count as a reset to its default thread count, which is what 0 or
    // less becomes here.
    cv::setNumThreads(count > 0 ? count : -1);
}

}  // namespace vornel::image
