/*
 * Builds each splash frame with nothing kept from earlier calls: the canvas gets the card, freshly
 * opened faces place the three texts, the foreground is drawn over the whole canvas, and frames
 * resample that canvas.
 */
#include "splash_reference.h"

#include "shell/splash_layers.h"

namespace vornel::shell::splash::test {

RgbaImage reference_canvas(double progress, double elapsed) {
    RgbaImage canvas(CANVAS_WIDTH, CANVAS_HEIGHT);
    draw_card(canvas);
    // Faces are opened anew on every call, so no state is shared between reference frames.
    SplashFaces faces = SplashFaces::open();
    const PlacedText title = place_title(*faces.main);
    const PlacedText subtitle = place_subtitle(*faces.sub);
    const PlacedText percent = place_percent(*faces.percent, percent_label(progress));
    draw_foreground(canvas, {progress, elapsed, &title, &subtitle, &percent}, WHOLE_CANVAS);
    return canvas;
}

RgbaImage reference_frame(double progress, double elapsed, int width, int height) {
    return resample_lanczos3(reference_canvas(progress, elapsed), width, height);
}

}  // namespace vornel::shell::splash::test
