// The answer-cache context and the key built from it: which differences between two turns
// give another key and which do not.
#include "assistant/chat/cache_context.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/knowledge/knowledge.h"
#include "chat_fixture.h"
#include "core/digest.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornel::assistant::chat::testing {
namespace {

// The first field mixes entries the signature keeps with ones it drops (color, align), the second
// is an image field, and the third entry is no record. array_settings is 1200 characters long.
Json sample_template() {
    return Json{
        {"id", "t1"},
        {"name", "往生牌位"},
        {"width_cm", 20},
        {"height_cm", 50},
        {"orientation", "portrait"},
        {"fields", Json::array({Json{{"id", "name"},
                                     {"label", "姓名"},
                                     {"type", "text"},
                                     {"isCheckbox", false},
                                     {"baseX", 0},
                                     {"color", ""},
                                     {"align", Json::array()},
                                     {"default", "张三"}},
                                Json{{"id", "photo"}, {"type", "image"}, {"default", "a.png"}},
                                "not a field"})},
        {"array_settings", core::repeat("a", 1200)},
        {"bg_image", "data:image/png;base64,AAAA"}};
}

struct KeyFixture : ChatFixture {
    // Builds the cache context from the page's record through the pipeline and passes it, with the
    // text, to CloudGuard::text_key, so the tests compare finished keys.
    std::string key(const Json& text, const Json& context) {
        return cloud_guard::CloudGuard::text_key(text,
                                                 pipeline()._assistant_cache_context(context));
    }
};

TEST(CacheContext, TemplateSignatureKeepsTheListedEntries) {
    const Json signature = template_signature(sample_template());
    // The image field keeps only id and type, and the entry that is no record does not appear.
    EXPECT_EQ(signature["fields"], Json::array({Json{{"id", "name"},
                                                     {"label", "姓名"},
                                                     {"type", "text"},
                                                     {"isCheckbox", false},
                                                     {"baseX", 0},
                                                     {"default", "张三"}},
                                                Json{{"id", "photo"}, {"type", "image"}}}));
    EXPECT_EQ(core::length(signature["array_settings"].get<std::string>()), 1000u);
    // The background goes in only as the first 20 hex digits of its SHA-256.
    EXPECT_EQ(signature["bg_hash"], core::sha256_hex("data:image/png;base64,AAAA").substr(0, 20));
    EXPECT_EQ(signature["orientation"], "portrait");
    // A template without a background gets an empty bg_hash, and its name reads as null.
    EXPECT_EQ(template_signature(Json{{"id", 3}})["bg_hash"], "");
    EXPECT_EQ(template_signature(Json{{"id", 3}})["name"], Json());
}

TEST(CacheContext, LongDefaultsGoAsTheirHash) {
    for (const std::size_t chars : {160u, 161u, 200u}) {
        const std::string text = core::repeat("经", chars);
        const Json field = template_signature(
            Json{{"fields", Json::array({Json{{"id", "body"}, {"default", text}}})}})["fields"][0];
        // The cut is counted in characters, not bytes: 160 copies of a three-byte character (480
        // bytes) stay as they are, while 161 and 200 are replaced by the first 16 hex digits of
        // the text's SHA-256.
        if (chars <= 160) {
            EXPECT_EQ(field["default"], text);
            EXPECT_FALSE(field.contains("default_hash"));
        } else {
            EXPECT_EQ(field["default_hash"], core::sha256_hex(text).substr(0, 16));
            EXPECT_FALSE(field.contains("default"));
        }
    }
}

TEST(CacheContext, TokensAreCutDigestsOfCanonicalJson) {
    KeyFixture f;
    f.templates = Json::array({Json{{"id", 7}, {"name", "a"}}, sample_template()});
    const Json context{{"page", "editor"}, {"template_id", "t1"}, {"last_user", "你好"}};
    const Json copy = f.pipeline()._assistant_cache_context(context);
    EXPECT_EQ(copy["page"], "editor");
    // 24 hex digits of the SHA-256 of the signature's canonical JSON; the two tokens below keep
    // 16.
    EXPECT_EQ(
        copy["_template_hash"],
        core::sha256_hex(canonical_json(template_signature(sample_template()))).substr(0, 24));
    // The expected text shows the canonical form: keys sorted, with ", " and ": " as separators.
    // The conversation keys missing from the context go in as empty strings.
    EXPECT_EQ(
        copy["_model_token"],
        core::sha256_hex(
            R"({"fallback_model": "glm-4.7-flashx", "model": "deepseek-flash", "provider": "deepseek"})")
            .substr(0, 16));
    EXPECT_EQ(
        copy["_conversation_token"],
        core::sha256_hex(
            R"({"last_action": "", "last_answer": "", "last_result": "", "last_user": "你好"})")
            .substr(0, 16));
    // the id is compared by its text form
    EXPECT_TRUE(f.pipeline()
                    ._assistant_cache_context(Json{{"template_id", "7"}})
                    .contains("_template_hash"));
    EXPECT_FALSE(f.pipeline()
                     ._assistant_cache_context(Json{{"template_id", "8"}})
                     .contains("_template_hash"));
    // A null template_id matches no template, so no hash is added.
    EXPECT_FALSE(f.pipeline()
                     ._assistant_cache_context(Json{{"template_id", nullptr}})
                     .contains("_template_hash"));
    // the page's record is not changed
    EXPECT_FALSE(context.contains("_model_token"));
}

TEST(CacheContext, AFailingTokenIsLeftOutAlone) {
    KeyFixture f;
    // Each token is built on its own, so the two whose sources throw are left out while the
    // conversation token is still added.
    f.n.get_templates = []() -> Json { throw std::runtime_error("database locked"); };
    f.n.load_config = []() -> Json { throw std::runtime_error("broken configuration"); };
    const Json copy = f.pipeline()._assistant_cache_context(Json{{"template_id", "t1"}});
    EXPECT_FALSE(copy.contains("_template_hash"));
    EXPECT_FALSE(copy.contains("_model_token"));
    EXPECT_TRUE(copy.contains("_conversation_token"));
    // a configuration that is not a record counts as an empty one
    KeyFixture g;
    g.config = "text";
    EXPECT_EQ(g.pipeline()._assistant_cache_context(nullptr)["_model_token"],
              core::sha256_hex(R"({"fallback_model": null, "model": null, "provider": null})")
                  .substr(0, 16));
}

TEST(CacheKey, WhatCountsAndWhatDoesNot) {
    KeyFixture f;
    f.templates = Json::array({sample_template()});
    const Json context{{"page", "editor"}, {"template_id", "t1"}, {"last_user", "上一句"}};
    // Each check below varies one thing against this key.
    const std::string base = f.key("打印机怎么设置？", context);

    // the guard's cleaning: punctuation, spacing, letter case, width, typo corrections
    EXPECT_EQ(f.key("打印机怎么设置", context), base);
    EXPECT_EQ(f.key("  打印机 怎么 设置 !!", context), base);
    EXPECT_EQ(f.key("打印机怎么设置？", context), base);
    // Letter case and full-width forms are folded together.
    EXPECT_EQ(f.key("Print A4", context), f.key("ｐｒｉｎｔ　ａ４", context));
    const auto& typos = knowledge::TYPO_MAP;
    ASSERT_FALSE(typos.empty());
    EXPECT_EQ(f.key(typos.front().first, context), f.key(typos.front().second, context));

    // another saved template, another model, another previous exchange
    Json changed = sample_template();
    // A changed field entry changes the template hash and so the key. Putting the original
    // template back restores base.
    changed["fields"][0]["fontSize"] = 30;
    f.templates = Json::array({changed});
    EXPECT_NE(f.key("打印机怎么设置？", context), base);
    f.templates = Json::array({sample_template()});
    EXPECT_EQ(f.key("打印机怎么设置？", context), base);
    // The model token follows the configured model. The next line restores the fixture's value.
    f.config["model"] = "glm-4.7-flashx";
    EXPECT_NE(f.key("打印机怎么设置？", context), base);
    f.config["model"] = "deepseek-flash";
    Json next = context;
    next["last_user"] = "另一句";
    EXPECT_NE(f.key("打印机怎么设置？", next), base);
    next = context;
    // A last_action that the base context lacks changes the conversation token.
    next["last_action"] = core::repeat("a", 600);
    EXPECT_NE(f.key("打印机怎么设置？", next), base);

    // only inside an image field: the same template hash
    Json image_only = sample_template();
    // An image field's default is not in the signature.
    image_only["fields"][1]["default"] = "b.png";
    f.templates = Json::array({image_only});
    EXPECT_EQ(f.key("打印机怎么设置？", context), base);
}

TEST(CacheKey, ContextsThatAreNoRecordCountAsEmpty) {
    KeyFixture f;
    const std::string empty = f.key("备份", Json::object());
    // The streamed dump names the context that failed.
    for (const Json& context : {Json(), Json("editor"), Json(5), Json::array({1, 2})})
        EXPECT_EQ(f.key("备份", context), empty) << core::dumps(context);
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
