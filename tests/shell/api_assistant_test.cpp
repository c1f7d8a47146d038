// The assistant's internal bridge methods of the local command rules: the resolver and the
// number reader through the bridge, the printer list from the printing bridge, and the
// labelled-field reader once a subsystem registers it.
#include "platform/testing/fake_spooler.h"
#include "shell/api.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell::testing {
namespace {

using core::Json;

TEST(AssistantCommandMethods, ResolverAndNumberReaderAreInternal) {
    ShellContext s;
    Api api(s.ctx);
    EXPECT_EQ(api.call("_assistant_local_command", {"", nullptr}), Json());
    EXPECT_EQ(api.call("_assistant_local_command", {"随便聊聊", Json::object()}), Json());
    EXPECT_EQ(api.call("_assistant_local_command", {"帮我做模板", nullptr}),
              (Json{{"ok", true},
                    {"action", "app_command"},
                    {"args", {{"name", "open_contact"}, {"args", Json::object()}}},
                    {"message", "正在打开联系方式二维码，可联系师傅定制模板或排版。"}}));
    EXPECT_EQ(api.call("_assistant_number", {"第十二行"}), Json(12));
    EXPECT_EQ(api.call("_assistant_number", {nullptr}), Json());
    const auto names = api.bridge().public_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "_assistant_local_command"), 0);
    // both arguments are required, as the rules' operation has no defaults
    EXPECT_THROW(api.call("_assistant_local_command", {"设置"}), platform::BridgeError);
}

TEST(AssistantCommandMethods, PrinterChoiceReadsThePrintingBridge) {
    ShellContext s;
    platform::FakeSpooler spooler(s.clock);
    for (const char* name : {"Hall Inkjet", "Office Laser"}) {
        platform::FakeSpooler::Printer printer;
        printer.name = name;
        spooler.add_printer(printer);
    }
    spooler.set_default("Office Laser");
    s.ctx.spooler = &spooler;
    s.ctx.print_available = true;
    Api api(s.ctx);
    const Json reply = api.call("_assistant_local_command", {"打印机换成hall", nullptr});
    EXPECT_EQ(reply["args"], (Json{{"name", "set_printer"}, {"args", {{"name", "Hall Inkjet"}}}}));
    // without the printing libraries the bridge names its failure as the only printer
    s.ctx.print_available = false;
    EXPECT_EQ(api.call("_assistant_local_command", {"选择打印机 Kitchen", nullptr})["message"],
              "没有找到打印机“Kitchen”。可用打印机：打印依赖加载失败，可能缺少 VC++ 运行库");
}

// The resolver's labelled-line seam reaches the data-entry bridge's structured field reader.
TEST(AssistantCommandMethods, LabelledLinesUseTheRegisteredReader) {
    ShellContext s;
    Api api(s.ctx);
    const Json context{{"fields", {"姓名", "地址"}}};
    const Json direct = api.call("_assistant_structured_fields", {"地址：北京市", context});
    ASSERT_EQ(direct["action"], "fill_fields") << direct.dump();
    const Json reply = api.call("_assistant_local_command", {"请 地址：北京市", context});
    EXPECT_EQ(reply, direct) << reply.dump();
}

}  // namespace
}  // namespace vornel::shell::testing
