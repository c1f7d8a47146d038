// The words that turn a failure into the user's message, its kind and the retry test, and
// the JSON object taken out of a reply.
#include "assistant/assistant.h"
#include "assistant/gateway/gateway.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

namespace vornel::assistant::gateway {
namespace {

using core::Json;

TEST(WordRules, OverFailureTexts) {
    struct Case {
        const char* text;
        std::string_view message;
        const char* kind;
        bool busy;
    };
    // A balance word wins over busy words but the text still counts as busy. "访问量过大" gets the busy
    // message without being busy. Lower-case "too many requests" matches nothing, and empty text
    // gives the unavailable message.
    const Case cases[] = {
        {"HTTP Error 402: 余额不足", MESSAGE_BALANCE, "balance", false},
        {"code 1113", MESSAGE_BALANCE, "balance", false},
        {"无可用资源包", MESSAGE_BALANCE, "balance", false},
        {"HTTP Error 429: Too Many Requests 1113", MESSAGE_BALANCE, "balance", true},
        {"HTTP Error 429: Too Many Requests", MESSAGE_BUSY, "", true},
        {"Too Many Requests", MESSAGE_BUSY, "", true},
        {"访问量过大", MESSAGE_BUSY, "", false},
        {"error 1305", MESSAGE_BUSY, "", true},
        {"HTTP Error 400: 1302", MESSAGE_RATE, "", true},
        {"速率限制", MESSAGE_RATE, "", true},
        {"访问量较大", MESSAGE_UNAVAILABLE, "", true},
        {"请求过于频繁", MESSAGE_UNAVAILABLE, "", true},
        {"too many requests", MESSAGE_UNAVAILABLE, "", false},
        {"Timeout was reached", MESSAGE_UNAVAILABLE, "", false},
        {"HTTP Error 500: Internal Server Error", MESSAGE_UNAVAILABLE, "", false},
        {"", MESSAGE_UNAVAILABLE, "", false},
    };
    for (const Case& c : cases) {
        // The same text drives all three functions, which read it independently.
        EXPECT_EQ(_friendly_error(c.text), c.message) << c.text;
        EXPECT_EQ(failure_kind(c.text), c.kind) << c.text;
        EXPECT_EQ(_is_busy_error(c.text), c.busy) << c.text;
    }
}

TEST(WordRules, TheClientsOwnMessages) {
    // The client's own busy and rate messages are retryable. Its balance and unavailable messages
    // are not.
    EXPECT_TRUE(_is_busy_error(AssistantError(MESSAGE_BUSY)));
    EXPECT_TRUE(_is_busy_error(AssistantError(MESSAGE_RATE)));
    EXPECT_FALSE(_is_busy_error(AssistantError(MESSAGE_BALANCE, "balance")));
    EXPECT_FALSE(_is_busy_error(AssistantError(MESSAGE_UNAVAILABLE)));
    // The re-export of the assistant package.
    const vornel::assistant::AssistantError error("x", "balance");
    EXPECT_EQ(error.kind(), "balance");
    // The kind defaults to empty.
    EXPECT_EQ(AssistantError("y").kind(), "");
}

TEST(WordRules, AnHttpClientErrorIsReadByItsSummaryOnly) {
    // libcurl's detailed text names ports and timings that may hold the words.
    const platform::HttpError refused(
        "Failed to connect to 127.0.0.1 port 1113 after 429 ms: Couldn't connect to server",
        "Couldn't connect to server");
    // failure_text takes the error's summary, so the numbers in the detailed text never reach the
    // word tests.
    EXPECT_EQ(failure_text(refused), "Couldn't connect to server");
    EXPECT_EQ(_friendly_error(refused), MESSAGE_UNAVAILABLE);
    EXPECT_FALSE(_is_busy_error(refused));
    // A plain std::runtime_error is read through its what() text.
    const std::runtime_error plain("HTTP Error 429: Too Many Requests");
    EXPECT_EQ(_friendly_error(plain), MESSAGE_BUSY);
}

TEST(ExtractJson, TheFirstObjectOfAReply) {
    const Json object = {{"action", "answer"}, {"args", {{"text", "好"}}}};
    // Accepted forms are a bare object, a fenced block with or without a language tag, an object
    // inside prose, and one after a leading ideographic space.
    const char* found[] = {
        R"({"action": "answer", "args": {"text": "好"}})",
        "```json\n{\"action\": \"answer\", \"args\": {\"text\": \"好\"}}\n```",
        "```\n{\"action\": \"answer\", \"args\": {\"text\": \"好\"}}```",
        "好的： {\"action\": \"answer\", \"args\": {\"text\": \"好\"}} 。",
        "\u3000 {\"action\": \"answer\", \"args\": {\"text\": \"好\"}}\n",
    };
    for (const char* reply : found) EXPECT_EQ(_extract_json(Json(reply)), object) << reply;

    // Refused forms include null, blank text, no braces or braces in the wrong order, two objects,
    // invalid or unfinished JSON, an empty fence, and scalars whose text has no object.
    const Json refused[] = {
        nullptr,
        "",
        "   ",
        "no braces",
        "} before {",
        R"({"a": 1} and {"b": 2})",
        "{not json}",
        "```json```",
        "{\"a\": 1",
        false,
        0,
    };
    for (const Json& reply : refused) {
        try {
            (void)_extract_json(reply);
            // Reaching this line means the reply was accepted when it should have been refused.
            ADD_FAILURE() << reply.dump();
        } catch (const AssistantError& e) {
            // Every refusal uses the not-understood message with an empty kind.
            EXPECT_EQ(std::string(e.what()), MESSAGE_NOT_UNDERSTOOD) << reply.dump();
            EXPECT_EQ(e.kind(), "");
        }
    }
    // A reply that is not text is read by its text form.
    EXPECT_EQ(_extract_json(Json::array({"{\"a\": 1}"})), (Json{{"a", 1}}));
}

}  // namespace
}  // namespace vornel::assistant::gateway
