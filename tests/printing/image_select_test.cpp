#include "core/base64.h"
#include "core/fs.h"
#include "platform/testing/fake_window_host.h"
#include "printing/printing.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

namespace vornel::printing {
namespace {

using ::testing::ElementsAre;

class ImageSelect : public ::testing::Test {
  protected:
    ImageSelect() {
        host.create_window(platform::WindowOptions{});
        window = host.main_window();
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = dir / name;
        core::atomic_write_file(path, bytes);
        return path.string();
    }

    test::TempDir dir{"select"};
    platform::FakeWindowHost host;
    std::shared_ptr<platform::FakeWindow> window;
};

TEST_F(ImageSelect, OneFileIsAlwaysLabelledJpeg) {
    window->push_file_dialog_answer(
        std::vector<std::string>{file("pic.png", "PNGDATA"), file("b.gif", "x")});
    EXPECT_EQ(select_image(*window), "data:image/jpeg;base64," + core::base64_encode("PNGDATA"));
    const auto requests = window->file_dialog_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].allow_multiple);
    EXPECT_THAT(requests[0].filters,
                ElementsAre("Image Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)", "All files (*.*)"));
}

TEST_F(ImageSelect, CancelEmptyFileAndUnreadableFile) {
    window->push_file_dialog_answer(std::nullopt);
    EXPECT_EQ(select_image(*window), "");
    window->push_file_dialog_answer(std::vector<std::string>{});
    EXPECT_EQ(select_image(*window), "");
    window->push_file_dialog_answer(std::vector<std::string>{file("empty.png", "")});
    EXPECT_EQ(select_image(*window), "data:image/jpeg;base64,");
    window->push_file_dialog_answer(std::vector<std::string>{(dir / "missing.png").string()});
    EXPECT_THROW(select_image(*window), core::FileError);
}

TEST_F(ImageSelect, SeveralFilesWithTheirTypesSkippingOnesThatCannotBeRead) {
    const std::vector<std::string> paths = {
        file("a.PNG", "1"),  (dir / "deleted.jpg").string(),
        file("c.jpeg", "3"), file("d.bmp", "4"),
        file("e.gif", "5"),  file("noext", "6"),
        file("f.xyz", "7"),  file("g.jpg", "8"),
    };
    window->push_file_dialog_answer(paths);
    EXPECT_THAT(select_images(*window),
                ElementsAre("data:image/png;base64,MQ==", "data:image/jpeg;base64,Mw==",
                            "data:image/bmp;base64,NA==", "data:image/gif;base64,NQ==",
                            "data:image/png;base64,Ng==", "data:image/png;base64,Nw==",
                            "data:image/jpeg;base64,OA=="));
    EXPECT_TRUE(window->file_dialog_requests().back().allow_multiple);
    window->push_file_dialog_answer(std::nullopt);
    EXPECT_TRUE(select_images(*window).empty());
}

}  // namespace
}  // namespace vornel::printing
