#include "platform/cups/cups_device_context.h"

#include "platform/cups/cups_tables.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>

#include <cmath>
#include <string_view>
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

// cairo marks every page as a transparency group. The page holds one opaque image, so the
// group changes nothing in how it looks, but print filters that turn PDF into PostScript
// must then flatten the page into one raster at the device's resolution, which is slow
// and re-samples the image. The group is blanked out byte for byte (spaces of the same
// length), so the file's cross-reference offsets stay right.
constexpr std::string_view PAGE_OBJECT = "<< /Type /Page";
constexpr std::string_view PAGE_GROUP =
    "/Group <<\n"
    "      /Type /Group\n"
    "      /S /Transparency\n"
    "      /I true\n"
    "      /CS /DeviceRGB\n"
    "   >>";
// How far into a page object its group may start.
constexpr std::size_t PAGE_GROUP_REACH = 256;

void drop_page_groups(std::string& pdf) {
    for (std::size_t at = pdf.find(PAGE_OBJECT); at != std::string::npos;
         at = pdf.find(PAGE_OBJECT, at + 1)) {
        const std::size_t group = pdf.find(PAGE_GROUP, at);
        if (group != std::string::npos && group - at < PAGE_GROUP_REACH) {
            pdf.replace(group, PAGE_GROUP.size(), std::string(PAGE_GROUP.size(), ' '));
        }
    }
}

cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

class PdfDeviceContext final : public DeviceContext {
  public:
    PdfDeviceContext(std::unique_ptr<Connection> connection, std::string printer, PageSetup page)
        : connection_(std::move(connection)),
          printer_(std::move(printer)),
          page_(std::move(page)),
          caps_(caps_of(page_)) {}

    ~PdfDeviceContext() override {
        release_drawing();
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
        surface_ = cairo_pdf_surface_create_for_stream(append_to, &pdf_, points(page_.width),
                                                       points(page_.length));
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, document_name.c_str());
        cr_ = cairo_create(surface_);
        check_cairo("StartDoc");
        return job_id_;
    }

    void start_page() override {
        if (cr_ == nullptr) throw SpoolerError("StartPage: no document was started");
        if (page_open_) throw SpoolerError("StartPage: a page is already open");
        page_open_ = true;
    }

    void draw_image(std::shared_ptr<const OpaqueImage> image, const DeviceRect& dest) override {
        if (!page_open_) throw SpoolerError("StretchDIBits: no page is open");
        if (!image || image->width <= 0 || image->height <= 0 ||
            image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) {
            throw SpoolerError("StretchDIBits: the image is empty");
        }
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image->pixels.data())),
            CAIRO_FORMAT_RGB24, image->width, image->height, image->width * 4);
        // Kept with the image until the document is finished: cairo reads the pixels when
        // it writes the page, not when it is told to paint them.
        sources_.push_back({std::move(image), source});

        const double px_x = POINTS_PER_INCH / page_.dpi_x;
        const double px_y = POINTS_PER_INCH / page_.dpi_y;
        cairo_save(cr_);
        cairo_translate(cr_, points(page_.left), points(page_.top));
        cairo_scale(cr_, px_x, px_y);
        // What lies outside the printable area is cut off, as a device does.
        cairo_rectangle(cr_, 0, 0, caps_.printable_w, caps_.printable_h);
        cairo_clip(cr_);
        const double w = static_cast<double>(dest.right - dest.left);
        const double h = static_cast<double>(dest.bottom - dest.top);
        if (w > 0 && h > 0) {
            cairo_translate(cr_, static_cast<double>(dest.left), static_cast<double>(dest.top));
            cairo_scale(cr_, w / sources_.back().image->width, h / sources_.back().image->height);
            cairo_set_source_surface(cr_, source, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_FAST);
            cairo_paint(cr_);
        }
        cairo_restore(cr_);
        check_cairo("StretchDIBits");
    }

    void end_page() override {
        if (!page_open_) throw SpoolerError("EndPage: no page is open");
        cairo_show_page(cr_);
        page_open_ = false;
        check_cairo("EndPage");
    }

    void end_doc() override {
        if (cr_ == nullptr) throw SpoolerError("EndDoc: no document was started");
        if (page_open_) end_page();
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        check_cairo("EndDoc");
        release_drawing();
        drop_page_groups(pdf_);
        submit();
        submitted_ = true;
        pdf_.clear();
        pdf_.shrink_to_fit();
    }

  private:
    struct Source {
        std::shared_ptr<const OpaqueImage> image;
        cairo_surface_t* surface;
    };

    void check_cairo(const char* call) {
        cairo_status_t status = cr_ ? cairo_status(cr_) : CAIRO_STATUS_SUCCESS;
        if (status == CAIRO_STATUS_SUCCESS && surface_) status = cairo_surface_status(surface_);
        if (status != CAIRO_STATUS_SUCCESS) {
            throw SpoolerError(fmt::format("{}: {}", call, cairo_status_to_string(status)));
        }
    }

    void release_drawing() {
        if (cr_) cairo_destroy(cr_);
        cr_ = nullptr;
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
        for (auto& source : sources_) cairo_surface_destroy(source.surface);
        sources_.clear();
    }

    void submit() {
        http_t* http = connection_->http();
        if (cupsStartDocument(http, printer_.c_str(), job_id_, document_name_.c_str(),
                              CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
            throw SpoolerError(fmt::format("EndDoc: {}", cupsLastErrorString()));
        }
        if (cupsWriteRequestData(http, pdf_.data(), pdf_.size()) != HTTP_STATUS_CONTINUE) {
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
    std::string pdf_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<Source> sources_;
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
