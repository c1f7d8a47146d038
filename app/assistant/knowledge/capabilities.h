// The catalogue of what the assistant can do locally: a display name, a one-line
// description and the phrases that name each capability. It only describes; the actions
// are carried out elsewhere. Constant data; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::capabilities {

struct CapabilityEntry {
    std::string id;
    std::string name;
    std::vector<std::string> phrases;
    std::string description;
};

// In catalogue order, which decides find when phrases of several entries occur.
extern const std::vector<CapabilityEntry> CAPABILITIES;

inline constexpr std::string_view CATALOG_HEADING = "我可以调用这些本地能力：";
inline constexpr std::string_view CATALOG_CLOSING =
    "直接说具体需求即可；例如“查知识库 WebView2”“用决策树排查打印偏移”“打开批量打印”。";

// The heading, one "N. name：description" line per entry, the closing line; no final line feed.
std::string catalog_text();
// The first entry one of whose phrases occurs in the trimmed text (letter case as written),
// or nullptr.
const CapabilityEntry* find(std::string_view text);

}  // namespace vornel::assistant::capabilities
