// A failure that stops a print: its kind and its text, which becomes the result's message
// and, as Kind('text'), the log line's "%r".
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vornel::printing {

class Failure : public std::runtime_error {
  public:
    Failure(std::string kind, const std::string& text)
        : std::runtime_error(text), kind_(std::move(kind)) {}

    // The failure being handled (inside a catch block), whatever was thrown.
    static Failure from_current();

    const std::string& kind() const { return kind_; }
    std::string text() const { return what(); }
    std::string repr() const;  // Kind('text')

  private:
    std::string kind_;
};

// Kind('text') for a spooler failure.
std::string failure_repr(const std::exception& e);

}  // namespace vornel::printing
