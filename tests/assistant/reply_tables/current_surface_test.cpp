// The current-screen description: the gate, the description lines, the button match, the
// tails, and the context echoed as received.
#include "reply_fixture.h"

#include <gtest/gtest.h>

namespace vornel::assistant::reply_tables::test {
namespace {

std::string surface(const Json& text, const Json& context = nullptr) {
    return message_of(_assistant_current_surface(text, context));
}

std::string first_line(const std::string& message) {
    return message.substr(0, message.find('\n'));
}

const char* const PRINT_PAGE = R"({"page": "打印页", "template": "往生牌位"})";

TEST(CurrentSurface, GateLeavesFeaturesFaultsAndOtherQuestions) {
    const Json page = ctx(PRINT_PAGE);
    for (const char* text : {"编号设置在哪个界面", "字号0是什么意思", "这个按钮怎么设置编号",
                             "这个界面的字号上限", "这个页面字号最大多少", "这个界面便捷勾选",
                             "这个页面白屏了", "这个按钮没反应", "怎么打印", "", "   "}) {
        EXPECT_EQ(surface(text, page), "null") << text;
    }
    // "字号" alone with a trigger is no feature question.
    EXPECT_NE(surface("这个界面的字号", page), "null");
}

TEST(CurrentSurface, DescribesThePrintPageWithItsHowTo) {
    const Json context = ctx(PRINT_PAGE);
    const auto reply = _assistant_current_surface("这个界面怎么操作", context);
    EXPECT_EQ(
        shown(reply),
        R"({"ok": true, "action": "get_current_state", "message": "当前页面：打印页\n当前模板：往生牌位\n)"
        R"(打印页：先选模板，填姓名地址，看左侧预览，确认后打印。", "context": {"page": "打印页", "template": "往生牌位"}})");
}

TEST(CurrentSurface, EditorFeatureListWinsOverHowTo) {
    EXPECT_EQ(
        surface("这个功能怎么用", ctx(R"({"editor": "模板编辑器"})")),
        "当前在：模板编辑器\n主要功能：\n1. 添加文字/段落/编号/图片/形状\n2. 调整字段样式和位置\n"
        "3. 导入底图或底图制作\n4. 调节图片色相\n5. 保存模板");
    // `editor_open` alone is not read here: the print page's list.
    EXPECT_EQ(surface("这个界面有什么", ctx(R"({"editor_open": true, "page": "首页"})")),
              "当前页面：首页\n主要功能：\n1. 选择模板\n2. 填写姓名地址\n3. 打印当前\n4. 打印阵列\n"
              "5. 保存到批量\n6. 打开手机扫码\n7. 编辑当前模板\n8. 整体位置微调");
}

TEST(CurrentSurface, DialogNameAndTitle) {
    EXPECT_EQ(surface("这个窗口有哪些功能", ctx(R"({"modal": "标签管理", "modal_title": "管理标签",
                              "modal_buttons": [" 添加 ", "", "删除"]})")),
              "打开窗口：标签管理\n窗口按钮：添加、删除\n主要功能：\n1. 添加标签\n2. 删除标签\n3. "
              "选择标签");
    // The title alone names the dialog but counts as no open dialog for the tails.
    EXPECT_EQ(
        surface("这个窗口有哪些功能", ctx(R"({"modal_title": "管理标签", "page": "历史记录"})")),
        "当前页面：历史记录\n打开窗口：管理标签\n主要功能：\n1. 查看打印记录\n2. 按姓名/标签筛选\n"
        "3. 重新打印\n4. 导出记录\n5. 查看数据统计");
    EXPECT_EQ(surface("当前窗口怎么用", ctx(R"({"modal_title": "管理标签", "page": "系统设置"})")),
              "当前页面：系统设置\n打开窗口：管理标签\n系统设置：可选打印机、纸张、手机访问、主题和"
              "备份恢复。");
    struct Case {
        const char* modal;
        const char* first_feature;
    };
    for (const Case c :
         {Case{"打印阵列", "1. 设置横向数量"}, Case{"批量打印", "1. 逐行填写"},
          Case{"联系我们", "1. 查看联系方式二维码"}, Case{"确认", "1. 按当前窗口按钮操作"}}) {
        Json context = Json::object();
        context["modal"] = c.modal;
        EXPECT_NE(
            surface("这个窗口有什么", context).find(std::string("主要功能：\n") + c.first_feature),
            std::string::npos)
            << c.modal;
    }
    EXPECT_EQ(surface("当前窗口怎么弄", ctx(R"({"modal": "确认", "array": {"cols": 1}})")),
              "打开窗口：确认\n打印阵列：1 列 ×  行，共  "
              "张\n当前窗口：按窗口里的按钮操作；说“关闭”可关闭当前窗口。");
}

