// The answer scope: programming, code and script questions are outside what the assistant
// serves. is_programming tells whether a request is one; REFUSAL is the fixed answer to it.
// The chat turn and the gateway's free-text answer ask it before a request goes further.
//
// The patterns are searched anywhere in the stripped, lower-cased request, ignoring case and
// without word boundaries ("rapid" holds "api"); "\s" is the toolkit's white space. They are
// compiled once, on first use. Pure function over a constant table; any thread. No text makes
// it fail: a missing or non-text value is no programming question, and a text that is not
// valid UTF-8 is searched with its bad bytes read as U+FFFD.
#pragma once

#include "core/json.h"

#include <array>
#include <string>
#include <string_view>

namespace vornel::assistant::safety {

// Tried in this order; the backslashes belong to the patterns. "VC++" (the Visual C++ run
// time a user may be missing) is no programming language, so "c++" right after a "v" does not
// count.
inline constexpr std::array<std::string_view, 43> _PATTERNS = {
    "编程",   "写代码",     "代码怎么写", "代码示例", "代码实现",   "段代码",       "源代码",
    "源码",   "程序开发",   "开发程序",   "写程序",   "软件开发",   "脚本",         "批处理",
    "宏脚本", "正则表达式", "爬虫",       "逆向",     "破解",       "注入",         "漏洞利用",
    "算法",   "数据结构",   "前端开发",   "后端开发", "接口开发",   "数据库设计",   "数据库开发",
    "建表",   "查询语句",   "python",     "java",     "javascript", "typescript",   R"((?<!v)c\+\+)",
    "c#",     "php",        "sql",        "html",     "css",        R"(node\.?js)", R"(api\s*key)",
    "api",
};

inline constexpr std::string_view REFUSAL =
    "抱歉，编程、代码、脚本、接口开发、数据库开发这类内容不在AI助手服务范围。"
    "我只回答Vornel Suite的使用、打印、模板、批量、手机扫码、备份和升级问题。";

bool is_programming(std::string_view text);
bool is_programming(const core::Json& text);
inline bool is_programming(const char* text) {
    return is_programming(std::string_view(text ? text : ""));
}
inline bool is_programming(const std::string& text) {
    return is_programming(std::string_view(text));
}

}  // namespace vornel::assistant::safety
