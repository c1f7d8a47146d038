#include "platform/cups/cups_device_context.h"

#include "platform/cups/cups_tables.h"

#include "platform/cups/pdf_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vornel::platform::cups {

namespace {

constexpr double HUNDREDTHS_MM_PER_INCH = 2540.0;
constexpr double POINTS_PER_INCH = 72.0;

// Job options of every document: the page is already made at its final size and place,
// so nothing on the way may scale or fit it.
const char* const NO_SCALING_OPTIONS[][2] = {
    {"print-scaling", "none"},
    {"fit-to-page", "false"},
};

double points(int hundredths_mm) {
    return hundredths_mm / HUNDREDTHS_MM_PER_INCH * POINTS_PER_INCH;
}

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool any() const { return left || right || top || bottom; }
};

struct MediaCol {
    int width = 0;
    int length = 0;
    Margins margins;
};

MediaCol media_col_from(ipp_t* col) {
    MediaCol out;
    if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* s = ippGetCollection(size, 0);
        if (ipp_attribute_t* x = ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER))
            out.width = ippGetInteger(x, 0);
        if (ipp_attribute_t* y = ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER))
            out.length = ippGetInteger(y, 0);
    }
    auto margin = [&](const char* name) {
        ipp_attribute_t* a = ippFindAttribute(col, name, IPP_TAG_INTEGER);
        return a ? ippGetInteger(a, 0) : 0;
    };
    out.margins = {margin("media-left-margin"), margin("media-right-margin"),
                   margin("media-top-margin"), margin("media-bottom-margin")};
    return out;
}

// A queue describes its sizes in its media database as its driver does (a PPD in points,
// so A4 may be 209.9 × 297.04 mm); a paper within this distance (hundredths of a
// millimetre, each side) of an entry is that entry.
constexpr int SAME_SIZE_TOLERANCE = 100;

bool same_size(const MediaCol& col, int width, int length) {
    return std::abs(col.width - width) <= SAME_SIZE_TOLERANCE &&
           std::abs(col.length - length) <= SAME_SIZE_TOLERANCE;
}

// The size and margins the queue gives a paper: the first entry of its media database of
// that size with margins, else one without (borderless), else the default entry's when the
// sizes match, else the paper as named without margins.
MediaCol media_col_for(const IppResponse& attrs, int width, int length) {
    std::optional<MediaCol> borderless;
    if (ipp_attribute_t* db = attrs.find("media-col-database")) {
        for (int i = 0; i < ippGetCount(db); ++i) {
            const MediaCol col = media_col_from(ippGetCollection(db, i));
            if (!same_size(col, width, length)) continue;
            if (col.margins.any()) return col;
            if (!borderless) borderless = col;
        }
    }
    if (borderless) return *borderless;
    if (ipp_attribute_t* def = attrs.find("media-col-default")) {
        const MediaCol col = media_col_from(ippGetCollection(def, 0));
        if (same_size(col, width, length)) return col;
    }
    return {width, length, {}};
}

void resolution_of(const IppResponse& attrs, PageSetup& page) {
    page.dpi_x = page.dpi_y = FALLBACK_DPI;
    ipp_attribute_t* res = attrs.find("printer-resolution-default");
    if (res == nullptr || ippGetValueTag(res) != IPP_TAG_RESOLUTION) return;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = ippGetResolution(res, 0, &y, &units);
    if (units == IPP_RES_PER_CM) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
    }
    if (x > 0) page.dpi_x = x;
    if (y > 0) page.dpi_y = y;
}

// The part of an image of width × height pixels, stretched into [first, first + size) device
// pixels along one side, that lands inside [0, limit): whole source pixels, one more on
// each side than the arithmetic asks for (it falls outside the printable area, where the
// clip cuts it off), so no pixel that shows is ever left out. Nothing when no pixel shows.
std::optional<std::pair<int, int>> visible_span(long long first, long long size, long long limit,
                                                int pixels) {
    const long long from = std::max(first, 0LL);
    const long long to = std::min(first + size, limit);
    if (from >= to) return std::nullopt;
    const double per_pixel = static_cast<double>(size) / pixels;
    const double lo = std::floor(static_cast<double>(from - first) / per_pixel) - 1;
    const double hi = std::ceil(static_cast<double>(to - first) / per_pixel) + 1;
    const int begin = lo <= 0 ? 0 : static_cast<int>(std::min<double>(lo, pixels));
    const int end = hi >= pixels ? pixels : static_cast<int>(std::max<double>(hi, 0));
    if (begin >= end) return std::nullopt;
    return std::pair{begin, end};
}

class PdfDeviceContext final : public DeviceContext {
  public:
    PdfDeviceContext(std::unique_ptr<Connection> connection, std::string printer, PageSetup page)
        : connection_(std::move(connection)),
          printer_(std::move(printer)),
          page_(std::move(page)),
          caps_(caps_of(page_)) {}

    ~PdfDeviceContext() override {
        // A job whose document never reached the queue must not stay behind in it.
        if (job_id_ > 0 && !submitted_) {
            cupsCancelJob2(connection_->http(), printer_.c_str(), job_id_, 0);
        }
    }

    DeviceCaps caps() const override { return caps_; }

    std::int64_t start_doc(const std::string& document_name) override {
        if (job_id_ > 0) throw SpoolerError("StartDoc: a document was already started");
        document_name_ = document_name;
        std::vector<std::pair<std::string, std::string>> options;
        for (const auto& option : NO_SCALING_OPTIONS) options.emplace_back(option[0], option[1]);
        if (!page_.media.empty()) options.emplace_back("media", page_.media);
        job_id_ = connection_->create_job(printer_, document_name, options, "StartDoc");
        pdf_.emplace(points(page_.width), points(page_.length), document_name);
        return job_id_;
    }

