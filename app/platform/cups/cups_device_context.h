// The device context of a CUPS queue: pages of the chosen paper, written as a PDF (each image
// once, as its own RGB pixels) whose coordinates are device pixels from the corner of the
// printable area, and handed to the queue as a job with no scaling.
#pragma once

#include "platform/cups/cups_connection.h"
#include "platform/spooler.h"

#include <memory>
#include <optional>
#include <string>

namespace vornel::platform::cups {

// The paper a document is made for. Sizes and margins in hundredths of a millimetre.
struct PageSetup {
    std::string media;  // the media name given to the job; empty: the queue's own default
    int width = 0;
    int length = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int dpi_x = 0;
    int dpi_y = 0;
};

// Resolution assumed for a queue that reports none: device pixels need some size.
inline constexpr int FALLBACK_DPI = 300;

// The page for a paper id (nothing: the queue's default paper) from the queue's media
// attributes. SpoolerError when the id is not one of the queue's papers, or when the
// queue reports no paper size at all.
PageSetup page_setup_from(const IppResponse& attrs, std::optional<int> paper_id);

// The printable area in whole device pixels.
DeviceCaps caps_of(const PageSetup& page);

std::unique_ptr<DeviceContext> make_pdf_device_context(std::unique_ptr<Connection> connection,
                                                       std::string printer, PageSetup page);

}  // namespace vornel::platform::cups
