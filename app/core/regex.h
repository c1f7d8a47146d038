// Regular expressions with the dynamic language's semantics, over PCRE2 (UTF + UCP).
//
// Patterns are written as the rules quote them. The wrapper maps what PCRE2 reads
// differently: "\s"/"\S" mean the toolkit's white-space set (see text.h), "\Z" means the
// very end of the text, "(?P<name>...)" / "(?P=name)" are accepted, and so is PCRE2's
// "\x{4e00}" for a code point. Escapes of other ASCII letters that language does not know
// ("\p", "\h", "\K", "\Q") are a RegexError, as they are there. "\d" takes any decimal
// digit (full-width "８" included). std::regex is never used.
//
// Positions in Match are code-point offsets into the searched text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::core {

// A pattern that does not compile, or a matching failure (e.g. the match limit).
struct RegexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Match {
  public:
    // Group 0 is the whole match. A group that did not take part gives "" and has_group false.
    std::string group(std::size_t index = 0) const;
    std::string group(std::string_view name) const;
    bool has_group(std::size_t index) const;
    std::size_t group_count() const;  // number of capturing groups (not counting group 0)
    std::ptrdiff_t start(std::size_t index = 0) const;  // code points; -1 when not taking part
    std::ptrdiff_t end(std::size_t index = 0) const;
    std::vector<std::string> groups() const;  // groups 1..n

    // Internals for the implementation.
    struct Span {
        std::ptrdiff_t byte_start = -1, byte_end = -1, cp_start = -1, cp_end = -1;
    };
    // The part of the searched text that the groups cover (not all of it, so that finditer
    // over a long text stays linear); Span byte offsets are relative to it, code-point
    // offsets to the whole text.
    std::string subject_;
    std::vector<Span> spans_;
    std::vector<std::pair<std::string, std::size_t>> names_;
};

// A text checked once to be valid UTF-8, so that many patterns can search it without each
// checking it again (a guard trying dozens of patterns on a pasted 5 KB text). It holds a view:
// the text must outlive it.
class CheckedText {
  public:
    // Nothing when the text is not valid UTF-8.
    static std::optional<CheckedText> of(std::string_view text);
    std::string_view text() const { return text_; }

  private:
    explicit CheckedText(std::string_view text) : text_(text) {}
    std::string_view text_;
};

class Regex {
  public:
    enum Flags : unsigned {
        NONE = 0,
        IGNORECASE = 1,
        MULTILINE = 2,
        DOTALL = 4,
        VERBOSE = 8,
    };

    explicit Regex(std::string_view pattern, unsigned flags = NONE);  // throws RegexError
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& pattern() const;

    // re.search / re.match / re.fullmatch. pos is a code-point offset.
    std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
    std::optional<Match> match(std::string_view text, std::size_t pos = 0) const;
    std::optional<Match> full_match(std::string_view text) const;
    bool test(std::string_view text) const { return search(text).has_value(); }
    // As test, on a text already checked; builds no Match.
    bool test(const CheckedText& text) const;

    // re.finditer / re.findall (findall: group 0 with no groups, group 1 with one; with
    // several groups it throws RegexError: use finditer). A compiled Regex may be used from
    // several threads at once.
    std::vector<Match> finditer(std::string_view text) const;
    std::vector<std::string> findall(std::string_view text) const;

    // re.sub: replacement with \1..\99, \g<1>, \g<name>, \n, \t, \\; count 0 = all.
    std::string sub(std::string_view replacement, std::string_view text, int count = 0) const;
    std::string sub(const std::function<std::string(const Match&)>& fn, std::string_view text,
                    int count = 0) const;
    // Number of replacements made as well (re.subn).
    std::pair<std::string, int> subn(std::string_view replacement, std::string_view text,
                                     int count = 0) const;

    // re.split (empty matches split too, as since 3.7); captured groups are included in the
    // result (a group that did not take part gives "").
    std::vector<std::string> split(std::string_view text, int maxsplit = 0) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Escapes every character that is special in a pattern (re.escape).
std::string regex_escape(std::string_view text);

}  // namespace vornel::core
