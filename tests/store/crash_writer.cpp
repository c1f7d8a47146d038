// Saves print records one after another and writes each returned id on its own line to
// standard output, until it is killed. Used by the store's crash test.
#include "store/database.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DB_PATH BUNDLE_DIR EXE_DIR\n", argv[0]);
        return 2;
    }
    vornel::store::DatabaseCore db(argv[1], argv[2], argv[3]);
    const vornel::core::Json content = {
        {"f_1", "佛光注照"}, {"f_3", "信士 张三"}, {"f_hejia", true}};
    const vornel::core::Json style = {{"font_size", 26}};
    for (long i = 0;; ++i) {
        const auto id = db.save_record("default", content, style, "打印成功", nullptr, "desktop",
                                       std::string("batch ") + std::to_string(i), 1);
        const std::string line = std::to_string(id) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
    }
}
