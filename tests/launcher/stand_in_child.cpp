// Stands in for the main program: writes the ready file it was named, reports what the
// launcher handed it and ends at once.
// With LAUNCHER_STAND_IN_WAIT set it reports and then waits until killed, so that it keeps
// running without ever showing a window.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int /*argc*/, char** argv) {
    std::string report;
    char cwd[4096];
    report += "argv0=" + std::string(argv[0]) + "\n";
    report += "cwd=" + std::string(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (const char* name : {"VORNEL_INSTALL_ROOT", "VORNEL_DATA_DIR", "VORNEL_LOG_DIR",
                             "VORNEL_LAUNCHED", "VORNEL_READY_FILE"}) {
        const char* value = std::getenv(name);
        report += std::string(name) + "=" + (value ? value : "<unset>") + "\n";
    }
    report += "fds=";
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        bool first = true;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            report += (first ? "" : ",") + std::string(entry->d_name);
            first = false;
        }
        closedir(dir);
    }
    report += "\n";
    // The main program's ready signal: "ready" into the file the launcher named.
    if (const char* ready = std::getenv("VORNEL_READY_FILE")) {
        if (std::FILE* flag = std::fopen(ready, "w")) {
            std::fputs("ready", flag);
            std::fclose(flag);
        }
    }
    std::FILE* out = std::fopen("launch_report.txt", "w");
    if (!out) return 2;
    std::fputs(report.c_str(), out);
    std::fclose(out);
    if (std::getenv("LAUNCHER_STAND_IN_WAIT")) pause();
    return 0;
}
