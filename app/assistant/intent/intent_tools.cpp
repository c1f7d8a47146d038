/*
 * Finds the program and assistant folders from the running executable, reads a case file as a JSON
 * list of records and turns every fault into a CaseFileError naming the path, and gives the text a
 * case value hands the classifier.
 */
#include "assistant/intent/intent_tools.h"

#include "core/fs.h"
#include "core/pyvalue.h"
#include "platform/process_env.h"

namespace vornel::assistant::intent_tools {

std::filesystem::path program_folder() {
    const auto env = platform::make_process_environment();
    // absolute resolves a relative executable path against the current directory.
    return std::filesystem::absolute(env->executable_path().parent_path());
}

std::filesystem::path assistant_folder(const std::filesystem::path& program_folder) {
    return program_folder / "assistant";
}

core::Json read_case_list(const std::filesystem::path& path) {
    core::Json cases;
    try {
        cases = core::loads(core::read_text(path));
    } catch (const std::exception& e) {
        // Any read or parse error is rewrapped with the path and the original message.
        throw CaseFileError("cannot read " + path.string() + ": " + e.what());
    }
    if (!cases.is_array()) throw CaseFileError(path.string() + " does not hold a list");
    // For [{"text":"a"}, 3] the error names item 1.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].is_object())
            throw CaseFileError(path.string() + ": item " + std::to_string(i) + " is not a record");
    }
    return cases;
}

std::string case_text(const core::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    // Numbers, booleans, lists and records take core::to_str's text form.
    return core::to_str(value);
}

}  // namespace vornel::assistant::intent_tools
