// The action demo command.
#include "assistant/knowledge/demo/demo.h"

#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/knowledge/actions.h"
#include "core/json.h"

#include <CLI/CLI.hpp>

namespace vornel::assistant::demo {

namespace {

using core::Json;

// Writes the value as JSON indented by two spaces, followed by a line feed.
void print_json(std::ostream& out, const Json& value) {
    out << core::dumps_indent(value, 2) << '\n';
}

}  // namespace

Json sample_payload() {
    return Json{{"action", "search_records"},
                {"args", {{"query", std::string(SAMPLE_NAME)}, {"limit", 10}}}};
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const gateway::CloudRequests& requests) {
    CLI::App app("发送一条请求给云端模型，打印校验后的动作。", "vornel_action_demo");
    std::string text;
    bool mock = false;
    app.add_option("--text", text, "请求文字，例如“查一下最近的打印记录”")->required();
    app.add_flag("--mock", mock, "不读配置、不发请求，只校验并打印示例动作");
    app.failure_message(CLI::FailureMessage::help);
    try {
        // CLI11's vector overload of parse takes its arguments in reverse order, popping them from
        // the back.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // exit writes the help to out, or the error and usage to err, and returns CLI11's own
        // status code.
        const int status = app.exit(error, out, err);
        // Help is a normal end; every parse failure is a usage error, whatever CLI11's own
        // code for it.
        return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : USAGE_STATUS;
    }

    // With "--mock" no configuration is read and no request is sent; only the fixed sample is
    // validated.
    if (mock) {
        print_json(out, actions::validate_action(sample_payload()));
        return 0;
    }

    const gateway::AssistantConfig config = requests.gateway().load_config();
    // A missing key is reported on out with status 0, and the key itself is never written.
    if (config.api_key.empty()) {
        out << NO_KEY_LINE_1 << '\n' << NO_KEY_LINE_2 << '\n';
        return 0;
    }
    try {
        const Json context = {{"page", "print"}, {"template", "当前模板"}};
        print_json(out, requests.ask(text, context, config));
    } catch (const gateway::AssistantError& error) {
        out << "失败：" << error.what() << '\n';
    }
    return 0;
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return main(args, out, err, gateway::program_requests());
}

}  // namespace vornel::assistant::demo
