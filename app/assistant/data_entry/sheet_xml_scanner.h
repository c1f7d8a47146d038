// A fast reader of worksheet and shared-string XML in the narrow shape spreadsheet programs
// write: UTF-8 with at most a plain XML declaration, elements with double-quoted attributes,
// namespace prefixes declared in the part, and text with the five predefined entities and
// character references.
// It gives a handler the same events expat would, in the same order, and stops with `unsure`
// the moment it meets anything else (a DOCTYPE, a comment, CDATA, a processing instruction,
// another encoding, a carriage return, an entity reference in an attribute, an unknown entity,
// an unbound prefix, a repeated attribute, nesting past the limit, malformed input, ...): the
// caller then reads the whole part again with expat, so that whatever expat would say about
// such a part, accept or refuse, stays exactly what the reader says. Expat spends most of its
// time on generality these parts never use; this reader spends a few instructions a byte.
// Internal to the workbook reader.
#pragma once

#include "assistant/data_entry/xml_events.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornel::assistant::data_entry::detail {

class SheetXmlScanner {
  public:
    // Nesting beyond `max_depth` elements is left to expat, which refuses it.
    SheetXmlScanner(XmlHandler& handler, std::size_t max_depth);

    enum class Status { more, done, unsure };

    // Room for the next `size` bytes of the part, to be filled and passed to scan().
    char* space(std::size_t size);
    // Scans the `got` bytes written into space() with what was kept from before; `last` marks
    // the end of the part. After `unsure` the scanner is spent.
    Status scan(std::size_t got, bool last);

    // A piece of markup or text that must be seen whole is carried to the next piece; past
    // this many bytes the part is left to expat.
    static constexpr std::size_t MAX_CARRY = 1 << 20;
    // An element with more attributes than this is left to expat.
    static constexpr std::size_t MAX_ATTRIBUTES = 32;

  private:
    enum class Place { start, prolog, inside, after };
    enum class Step { ok, more, unsure };

    Step run(bool last);
    Step declaration(bool last);
    Step markup(bool last);
    Step end_tag(bool last);
    Step start_tag(bool last);
    Step text(bool last);
    Step reference(bool last);
    bool bound(std::string_view prefix) const;

    XmlHandler& handler_;
    std::size_t max_depth_;
    std::string buffer_;
    std::size_t filled_ = 0;  // bytes of buffer_ holding data
    std::size_t at_ = 0;      // the next byte to scan
    Place place_ = Place::start;
    bool spent_ = false;

    // The qualified names of the open elements, one after another, and where each begins.
    std::string open_names_;
    std::vector<std::uint32_t> open_starts_;
    // Declared prefixes, each with the depth of the element that declared it.
    struct Binding {
        std::string prefix;
        std::size_t depth;
    };
    std::vector<Binding> bindings_;

    XmlAttribute attributes_[MAX_ATTRIBUTES];
    std::string_view qualified_[MAX_ATTRIBUTES];
};

}  // namespace vornel::assistant::data_entry::detail
