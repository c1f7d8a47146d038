// The local image library: saving data URIs (ids, extensions, the suffix that keeps an
// existing image), listing the three folders, deleting every copy of an id, and bad input.
#include "online_fixture.h"

#include "core/base64.h"
#include "core/digest.h"
#include "online/online_paths.h"

#include <algorithm>
#include <map>
#include <thread>

namespace vornel::online::test {
namespace {

// The header is passed whole and joined with a comma, so cases can vary the media type or leave
// out ";base64".
std::string data_uri(const std::string& header, const std::string& bytes) {
    return header + "," + core::base64_encode(bytes);
}

// Helpers give paths in the local, online cache and history folders, and snapshot everything else
// so tests can prove a deletion touched nothing outside them.
class LocalImages : public OnlineTest {
  protected:
    fs::path local(const std::string& name) const { return ctx.folders.local_images / name; }
    fs::path online(const std::string& name) const { return ctx.folders.image_cache / name; }
    fs::path history(const std::string& name) const { return ctx.folders.image_history / name; }
    fs::path names_path() const { return online_image_names_path(ctx.folders.image_cache); }
    // Returns sorted names, or empty when the folder is missing, so comparisons do not depend on
    // directory order.
    std::vector<std::string> files_in(const fs::path& folder) const {
        std::vector<std::string> out;
        if (!core::is_folder(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every file under the test folder outside the image folders, with its bytes.
    std::map<std::string, std::string> outside() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            const fs::path p = e.path();
            const fs::path parent = p.parent_path();
            // Skips only files directly inside the four image folders; everything else, at any
            // depth, is recorded with its bytes.
            if (parent == ctx.folders.local_images || parent == ctx.folders.image_cache ||
                parent == ctx.folders.image_history || parent == ctx.folders.preview_cache) {
                continue;
            }
            if (e.is_regular_file()) out[p.string()] = read_file_or_empty(p);
        }
        return out;
    }
};

// The extension follows the media type: png, jpeg or jpg (both ".jpg"), webp and gif. svg+xml, bmp
// and upper-case JPEG fall back to ".png", as does a header without ";base64". The name keeps only
// its last segment after "/", "\\" or "C:", loses its extension, dots, spaces and control
// characters, and is cut to 40 characters. "C:\\photos\\a.b.png" gives "ab", and an empty or null
// name gives "image".
TEST_F(LocalImages, SaveIdsAndExtensions) {
    const std::string same_start = std::string(1024, 'z');
    struct Case {
        std::string header;
        Json name;
        std::string expected_file;
    };
    const std::vector<Case> cases = {
        {"data:image/png;base64", "", "image.png"},
        {"data:image/jpeg;base64", nullptr, "image.jpg"},
        {"data:image/jpg;base64", "两个 词", "两个词.jpg"},
        {"data:image/webp;base64", "C:\\photos\\a.b.png", "ab.webp"},
        {"data:image/gif;base64", "sub/dir/莲-花_1.gif", "莲-花_1.gif"},
        {"data:image/svg+xml;base64", "vector.svg", "vector.png"},
        {"data:image/bmp;base64", "bitmap", "bitmap.png"},
        {"data:image/JPEG;base64", "upper", "upper.png"},
        {"data:image/png", "nomarker", "nomarker.png"},
        {"data:image/png;base64", std::string(45, 'x'), std::string(40, 'x') + ".png"},
        {"data:image/png;base64", ".hidden", "hidden.png"},
        {"data:image/png;base64", "..\\..\\escape", "escape.png"},
        {"data:image/png;base64", std::string("c\x01tl\n"), "ctl.png"},
        {"data:image/png;base64", std::string(10000, 'k'), std::string(40, 'k') + ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header + " " + c.name.dump().substr(0, 60));
        fs::remove_all(ctx.folders.local_images);
        const Json result = library().save_local_image_data(data_uri(c.header, "BYTES"), c.name);
        const std::string id = fs::path(c.expected_file).stem().string();
        // The id is the stored file's stem, and the returned name equals the id.
        EXPECT_EQ(result, Json({{"status", "success"}, {"id", id}, {"name", id}}));
        EXPECT_EQ(files_in(ctx.folders.local_images), std::vector<std::string>{c.expected_file});
        EXPECT_EQ(read_file_or_empty(local(c.expected_file)), "BYTES");
    }

    // Punctuation only: "img_" and the MD5 of the first 1,024 bytes.
    fs::remove_all(ctx.folders.local_images);
    // A name with nothing left after cleaning falls back to "img_" plus the first 10 hex digits of
    // the MD5 of the first 1,024 decoded bytes. Both payloads share those bytes, so the second
    // collides and gets "_2", even though its extension differs.
    const std::string expected = "img_" + core::md5_hex(same_start).substr(0, 10);
    EXPECT_EQ(library().save_local_image_data(data_uri("data:image/png;base64", same_start + "A"),
                                              "!!.png")["id"],
              expected);
    EXPECT_EQ(library().save_local_image_data(data_uri("data:image/jpeg;base64", same_start + "B"),
                                              "***")["id"],
              expected + "_2");
}

// An id is taken when any file with that stem exists, whatever its extension or the extension's
// case. Suffixes count up from "_2", so "photo.PNG" pushes a new "photo" to "photo_2", and no
// existing file is overwritten.
TEST_F(LocalImages, SavingNeverReplacesAnImage) {
    const OnlineLibrary lib = library();
    const std::string png = data_uri("data:image/png;base64", "ONE");
    EXPECT_EQ(lib.save_local_image_data(png)["id"], "image");
    EXPECT_EQ(lib.save_local_image_data(data_uri("data:image/png;base64", "TWO"))["id"], "image_2");
    // image.png holds the id "image": a JPEG without a name would be hidden behind it.
    EXPECT_EQ(lib.save_local_image_data(data_uri("data:image/jpeg;base64", "THREE")),
              Json({{"status", "success"}, {"id", "image_3"}, {"name", "image_3"}}));
    write_file(local("photo.PNG"), "old");
    EXPECT_EQ(lib.save_local_image_data(png, "photo.jpg")["id"], "photo_2");
    EXPECT_EQ(read_file_or_empty(local("image.png")), "ONE");
    EXPECT_EQ(read_file_or_empty(local("image_2.png")), "TWO");
    EXPECT_EQ(read_file_or_empty(local("image_3.jpg")), "THREE");
    EXPECT_EQ(read_file_or_empty(local("photo.PNG")), "old");

    // Concurrent saves of one name each get an id of their own.
    fs::remove_all(ctx.folders.local_images);
    // Twelve threads share one library object and save under the same name. All ids must differ
    // and twelve files must exist, so picking an id and writing its file cannot race.
    std::vector<std::thread> threads;
    std::vector<std::string> ids(12);
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&lib, &ids, i] {
            ids[i] = core::to_str(lib.save_local_image_data(
                data_uri("data:image/png;base64", std::to_string(i)), "same")["id"]);
        });
    }
    for (std::thread& t : threads) t.join();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(files_in(ctx.folders.local_images).size(), 12u);
}

