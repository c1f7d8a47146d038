// Splash frames built from nothing, step after step with nothing kept: faces opened anew,
// the card drawn, the foreground drawn over the whole canvas, the whole canvas resampled.
// The renderer's frames must equal these byte for byte.
#pragma once

#include "shell/splash_drawing.h"

namespace vornel::shell::splash::test {

RgbaImage reference_canvas(double progress, double elapsed);
RgbaImage reference_frame(double progress, double elapsed, int width, int height);

}  // namespace vornel::shell::splash::test
