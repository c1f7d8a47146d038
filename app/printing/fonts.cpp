// The installed font list: family names from the machine's and the user's font lists plus
// the Chinese names that are always offered, names with Chinese characters first.
#include "printing/printing.h"

#include "core/text.h"

#include <algorithm>
#include <set>

namespace vornel::printing {

namespace {

const char* const BUILT_IN_FONTS[] = {"楷体",     "宋体",     "黑体", "微软雅黑",
                                      "华文行楷", "华文隶书", "仿宋"};

// The cut before the file-type suffix, e.g. " (TrueType)"; style words stay.
constexpr const char* SUFFIX_START = " (";
// A collection of faces lists its names joined by this.
constexpr const char* FACE_SEPARATOR = " & ";

void add_clean_name(const std::string& entry, std::set<std::string>& names) {
    const std::string text = core::decode_lossy(entry);
    const auto cut = text.find(SUFFIX_START);
    const std::string clean = cut == std::string::npos ? text : text.substr(0, cut);
    for (const auto& piece : core::split(clean, FACE_SEPARATOR)) {
        const std::string name = core::strip(piece);
        // A face with an empty name gives nothing to choose.
        if (!name.empty()) names.insert(name);
    }
}

void read_list(platform::FontSource& fonts, platform::FontScope scope,
               std::set<std::string>& names) {
    try {
        fonts.read(scope, [&](const std::string& entry) { add_clean_name(entry, names); });
    } catch (const std::exception&) {
        // A list that cannot be read contributes nothing further; the names so far stay.
    }
}

bool has_cjk(const std::string& name) {
    for (char32_t c : core::decode_utf8(name)) {
        if (core::is_cjk(c)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> get_system_fonts(platform::FontSource& fonts) {
    std::set<std::string> names;
    read_list(fonts, platform::FontScope::machine, names);
    read_list(fonts, platform::FontScope::user, names);
    for (const char* name : BUILT_IN_FONTS) names.insert(name);

    struct Keyed {
        int group;
        std::string lowered;  // UTF-8 byte order is code point order
        std::string name;
    };
    std::vector<Keyed> keyed;
    for (const auto& name : names)
        keyed.push_back({has_cjk(name) ? 0 : 1, core::lower(name), name});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.lowered != b.lowered) return a.lowered < b.lowered;
        return a.name < b.name;  // equal when lower-cased: any order will do; keep it fixed
    });
    std::vector<std::string> out;
    for (auto& k : keyed) out.push_back(std::move(k.name));
    return out;
}

}  // namespace vornel::printing
