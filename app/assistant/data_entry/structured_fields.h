// Lines of a label, a colon and a value (姓名：王某, 地址：……) to values for the current
// template: a small fixed vocabulary of labels, each mapped to one template field through its
// alias group. Keeps no state: any thread may call it.
#pragma once

#include "core/json.h"

#include <array>
#include <optional>
#include <string_view>

namespace vornel::assistant::data_entry {

// A recognised label and the template labels tried for it, in order; the first is also the
// target when no template label matches.
struct AliasGroup {
    std::string_view key;
    std::array<std::string_view, 4> labels;  // unused places are empty
};

inline constexpr std::array<AliasGroup, 10> STRUCTURED_ALIAS_GROUPS{{
    {"姓名", {"阳上", "姓名", "祈福人", "名字"}},
    {"名字", {"阳上", "姓名", "祈福人", "名字"}},
    {"阳上", {"阳上", "姓名", "祈福人", ""}},
    {"祈福人", {"阳上", "祈福人", "姓名", ""}},
    {"亡者", {"阳上", "亡者", "姓名", ""}},
    {"往生者", {"阳上", "亡者", "姓名", ""}},
    {"地址", {"地址", "住址", "", ""}},
    {"住址", {"地址", "住址", "", ""}},
    {"段落", {"段落", "内容", "", ""}},
    {"内容", {"段落", "内容", "", ""}},
}};

// `text` the lines; `context` a record whose `fields` are the template's labels (anything else
// gives no labels). A fill reply, or nothing when no line gave a value.
std::optional<core::Json> _assistant_structured_fields(const core::Json& text,
                                                       const core::Json& context);

}  // namespace vornel::assistant::data_entry