// A non-image type, a missing comma, an upper-case "DATA:" scheme, an empty string or null all
// give MSG_IMAGE_DATA_BAD. Decoder failures give the save-failed prefix followed by the decoder's
// own message.
TEST_F(LocalImages, BadDataUris) {
    struct Case {
        Json data;
        std::string msg;
    };
    const std::vector<Case> cases = {
        {"data:text/plain;base64,QUJD", MSG_IMAGE_DATA_BAD},
        {"data:image/png;base64", MSG_IMAGE_DATA_BAD},
        {"DATA:image/png;base64,QUJD", MSG_IMAGE_DATA_BAD},
        {"", MSG_IMAGE_DATA_BAD},
        {nullptr, MSG_IMAGE_DATA_BAD},
        {"data:image/png;base64,QUJDR",
         "保存本地图片失败：Invalid base64-encoded string: number of data characters (5) cannot "
         "be 1 more than a multiple of 4"},
        {"data:image/png;base64,QUJ", "保存本地图片失败：Incorrect padding"},
        {"data:image/png;base64,QUJD图",
         "保存本地图片失败：string argument should contain only "
         "ASCII characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump());
        EXPECT_EQ(library().save_local_image_data(c.data, "x"),
                  Json({{"status", "error"}, {"msg", c.msg}}));
    }
    // No failed save creates the local folder.
    EXPECT_FALSE(core::entry_exists(ctx.folders.local_images));

    // Characters outside the alphabet are skipped; a huge payload is stored whole.
    EXPECT_EQ(library().save_local_image_data("data:image/png;base64,QU\nJD!", "lenient")["id"],
              "lenient");
    EXPECT_EQ(read_file_or_empty(local("lenient.png")), "ABC");
    // Saving has no size cap like IMAGE_MAX_BYTES on downloads: a 20 MiB payload is stored whole.
    const std::string big(20 * 1024 * 1024, 'b');
    EXPECT_EQ(library().save_local_image_data(data_uri("data:image/png;base64", big), "big")["status"],
              "success");
    EXPECT_EQ(fs::file_size(local("big.png")), big.size());

    // A folder that cannot be made.
    fs::remove_all(ctx.folders.local_images);
    // A plain file at the folder's path makes creation fail. The message is checked only for its
    // prefix, since the rest comes from the filesystem error.
    write_file(ctx.folders.local_images, "a file in the way");
    const Json blocked = library().save_local_image_data(data_uri("data:image/png;base64", "A"), "x");
    EXPECT_EQ(blocked["status"], "error");
    EXPECT_EQ(core::to_str(blocked["msg"]).rfind("保存本地图片失败：", 0), 0u);
}

// Folders are listed in the order local, online, history, with ids sorted within each. An id
// already listed is skipped in later folders, and within one folder the jpg wins over the png.
// Non-image files, the bare ".png", and folders named like images are left out. Links are
// followed, and a dangling link is skipped. names.json names apply in every folder, while an empty
// name falls back to the id.
TEST_F(LocalImages, ListingOrderSourcesAndNames) {
    EXPECT_EQ(library().get_local_images_data(), Json({{"images", Json::array()}, {"error", ""}}));

    write_file(local("photo.png"), "LP");
    write_file(local("photo.jpg"), "LJ");
    write_file(local("b.GIF"), "LG");
    write_file(local("notes.txt"), "T");
    write_file(local(".png"), "dot");
    fs::create_directories(local("folder.png"));
    write_file(online("photo.png"), "OP");
    write_file(online("lotus.webp"), "OW");
    write_file(online("names.json"),
               "{\n  \"lotus\": \"莲花\",\n  \"a\": \"\",\n  \"b\": \"乙\"\n}");
    write_file(history("lotus.webp"), "HW");
    write_file(history("old.bmp"), "HB");
    write_file(history("svgish.jpeg"), "HJ");
    const fs::path secret = dir / "secret.txt";
    write_file(secret, "SECRET");
    fs::create_symlink(secret, history("linked.png"));
    fs::create_symlink(dir / "missing", history("dangling.png"));

    auto entry = [](const char* id, const char* name, const std::string& data, const char* source) {
        return LocalImageEntry{id, name, data, source}.to_json();
    };
    auto data = [](const char* type, const std::string& bytes) {
        return image_data_uri(type, bytes);
    };
    const Json expected = Json::array({
        entry("b", "乙", data("image/gif", "LG"), "local"),
        entry("photo", "photo", data("image/jpeg", "LJ"), "local"),
        entry("lotus", "莲花", data("image/webp", "OW"), "online"),
        entry("linked", "linked", data("image/png", "SECRET"), "history"),
        entry("old", "old", data("image/bmp", "HB"), "history"),
        entry("svgish", "svgish", data("image/jpeg", "HJ"), "history"),
    });
    EXPECT_EQ(library().get_local_images_data(), Json({{"images", expected}, {"error", ""}}));

    // A broken names.json: every image under its id.
    write_file(online("names.json"), "[broken");
    EXPECT_EQ(library().get_local_images_data()["images"][0]["name"], "b");
}

TEST_F(LocalImages, UnreadableFileIsLeftOutAndItsIdStaysFree) {
    // A regular file whose reading fails for every user, root included.
    fs::create_directories(ctx.folders.local_images);
    // Reading /proc/self/mem through the link fails, so photo.jpg is left out. The png with the
    // same id is then listed instead of the jpg.
    fs::create_symlink("/proc/self/mem", local("photo.jpg"));
    write_file(local("photo.png"), "LP");
    const Json images = library().get_local_images_data()["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["data"], image_data_uri("image/png", "LP"));
}

// Ids are cut to their last segment after "/", "\\" or "C:" and trimmed. Every file of that id
// with a lower-case image extension is deleted from all three folders, whatever source is given.
// photo.PNG, photo.txt and all files outside stay, and only the id's names.json entry goes.
TEST_F(LocalImages, DeleteEveryCopyOfAnId) {
    const std::map<std::string, std::string> untouched_before = [&] {
        write_file(dir / "photo.png", "outside");
        write_file(data / "photo.png", "data folder");
        write_file(ctx.folders.cache_dir / "photo.png", "cache root");
        return outside();
    }();
    auto populate = [&] {
        write_file(local("photo.png"), "1");
        write_file(local("photo.jpg"), "2");
        write_file(online("photo.webp"), "3");
        write_file(history("photo.bmp"), "4");
        write_file(local("photo.txt"), "5");
        write_file(local("photo.PNG"), "6");
        write_file(online("names.json"), "{\n  \"photo\": \"相片\",\n  \"keep\": \"留\"\n}");
    };
    struct Case {
        Json id;
        Json source;
    };
    const std::vector<Case> removing = {
        {"photo", ""},   {"..\\photo", "online"}, {"sub/photo", "history"},
        {" photo ", ""}, {"C:photo", ""},         {"/abs/../photo", nullptr},
    };
    for (const Case& c : removing) {
        SCOPED_TRACE(c.id.dump());
        populate();
        EXPECT_EQ(library().delete_local_image_data(c.id, c.source),
                  Json({{"status", "success"}, {"id", "photo"}}));
        EXPECT_EQ(files_in(ctx.folders.local_images),
                  (std::vector<std::string>{"photo.PNG", "photo.txt"}));
        EXPECT_EQ(files_in(ctx.folders.image_cache), std::vector<std::string>{"names.json"});
        EXPECT_EQ(files_in(ctx.folders.image_history), std::vector<std::string>{});
        EXPECT_EQ(read_file_or_empty(online("names.json")), "{\n  \"keep\": \"留\"\n}");
        EXPECT_EQ(outside(), untouched_before);
    }

    struct Refused {
        Json id;
        std::string msg;
    };
    // Blank, null, or empty after the last slash ("a/") is an empty id. Ids with no matching image
    // file are not found, including the extension-less "photo" file. An embedded NUL gives the
    // delete-failed prefix and a message. None of these change names.json or the extension-less
    // file.
    const std::vector<Refused> refused = {
        {"   ", MSG_IMAGE_ID_EMPTY},
        {"", MSG_IMAGE_ID_EMPTY},
        {nullptr, MSG_IMAGE_ID_EMPTY},
        {"a/", MSG_IMAGE_ID_EMPTY},
        {"nothing", MSG_IMAGE_NOT_FOUND},
        {"..", MSG_IMAGE_NOT_FOUND},
        {std::string(10000, 'p'), MSG_IMAGE_NOT_FOUND},
        {"photo\x01", MSG_IMAGE_NOT_FOUND},
        {std::string("photo\0x", 7), "删除图片失败：embedded null byte"},
    };
    populate();
    write_file(local("photo"), "no extension");
    const std::string names_before = read_file_or_empty(online("names.json"));
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.id.dump().substr(0, 40));
        EXPECT_EQ(library().delete_local_image_data(c.id),
                  Json({{"status", "error"}, {"msg", c.msg}}));
        EXPECT_EQ(read_file_or_empty(online("names.json")), names_before);
        EXPECT_EQ(read_file_or_empty(local("photo")), "no extension");
    }

    // A link is removed itself, never its target; a folder named like an image stays.
    const fs::path target = dir / "target.png";
    write_file(target, "T");
    // Deletion removes the link itself, so the target file outside keeps its bytes.
    fs::create_symlink(target, local("linked.png"));
    fs::create_directories(online("linked.jpg"));
    EXPECT_EQ(library().delete_local_image_data("linked")["status"], "success");
    EXPECT_EQ(read_file_or_empty(target), "T");
    EXPECT_FALSE(core::entry_exists(local("linked.png")));
    EXPECT_TRUE(core::is_folder(online("linked.jpg")));

    // Missing or broken names.json: the deletion still succeeds.
    for (const char* names : {"", "[1]", "{"}) {
        write_file(local("x.png"), "x");
        if (*names == 0) {
            fs::remove(online("names.json"));
        } else {
            write_file(online("names.json"), names);
        }
        EXPECT_EQ(library().delete_local_image_data("x")["status"], "success");
    }
}

}  // namespace
}  // namespace vornel::online::test
