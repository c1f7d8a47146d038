/*
 * Writes the phone's records as JSON objects with the keys listed in each method, and builds
 * template fields and render results from the maps they come from. A template writes its fields
 * through each field's to_json and its array through the free to_json, which gives null when there
 * is no configuration. Defaults for missing values are filled in when a record is built, not when
 * it is written.
 */
#include "mobile/phone_types.h"

#include "core/pyvalue.h"

namespace vornel::mobile {

namespace {

using core::member;

}  // namespace

Json PrintArrayConfig::to_json() const {
    return Json{{"cols", cols}, {"rows", rows}, {"unitW", unitW}, {"unitH", unitH}};
}

Json to_json(const std::optional<PrintArrayConfig>& config) {
    return config ? config->to_json() : Json();
}

PhoneTemplateField PhoneTemplateField::from_field(const Json& field) {
    PhoneTemplateField out;
    out.id = member(field, "id");
    const Json type = member(field, "type");
    // A type that core::truthy counts false, such as a missing one, becomes "text"; label and
    // default fall back to "" the same way.
    out.type = core::truthy(type) ? type : Json("text");
    const Json label = member(field, "label");
    out.label = core::truthy(label) ? label : Json("");
    const Json value = member(field, "default");
    out.default_ = core::truthy(value) ? value : Json("");
    out.isCheckbox = core::truthy(member(field, "isCheckbox"));
    // Only an explicit false switches these off: a missing or null value keeps them on.
    const Json editable = member(field, "editable");
    // Only a JSON boolean is tested: editable false gives false, while a missing value, null, 0 or
    // "no" all give true.
    out.editable = !(editable.is_boolean() && !editable.get<bool>());
    const Json print = member(field, "printEnabled");
    out.printEnabled = !(print.is_boolean() && !print.get<bool>());
    return out;
}

Json PhoneTemplateField::to_json() const {
    return Json{{"id", id},
                {"type", type},
                {"label", label},
                {"default", default_},
                {"isCheckbox", isCheckbox},
                {"editable", editable},
                {"printEnabled", printEnabled}};
}

Json PhoneTemplate::to_json() const {
    Json list = Json::array();
    for (const auto& field : fields) list.push_back(field.to_json());
    // The qualified call reaches the free to_json, which the member of the same name would
    // otherwise hide; it writes null when array is empty.
    return Json{
        {"id", id}, {"name", name}, {"fields", std::move(list)}, {"array", mobile::to_json(array)}};
}

Json TempleInfo::to_json() const {
    return Json{{"name", name}, {"title", title}, {"logo", logo}, {"theme", theme}};
}

Json PhoneRecord::to_json() const {
    return Json{{"id", id},
                {"template_id", template_id},
                {"template_name", template_name},
                {"content_data", content_data},
                {"create_time", create_time},
                {"status", status},
                {"source", source},
                {"tag", tag}};
}

// The members are read before answer is moved into r.answer, since the moved-from map would be
// read as empty.
RenderResult RenderResult::from_answer(Json answer) {
    RenderResult r;
    r.ok = core::truthy(member(answer, "ok"));
    r.dataUrl = member(answer, "dataUrl");
    r.width = member(answer, "width");
    r.height = member(answer, "height");
    r.answer = std::move(answer);
    return r;
}

Json PreviewEntry::to_json() const {
    return Json{{"template_id", template_id}, {"data", data}, {"created", created}};
}

Json MobileJob::to_json() const {
    return Json{{"id", id},          {"template_id", template_id},
                {"data", data},      {"preview_id", preview_id},
                {"copies", copies},  {"tag", tag},
                {"status", status},  {"message", message},
                {"created", created}};
}

}  // namespace vornel::mobile
