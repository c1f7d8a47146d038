// The libjpeg error manager of the decoder and the encoder: libjpeg reports a fatal error
// through a callback that must not return, so the callback keeps the message and jumps back
// to the setjmp point of the call that is decoding or encoding.
#pragma once

#include <jpeglib.h>

#include <csetjmp>

namespace vornel::image::detail {

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void jpeg_on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

}  // namespace vornel::image::detail
