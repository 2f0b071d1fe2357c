#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kTemporaryAttempts = 100;

void describeError(int error, char* reason, std::size_t reasonBytes) {
    std::snprintf(reason, reasonBytes, "%s", std::strerror(error));
}

// Creates a temporary that did not exist before, so that no file of the
// user's is ever opened for writing by mistake. Returns its descriptor, or
// -1 with the reason in `error`.
int createTemporary(const char* name, char* temporaryName, std::size_t temporaryBytes,
                    int* error) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const int length = std::snprintf(temporaryName, temporaryBytes, "%s.d88cut-%d.tmp", name,
                                         attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporaryBytes) {
            *error = ENAMETOOLONG;
            return -1;
        }
#if defined(_WIN32)
        const int fd = _open(temporaryName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
#else
        const int fd = ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL, 0666);
#endif
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

// The file goes out through its descriptor in one write of its whole
// length; a stdio stream on top would add a status query and copy or split
// the bytes by its buffer. A short write (a disk filling up) is continued,
// so that the next write gives the reason.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int* error) {
    while (size > 0) {
#if defined(_WIN32)
        const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
#else
        const ssize_t written = ::write(fd, data, size);
#endif
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (written == 0) {
            *error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool closeFile(int fd) {
#if defined(_WIN32)
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

bool replaceFile(const char* from, const char* to, int* error) {
#if defined(_WIN32)
    // rename() on Windows will not replace an existing file. The names are
    // the tables' ASCII names, so the ANSI entry point takes them as they are.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    // A directory in the way, like a read-only or locked file, is access
    // denied here; the reason shows as the C library's text for EACCES.
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        *error = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        *error = ENOSPC;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        *error = ENOENT;
        break;
    default:
        *error = EIO;
        break;
    }
    return false;
#else
    if (std::rename(from, to) == 0) {
        return true;
    }
    *error = errno;
    return false;
#endif
}

}  // namespace

bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                    std::size_t reasonBytes) {
    char temporaryName[512];
    int error = 0;
    const int fd = createTemporary(name, temporaryName, sizeof temporaryName, &error);
    if (fd < 0) {
        describeError(error, reason, reasonBytes);
        return false;
    }
    const bool written = writeAll(fd, data, static_cast<std::size_t>(size), &error);
    // Some file systems report a failed write only at close.
    errno = 0;
    const bool closed = closeFile(fd);
    if (written && !closed) {
        error = errno != 0 ? errno : EIO;
    }
    if (!written || !closed || !replaceFile(temporaryName, name, &error)) {
        std::remove(temporaryName);
        describeError(error, reason, reasonBytes);
        return false;
    }
    return true;
}
