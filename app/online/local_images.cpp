// The local image library: the user's own images in LOCAL_IMAGES_DIR, listed together with
// the downloaded online images and their kept copies, saved from and listed as data URIs.
#include "core/base64.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "online/image_files.h"
#include "online/online_library.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace vornel::online {

namespace {

Json status_error(const std::string& message) {
    Json result = Json::object();
    result["status"] = "error";
    result["msg"] = message;
    return result;
}

std::string value_text(const Json& value) {
    return core::truthy(value) ? core::to_str(value) : std::string();
}

// The last path component: "/" and "\" both separate, and a drive prefix ("C:") is dropped.
std::string last_component(std::string_view text) {
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.remove_prefix(2);
    }
    return detail::last_segment(text, /*backslash=*/true);
}

// The id of a saved image: see save_local_image_data.
std::string image_id_from_name(const std::string& name, std::string_view bytes) {
    const std::string base = detail::without_extension(last_component(name));
    std::u32string kept;
    for (const char32_t c : core::decode_utf8(base)) {
        if (kept.size() == LOCAL_IMAGE_ID_CHARS) break;
        if (core::is_alnum(c) || c == U'-' || c == U'_') kept.push_back(c);
    }
    if (!kept.empty()) return core::encode_utf8(kept);
    return "img_" + core::md5_hex(bytes.substr(0, 1024)).substr(0, 10);
}

// Held while a save chooses its id and writes the file, so two saves never take one name.
std::mutex& local_save_lock() {
    static std::mutex lock;
    return lock;
}

// The ids that image files (of any of the six extensions, in any case) already hold in a
// folder; anything at such a name counts, a folder or a link included.
std::set<std::string> taken_ids(const fs::path& folder) {
    std::set<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (detail::is_image_extension(detail::lower_extension(name))) {
            ids.insert(detail::without_extension(name));
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot read the image folder", folder, ec);
    return ids;
}

struct ImageFolder {
    const fs::path* path;
    const char* source;
};

}  // namespace

std::string OnlineLibrary::_image_file_data_uri(const fs::path& path) {
    const std::string bytes = core::read_file(path);
    return image_data_uri(image_media_type(detail::lower_extension(path.filename().string())),
                          bytes);
}

Json OnlineLibrary::save_local_image_data(const Json& data_uri, const Json& name) const {
    const std::string uri = value_text(data_uri);
    const std::size_t comma = uri.find(',');
    if (!uri.starts_with("data:image") || comma == std::string::npos) {
        return status_error(MSG_IMAGE_DATA_BAD);
    }
    try {
        const std::string_view header(uri.data(), comma);
        const char* ext = ".png";
        if (header.find("jpeg") != std::string_view::npos ||
            header.find("jpg") != std::string_view::npos) {
            ext = ".jpg";
        } else if (header.find("webp") != std::string_view::npos) {
            ext = ".webp";
        } else if (header.find("gif") != std::string_view::npos) {
            ext = ".gif";
        }
        // The payload is text: a character outside ASCII fails as such text does.
        const std::string bytes =
            core::base64_decode(std::string_view(uri).substr(comma + 1), core::NonAscii::fail);
        std::string given = value_text(name);
        if (given.empty()) given = "image";
        const std::string base_id = image_id_from_name(given, bytes);

        const fs::path& folder = context_.folders.local_images;
        const std::lock_guard<std::mutex> hold(local_save_lock());
        fs::create_directories(folder);
        // Never replace an image of the user's: an id that any image file of the folder holds
        // (image.png for a new image.jpg too, which it would hide) takes "_2", "_3", ...
        const std::set<std::string> taken = taken_ids(folder);
        std::string id = base_id;
        for (int n = 2; taken.count(id) != 0; ++n) id = base_id + "_" + std::to_string(n);
        core::atomic_write_file(folder / (id + ext), bytes, write_options());

        Json result = Json::object();
        result["status"] = "success";
        result["id"] = id;
        result["name"] = id;
        return result;
    } catch (const std::exception& e) {
        return status_error(core::replace(MSG_IMAGE_SAVE_FAILED, "%s", e.what()));
    } catch (...) {
        return status_error(core::replace(MSG_IMAGE_SAVE_FAILED, "%s", "unknown error"));
    }
}

