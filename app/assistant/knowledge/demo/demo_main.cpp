// vornel_action_demo: the action demo's program, a thin shell over demo::main.
#include "assistant/knowledge/demo/demo.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return vornel::assistant::demo::main(args, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "vornel_action_demo: " << error.what() << std::endl;
        return 1;
    }
}
