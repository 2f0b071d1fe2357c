/*
 * Hands paths to the system as they come, and takes a file's identity from its device and inode
 * numbers.
 */
#include <sys/stat.h>
#include <cstdio>

#include "conv/conv_files.h"

FileIdentity identityOf(const char* path) {
    FileIdentity identity;
    struct stat status {};
    if (::stat(path, &status) == 0) {
        identity.known = true;
        // Inode numbers repeat between file systems, so the device is needed too.
        identity.volume = static_cast<std::uint64_t>(status.st_dev);
        identity.index = static_cast<std::uint64_t>(status.st_ino);
    }
    return identity;
}

std::FILE* openForReading(const char* path) { return std::fopen(path, "rb"); }

bool openImage(D88Image& image, const char* path, OpenFailure* why) {
    return image.open(path, why);
}
