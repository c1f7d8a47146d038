// The short-command rewrite: what a bare open/close command shrinks to (fillers, pronouns,
// typo correction, its 12-character limit), the commands it leaves alone, the last exchange
// from the history or the remembered turn, the target groups in their order, and the turn
// text it hands to the rest of the turn.
#include "core/text.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/stages.h"
#include "chat_fixture.h"
#include "core/pyvalue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

using Result = std::optional<std::string>;

Json short_message(const char* role, Json content) {
    return Json{{"role", role}, {"content", std::move(content)}};
}

Json short_exchange(const char* user, const char* assistant) {
    return Json::array({short_message("user", user), short_message("assistant", assistant)});
}

const Json QR = short_exchange("手机怎么访问", "已关闭二维码面板。");
const Json SHORT_BATCH = short_exchange("批量表格在哪", "已为你关闭。");

struct ShortCommandCase {
    Json text;
    Json history;
    Result expected;
};

void run(const std::vector<ShortCommandCase>& cases, const Json& last_turn = nullptr) {
    for (const ShortCommandCase& c : cases) {
        conversation::ConversationState memory;
        memory.set_assistant_last_turn(last_turn);
        EXPECT_EQ(_assistant_contextual_short_command(c.text, c.history, memory), c.expected)
            << c.text.dump() << " after " << c.history.dump();
    }
}

TEST(ShortCommand, WhatACommandShrinksTo) {
    run({
        {"打开", QR, "打开手机扫码"},
        {"打开它", QR, "打开手机扫码"},
        {"把刚才那个打开", QR, "打开手机扫码"},
        {"把它打开吧", QR, "打开手机扫码"},
        {"这个东西开一下", QR, "打开手机扫码"},
        {"再打开一下！", QR, "打开手机扫码"},
        {"请帮我 启动 。", QR, "打开手机扫码"},
        {"，、打开那个!", QR, "打开手机扫码"},
        // bare closing commands, also once shrunk, are left alone
        {"关闭", QR, std::nullopt},
        {"关掉这个", QR, std::nullopt},
        {"帮我关一下", QR, std::nullopt},
        {"返回", QR, std::nullopt},
        {"取消", QR, std::nullopt},
        {"关闭弹窗。", QR, std::nullopt},
        {"请关", QR, std::nullopt},
        // closing words that are not bare commands are completed
        {"停止", SHORT_BATCH, "关闭批量打印"},
        {"关闭它吧", SHORT_BATCH, "关闭批量打印"},
        {"停", QR, "关闭手机扫码"},
        {"开关", SHORT_BATCH, "打开批量打印"},
        // neither word, or an object named already
        {"这个", QR, std::nullopt},
        {"好的", QR, std::nullopt},
        {"打开设置", QR, std::nullopt},
        {"打开模板", QR, std::nullopt},
        {"关闭微调", QR, std::nullopt},
        {"打开打印机", QR, "打开手机扫码"},
        // typos are corrected before the object test (设制 -> 设置, 整例 -> 阵列)
        {"打开设制", QR, std::nullopt},
        {"打开整例", QR, std::nullopt},
    });
}

TEST(ShortCommand, TwelveCharactersAfterShrinking) {
    const std::string twelve = "打开" + core::repeat("呀", 10);
    const std::string thirteen = "打开" + core::repeat("呀", 11);
    run({
        {twelve, QR, "打开手机扫码"},
        {thirteen, QR, std::nullopt},
        {"！！请再帮我" + twelve + "这个。。", QR, "打开手机扫码"},
        {"  " + thirteen + "！", QR, std::nullopt},
        {"打开" + core::repeat("它", 30), QR, "打开手机扫码"},
    });
}

