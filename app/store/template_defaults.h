// What a template that names no colours takes: the colours of the seeded default template.
// The store needs both columns; templates made elsewhere (online files) may leave them out.
#pragma once

namespace vornel::store {

inline constexpr const char* TEMPLATE_DEFAULT_BG_COLOR = "#d32f2f";
inline constexpr const char* TEMPLATE_DEFAULT_TEXT_COLOR = "#000000";

}  // namespace vornel::store
