// The bridge methods of the assistant's data entry: the phone-facing smart fill and image
// recognition, which the page may call too, and the internal readers the chat turn uses.
//
// The page's calls pass the bridge object's one pending name-layout question to the readers
// that write or answer it; the phone service calls the same operations without it, so a
// phone's text or photo never changes the desktop's pending question.
#include "assistant/data_entry/data_entry.h"
#include "shell/api.h"
#include "shell/assistant_services.h"

namespace vornel::shell {

namespace {

using core::Json;
using platform::opt;
using platform::req;

Json or_null(std::optional<Json> reply) {
    return reply ? std::move(*reply) : Json(nullptr);
}

}  // namespace

void register_data_entry_methods(Api& api) {
    namespace de = assistant::data_entry;
    Api* self = &api;
    de::TemplateListing templates = program_template_listing(api.context());

    api.bridge().add("assistant_mobile_text", {req("text"), opt("template_id", "")},
                     [self, templates](const std::vector<Json>& a) {
                         return de::assistant_mobile_text(templates, a[0], a[1],
                                                          &self->name_layout_slot())
                             .to_json();
                     });
    api.bridge().add(
        "assistant_ocr_image", {req("data_uri"), opt("context", nullptr), opt("instruction", "")},
        [self](const std::vector<Json>& a) {
            return self->photo().assistant_ocr_image(a[0], a[1], a[2], &self->name_layout_slot());
        });
    api.bridge().add(
        "assistant_mobile_ocr", {req("data_uri"), opt("template_id", ""), opt("mode", "auto")},
        [self](const std::vector<Json>& a) {
            return self->photo().assistant_mobile_ocr(a[0], a[1], a[2], &self->name_layout_slot());
        });
    api.bridge().add(
        "_assistant_name_layout_step", {req("text")}, [self](const std::vector<Json>& a) {
            return or_null(de::_assistant_name_layout_step(a[0], &self->name_layout_slot()));
        });
    api.bridge().add(
        "_assistant_parse_paste_rows", {req("text"), opt("context", nullptr)},
        [self](const std::vector<Json>& a) {
            return or_null(de::_assistant_parse_paste_rows(a[0], a[1], &self->name_layout_slot()));
        });
    api.bridge().add(
        "_assistant_parse_people", {req("text"), opt("context", nullptr)},
        [self](const std::vector<Json>& a) {
            return or_null(de::_assistant_parse_people(a[0], a[1], &self->name_layout_slot()));
        });
    api.bridge().add("_assistant_structured_fields", {req("text"), req("context")},
                     [](const std::vector<Json>& a) {
                         return or_null(de::_assistant_structured_fields(a[0], a[1]));
                     });
}

}  // namespace vornel::shell
