// Developer command: rebuilds <program folder>/assistant/intent_regression_cases.json from
// its hand-written cases and the compiled-in knowledge base. Run by the build.
#include "assistant/intent/knowledge_source.h"
#include "assistant/intent/regression_builder.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    namespace builder = vornel::assistant::build_intent_regression;
    CLI::App app("重建本地意图回归集。", "build_intent_regression");
    app.allow_extras();
    CLI11_PARSE(app, argc, argv);
    try {
        const std::filesystem::path file = builder::default_cases_path();
        const std::size_t count =
            builder::rebuild(file, vornel::assistant::local_intent::builtin_knowledge());
        std::cout << "cases " << count << " to " << file.string() << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "build_intent_regression: " << e.what() << std::endl;
        return 1;
    }
}
