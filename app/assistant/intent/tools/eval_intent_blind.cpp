// Developer command: the local classifier's top-1 and top-2 rates on the blind case set, and
// its first misses.
#include "assistant/intent/blind_eval.h"
#include "assistant/intent/classifier_hits.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    namespace blind = vornel::assistant::eval_intent_blind;
    namespace tools = vornel::assistant::intent_tools;
    CLI::App app(blind::DESCRIPTION, "eval_intent_blind");
    app.allow_extras();
    CLI11_PARSE(app, argc, argv);
    try {
        const auto cases = blind::blind_cases(tools::read_case_list(blind::default_cases_path()));
        // Everything is measured before anything is printed: a failure prints no result.
        const std::string text = blind::report(blind::evaluate(cases, tools::default_hits()));
        std::cout << text << std::flush;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "eval_intent_blind: " << e.what() << std::endl;
        return 1;
    }
}
