// Encoding: JPEG by libjpeg-turbo; PNG by a small writer of our own on zlib, so that its
// deflate can be split over threads and stopped early.
#include "image/image.h"

#include "image/detail/jpeg_errors.h"
#include "image/detail/mat.h"

#include <jpeglib.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vornel::image {

namespace {

// ---- JPEG ---------------------------------------------------------------------------

using detail::jpeg_on_error;
using detail::JpegErrors;

struct JpegCompress {
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    JpegCompress() {
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = jpeg_on_error;
    }
    ~JpegCompress() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

bool jpeg_encode_into(JpegCompress& c, const Image& image, int quality) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_compress(&c.cinfo);
    jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
    c.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    c.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    c.cinfo.input_components = image.channels;
    c.cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    // libjpeg clamps the quality to 1..100 itself.
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.optimize_coding = TRUE;
    if (image.channels == 3) {  // 4:2:0
        c.cinfo.comp_info[0].h_samp_factor = 2;
        c.cinfo.comp_info[0].v_samp_factor = 2;
        c.cinfo.comp_info[1].h_samp_factor = c.cinfo.comp_info[1].v_samp_factor = 1;
        c.cinfo.comp_info[2].h_samp_factor = c.cinfo.comp_info[2].v_samp_factor = 1;
    }
    jpeg_simple_progression(&c.cinfo);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(c.cinfo.next_scanline)));
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

// ---- PNG ----------------------------------------------------------------------------

// Rows are deflated in chunks of at least this many filtered bytes, each on its own, primed
// with the 32 KiB before it, as parallel gzip tools do. The chunking is fixed by the image
// alone, so the bytes are the same on any number of threads.
constexpr std::size_t DEFLATE_CHUNK = 512 * 1024;
constexpr std::size_t WINDOW = 32 * 1024;

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char* type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start);
    put32(out, static_cast<std::uint32_t>(crc));
}

inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The filter with the smallest sum of |signed filtered byte| (the usual heuristic; the
// lower filter type on a tie); writes the filter byte and the filtered row to out.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp,
                std::uint8_t* out, std::uint8_t* scratch) {
    std::uint8_t* cand[5];
    for (int f = 0; f < 5; ++f) cand[f] = scratch + f * n;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = prev && i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
        cand[0][i] = static_cast<std::uint8_t>(x);
        cand[1][i] = static_cast<std::uint8_t>(x - a);
        cand[2][i] = static_cast<std::uint8_t>(x - b);
        cand[3][i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
        cand[4][i] = static_cast<std::uint8_t>(x - paeth(a, b, c));
    }
    int best = 0;
    std::uint64_t best_sum = ~std::uint64_t{0};
    for (int f = 0; f < 5; ++f) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned v = cand[f][i];
            sum += v < 128 ? v : 256 - v;
        }
        if (sum < best_sum) {
            best_sum = sum;
            best = f;
        }
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, cand[best], n);
}

struct DeflateChunk {
    int first_row = 0, end_row = 0;  // the image rows whose filtered lines it holds
    std::string out;
    uLong adler = 0;  // Adler-32 of its filtered lines
    bool done = false;
};

enum class ChunkResult { done, stopped, failed };

// Filters and deflates one chunk (raw deflate at level); the last one ends the stream, the
// others end on a byte boundary. The chunk filters its own rows, and the rows before them
// that the 32 KiB of its dictionary reach (a row's filtering depends only on it and the row
// above). Stops when the output of all chunks so far reaches limit.
ChunkResult deflate_chunk(const Image& image, DeflateChunk& chunk, bool last,
                          std::atomic<std::size_t>& total, std::size_t limit, int level) {
    const std::size_t n = image.stride();
    const std::size_t line = n + 1;
    const int dict_rows =
        std::min(chunk.first_row, static_cast<int>((WINDOW + line - 1) / line));
    const int from = chunk.first_row - dict_rows;
    const std::size_t size = static_cast<std::size_t>(chunk.end_row - from) * line;
    std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[5 * n]);
    for (int y = from; y < chunk.end_row; ++y) {
        filter_row(image.row(y), y > 0 ? image.row(y - 1) : nullptr, n, image.channels,
                   filtered.get() + static_cast<std::size_t>(y - from) * line, scratch.get());
    }
    const std::size_t begin = static_cast<std::size_t>(dict_rows) * line;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return ChunkResult::failed;
    }
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (begin > 0) {
        const std::size_t dict = std::min(WINDOW, begin);
        deflateSetDictionary(&z, filtered.get() + begin - dict, static_cast<uInt>(dict));
    }
    constexpr std::size_t PIECE = 64 * 1024;
    std::size_t at = begin;
    std::size_t reported = 0;
    const std::size_t bound = deflateBound(&z, size - begin) + 16;
    std::unique_ptr<Bytef[]> out(new Bytef[bound]);
    z.next_out = out.get();
    z.avail_out = static_cast<uInt>(bound);
    for (;;) {
        const std::size_t piece = std::min(PIECE, size - at);
        z.next_in = filtered.get() + at;
        z.avail_in = static_cast<uInt>(piece);
        at += piece;
        const bool final_piece = at == size;
        const int flush = final_piece ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR || (final_piece && last && rc != Z_STREAM_END)) {
            return ChunkResult::failed;
        }
        // Every chunk's output is part of the file, so the sum of what all chunks have written
        // so far is a lower bound of its length.
        const std::size_t seen = total.fetch_add(z.total_out - reported) + (z.total_out - reported);
        reported = z.total_out;
        if (seen >= limit) return ChunkResult::stopped;
        if (final_piece) break;
    }
    chunk.out.assign(reinterpret_cast<const char*>(out.get()), z.total_out);
    chunk.adler = adler32(1, filtered.get() + begin, static_cast<uInt>(size - begin));
    chunk.done = true;
    return ChunkResult::done;
}

}  // namespace

