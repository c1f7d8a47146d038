// Developer command: rebuilds <program folder>/assistant/local_intent_model.json from the
// compiled-in knowledge base. Run by the build, never by the program.
#include "assistant/intent/trainer.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    namespace trainer = vornel::assistant::local_intent::trainer;
    CLI::App app("用当前本地知识库重新训练轻量意图模型。", "train_local_intent");
    CLI11_PARSE(app, argc, argv);
    try {
        const std::filesystem::path out = trainer::output_path();
        const std::size_t labels =
            trainer::train_to_file(vornel::assistant::local_intent::builtin_knowledge(), out);
        std::cout << "trained " << labels << " labels -> " << out.string() << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "train_local_intent: " << e.what() << std::endl;
        return 1;
    }
}
