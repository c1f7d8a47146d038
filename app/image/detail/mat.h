// cv::Mat views over the layer's images (no copies). Included by the layer's .cpp files only,
// so OpenCV stays out of every other subsystem's headers.
#pragma once

#include "image/image.h"

#include <opencv2/core.hpp>

namespace vornel::image::detail {

inline int mat_type(int channels) {
    return CV_8UC(channels);
}

inline cv::Mat view(Image& image) {
    return cv::Mat(image.height, image.width, mat_type(image.channels), image.pixels.data(),
                   image.stride());
}
// OpenCV has no const Mat view; the caller promises not to write through it.
inline cv::Mat view(const Image& image) {
    return view(const_cast<Image&>(image));
}

// Rows [begin, end) split over OpenCV's worker threads, in stripes of about grain rows.
template <class F>
void for_rows(int rows, F&& body, int grain = 64) {
    const int stripes = std::max(1, (rows + grain - 1) / grain);
    cv::parallel_for_(
        cv::Range(0, rows), [&](const cv::Range& r) { body(r.start, r.end); }, stripes);
}

}  // namespace vornel::image::detail
