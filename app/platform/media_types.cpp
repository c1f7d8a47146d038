// The system's media-type table, read once from /etc/mime.types (Debian media-types): one
// type per line followed by its extensions, "#" starting a comment.
#include "platform/media_types.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace vornel::platform {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::map<std::string, std::string> read_image_types(const char* path) {
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type;
        if (!(words >> type) || ascii_lower(type).rfind("image/", 0) != 0) continue;
        std::string ext;
        // The first registration of an extension wins, as in the table's own order.
        while (words >> ext) table.emplace("." + ascii_lower(ext), type);
    }
    return table;
}

}  // namespace

std::optional<std::string> registered_image_type(std::string_view extension) {
    static const std::map<std::string, std::string> table = read_image_types("/etc/mime.types");
    const auto it = table.find(ascii_lower(extension));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace vornel::platform
