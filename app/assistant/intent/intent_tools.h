// What the intent developer commands share: where the program folder is, the strict reading
// of a case file, and the classifier as they call it.
//
// The commands measure the classifier through a callback that gives a hit's JSON form (null
// for no hit), so the counting and the evaluation can be checked with fake classifiers and
// the commands hand in the real one.
#pragma once

#include "core/json.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace vornel::assistant::intent_tools {

// The folder that holds the running executable, absolute.
std::filesystem::path program_folder();
// <program folder>/assistant, where the model and the case files lie.
std::filesystem::path assistant_folder(const std::filesystem::path& program_folder);

// A case file that cannot be used: its path and the reason.
struct CaseFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file read whole as strict UTF-8 JSON (a byte-order mark is an error), which must be a
// list of records. Throws CaseFileError with the path for every fault.
core::Json read_case_list(const std::filesystem::path& path);

// A sentence to its hit's JSON form ({title, score, second, ...}) or null for no hit.
using HitClassifier = std::function<core::Json(const std::string& text)>;

// The text a case record gives the classifier: a text as it is, null as the empty text, any
// other value in its text form.
std::string case_text(const core::Json& value);

}  // namespace vornel::assistant::intent_tools
