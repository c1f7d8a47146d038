// json_line_objects: the records of a log of one JSON object a line, and the lines it skips.
#include "core/json_lines.h"

#include <gtest/gtest.h>

namespace vornel::core {
namespace {

TEST(JsonLineObjects, KeepsObjectsInOrderAndSkipsEverythingElse) {
    const std::string log =
        "{\"n\": 1}\n"
        "\n"                        // empty line
        "not json\n"                // not JSON
        "[1, 2]\n"                  // JSON, not an object
        "\"text\"\n"                // JSON, not an object
        "{\"n\": \"\xff\"}\n"       // not UTF-8
        "\xEF\xBB\xBF{\"n\": 9}\n"  // a byte-order mark does not parse strictly
        "{\"n\": 2}\r\n"            // CR LF
        "  {\"n\": 3}  \n"          // blanks around the object
        "{\"n\": 4, \"cut";         // a cut last line
    const std::vector<Json> records = json_line_objects(log);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Json{{"n", 1}}));
    EXPECT_EQ(records[1], (Json{{"n", 2}}));
    EXPECT_EQ(records[2], (Json{{"n", 3}}));
    EXPECT_TRUE(json_line_objects("").empty());
}

}  // namespace
}  // namespace vornel::core
