/*
 * Gives the process one temporary folder, kept in `scratch` so that the exit handler can empty and
 * remove it, and writes whole files into a given folder.
 */
#include "fuzz/scratch_folder.h"

#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string scratch;

void removeScratch() {
    if (DIR* dir = opendir(scratch.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlink((scratch + "/" + entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    // The process may be working in it still.
    if (chdir("/") == 0) {
        rmdir(scratch.c_str());
    }
}

}  // namespace

std::string makeScratchFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string path =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // The test of `scratch` comes first, so a second call fails without creating a folder; mkdtemp
    // replaces the X's inside `path` itself.
    if (!scratch.empty() || mkdtemp(path.data()) == nullptr) {
        return "";
    }
    scratch = path;
    // Registered after `scratch` is constructed, so it runs before that string is destroyed.
    std::atexit(removeScratch);
    return scratch;
}

std::string writeScratchFile(const std::string& folder, const char* name, const std::uint8_t* data,
                             std::size_t size) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return std::string();
    }
    const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may fail to reach the disk only at fclose, which comes first so that a short
    // write still closes the file.
    return std::fclose(file) == 0 && whole ? path : std::string();
}
