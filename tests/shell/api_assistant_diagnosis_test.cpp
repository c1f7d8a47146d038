// The on-site diagnosis, the cloud context and the cloud-only route as internal bridge
// methods: the diagnosis over the program's store, settings, paths, version and the bridge's
// own printer check.
#include "core/clock.h"
#include "core/text.h"
#include "platform/testing/fake_spooler.h"
#include "store_bridge_fixture.h"

#include <algorithm>

namespace vornel::shell::test {
namespace {

// A fixture that adds a fake spooler to the store bridge fixture, so the diagnosis has printers to
// report.
class AssistantDiagnosisMethods : public StoreBridgeTest {
  protected:
    // Built on the fixture clock, the same clock that stamps the diagnosis heading.
    platform::FakeSpooler spooler{clock};
    std::unique_ptr<Api> printing_api;

    AssistantDiagnosisMethods() {
        // The printers are added in this order, and the diagnosis lists them in it:
        // "VornelPDF、Office".
        for (const char* name : {"VornelPDF", "Office"}) {
            platform::FakeSpooler::Printer printer;
            printer.name = name;
            spooler.add_printer(printer);
        }
        // The default printer is the one the diagnosis names on its "默认打印机" line.
        spooler.set_default("Office");
        ctx.spooler = &spooler;
        ctx.print_available = true;
        // This Api is built only after the spooler and print_available are in ctx, so it is the
        // one whose diagnosis sees the printers.
        printing_api = std::make_unique<Api>(ctx);
    }
};

TEST_F(AssistantDiagnosisMethods, InternalMethodsOverTheProgramsState) {
    // None of the three methods may be publicly listed or reachable as a page.
    const auto names = api->bridge().public_names();
    for (const char* name :
         {"_assistant_diagnose", "_assistant_cloud_context", "_assistant_cloud_only"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        EXPECT_FALSE(page(name).ok) << name;
    }

    // This stored record, with its "打印出错" status, time and "法会" tag, gives the line with a failure
    // count of 1, its time and its tag in brackets.
    db->save_record("t1", Json{{"姓名", "张三"}}, Json::object(), "打印出错", "2026-12-01 08:00:00",
                    "desktop", "法会");
    ASSERT_TRUE(settings->save("talvore_printer", "Office"));
    // The error log's content is copied into the message; "启动失败" must appear as a line of its own.
    write_file(ctx.paths.error_log_path, "启动失败\n");
    // The template named in the page state becomes the "当前模板" line.
    const std::string message = printing_api->call(
        "_assistant_diagnose", {"打印机没反应", Json{{"template", "往生牌位"}}})["message"];
    // Each expected line must appear exactly once among the newline-split lines.
    const auto lines = core::split(message, "\n");
    for (const std::string& line :
         {std::string("程序版本：7.0.0"), "数据目录：" + ctx.paths.data_dir.string(),
          std::string("数据目录可写：是"), std::string("默认打印机：Office"),
          std::string("可用打印机：VornelPDF、Office"),
          std::string("最近失败记录：1 条，最后一条 2026-12-01 08:00:00（法会）"),
          std::string("当前打印机设置：Office"), std::string("手机扫码：关闭"),
          std::string("当前模板：往生牌位"), std::string("启动失败")}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << message;
    }
    // The heading carries the fixture clock's local time, to the minute.
    EXPECT_TRUE(core::starts_with(
        lines.at(0),
        "AI助手现场诊断（" + core::format_local(clock.now(), "%Y-%m-%d %H:%M") + "）"));

    // The cloud context takes the request text as an optional second argument.
    const Json page_state = Json{{"page", "edit"}, {"tag", ""}, {"filled_count", 0}};
    // The reply keeps page and filled_count and leaves the empty tag out. Adding the request text
    // as a second argument gives the same reply.
    EXPECT_EQ(api->call("_assistant_cloud_context", {page_state}),
              (Json{{"page", "edit"}, {"filled_count", 0}}));
    EXPECT_EQ(api->call("_assistant_cloud_context", {page_state, "打印"}),
              (Json{{"page", "edit"}, {"filled_count", 0}}));
    // The diagnosis requires more than the request text alone, and the cloud-only route refuses
    // these arguments. Both fail with a BridgeError rather than a reply.
    EXPECT_THROW(api->call("_assistant_diagnose", {"x"}), platform::BridgeError);
    EXPECT_THROW(api->call("_assistant_cloud_only", {"x", nullptr, nullptr}),
                 platform::BridgeError);
}

}  // namespace
}  // namespace vornel::shell::test
