// libFuzzer target over the toolkit's JSON reader: any bytes give a value or a JsonError,
// never a crash, a hang or unbounded nesting; what it reads is written back in every layout
// and reads back to the same text, and try_loads agrees with loads.
#include "core/json.h"
#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

namespace core = vornel::core;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    core::Json value;
    bool read = true;
    try {
        value = core::loads(text);
    } catch (const core::JsonError&) {
        read = false;
    }
    core::Json again;
    check(core::try_loads(text, again) == read);
    if (!read) return 0;
    // Only valid UTF-8 without a byte-order mark is ever read.
    check(core::is_valid_utf8(text));
    check(!text.starts_with("\xEF\xBB\xBF"));

    const std::string line = core::dumps(value);
    check(core::is_valid_utf8(line));
    check(core::dumps(core::loads(line)) == line);
    const std::string ascii = core::dumps(value, {.ensure_ascii = true});
    for (const char c : ascii) check(static_cast<unsigned char>(c) < 0x80);
    check(core::dumps(core::loads(ascii)) == line);
    const std::string indented = core::dumps_indent(value);
    check(core::dumps(core::loads(indented)) == line);
    const std::string compact = core::dumps(value, {.compact = true});
    check(core::dumps(core::loads(compact)) == line);
    check(core::dumps(core::loads(core::dumps(value, {.sort_keys = true})), {.sort_keys = true}) ==
          core::dumps(value, {.sort_keys = true}));
    return 0;
}
