// The second process of the named-mutex race (named_mutex_test.cpp), a program of its own
// so that it is no test case: takes the mutex "Global\Race" with its lock files in the folder
// argv[1], writes what it got ("created", "exists" or "failed") to <folder>/result.<pid>, and
// holds the mutex until its standard input ends.
#include "core/fs.h"
#include "platform/named_mutex.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    using namespace vornel::platform;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <lock folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        auto mutexes = make_lock_file_mutexes(LockFolders{dir, std::nullopt, 1000});
        MutexCreation c = mutexes->create("Global\\Race");
        const char* word = c.status == MutexStatus::created  ? "created"
                           : c.status == MutexStatus::exists ? "exists"
                                                             : "failed";
        vornel::core::atomic_write_file(dir / ("result." + std::to_string(::getpid())), word);
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