Json OnlineLibrary::get_local_images_data() const {
    Json result = Json::object();
    result["images"] = Json::array();
    result["error"] = "";
    try {
        const Json names = _online_image_names();
        const ImageFolder folders[] = {{&context_.folders.local_images, "local"},
                                       {&context_.folders.image_cache, "online"},
                                       {&context_.folders.image_history, "history"}};
        std::set<std::string> listed;
        Json images = Json::array();
        for (const ImageFolder& folder : folders) {
            if (!core::is_folder(*folder.path)) continue;
            std::vector<std::string> entries;
            for (const fs::directory_entry& e : fs::directory_iterator(*folder.path)) {
                std::string file_name = e.path().filename().string();
                // A name that is not UTF-8 cannot be an id the page can send back.
                if (core::is_valid_utf8(file_name)) entries.push_back(std::move(file_name));
            }
            std::sort(entries.begin(), entries.end());  // UTF-8 byte order is code-point order
            for (const std::string& file_name : entries) {
                const fs::path path = *folder.path / file_name;
                if (!detail::is_image_extension(detail::lower_extension(file_name))) continue;
                if (!core::is_file(path)) continue;
                std::string id = detail::without_extension(file_name);
                if (listed.count(id) != 0) continue;
                LocalImageEntry entry;
                try {
                    entry.data = _image_file_data_uri(path);
                } catch (...) {
                    continue;  // unreadable or vanished: left out, its id stays free
                }
                const auto found = names.find(id);
                entry.name =
                    found != names.end() && core::truthy(*found) ? core::to_str(*found) : id;
                entry.source = folder.source;
                entry.id = id;
                listed.insert(std::move(id));
                images.push_back(entry.to_json());
            }
        }
        result["images"] = std::move(images);
        return result;
    } catch (const std::exception& e) {
        result["images"] = Json::array();
        result["error"] = core::replace(MSG_IMAGE_LIST_FAILED, "%s", e.what());
        return result;
    }
}

Json OnlineLibrary::delete_local_image_data(const Json& image_id, const Json& /*source*/) const {
    try {
        const std::string id = core::strip(last_component(value_text(image_id)));
        if (id.empty()) return status_error(MSG_IMAGE_ID_EMPTY);
        // A NUL would end the name at the system call, and another file would be looked at.
        if (id.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");

        const std::lock_guard<std::mutex> hold(detail::image_names_lock());
        int removed = 0;
        for (const fs::path* folder :
             {&context_.folders.local_images, &context_.folders.image_cache,
              &context_.folders.image_history}) {
            if (!core::is_folder(*folder)) continue;
            const fs::path root = fs::absolute(*folder).lexically_normal();
            for (const char* ext : IMAGE_EXTENSIONS) {
                const fs::path candidate = (root / (id + ext)).lexically_normal();
                if (candidate.parent_path() != root) continue;
                if (!core::is_file(candidate)) continue;
                // A link is removed itself, never the file it points to.
                fs::remove(candidate);
                ++removed;
            }
        }
        if (removed == 0) return status_error(MSG_IMAGE_NOT_FOUND);

        try {
            Json names = _online_image_names();
            if (names.contains(id)) {
                names.erase(id);
                write_image_names(names);
            }
        } catch (...) {
            // The images are gone; a name that stays only shows under the file's own name.
        }
        Json result = Json::object();
        result["status"] = "success";
        result["id"] = id;
        return result;
    } catch (const std::exception& e) {
        return status_error(core::replace(MSG_IMAGE_DELETE_FAILED, "%s", e.what()));
    } catch (...) {
        return status_error(core::replace(MSG_IMAGE_DELETE_FAILED, "%s", "unknown error"));
    }
}

}  // namespace vornel::online
