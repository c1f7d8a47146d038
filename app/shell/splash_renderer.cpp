// The frames of one showing, each redrawing only what moves.
//
// A frame built from nothing is the card, the foreground over the whole canvas and the
// resampling of the whole canvas. Only the spinner, the bar's filled part and the label
// change from frame to frame, each within a rectangle known beforehand (the label's from
// its glyphs). So the renderer keeps the card, the last working canvas and the last frame;
// for a new frame it puts the card back inside those rectangles (the last frame's and this
// one's), draws the whole foreground clipped to each, and resamples only the frame pixels
// that read them. Outside the rectangles nothing the foreground draws changed, and inside
// them every pixel goes through the same steps as from nothing, so the frame is the same
// byte for byte.
#include "shell/splash_drawing.h"
#include "shell/splash_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace vornel::shell::splash {

struct SplashRenderer::Cache {
    Resampler resampler;
    SplashFaces faces;
    PlacedText title, subtitle;
    std::map<std::string, PlacedText> labels;  // by label text
    RgbaImage card;                            // the card alone
    RgbaImage canvas;                          // the last frame's working canvas
    RgbaImage frame;                           // the last frame
    PixelRect label_reach;                     // where the last frame's label lies
    bool built = false;                        // faces, texts and card
    bool drawn = false;                        // canvas and frame hold the last frame

    Cache(int width, int height) : resampler(CANVAS_WIDTH, CANVAS_HEIGHT, width, height) {}

    const PlacedText& label(double progress) {
        const std::string text = percent_label(progress);
        auto found = labels.find(text);
        if (found == labels.end())
            found = labels.emplace(text, place_percent(*faces.percent, text)).first;
        return found->second;
    }

    // Faces, texts and card: what the first frame builds and the later ones reuse.
    void build() {
        card = RgbaImage(CANVAS_WIDTH, CANVAS_HEIGHT);
        draw_card(card);
        faces = SplashFaces::open();
        title = place_title(*faces.main);
        subtitle = place_subtitle(*faces.sub);
        frame = RgbaImage(resampler.width(), resampler.height());
        built = true;
    }

    void render(double progress, double elapsed) {
        if (!built) build();
        const PlacedText& percent = label(progress);
        const Foreground foreground{progress, elapsed, &title, &subtitle, &percent};
        // A frame broken off leaves the canvas half drawn: the next one starts afresh.
        const bool incremental = drawn;
        drawn = false;
        if (!incremental) {
            canvas = card;
            draw_foreground(canvas, foreground, WHOLE_CANVAS);
            resampler.resample(canvas, frame, {0, 0, frame.width, frame.height});
            label_reach = percent.reach();
            drawn = true;
            return;
        }
        const PixelRect changed[] = {
            spinner_reach(),
            progress_bar_reach(),
            unite(label_reach, percent.reach()),
        };
        for (const PixelRect& area : changed) {
            restore_card(intersect(area, WHOLE_CANVAS));
            draw_foreground(canvas, foreground, area);
        }
        for (const PixelRect& area : changed)
            resampler.resample(canvas, frame, resampler.reading(intersect(area, WHOLE_CANVAS)));
        label_reach = percent.reach();
        drawn = true;
    }

    void restore_card(const PixelRect& area) {
        if (area.empty()) return;
        const std::size_t bytes = std::size_t(area.right - area.left) * 4;
        for (int y = area.top; y < area.bottom; ++y)
            std::memcpy(canvas.at(area.left, y), card.at(area.left, y), bytes);
    }
};

SplashRenderer::SplashRenderer(int width, int height)
    : cache_(std::make_unique<Cache>(width, height)) {}

SplashRenderer::~SplashRenderer() = default;

const RgbaImage& SplashRenderer::render(double progress, double elapsed) {
    if (!std::isfinite(progress) || !std::isfinite(elapsed))
        throw SplashDrawingError("the splash frame needs finite progress and time");
    cache_->render(progress, elapsed);
    return cache_->frame;
}

const RgbaImage& SplashRenderer::canvas() const {
    return cache_->canvas;
}

}  // namespace vornel::shell::splash
