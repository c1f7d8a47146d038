// Boundary checks of the online library that depend on nothing else in the program: no
// globals, no database, no network, nothing written.
//
//  - valid_asset_url: an address may be fetched only from the configured asset host (same
//    scheme, host and port, no credentials), so the library can neither fetch arbitrary
//    addresses nor be used to probe the local network;
//  - safe_online_template_cache_path: an online template id becomes one file name inside one
//    folder, never a path out of it, an absolute path or a name Windows reserves (the rule is
//    pure, so ids stay portable between installations);
//  - path_under_roots: the toolkit's link-resolving folder check, under the name used here.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::online {

// The value error of a refused online template id; what() is one of the six messages below.
struct OnlineIdError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

inline constexpr const char* ID_EMPTY_OR_LONG = "在线模板 ID 为空或过长";
inline constexpr const char* ID_ABSOLUTE = "在线模板 ID 不能是绝对路径";
inline constexpr const char* ID_SEPARATOR = "在线模板 ID 不能包含路径分隔符";
inline constexpr const char* ID_INVALID = "在线模板 ID 不合法";
inline constexpr const char* ID_ILLEGAL_CHARACTER = "在线模板 ID 包含非法字符";
inline constexpr const char* ID_RESERVED = "在线模板 ID 是系统保留名称";
inline constexpr std::size_t ONLINE_ID_MAX_CHARS = 120;

// An address split by the generic URI syntax, as the address check reads it: scheme and host
// in lower case (an IPv6 host without brackets), user name and password as written (nothing
// when the address has no user part, or no ":" in it), the port when one is written.
struct UriParts {
    std::string scheme;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::string host;          // empty: the address has no host
    std::optional<long> port;  // 0 to 65535
};

// Splits an address. Nothing when the address cannot be split: unbalanced "[" "]" around the
// host, or a port that is not a number from 0 to 65535.
std::optional<UriParts> split_uri(std::string_view url);

// The port an address reaches: its own when given and not 0, else 443 for https and 80 for
// http; nothing for another scheme.
std::optional<long> effective_port(const UriParts& parts);

// True when url (trimmed) lies on the host of asset_base: same scheme (http or https), same
// host name, same effective port, and no user name or password. Null counts as the empty
// text; an empty or relative address or base gives false. Never throws.
bool valid_asset_url(const core::Json& url, const core::Json& asset_base) noexcept;

// base_dir / (id + ".json") for the trimmed id; throws OnlineIdError with the message of the
// first rule the id breaks. Creates nothing.
std::filesystem::path safe_online_template_cache_path(const std::filesystem::path& base_dir,
                                                      const core::Json& template_id);

// core::path_under_roots (core/path_check.h), under the name the online library's callers use.
bool path_under_roots(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& roots) noexcept;

}  // namespace vornel::online
