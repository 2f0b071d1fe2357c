#include <sys/stat.h>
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

bool takenByNoFile(const char* path) {
    struct stat status {};
    if (::lstat(path, &status) != 0 || S_ISREG(status.st_mode)) {
        return false;
    }
    // A link is replaced where it leads to a file, or to nothing.
    return !S_ISLNK(status.st_mode) || (::stat(path, &status) == 0 && !S_ISREG(status.st_mode));
}

std::FILE* openForReading(const char* path) { return std::fopen(path, "rb"); }

bool openImage(D88Image& image, const char* path, OpenFailure* why) {
    return image.open(path, why);
}