    void start_page() override {
        if (!pdf_) throw SpoolerError("StartPage: no document was started");
        if (page_open_) throw SpoolerError("StartPage: a page is already open");
        pdf_->begin_page();
        page_open_ = true;
    }

    void draw_image(std::shared_ptr<const OpaqueImage> image, const DeviceRect& dest) override {
        if (!page_open_) throw SpoolerError("StretchDIBits: no page is open");
        if (!image || !image->valid()) throw SpoolerError("StretchDIBits: the image is empty");
        const long long w = dest.right - dest.left;
        const long long h = dest.bottom - dest.top;
        if (w <= 0 || h <= 0) return;
        // What lies outside the printable area is cut off, as a device does; the pixels
        // that would land there are not even put into the document.
        const auto cols = visible_span(dest.left, w, caps_.printable_w, image->width);
        const auto rows = visible_span(dest.top, h, caps_.printable_h, image->height);
        if (!cols || !rows) return;
        const double px_x = POINTS_PER_INCH / page_.dpi_x;
        const double px_y = POINTS_PER_INCH / page_.dpi_y;
        const double per_col = static_cast<double>(w) / image->width;
        const double per_row = static_cast<double>(h) / image->height;
        const double left = points(page_.left);
        const double top = points(page_.top);
        const PdfRect where{left + (dest.left + cols->first * per_col) * px_x,
                            top + (dest.top + rows->first * per_row) * px_y,
                            (cols->second - cols->first) * per_col * px_x,
                            (rows->second - rows->first) * per_row * px_y};
        const PdfRect clip{left, top, caps_.printable_w * px_x, caps_.printable_h * px_y};
        try {
            pdf_->draw_image(*image, {cols->first, rows->first, cols->second, rows->second}, where,
                             clip);
        } catch (const std::exception& e) {
            throw SpoolerError(fmt::format("StretchDIBits: {}", e.what()));
        }
    }

    void end_page() override {
        if (!page_open_) throw SpoolerError("EndPage: no page is open");
        pdf_->end_page();
        page_open_ = false;
    }

    void end_doc() override {
        if (!pdf_) throw SpoolerError("EndDoc: no document was started");
        if (page_open_) end_page();
        std::string file = pdf_->finish();
        pdf_.reset();
        submit(file);
        submitted_ = true;
    }

  private:
    void submit(const std::string& file) {
        http_t* http = connection_->http();
        if (cupsStartDocument(http, printer_.c_str(), job_id_, document_name_.c_str(),
                              CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
            throw SpoolerError(fmt::format("EndDoc: {}", cupsLastErrorString()));
        }
        if (cupsWriteRequestData(http, file.data(), file.size()) != HTTP_STATUS_CONTINUE) {
            cupsFinishDocument(http, printer_.c_str());
            throw SpoolerError(fmt::format("EndDoc: {}", cupsLastErrorString()));
        }
        if (cupsFinishDocument(http, printer_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            throw SpoolerError(fmt::format("EndDoc: {}", cupsLastErrorString()));
        }
    }

    std::unique_ptr<Connection> connection_;
    std::string printer_;
    PageSetup page_;
    DeviceCaps caps_;
    std::string document_name_;
    int job_id_ = 0;
    bool submitted_ = false;
    bool page_open_ = false;
    std::optional<PdfDocument> pdf_;
};

}  // namespace

PageSetup page_setup_from(const IppResponse& attrs, std::optional<int> paper_id) {
    const auto papers = papers_for_media(attrs.texts("media-supported"));
    PageSetup page;
    const Paper* chosen = nullptr;
    if (paper_id) {
        for (const auto& paper : papers) {
            if (paper.id == *paper_id) {
                chosen = &paper;
                break;
            }
        }
        if (chosen == nullptr)
            throw SpoolerError(fmt::format("CreateDC: the printer has no paper {}", *paper_id));
    } else {
        const std::string media_default = attrs.text("media-default");
        for (const auto& paper : papers) {
            if (paper.media == media_default) {
                chosen = &paper;
                break;
            }
        }
    }
    if (chosen) {
        page.media = chosen->media;
        page.width = chosen->width;
        page.length = chosen->length;
    } else if (ipp_attribute_t* def = attrs.find("media-col-default")) {
        const MediaCol col = media_col_from(ippGetCollection(def, 0));
        page.width = col.width;
        page.length = col.length;
    }
    if (page.width <= 0 || page.length <= 0)
        throw SpoolerError("CreateDC: the printer reports no paper size");
    const MediaCol col = media_col_for(attrs, page.width, page.length);
    page.width = col.width;
    page.length = col.length;
    const Margins& m = col.margins;
    page.left = m.left;
    page.right = m.right;
    page.top = m.top;
    page.bottom = m.bottom;
    resolution_of(attrs, page);
    return page;
}

DeviceCaps caps_of(const PageSetup& page) {
    auto pixels = [](int hundredths_mm, int dpi) {
        // The small addition keeps an exact whole number from being floored one pixel short.
        return static_cast<int>(std::floor(hundredths_mm / HUNDREDTHS_MM_PER_INCH * dpi + 1e-9));
    };
    return {pixels(page.width - page.left - page.right, page.dpi_x),
            pixels(page.length - page.top - page.bottom, page.dpi_y), page.dpi_x, page.dpi_y};
}

std::unique_ptr<DeviceContext> make_pdf_device_context(std::unique_ptr<Connection> connection,
                                                       std::string printer, PageSetup page) {
    return std::make_unique<PdfDeviceContext>(std::move(connection), std::move(printer),
                                              std::move(page));
}

}  // namespace vornel::platform::cups