std::string encode_jpeg(const Image& source, int quality) {
    if (source.empty()) throw ImageError("JPEG 编码失败：图片为空");
    const Image rgb = source.channels == 4 ? to_rgb(source) : Image();
    const Image& image = source.channels == 4 ? rgb : source;
    JpegCompress c;
    if (!jpeg_encode_into(c, image, quality)) {
        throw ImageError(std::string("JPEG 编码失败：") + c.errors.message);
    }
    return std::string(reinterpret_cast<const char*>(c.buffer), c.size);
}

namespace {

std::optional<std::string> encode_png_at(const Image& image, std::optional<std::size_t> stop_at,
                                         int level) {
    if (image.empty()) throw ImageError("PNG 编码失败：图片为空");
    const int bpp = image.channels;
    const std::size_t n = image.stride();
    const std::size_t line = n + 1;
    const std::size_t limit = stop_at.value_or(~std::size_t{0});

    std::string header{"\x89PNG\r\n\x1a\n", 8};
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(image.width));
    put32(ihdr, static_cast<std::uint32_t>(image.height));
    static const char COLOUR_TYPE[5] = {0, 0, 0, 2, 6};
    ihdr += static_cast<char>(8);
    ihdr += COLOUR_TYPE[bpp];
    ihdr += std::string(3, '\0');
    put_chunk(header, "IHDR", ihdr);
    // Signature and IHDR, IDAT's length, type, zlib header, Adler-32 and CRC, and IEND.
    const std::size_t overhead = header.size() + 8 + 2 + 4 + 4 + 12;
    if (overhead >= limit) return std::nullopt;

    const std::size_t rows_per_chunk = std::max<std::size_t>(1, (DEFLATE_CHUNK + line - 1) / line);
    std::vector<DeflateChunk> chunks;
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); row += rows_per_chunk) {
        DeflateChunk c;
        c.first_row = static_cast<int>(row);
        c.end_row = static_cast<int>(std::min<std::size_t>(image.height, row + rows_per_chunk));
        chunks.push_back(std::move(c));
    }
    std::atomic<std::size_t> total{overhead};
    std::atomic<bool> failed{false}, stopped{false};
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(chunks.size())),
        [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) {
                if (stopped.load() || failed.load()) return;
                const ChunkResult result =
                    deflate_chunk(image, chunks[i], i + 1 == static_cast<int>(chunks.size()),
                                  total, limit, level);
                if (result == ChunkResult::stopped) stopped.store(true);
                if (result == ChunkResult::failed) failed.store(true);
            }
        },
        static_cast<double>(chunks.size()));
    if (failed.load()) throw ImageError("PNG 编码失败：压缩出错");
    if (stopped.load() || total.load() >= limit) return std::nullopt;

    std::string zlib_stream;
    zlib_stream.reserve(total.load());
    // CMF and FLG; FLEVEL tells the level class as zlib's own header does.
    zlib_stream += '\x78';
    zlib_stream += level == 1 ? '\x01' : level < 6 ? '\x5E' : level == 6 ? '\x9C' : '\xDA';
    uLong adler = adler32(0, nullptr, 0);
    for (const auto& c : chunks) {
        zlib_stream += c.out;
        const std::size_t length = static_cast<std::size_t>(c.end_row - c.first_row) * line;
        adler = adler32_combine(adler, c.adler, static_cast<z_off_t>(length));
    }
    put32(zlib_stream, static_cast<std::uint32_t>(adler));
    std::string out = std::move(header);
    out.reserve(out.size() + zlib_stream.size() + 24);
    put_chunk(out, "IDAT", zlib_stream);
    put_chunk(out, "IEND", "");
    if (out.size() >= limit) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> encode_png(const Image& image, std::optional<std::size_t> stop_at) {
    return encode_png_at(image, stop_at, 9);
}

std::string encode_png_fast(const Image& image) {
    return *encode_png_at(image, std::nullopt, 1);
}

}  // namespace vornel::image