TEST(ShortCommand, TargetGroupsInTheirOrder) {
    run({
        {"打开", short_exchange("", "手机端"), "打开手机扫码"},
        {"打开", short_exchange("扫码打印", ""), "打开手机扫码"},
        {"打开", short_exchange("整列", ""), "打开打印阵列"},
        {"打开", short_exchange("打印记录", ""), "打开历史记录"},
        {"打开", short_exchange("打印机", ""), "打开打印机设置"},
        {"打开", short_exchange("设置", ""), "打开系统设置"},
        {"打开", short_exchange("模板", ""), "打开模板"},
        {"打开", short_exchange("微调", ""), std::nullopt},
        // an earlier group wins wherever its word stands
        {"打开", short_exchange("模板", "批量"), "打开批量打印"},
        {"打开", short_exchange("批量", "二维码"), "打开手机扫码"},
        {"打开", short_exchange("记录", "阵列"), "打开打印阵列"},
        {"打开", short_exchange("设置", "历史"), "打开系统设置"},
        {"打开", short_exchange("设置", "记录"), "打开历史记录"},
        {"打开", short_exchange("打印机设置", ""), "打开打印机设置"},
    });
}

TEST(ShortCommand, TheLastExchange) {
    const Json mixed = Json::array({
        short_message("assistant", "二维码已关闭"),
        5,
        "批量",
        nullptr,
        short_message("system", "批量打印"),
        short_message("assistant", "   "),
        short_message("assistant", nullptr),
        Json{{"content", "批量"}},
        short_message("User", "批量"),
        short_message("user", Json::array()),
    });
    run({
        {"打开", mixed, "打开手机扫码"},
        // a later message replaces an earlier one of its role
        {"打开",
         Json::array(
             {short_message("assistant", "二维码"), short_message("user", "x"), short_message("assistant", "批量")}),
         "打开批量打印"},
        {"打开", Json::array(), std::nullopt},
        {"打开", nullptr, std::nullopt},
        {"打开", "二维码", std::nullopt},
        {"打开", Json{{"role", "user"}, {"content", "二维码"}}, std::nullopt},
    });

    // without a usable history the remembered last turn is read
    const Json last = Json{{"user", "看看记录"}, {"action", "answer"}, {"message", "好的"}};
    run(
        {
            {"打开", nullptr, "打开历史记录"},
            {"打开", Json::array({short_message("user", " ")}), "打开历史记录"},
            {"打开", short_exchange("模板", ""), "打开模板"},
        },
        last);
    run({{"打开", nullptr, std::nullopt}}, Json{{"user", ""}, {"message", nullptr}});
    run({{"打开", nullptr, std::nullopt}}, "二维码");
    run({{"打开", nullptr, "打开打印阵列"}}, Json{{"user", 5}, {"message", "阵列"}});
}

TEST(ShortCommand, InputsOfAnyKind) {
    run({
        {nullptr, QR, std::nullopt},
        {false, QR, std::nullopt},
        {0, QR, std::nullopt},
        {Json::object(), QR, std::nullopt},
        {Json::array({"打开"}), QR, "打开手机扫码"},  // read as its text form ['打开']
        {"\xff打开", QR, "打开手机扫码"},
        {"打开", Json::array({short_message("assistant", "\xff二维码\xc3")}), "打开手机扫码"},
        {core::repeat("打开", 50000), QR, std::nullopt},
    });
}

TEST(ShortCommand, TheRewrittenTextIsTheTurnTextOfTheTurn) {
    ChatFixture f;
    std::vector<std::string> reached;
    f.n._assistant_local_command = [&](const Json& text, const Json&) {
        reached.push_back(core::text_or_empty(text));
        return Json{{"ok", true},
                    {"action", "app_command"},
                    {"args", {{"name", "show_mobile_qr"}, {"args", Json::object()}}},
                    {"message", "已打开手机扫码。"}};
    };
    bind_program_stages(f.pipeline());
    const Json history = short_exchange("手机怎么扫码打印", "请在手机上扫描二维码。");
    const Json reply = f.pipeline().assistant_chat("打开", Json::object(), history);
    EXPECT_EQ(reached, (std::vector<std::string>{"打开手机扫码"}));
    EXPECT_EQ(reply["message"], "已打开手机扫码。");

    // a bare closing command reaches the table as it was said
    reached.clear();
    f.pipeline().assistant_chat("关闭", Json::object(), history);
    EXPECT_EQ(reached, (std::vector<std::string>{"关闭"}));
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
