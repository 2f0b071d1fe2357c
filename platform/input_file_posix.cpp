// The block input's platform part on POSIX systems (and in the browser,
// whose C library is POSIX-like): descriptors, pread, fstat, lstat.
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/system_identity.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// The scratch folders in the order they are tried; nullptr past the last.
const char* scratchFolder(int number) {
    const char* tmpdir = std::getenv("TMPDIR");
    const bool hasTmpdir = tmpdir != nullptr && tmpdir[0] != '\0' && std::strcmp(tmpdir, "/tmp");
    if (hasTmpdir) {
        return number == 0 ? tmpdir : number == 1 ? "/tmp" : nullptr;
    }
    return number == 0 ? "/tmp" : nullptr;
}

// A file with no name in `folder`; -1 with errno set.
int scratchIn(const char* folder) {
#if defined(O_TMPFILE)
    // Linux: a file with no name at all, gone whatever ends the process.
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Where the file system has no such files, a named one that is unlinked
    // at once; any other error is the folder's own.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
#endif
    char name[4096];
    const int length = std::snprintf(name, sizeof name, "%s/d88image-copy-XXXXXX", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int named = mkstemp(name);
    if (named >= 0) {
        unlink(name);  // the open descriptor keeps the file while we need it
    }
    return named;
}

}  // namespace

int openInputFile(const char* path, InputFile& file) {
    // No controlling terminal from a terminal named as the input.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    file.descriptor = fd;
    return 0;
}

bool isFolder(const char* path) { return folderError(path) == 0; }

int describeInputFile(const InputFile& file, InputInfo& info) {
    struct stat status;
    if (fstat(file.descriptor, &status) != 0) {
        return errno;
    }
    info = InputInfo{};
    info.identity = identityOf(status);
    if (S_ISREG(status.st_mode)) {
        info.kind = InputKind::regular;
        info.size = static_cast<std::int64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        info.kind = InputKind::directory;
    } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ||
               (lseek(file.descriptor, 0, SEEK_CUR) < 0 && errno == ESPIPE)) {
        info.kind = InputKind::stream;  // a terminal also refuses to seek
    } else {
        // A disk measures itself by its end; what has none (/dev/zero) says 0.
        info.kind = InputKind::device;
        const off_t end = lseek(file.descriptor, 0, SEEK_END);
        info.size = end > 0 ? static_cast<std::int64_t>(end) : 0;
    }
    return 0;
}

void closeInputFile(InputFile& file) {
    if (file.descriptor >= 0) {
        ::close(file.descriptor);
        file.descriptor = -1;
    }
}

std::int64_t readInputAt(const InputFile& file, std::int64_t offset, std::uint8_t* dest,
                         std::size_t count, int& error) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file.descriptor, dest + done, count - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t readInputOnward(const InputFile& file, std::uint8_t* dest, std::size_t count,
                             int& error) {
    for (;;) {
        const ssize_t got = ::read(file.descriptor, dest, count);
        if (got >= 0) {
            return static_cast<std::int64_t>(got);
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

void addScratchFailure(int folder, int error, ScratchFailures& failures) {
    const char* name = scratchFolder(folder);
    if (name == nullptr || failures.count >= ScratchFailures::kMaxFolders) {
        return;
    }
    ScratchFolderFailure& entry = failures.folders[failures.count++];
    entry.error = error;
    std::snprintf(entry.folder, sizeof entry.folder, "%s", name);
}

int openScratchFile(InputFile& file, int& folder, ScratchFailures& failures) {
    int error = ENOENT;
    for (; scratchFolder(folder) != nullptr; ++folder) {
        const int fd = scratchIn(scratchFolder(folder));
        if (fd >= 0) {
            file.descriptor = fd;
            return 0;
        }
        error = errno;
        addScratchFailure(folder, error, failures);
    }
    return error;
}

int writeInputFile(const InputFile& file, const std::uint8_t* bytes, std::size_t count) {
    return writeAll(file.descriptor, bytes, count);
}

FileIdentity identityOfName(const char* name, bool followLink) {
    struct stat status;
    if (name == nullptr || (followLink ? stat(name, &status) : lstat(name, &status)) != 0) {
        return FileIdentity{};
    }
    return identityOf(status);
}
