#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

#include "conv_files.h"

FileIdentity identityOf(const char* path) {
    FileIdentity identity;
    struct stat status {};
    if (::stat(path, &status) == 0) {
        identity.known = true;
        identity.volume = static_cast<std::uint64_t>(status.st_dev);
        identity.index = static_cast<std::uint64_t>(status.st_ino);
    }
    return identity;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool readWholeFile(const char* path, std::uint8_t* dest, std::int32_t capacity, std::int64_t* size,
                   int* error) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = errno;
        return false;
    }
    std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(capacity), file);
    if (got == static_cast<std::size_t>(capacity)) {
        unsigned char more = 0;
        got += std::fread(&more, 1, 1, file);
    }
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        *error = readError != 0 ? readError : EIO;
        return false;
    }
    *size = static_cast<std::int64_t>(got);
    return true;
}

bool openImage(D88Image& image, const char* path, OpenFailure* why) {
    return image.open(path, why);
}
