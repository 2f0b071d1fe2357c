#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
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
// user's is ever opened for writing by mistake.
std::FILE* createTemporary(const char* name, char* temporaryName, std::size_t temporaryBytes,
                           int* error) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const int length = std::snprintf(temporaryName, temporaryBytes, "%s.d88cut-%d.tmp", name,
                                         attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporaryBytes) {
            *error = ENAMETOOLONG;
            return nullptr;
        }
#if defined(_WIN32)
        const int fd = _open(temporaryName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
#else
        const int fd = ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL, 0666);
#endif
        if (fd >= 0) {
#if defined(_WIN32)
            std::FILE* file = _fdopen(fd, "wb");
#else
            std::FILE* file = fdopen(fd, "wb");
#endif
            if (file == nullptr) {
                *error = errno;
#if defined(_WIN32)
                _close(fd);
#else
                ::close(fd);
#endif
                std::remove(temporaryName);
            }
            return file;
        }
        if (errno != EEXIST) {
            *error = errno;
            return nullptr;
        }
    }
    *error = EEXIST;
    return nullptr;
}

bool replaceFile(const char* from, const char* to, int* error) {
#if defined(_WIN32)
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    *error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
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
    std::FILE* file = createTemporary(name, temporaryName, sizeof temporaryName, &error);
    if (file == nullptr) {
        describeError(error, reason, reasonBytes);
        return false;
    }
    errno = 0;
    const std::size_t wanted = static_cast<std::size_t>(size);
    const bool written = std::fwrite(data, 1, wanted, file) == wanted && std::fflush(file) == 0;
    if (!written) {
        error = errno != 0 ? errno : EIO;
    }
    // A full disk may show only when the last block is flushed at close.
    errno = 0;
    const bool closed = std::fclose(file) == 0;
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
