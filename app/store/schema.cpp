// The schema step: creates the two tables, adds the columns older databases lack, and
// gives an empty template table its first templates.
#include "store/database.h"
#include "store/template_defaults.h"

#include "store/sqlite_detail.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/pyvalue.h"

#include <filesystem>
#include <set>
#include <string_view>

namespace vornel::store {

namespace {

namespace fs = std::filesystem;
using detail::Statement;

// The tables as the first release created them; later columns come from UPGRADES, so a
// new database and an upgraded one end with the same columns.
constexpr const char* CREATE_PRINT_RECORDS =
    "CREATE TABLE IF NOT EXISTS print_records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "template_id TEXT NOT NULL, "
    "content_data TEXT NOT NULL, "
    "style_data TEXT NOT NULL, "
    "create_time TEXT NOT NULL, "
    "status TEXT DEFAULT '打印成功', "
    "tag TEXT DEFAULT '', "
    "print_count INTEGER DEFAULT 1)";

constexpr const char* CREATE_TEMPLATES =
    "CREATE TABLE IF NOT EXISTS templates ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "bg_color TEXT NOT NULL, "
    "text_color TEXT NOT NULL, "
    "fields TEXT NOT NULL, "
    "width_cm REAL DEFAULT 125.0, "
    "height_cm REAL DEFAULT 360.0, "
    "direction TEXT DEFAULT 'vertical', "
    "font_family TEXT DEFAULT '''KaiTi'', ''楷体'', serif', "
    "font_size INTEGER DEFAULT 26, "
    "offset_x INTEGER DEFAULT 0, "
    "offset_y INTEGER DEFAULT 0, "
    "bg_image TEXT DEFAULT '', "
    "printer TEXT DEFAULT '', "
    "orientation TEXT DEFAULT 'portrait', "
    "paper_id INTEGER DEFAULT 0)";

struct Upgrade {
    const char* column;
    const char* statement;
};

// Columns added over the releases, per table, in the order they are added.
constexpr Upgrade TEMPLATE_UPGRADES[] = {
    {"bg_image", "ALTER TABLE templates ADD COLUMN bg_image TEXT DEFAULT ''"},
    {"offset_x", "ALTER TABLE templates ADD COLUMN offset_x INTEGER DEFAULT 0"},
    {"offset_y", "ALTER TABLE templates ADD COLUMN offset_y INTEGER DEFAULT 0"},
    {"array_base", "ALTER TABLE templates ADD COLUMN array_base TEXT DEFAULT ''"},
    {"array_settings", "ALTER TABLE templates ADD COLUMN array_settings TEXT DEFAULT ''"},
    {"printer", "ALTER TABLE templates ADD COLUMN printer TEXT DEFAULT ''"},
    {"orientation", "ALTER TABLE templates ADD COLUMN orientation TEXT DEFAULT 'portrait'"},
    {"paper_id", "ALTER TABLE templates ADD COLUMN paper_id INTEGER DEFAULT 0"},
};
constexpr Upgrade PRINT_RECORD_UPGRADES[] = {
    {"status", "ALTER TABLE print_records ADD COLUMN status TEXT DEFAULT '打印成功'"},
    {"source", "ALTER TABLE print_records ADD COLUMN source TEXT DEFAULT 'desktop'"},
    {"tag", "ALTER TABLE print_records ADD COLUMN tag TEXT DEFAULT ''"},
    {"print_count", "ALTER TABLE print_records ADD COLUMN print_count INTEGER DEFAULT 1"},
};

constexpr const char* LIST_FILE = "default_templates.json";
constexpr const char* SINGLE_FILE = "default_template.json";

constexpr const char* INSERT_LISTED_TEMPLATE =
    "INSERT OR REPLACE INTO templates (id, name, bg_color, text_color, fields, width_cm, "
    "height_cm, direction, font_family, font_size, offset_x, offset_y, bg_image, printer, "
    "orientation, paper_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* INSERT_DEFAULT_TEMPLATE =
    "INSERT INTO templates (id, name, bg_color, text_color, fields, width_cm, height_cm) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

struct Fallback {
    const char* column;
    Json value;
};

// Columns of a listed template and what an absent or empty value becomes; `fields` is
// bound as JSON text.
const Fallback LISTED_TEMPLATE_FALLBACKS[] = {
    {"id", "default"},
    {"name", "初始模板"},
    {"bg_color", TEMPLATE_DEFAULT_BG_COLOR},
    {"text_color", TEMPLATE_DEFAULT_TEXT_COLOR},
    {"fields", Json::array()},
    {"width_cm", 125},
    {"height_cm", 360},
    {"direction", "vertical"},
    {"font_family", "'KaiTi', '楷体', serif"},
    {"font_size", 26},
    {"offset_x", 0},
    {"offset_y", 0},
    {"bg_image", ""},
    {"printer", ""},
    {"orientation", "portrait"},
    {"paper_id", 0},
};

// The single-template file's columns; its id is always "default".
const Fallback SINGLE_TEMPLATE_FALLBACKS[] = {
    {"name", "红纸延生牌位"},
    {"bg_color", TEMPLATE_DEFAULT_BG_COLOR},
    {"text_color", TEMPLATE_DEFAULT_TEXT_COLOR},
    {"fields", Json::array()},
    {"width_cm", 125},
    {"height_cm", 360},
};

const Json& builtin_fields() {
    static const Json fields = Json::parse(R"([
        {"id": "f_1", "label": "顶部标题", "default": "佛光注照", "direction": "vertical", "offsetX": 0, "offsetY": -150},
        {"id": "f_2", "label": "牌位名称", "default": "长生禄位", "direction": "vertical", "offsetX": 0, "offsetY": 0},
        {"id": "f_3", "label": "祈福人", "default": "信士 张三", "direction": "vertical", "offsetX": 0, "offsetY": 100},
        {"id": "f_hejia", "label": "合家", "default": "合家", "direction": "vertical", "isCheckbox": true}
    ])");
    return fields;
}

std::int64_t count_templates(detail::Connection& c) {
    Statement count(c, "SELECT COUNT(*) FROM templates");
    count.step();
    return sqlite3_column_int64(count.handle(), 0);
}

std::set<std::string> column_names(detail::Connection& c, const char* pragma) {
    std::set<std::string> names;
    Statement info(c, pragma);
    while (info.step()) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.handle(), 1));
        if (name) names.emplace(name);
    }
    return names;
}

