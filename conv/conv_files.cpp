// What d88conv asks of the file system that is the same on every system.
#include <cerrno>
#include <cstdio>

#include "conv/conv_files.h"

bool readWholeFile(const char* path, std::uint8_t* dest, std::int32_t capacity, std::int64_t* size,
                   int* error) {
    std::FILE* file = openForReading(path);
    if (file == nullptr) {
        *error = errno;
        return false;
    }
    std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(capacity), file);
    // A full buffer looks the same for a file of exactly `capacity` bytes and a longer one, so one
    // more byte is tried; it goes to `more`, never past the end of `dest`, and makes `got`
    // capacity + 1.
    if (got == static_cast<std::size_t>(capacity)) {
        unsigned char more = 0;
        got += std::fread(&more, 1, 1, file);
    }
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        *error = readError != 0 ? readError : EIO;
        return false;
    }
    *size = static_cast<std::int64_t>(got);
    return true;
}
