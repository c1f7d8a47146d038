// The print geometry: the image's size in device pixels from millimetres, and its place on
// the printable area (centred, then shifted by the template's offsets in editor pixels).
#pragma once

#include "platform/spooler.h"

namespace vornel::printing {

// The device context's figures after the fallbacks: a resolution of 0 or less is 300 dpi,
// and a printable side of 0 or less takes the image's size.
struct PrintTarget {
    long long printable_w = 0;
    long long printable_h = 0;
    int dpi_x = 0;
    int dpi_y = 0;
    long long target_w = 0;
    long long target_h = 0;
};

struct Placement {
    long long start_x = 0;
    long long start_y = 0;
    long long final_offset_x = 0;
    long long final_offset_y = 0;
    platform::DeviceRect dest;  // from (draw_x, draw_y), target_w by target_h
};

// Targets are truncated toward zero: (mm / 25.4) × dpi. A size that is not finite, or
// too large to count in pixels, throws std::domain_error.
PrintTarget print_target(const platform::DeviceCaps& caps, double w_mm, double h_mm);

// Centred by floor division, offsets converted with (dpi / 25.4) / 3 and truncated toward
// zero; nothing is clamped. Offsets that are not finite or too large throw std::domain_error.
Placement place(const PrintTarget& target, double offset_x, double offset_y);

}  // namespace vornel::printing
