// The action demo: a developer command that shows whether the cloud model returns
// controlled actions. It sends one request text through the gateway's structured request and
// prints the validated action, or, with "--mock", validates a fixed sample action without
// reading any configuration or sending anything. Never part of the desktop program.
//
//   vornel_action_demo --text <request> [--mock]
//
// Every expected end (the action, the sample, no key configured, a refused or failed request
// as "失败：<message>") is status 0; a usage error is status 2 with the usage and the error on
// the error stream. Any other error is not caught here: the program's main reports it with a
// non-zero status. The key is never printed.
#pragma once

#include "assistant/gateway/requests.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::demo {

inline constexpr int USAGE_STATUS = 2;
// The mock payload's query: a short invented personal name.
inline constexpr std::string_view SAMPLE_NAME = "林晓";
inline constexpr std::string_view NO_KEY_LINE_1 = "未配置 API Key。";
inline constexpr std::string_view NO_KEY_LINE_2 =
    "请复制 assistant_config.example.json 为 assistant_config.json，或设置环境变量 "
    "ASSISTANT_API_KEY。";

// The sample payload of "--mock": {action "search_records", args {query, limit 10}}.
core::Json sample_payload();

// The command over args (without the program name), writing to out and err, with the given
// requests (their gateway's load_config and ask). Returns the exit status.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const gateway::CloudRequests& requests);
// The same with the program's gateway and neighbours.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vornel::assistant::demo
