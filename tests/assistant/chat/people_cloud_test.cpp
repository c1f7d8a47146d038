// The people test: field edits of the template's labels and their aliases, how-to words,
// people words and address characters, and the two local readers (a reply of either keeps
// the turn local; a failing labelled-field reader sends it to the cloud).
#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/chat/stages.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::assistant::chat::testing {
namespace {

// A reader reply. Any non-null reply, even an empty record, counts as read and keeps the turn
// local.
const Json READ{{"ok", true}, {"action", "fill_fields"}, {"message", "已填入"}};

// Neighbours whose readers answer as scripted and record what they were asked.
struct Readers {
    // What each reader returns; null means it read nothing.
    Json people = nullptr;
    Json fields = nullptr;
    // Makes the labelled-field reader throw instead of replying.
    bool fields_throw = false;
    // Each reader call in order, as [reader, text, context], so tests can check both order and
    // arguments.
    std::vector<Json> calls;
    ChatNeighbours n;
    Readers() {
        n._assistant_parse_people = [this](const Json& text, const Json& context) {
            calls.push_back(Json::array({"people", text, context}));
            return people;
        };
        n._assistant_structured_fields = [this](const Json& text, const Json& context) {
            calls.push_back(Json::array({"fields", text, context}));
            if (fields_throw) throw std::runtime_error("reader failed");
            return fields;
        };
    }
};

// One input to `_assistant_force_cloud_for_people`: the text, the context's `fields`, the expected
// result and whether either reader was called.
struct PeopleCloudCase {
    Json text;
    Json fields;  // the context's `fields`
    bool expected;
    bool readers_asked;
};

// In every case, a true result comes with a reader call and a false one with none. A text is
// forced to the cloud only after both readers read nothing.
TEST(PeopleTest, FieldEditsWordsAndAddressCharacters) {
    // Traces: "把姓名改成张三…" with label 姓名 is a field edit (false), but "请把姓名改成…" is not, because the
    // edit must start the text. "名字是李四" counts as an edit under 祈福人名称 but not under 祈福人. The label
    // " 姓名" is kept with its space, so it no longer matches. "住址：北京市朝阳区" is no edit, and its
    // address goes to the readers.
    const std::vector<PeopleCloudCase> cases = {
        {"", Json::array({"姓名"}), false, false},
        {" \u3000\n", Json::array({"姓名"}), false, false},
        {nullptr, nullptr, false, false},
        // a field edit of a label or one of its aliases, at the start only
        {"把姓名改成张三，住在人民路", Json::array({"姓名"}), false, false},
        {"姓名 为 张三 住在人民路", Json::array({"姓名"}), false, false},
        {"姓名\u3000是张三 住在人民路", Json::array({"姓名"}), false, false},
        {"名字是李四，家住城南", Json::array({"祈福人名称"}), false, false},
        {"姓名写成李四，家住城南", Json::array({"祈福人名称"}), false, false},
        {"住址换成人民路5号", Json::array({"家庭地址"}), false, false},
        {"住址：北京市朝阳区", Json::array({"家庭地址"}), true, true},
        {"请把姓名改成张三，住在人民路", Json::array({"姓名"}), true, true},
        {"名字是李四，家住城南", Json::array({"祈福人"}), true, true},
        // labels: blank ones dropped, the others used untrimmed and literally
        {"姓名改成张三，住在人民路", Json::array({" 姓名"}), true, true},
        {"姓名(主)改成张三，住在人民路", Json::array({"姓名(主)"}), false, false},
        {"姓名主改成张三，住在人民路", Json::array({"姓名(主)"}), true, true},
        {"是张三，住在人民路", Json::array({"", "  ", nullptr, 0}), true, true},
        {"姓名改成张三，住在人民路", "姓名", true, true},
        // how-to words win over people words
        {"怎么识别多个姓名和地址", Json::array(), false, false},
        {"地址的格式", Json::array(), false, false},
        {"最多几个人共用一地址", Json::array(), false, false},
        // neither a people word nor an address character
        {"张三 李四 王五", Json::array(), false, false},
        {"祈福人张三李四，住在人民路12号", Json::array(), true, true},
        {"我叫王五", Json::array(), true, true},
        {"302室", Json::array(), true, true},
        {"城东区", Json::array(), true, true},
    };
    // Fresh readers for each case, both replying null, so any text that reaches them comes out
    // true.
    for (const PeopleCloudCase& c : cases) {
        Readers r;
        // `fields` is wrapped as given; a plain string such as "姓名" is not used as a label list,
        // so its edit goes to the readers.
        const Json context = Json{{"fields", c.fields}};
        EXPECT_EQ(_assistant_force_cloud_for_people(c.text, context, r.n), c.expected)
            << c.text.dump() << " " << c.fields.dump();
        EXPECT_EQ(!r.calls.empty(), c.readers_asked) << c.text.dump() << " " << c.fields.dump();
    }
}

// A people-and-address text whose result depends only on what the two readers return.
TEST(PeopleTest, TheLocalReadersDecide) {
    const Json context = Json{{"fields", Json::array({"祈福人", "地址"})}, {"page", "main"}};
    const char* const text = "  祈福人张三、李四，住在人民路12号  ";
    // The readers get the text without its outer spaces, as a Json string, together with the
    // context exactly as passed.
    const Json asked = Json("祈福人张三、李四，住在人民路12号");

    Readers neither;
    // When neither reader reads anything, the people reader is asked first and then the
    // labelled-field reader, and the turn goes to the cloud.
    EXPECT_TRUE(_assistant_force_cloud_for_people(text, context, neither.n));
    EXPECT_EQ(neither.calls, (std::vector<Json>{Json::array({"people", asked, context}),
                                                Json::array({"fields", asked, context})}));

    Readers people;
    people.people = READ;
    EXPECT_FALSE(_assistant_force_cloud_for_people(text, context, people.n));
    EXPECT_EQ(people.calls.size(), 1u);  // the labelled-field reader is not asked

    Readers empty_record;
    empty_record.people = Json::object();  // a reply, however empty
    // An empty record is still a reply; only null means nothing was read.
    EXPECT_FALSE(_assistant_force_cloud_for_people(text, context, empty_record.n));

    Readers fields;
    fields.fields = READ;
    EXPECT_FALSE(_assistant_force_cloud_for_people(text, context, fields.n));

    Readers failing;
    failing.fields_throw = true;
    // A throwing labelled-field reader counts as reading nothing and does not stop the test.
    EXPECT_TRUE(_assistant_force_cloud_for_people(text, context, failing.n));

    // a failing people parser is the turn's error
    Readers broken;
    broken.n._assistant_parse_people = [](const Json&, const Json&) -> Json {
        throw std::runtime_error("parser failed");
    };
    // A throw from the people reader propagates to the caller.
    EXPECT_THROW(_assistant_force_cloud_for_people(text, context, broken.n), std::runtime_error);

    // unbound readers read nothing
    EXPECT_TRUE(_assistant_force_cloud_for_people(text, "not a record", ChatNeighbours{}));
}

// Inputs that are not plain text never raise an error. An empty array and 0 stay local, while a
// record holding the key 地址 is sent on.
TEST(PeopleTest, InputsOfAnyKind) {
    Readers r;
    EXPECT_FALSE(_assistant_force_cloud_for_people(Json::array(), nullptr, r.n));
    EXPECT_FALSE(_assistant_force_cloud_for_people(0, nullptr, r.n));
    EXPECT_TRUE(_assistant_force_cloud_for_people(Json{{"地址", 1}}, nullptr, r.n));
    // Invalid UTF-8 bytes around 住在 do not hide the address word.
    EXPECT_TRUE(_assistant_force_cloud_for_people("\xff住在\xc3", nullptr, r.n));
    // A label made of an invalid byte still matches literally, so this is a field edit and stays
    // local.
    EXPECT_FALSE(_assistant_force_cloud_for_people("把\xff改成张三，住在人民路",
                                                   Json{{"fields", Json::array({"\xff"})}}, r.n));
    // 100000 letters followed by one 号: the address character at the very end is still found.
    std::string long_text(100000, 'a');
    long_text += "号";
    EXPECT_TRUE(_assistant_force_cloud_for_people(long_text, nullptr, r.n));
}

// When the people test is true, the turn goes straight to the cloud stage with `force` set, and
// the local command table is never consulted.
TEST(PeopleTest, ATrueTestSkipsTheLocalCommandTable) {
    ChatFixture f;
    int local_calls = 0;
    // Counts local-command calls; the test expects none.
    f.n._assistant_local_command = [&](const Json&, const Json&) {
        ++local_calls;
        return Json{{"ok", true}, {"action", "answer"}, {"message", "本地"}};
    };
    // The labelled-field reader fails, and the people reader is not bound here, so the test text
    // is forced to the cloud.
    f.n._assistant_structured_fields = [](const Json&, const Json&) -> Json {
        throw std::runtime_error("reader failed");
    };
    bool forced = false;
    bind_program_stages(f.pipeline());
    // Replaced after `bind_program_stages`, so the program's own cloud stage does not overwrite
    // it. It records the `force` flag it was called with.
    f.pipeline().stages().cloud_turn = [&](const std::string&, const Json&, const Json&,
                                           const permissions::AssistantPolicy&, bool force) {
        forced = force;
        return Json{{"ok", true}, {"action", "answer"}, {"message", "云端"}};
    };
    // A turn bound around the direct call to the dispatcher.
    conversation::TurnContext turn;
    conversation::TurnBinding bind(turn);
    EXPECT_EQ(f.pipeline()._assistant_chat_impl("祈福人张三李四，住在人民路12号")["message"],
              "云端");
    EXPECT_TRUE(forced);
    EXPECT_EQ(local_calls, 0);
}

}  // namespace
}  // namespace vornel::assistant::chat::testing
