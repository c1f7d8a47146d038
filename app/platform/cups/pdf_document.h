// The PDF a CUPS queue is given: pages of one paper size on which opaque images are placed,
// each cut to a rectangle. Each image goes into the file once, as 8-bit DeviceRGB pixels
// compressed with Flate (the same pixels, nothing re-sampled), so the queue's filters read
// no more than the image itself. Rectangles are in points from the page's top left corner.
#pragma once

#include "platform/spooler.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vornel::platform::cups {

struct PdfRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

// A part of an image: columns [left, right) and rows [top, bottom).
struct PixelRange {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class PdfDocument {
  public:
    // Page size in points; the title goes into the document information.
    PdfDocument(double page_w, double page_h, const std::string& title);

    void begin_page();
    // Draws the part of the image stretched into `where`; nothing outside `clip` shows.
    // The pixels are compressed into the file now: the image is not needed afterwards.
    void draw_image(const OpaqueImage& image, const PixelRange& part, const PdfRect& where,
                    const PdfRect& clip);
    void end_page();
    // The whole file; a document without any page gets one empty page.
    std::string finish();

  private:
    int new_object();
    void begin_object(int number);

    std::string out_;
    std::vector<std::size_t> offsets_;  // by object number; 0 for object 0
    std::vector<int> pages_;
    double page_w_;
    double page_h_;
    bool page_open_ = false;
    std::string content_;
    std::vector<int> page_images_;
};

}  // namespace vornel::platform::cups
