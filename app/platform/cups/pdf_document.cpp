#include "platform/cups/pdf_document.h"

#include "core/text.h"

#include <fmt/format.h>
#include <zlib.h>

#include <stdexcept>

namespace vornel::platform::cups {

namespace {

constexpr int CATALOG = 1;
constexpr int PAGES = 2;
constexpr int INFO = 3;
// Flate at its fastest setting: the images are rendered pages (large even areas), which it
// already shrinks to a small part of their size, and the slower settings cost far more time
// than the smaller file saves on the way to the queue.
constexpr int FLATE_LEVEL = 1;
constexpr std::size_t FLATE_CHUNK = 256 * 1024;

std::string number(double value) {
    std::string text = fmt::format("{:.4f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string rect(const PdfRect& r, double page_h) {
    return fmt::format("{} {} {} {}", number(r.x), number(page_h - r.y - r.h), number(r.w),
                       number(r.h));
}

// A text string as UTF-16BE with its byte-order mark, in hexadecimal.
std::string text_string(const std::string& utf8) {
    std::string out = "<FEFF";
    for (char32_t cp : core::decode_utf8(core::decode_lossy(utf8))) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += fmt::format("{:04X}{:04X}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            out += fmt::format("{:04X}", static_cast<unsigned>(cp));
        }
    }
    return out + ">";
}

// Compresses the rows of a part of an image, appending to out.
void deflate_pixels(const OpaqueImage& image, const PixelRange& part, std::string& out) {
    z_stream z{};
    if (deflateInit(&z, FLATE_LEVEL) != Z_OK) throw std::runtime_error("deflateInit failed");
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(part.right - part.left);
    std::size_t used = out.size();
    for (int y = part.top; y < part.bottom; ++y) {
        const bool last = y + 1 == part.bottom;
        z.next_in = image.row(y) + 3 * static_cast<std::size_t>(part.left);
        z.avail_in = static_cast<uInt>(row_bytes);
        for (;;) {
            if (out.size() - used < FLATE_CHUNK) out.resize(used + FLATE_CHUNK);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = static_cast<uInt>(out.size() - used);
            const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            used = out.size() - z.avail_out;
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw std::runtime_error("deflate failed");
            }
            // Done with this row once all of it went in and deflate did not stop for want
            // of room; the last row once the stream is complete.
            if (last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
        }
    }
    deflateEnd(&z);
    out.resize(used);
}

}  // namespace

PdfDocument::PdfDocument(double page_w, double page_h, const std::string& title)
    : offsets_(INFO + 1, 0), page_w_(page_w), page_h_(page_h) {
    // The binary comment tells transfer programs that the file is not text.
    out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    begin_object(INFO);
    out_ += fmt::format("<< /Title {} /Producer (Vornel) >>\nendobj\n", text_string(title));
}

int PdfDocument::new_object() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size() - 1);
}

void PdfDocument::begin_object(int number) {
    offsets_[static_cast<std::size_t>(number)] = out_.size();
    out_ += fmt::format("{} 0 obj\n", number);
}

void PdfDocument::begin_page() {
    if (page_open_) end_page();
    page_open_ = true;
    content_.clear();
    page_images_.clear();
}

void PdfDocument::draw_image(const OpaqueImage& image, const PixelRange& part, const PdfRect& where,
                             const PdfRect& clip) {
    if (!page_open_) begin_page();
    if (part.left < 0 || part.top < 0 || part.right > image.width || part.bottom > image.height ||
        part.left >= part.right || part.top >= part.bottom) {
        throw std::invalid_argument("the part is not inside the image");
    }
    const int object = new_object();
    const int length = new_object();
    begin_object(object);
    out_ += fmt::format(
        "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Interpolate false /Filter /FlateDecode /Length {} 0 R >>\n"
        "stream\n",
        part.right - part.left, part.bottom - part.top, length);
    const std::size_t start = out_.size();
    deflate_pixels(image, part, out_);
    const std::size_t size = out_.size() - start;
    out_ += "\nendstream\nendobj\n";
    begin_object(length);
    out_ += fmt::format("{}\nendobj\n", size);

    page_images_.push_back(object);
    // The image's unit square: its first row at the top, as the rectangle is.
    content_ += fmt::format("q\n{} re W n\n{} 0 0 {} {} {} cm\n/Im{} Do\nQ\n", rect(clip, page_h_),
                            number(where.w), number(where.h), number(where.x),
                            number(page_h_ - where.y - where.h), object);
}

void PdfDocument::end_page() {
    if (!page_open_) return;
    page_open_ = false;
    const int contents = new_object();
    begin_object(contents);
    out_ += fmt::format("<< /Length {} >>\nstream\n", content_.size());
    out_ += content_;
    out_ += "\nendstream\nendobj\n";
    std::string images;
    for (int image : page_images_) images += fmt::format("/Im{} {} 0 R ", image, image);
    const int page = new_object();
    begin_object(page);
    out_ += fmt::format(
        "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << {}>> >> "
        "/Contents {} 0 R >>\nendobj\n",
        PAGES, number(page_w_), number(page_h_), images, contents);
    pages_.push_back(page);
}

std::string PdfDocument::finish() {
    if (page_open_) end_page();
    if (pages_.empty()) {
        begin_page();
        end_page();
    }
    std::string kids;
    for (int page : pages_) kids += fmt::format("{} 0 R ", page);
    begin_object(PAGES);
    out_ += fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>\nendobj\n", kids, pages_.size());
    begin_object(CATALOG);
    out_ += fmt::format("<< /Type /Catalog /Pages {} 0 R >>\nendobj\n", PAGES);

    const std::size_t xref = out_.size();
    out_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size());
    for (std::size_t i = 1; i < offsets_.size(); ++i)
        out_ += fmt::format("{:010} 00000 n \n", offsets_[i]);
    out_ += fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                        offsets_.size(), CATALOG, INFO, xref);
    return std::move(out_);
}

}  // namespace vornel::platform::cups
