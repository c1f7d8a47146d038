// The table file import behind its public bridge method.
#include "core/base64.h"
#include "shell/api.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;

TEST(TableImportBridge, PageCallsWithTheFileNameOptional) {
    ShellContext s;
    Api api(s.ctx);
    const auto names = api.bridge().public_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "parse_table_file"), names.end());

    const Json data = core::base64_encode("姓名,地址\n王五,北京\n");
    // The content travels base64-encoded, and the file name supplies the extension that picks the
    // format.
    const Json table = api.bridge().call_from_page("parse_table_file", {data, "名单.csv"});
    // The dumped text is compared, so key order and spacing are fixed too.
    EXPECT_EQ(core::dumps(table),
              R"({"ok": true, "format": "csv", "sheet": "", "headers": ["姓名", "地址"], )"
              R"("rows": [["王五", "北京"]], "row_count": 1, "has_header": true})");
    // Without a file name there is no extension to read.
    EXPECT_EQ(api.bridge().call_from_page("parse_table_file", {data}),
              Json::parse(R"({"ok": false, "message": "支持 CSV、TSV、TXT、XLSX 格式。"})"));
    // "abc" is not valid base64, and the decoder's message is appended to the failure text.
    EXPECT_EQ(api.bridge().call_from_page("parse_table_file", {"abc", "a.xlsx"})["message"],
              Json("读取表格失败：Incorrect padding"));
    // Too few or too many arguments throw BridgeError instead of producing a reply.
    EXPECT_THROW(api.bridge().call_from_page("parse_table_file", {}), platform::BridgeError);
    EXPECT_THROW(api.bridge().call_from_page("parse_table_file", {data, "a.csv", "x"}),
                 platform::BridgeError);
}

}  // namespace
}  // namespace vornel::shell
