// libFuzzer target over the phone service's request reader and query parser: any bytes give
// an answer (a complete head or one of the server's own error statuses) or a request for more
// bytes, never a crash or a hang; a decoded query is always valid UTF-8.
//
// Byte 0 picks the target: even, the head parser on the rest (also fed in two parts, as a
// connection delivers it, which must agree with the whole); odd, the query parser.
#include "core/query.h"
#include "core/text.h"
#include "platform/http_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using vornel::platform::HeadParse;

void check_head(std::string_view bytes) {
    const HeadParse whole = vornel::platform::parse_request_head(bytes);
    switch (whole.state) {
        case HeadParse::State::complete:
            if (whole.head_size == 0 || whole.head_size > bytes.size()) std::abort();
            if (whole.request.method != "GET" && whole.request.method != "POST") std::abort();
            if (whole.request.headers.size() > vornel::platform::HTTP_MAX_HEADER_LINES)
                std::abort();
            break;
        case HeadParse::State::error:
            if (whole.status != 400 && whole.status != 414 && whole.status != 431 &&
                whole.status != 501 && whole.status != 505)
                std::abort();
            break;
        case HeadParse::State::incomplete:
            // Waiting for more is only allowed while the limits can still be met.
            if (bytes.size() > vornel::platform::HTTP_MAX_HEAD) std::abort();
            break;
    }
    // A prefix never completes a head that the whole does not: the reader decides on the
    // first prefix that is not incomplete, so it must be the same decision.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 2) {
        const HeadParse part = vornel::platform::parse_request_head(bytes.substr(0, cut));
        if (part.state == HeadParse::State::complete &&
            (whole.state != HeadParse::State::complete || part.head_size != whole.head_size))
            std::abort();
    }
}

void check_query(std::string_view bytes) {
    for (const auto& [name, values] : vornel::core::parse_query(bytes)) {
        if (!vornel::core::is_valid_utf8(name)) std::abort();
        for (const auto& value : values)
            if (value.empty() || !vornel::core::is_valid_utf8(value)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        check_head(rest);
    else
        check_query(rest);
    return 0;
}