template <std::size_t N>
void add_missing_columns(detail::Connection& c, const char* pragma, const Upgrade (&upgrades)[N]) {
    const auto present = column_names(c, pragma);
    for (const auto& upgrade : upgrades) {
        if (!present.count(upgrade.column)) c.exec(upgrade.statement);
    }
    c.commit();
}

// The value of a seeded column: the file's value unless absent or empty.
Json seeded_value(const Json& entry, const Fallback& fallback) {
    if (!entry.is_object()) throw StoreError("AttributeError", "template entry is not an object");
    auto it = entry.find(fallback.column);
    const Json& value = (it != entry.end() && core::truthy(*it)) ? *it : fallback.value;
    if (std::string_view(fallback.column) == "fields") return core::dumps(value);
    return value;
}

Json read_json_file(const fs::path& path) {
    return core::loads(core::read_text(path));
}

}  // namespace

void DatabaseCore::init_tables() {
    Connection& c = conn();
    try {
        create_and_upgrade_tables(c);
        seed_from_list_file(c);
        seed_from_single_file(c);
        seed_builtin(c);
        c.commit();
    } catch (const std::exception& e) {
        // Reported and absorbed: the store runs with what the step managed. A disk I/O
        // error goes on to the constructor, which recovers the side files once.
        detail::say(std::string("数据库初始化异常: ") + e.what());
        c.rollback_quietly();
        if (std::string_view(e.what()).find("disk I/O") != std::string_view::npos) throw;
    }
}

void DatabaseCore::create_and_upgrade_tables(Connection& c) {
    c.exec(CREATE_PRINT_RECORDS);
    c.exec(CREATE_TEMPLATES);
    c.commit();
    add_missing_columns(c, "PRAGMA table_info(templates)", TEMPLATE_UPGRADES);
    add_missing_columns(c, "PRAGMA table_info(print_records)", PRINT_RECORD_UPGRADES);
}

void DatabaseCore::seed_from_list_file(Connection& c) {
    try {
        for (const std::string& folder : {bundle_dir_, exe_dir_}) {
            const fs::path path = fs::path(folder) / LIST_FILE;
            if (!core::is_file(path)) continue;
            const Json list = read_json_file(path);
            if (count_templates(c) != 0) continue;
            if (list.is_array()) {
                for (const Json& entry : list) {
                    Statement insert(c, INSERT_LISTED_TEMPLATE);
                    int index = 1;
                    for (const auto& fallback : LISTED_TEMPLATE_FALLBACKS) {
                        insert.bind(index++, seeded_value(entry, fallback));
                    }
                    if (!c.in_transaction()) c.exec("BEGIN");
                    insert.run();
                }
            }
            c.commit();
            return;
        }
    } catch (const std::exception&) {
        // A broken list file is passed over silently and the next seeding step runs. The
        // entries inserted before the failure stay and are committed (they are seeded
        // templates like the others), so the transaction never outlives the step.
        try {
            c.commit();
        } catch (const std::exception&) {
            c.rollback_quietly();
        }
    }
}

void DatabaseCore::seed_from_single_file(Connection& c) {
    const fs::path path = fs::path(bundle_dir_) / SINGLE_FILE;
    if (!core::is_file(path)) return;
    try {
        const Json data = read_json_file(path);
        if (count_templates(c) != 0) return;
        detail::WriteTransaction tx(c);
        Statement insert(c, INSERT_DEFAULT_TEMPLATE);
        insert.bind_text(1, "default");
        int index = 2;
        for (const auto& fallback : SINGLE_TEMPLATE_FALLBACKS)
            insert.bind(index++, seeded_value(data, fallback));
        tx.begin();
        insert.run();
        tx.commit();
    } catch (const std::exception&) {
        // An unusable single-template file is passed over silently; the built-in one follows.
    }
}

void DatabaseCore::seed_builtin(Connection& c) {
    if (count_templates(c) != 0) return;
    detail::WriteTransaction tx(c);
    Statement insert(c, INSERT_DEFAULT_TEMPLATE);
    insert.bind_text(1, "default")
        .bind_text(2, "默认红纸")
        .bind_text(3, "#d32f2f")
        .bind_text(4, "#000000")
        .bind_text(5, core::dumps(builtin_fields()))
        .bind_int(6, 125)
        .bind_int(7, 360);
    tx.begin();
    insert.run();
    tx.commit();
}

}  // namespace vornel::store
