// The template generator's text blocks: one photograph (an image data URI) is shrunk to at
// most 1800 pixels, enhanced, encoded, read once by the cloud recognition service, and
// answered with the text, its positioned blocks and the pixel size that the block positions
// refer to.
#pragma once

#include "core/json.h"
#include "recognition/cloud_client.h"

#include <string_view>

namespace vornel::recognition {

// The only prefix taken for a photograph, exactly so.
inline constexpr std::string_view IMAGE_DATA_URI_PREFIX = "data:image/";
inline constexpr std::string_view GENERATOR_BAD_FORMAT_MESSAGE = "图片数据格式不正确";
// The longer side of the image that is sent and measured.
inline constexpr int GENERATOR_MAX_SIDE = 1800;
inline constexpr int GENERATOR_JPEG_QUALITY = 88;

// One of four records (keys in this order):
//   {"ok": true, "text", "blocks", "width", "height", "ignored"};
//   {"ok": false, "message": "图片数据格式不正确"} for a value that is not an image data URI;
//   {"ok": false, "message": OCR_FAILED_MESSAGE} when the photo gave no text;
//   {"ok": false, "message": OCR_NETWORK_MESSAGE, "network": true} when cloud recognition is
//   not configured, the photo cannot be decoded or prepared, or the service failed.
// data_uri is any value, read as text (a false one as ""). Only a malformed configured
// timeout (OcrConfigError) is thrown.
core::Json generator_ocr_blocks(const core::Json& data_uri, const CloudOcrServices& services);

}  // namespace vornel::recognition
