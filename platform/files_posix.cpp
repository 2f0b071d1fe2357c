// What the programs ask of the file system by a path, on POSIX systems
// (and in the browser, whose C library is POSIX-like).
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/files.h"

int writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int folderError(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return errno;
    }
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}
