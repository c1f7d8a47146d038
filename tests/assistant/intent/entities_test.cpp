// Entity extraction: quoted passages, measures, numbers, the page's context and objects.
#include "assistant/intent/classifier.h"

#include <gtest/gtest.h>

namespace vornel::assistant::local_intent {
namespace {

using core::Json;

// Each case runs through extract_entities and is compared as a dump string, so the test checks
// both the entries and the order of their keys: quoted, measures, numbers, context, objects.
TEST(ExtractEntities, SentencesAndContextsGiveTheirEntriesInKeyOrder) {
    // 45 characters, five more than the 40-character limit that the context labels are cut to.
    const std::string long_name(45, 'n');
    const struct {
        const char* name;
        std::string text;
        Json context;
        // A null pointer marks the case whose expectation is built as Json below instead of as
        // literal text.
        const char* expected;
    } cases[] = {
        {"the sentence with a template list and a field",
         "把“名称”改20mm，再加3张",
         {{"template_names", {"红纸延生位"}}, {"template_fields", {"名称"}}},
         R"({"quoted":["名称"],"measures":["20mm","3张"],"numbers":["20","3"],"objects":["名称"]})"},
        {"nothing", "", Json(), "{}"},
        {"only the page context",
         "",
         {{"template", "红纸延生位"}, {"fields", {"红纸"}}},
         R"({"context":{"模板":"红纸延生位"}})"},
        {"four digits are no number", "2024", Json(), "{}"},
        {"a decimal measure and its parts", "12.5厘米", Json(),
         R"({"measures":["12.5厘米"],"numbers":["12","5"]})"},
        {"white space dropped, the unit's case kept", "20 MM", Json(),
         R"({"measures":["20MM"],"numbers":["20"]})"},
        {"full-width digits and the ideographic space", "３\u3000行", Json(),
         R"({"measures":["３行"],"numbers":["３"]})"},
        {"caps of 6 measures and 4 quotes", "「a」「b」「c」「d」「e」1个2个3个4个5个6个7个",
         Json(),
         R"({"quoted":["a","b","c","d"],"measures":["1个","2个","3个","4个","5个","6个"],)"
         R"("numbers":["1","2","3","4","5","6"]})"},
        {"mixed marks; over 24 characters is no passage",
         "“混合\" 和 \"abcdefghijklmnopqrstuvwxyz\"", Json(), R"({"quoted":["混合"]})"},
        {"context labels in order, trimmed and cut to 40",
         "",
         {{"tag", "  标签一 "}, {"focused_field", 7}, {"template", long_name}},
         nullptr},
        {"objects: names, labels, maps as lists, duplicates once, one character never",
         "红纸 名称 字段二 图层A 甲",
         {{"template_names", {{"x", "红纸"}}},
          {"template_fields",
           {{{"name", ""}, {"label", "名称"}}, {{"name", " 字段二 "}}, Json::object()}},
          {"fields", {"名称", "甲"}},
          {"layers", {{{"name", "图层A"}}, {{"label", nullptr}}}}},
         R"({"objects":["红纸","名称","字段二","图层A"]})"},
        {"a number where a list belongs keeps everything but the objects",
         "把“名称”改3行",
         {{"template", "红纸"}, {"template_names", {"名称"}}, {"fields", 5}},
         R"({"quoted":["名称"],"measures":["3行"],"numbers":["3"],"context":{"模板":"红纸"}})"},
        {"true where a list belongs",
         "名称",
         {{"template_names", {"名称"}}, {"layers", true}},
         "{}"},
        {"a text where a list belongs is walked by character",
         "名称",
         {{"fields", "名称"}, {"layers", 0}},
         "{}"},
        {"a context that is not a map", "名称", Json::array({"名称"}), "{}"},
        {"letter case counts in objects", "layer one", {{"layers", {"Layer one"}}}, "{}"},
    };
    // The case name goes with each failure message, so a failing row can be identified without its
    // index.
    for (const auto& c : cases) {
        const IntentEntities got = extract_entities(c.text, c.context);
        if (c.expected) {
            EXPECT_EQ(got.dump(), c.expected) << c.name;
        } else {
            // In this case the labels come out as 模板, 字段, 标签, whatever order the context gave them
            // in. The focused_field number 7 becomes the text "7". "  标签一 " is trimmed, and the 45
            // 'n' are cut to 40.
            EXPECT_EQ(got.dump(),
                      Json({{"context",
                             {{"模板", std::string(40, 'n')}, {"字段", "7"}, {"标签", "标签一"}}}})
                          .dump())
                << c.name;
        }
    }
}

// Ten layer names and two fields are offered, and ten more names appear in the sentence. The
// result holds eight objects: the fields' entry comes first, then the first seven layer names in
// their given order.
TEST(ExtractEntities, ObjectsAreCutCappedAndKeptInOrder) {
    std::string sentence;
    Json names = Json::array();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "名字" + std::to_string(i);
        sentence += name + " ";
        names.push_back(name);
    }
    // a and b differ only in their 41st character. Once both are cut to 40, they are the same text
    // and are reported once.
    const std::string a = std::string(40, 'x') + "a", b = std::string(40, 'x') + "b";
    sentence += a + " " + b;
    const IntentEntities got =
        extract_entities(sentence, Json{{"fields", Json::array({a, b})}, {"layers", names}});
    // The cut form of a and b leads, because fields are listed before layers. The seven names
    // after it fill the cap of eight.
    Json expected = Json::array({std::string(40, 'x')});
    for (int i = 0; i < 7; ++i) expected.push_back(names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(got["objects"], expected);
}

// The bytes 0xff and 0xfe are not valid UTF-8 and yield no entity, but the measure between them is
// still found.
TEST(ExtractEntities, TextThatIsNotUtf8IsReadWithReplacementCharacters) {
    const IntentEntities got = extract_entities("\xff 12张 \xfe", Json());
    EXPECT_EQ(got.dump(), R"({"measures":["12张"],"numbers":["12"]})");
}

}  // namespace
}  // namespace vornel::assistant::local_intent
