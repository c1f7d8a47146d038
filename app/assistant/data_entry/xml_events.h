// The events the workbook reader's part handlers take, whichever parser produces them: expat
// for every part, and the sheet scanner (sheet_xml_scanner.h) for worksheets it fully
// understands. Element and attribute names are local names; namespace declarations are not
// attributes. Internal to the reader.
#pragma once

#include <span>
#include <string_view>

namespace vornel::assistant::data_entry::detail {

struct XmlAttribute {
    std::string_view name;   // local name
    std::string_view value;  // after entity and character references
    bool prefixed = false;   // the name had a namespace prefix (r:id)
};

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, std::span<const XmlAttribute> attrs) = 0;
    virtual void end(std::string_view name) = 0;
    // Character data, possibly in several pieces.
    virtual void text(std::string_view) {}
};

}  // namespace vornel::assistant::data_entry::detail
