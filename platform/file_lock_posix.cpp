// The advisory lock on POSIX systems: flock on a descriptor of the file
// itself. In the browser the page runs one program at a time over files of
// its own, and nothing there keeps locks: the file is opened, not locked.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#if !defined(__EMSCRIPTEN__)
#include <sys/file.h>
#endif

#include "platform/system_identity.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

FileStamp stampOf(const struct stat& status) {
    FileStamp stamp;
    stamp.identity = identityOf(status);
    stamp.size = static_cast<std::int64_t>(status.st_size);
#if defined(__APPLE__)
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    stamp.modified = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 +
                     static_cast<std::int64_t>(modified.tv_nsec);
    stamp.regular = S_ISREG(status.st_mode);
    return stamp;
}

bool sameNode(const struct stat& a, const struct stat& b) {
    return sameFile(identityOf(a), identityOf(b));
}

// Waits for the lock; 0 with it held, ENOLCK where the file system keeps
// none, else the error.
int waitForLock(int descriptor) {
#if defined(__EMSCRIPTEN__)
    static_cast<void>(descriptor);
    return ENOLCK;
#else
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS ? ENOLCK : errno;
        }
    }
    return 0;
#endif
}

// A name that another program renames a new file over again and again
// while this one waits is given up after this many files.
constexpr int kMaxLockTries = 64;

}  // namespace

int lockFile(const char* path, FileLock& lock) {
    lock = FileLock{};
    for (int tries = 0; tries < kMaxLockTries; ++tries) {
        struct stat named;
        if (stat(path, &named) != 0) {
            return errno;
        }
        if (!S_ISREG(named.st_mode)) {
            return 0;  // a pipe or a device: nothing to lock, and a FIFO stays unopened
        }
        // Not blocking: a FIFO put under the name since is not waited for.
        const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0) {
            return errno;
        }
        struct stat opened;
        if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            return 0;
        }
        const int locked = waitForLock(descriptor);
        if (locked != 0 && locked != ENOLCK) {
            ::close(descriptor);
            return locked;
        }
        // While this program waited, the one before it may have renamed its
        // new file over the name: the lock is then on a file no name leads
        // to, and the new one is locked instead. Unlocked (the file system
        // keeps no locks), the file is held all the same, so that its stamp
        // can be checked before it is replaced.
        struct stat now;
        if (stat(path, &now) == 0 && sameNode(now, opened) && fstat(descriptor, &opened) == 0) {
            lock.file.descriptor = descriptor;
            lock.locked = locked == 0;
            lock.stamp = stampOf(opened);
            return 0;
        }
        ::close(descriptor);
    }
    return EAGAIN;
}

void unlockFile(FileLock& lock) {
    if (lock.file.descriptor >= 0) {
        ::close(lock.file.descriptor);  // closing the last descriptor lets go of the lock
    }
    lock = FileLock{};
}

FileStamp stampOfName(const char* path) {
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0) {
        return FileStamp{};
    }
    return stampOf(status);
}
