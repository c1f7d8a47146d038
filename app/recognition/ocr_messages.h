// The user's messages for a photo that gave no usable text and for recognition that was
// unavailable. The template generator, the phone service and the assistant answer with them.
#pragma once

#include <string_view>

namespace vornel::recognition {

inline constexpr std::string_view OCR_FAILED_MESSAGE =
    "没有识别到姓名、地址或表格内容。请重新拍摄清晰、正对纸面的照片，只保留姓名地址或牌位表格，"
    "避免无关内容入镜后重试。";
inline constexpr std::string_view OCR_NETWORK_MESSAGE =
    "图片识别需要联网，请检查网络后重试。拍摄时请保持画面清晰，只拍姓名地址或牌位表格，"
    "避免无关内容入镜。";

// What a recognition error's text holds when the photo gave no usable text; any other error
// text means that recognition was unavailable.
inline constexpr std::string_view OCR_NO_TEXT_MARKERS[] = {"没有返回有效文字", "没有识别到"};

}  // namespace vornel::recognition