TEST(CurrentSurface, PrintArrayLine) {
    EXPECT_EQ(
        surface("这页怎么填", ctx(R"({"array": {"cols": 2, "rows": 3, "total": 6}})")),
        "打印阵列：2 列 × 3 行，共 6 张\n打印阵列：每次发内容填下一张，填满后先打印或保存到批量。");
    // Printed as sent; an empty record or a non-record gives no line and no array how-to.
    EXPECT_EQ(surface("这页怎么填",
                      ctx(R"({"array": {"cols": "2", "rows": 1.5, "total": null}, "page": "x"})")),
              "当前页面：x\n打印阵列：2 列 × 1.5 行，共 None 张\n"
              "打印阵列：每次发内容填下一张，填满后先打印或保存到批量。");
    EXPECT_EQ(surface("这页怎么填", ctx(R"({"array": {}, "page": "模板管理"})")),
              "当前页面：模板管理\n模板管理：可新建、编辑、删除模板，也可以调整模板顺序。");
    EXPECT_EQ(surface("这页怎么填", ctx(R"({"array": [2, 3], "page": "关于"})")),
              "当前页面：关于\n这里可以查看版本、检查更新和提交问题反馈。");
}

TEST(CurrentSurface, ListsAndTheButtonMatch) {
    Json controls = Json::array();
    for (int i = 1; i <= 14; ++i) controls.push_back("按键" + std::to_string(i));
    for (const char* c : {"打印", "导出", "帮助", "关于", "保存模板", "设置"})
        controls.push_back(c);
    Json context = Json::object();
    context["controls"] = controls;
    context["fields"] = Json::array({" 姓名 ", "  ", "地址", 3});
    context["focused_field"] = " 姓名 ";
    // A control past the first 14 is still named.
    EXPECT_EQ(
        surface("保存模板这个按钮在哪", context),
        "当前界面有这个按钮：保存模板\n可填写字段： 姓名 、地址、3\n光标位置：姓名\n"
        "当前可用按钮：按键1、按键2、按键3、按键4、按键5、按键6、按键7、按键8、按键9、按键10、"
        "按键11、按键12、按键13、按键14\n需要我解释怎么操作，直接问“这个界面怎么操作”。");
    // Both ways up to 12 characters; the first four matches.
    const Json buttons =
        ctx(R"({"controls": ["打印按钮", "保存按钮", "导出按钮", "设置按钮", "帮助按钮"]})");
    EXPECT_EQ(first_line(surface("按钮", buttons)),
              "当前界面有这个按钮：打印按钮、保存按钮、导出按钮、设置按钮");
    // 13 characters: only the controls that the question contains; 12: also those that
    // contain it.
    const Json long_names = ctx(R"({"controls": ["这个按钮在哪里呀我找了很久了啊", "找了"]})");
    EXPECT_EQ(first_line(surface("这个按钮在哪里呀我找了很久了", long_names)),
              "当前界面有这个按钮：找了");
    EXPECT_EQ(first_line(surface("这个按钮在哪里呀我找了很", long_names)),
              "当前界面有这个按钮：这个按钮在哪里呀我找了很久了啊、找了");
    EXPECT_EQ(first_line(surface("这个按钮", long_names)),
              "当前界面有这个按钮：这个按钮在哪里呀我找了很久了啊");
}

TEST(CurrentSurface, UnreadableScreenHasNoContext) {
    const std::string unreadable =
        R"({"ok": true, "action": "get_current_state", "message": "我暂时读不到当前界面信息，请说具体页面或操作。"})";
    for (const Json& context : {Json(nullptr), Json::array({"page"}), Json("打印页"), Json(3),
                                ctx(R"({"page": "  ", "fields": [""], "controls": "打印",
                                        "modal_buttons": {"a": 1}, "array": {}, "editor": false})")}) {
        EXPECT_EQ(shown(_assistant_current_surface("这个界面怎么操作", context)), unreadable)
            << context.dump();
    }
    // A non-text value under a text key is written in its text form.
    EXPECT_EQ(
        surface("当前页", ctx(R"({"editor": {"open": true}, "template": 12})")),
        "当前模板：12\n当前在：{'open': True}\n需要我解释怎么操作，直接问“这个界面怎么操作”。");
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
