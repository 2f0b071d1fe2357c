// The advisory lock on Windows: LockFileEx on one byte far past any file's
// end. Windows' byte-range locks hold back reads of the range locked, from
// every handle, so the lock stands where no byte is ever read.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <io.h>
#include <cerrno>

#include "platform/files.h"
#include "platform/system_identity.h"
#include "platform/windows_api.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

int errorOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}

FileStamp stampOfHandle(HANDLE handle) {
    FileStamp stamp;
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
        return stamp;
    }
    stamp.identity = identityOf(information);
    stamp.size = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow);
    stamp.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
        information.ftLastWriteTime.dwLowDateTime);
    stamp.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    GetFileType(handle) == FILE_TYPE_DISK;
    return stamp;
}

FileStamp stampOfOpened(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return FileStamp{};
    }
    const FileStamp stamp = stampOfHandle(handle);
    CloseHandle(handle);
    return stamp;
}

FileStamp stampOfWide(const wchar_t* path) {
    return stampOfOpened(CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A name in the device namespace (\\.\pipe\..., \\.\PhysicalDrive0) is
// never opened here: opening a pipe would take its one connection.
template <typename Char>
bool deviceName(const Char* path) {
    return path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\';
}

template <typename Char, typename Open, typename Stamp>
int lockWith(const Char* path, FileLock& lock, Open open, Stamp stampOfPath) {
    lock = FileLock{};
    if (path == nullptr || deviceName(path)) {
        return 0;
    }
    for (int tries = 0; tries < 64; ++tries) {
        const HANDLE handle = open(path);
        if (handle == INVALID_HANDLE_VALUE) {
            return errorOf(GetLastError());
        }
        const FileStamp opened = stampOfHandle(handle);
        if (!opened.regular) {
            CloseHandle(handle);
            return 0;
        }
        OVERLAPPED where = {};
        where.Offset = kLockOffsetLow;
        where.OffsetHigh = kLockOffsetHigh;
        bool locked = true;
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) {
            const DWORD error = GetLastError();
            // A file system that keeps no locks: the file is held unlocked.
            if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
                CloseHandle(handle);
                return errorOf(error);
            }
            locked = false;
        }
        // Another program may have renamed its new file over the name while
        // this one waited: then the new one is locked instead.
        if (sameFile(stampOfPath(path).identity, opened.identity)) {
            const int descriptor =
                _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
            if (descriptor < 0) {
                CloseHandle(handle);
                return EMFILE;
            }
            lock.file.descriptor = descriptor;
            lock.locked = locked;
            lock.stamp = stampOfHandle(handle);
            return 0;
        }
        CloseHandle(handle);
    }
    return EAGAIN;
}

}  // namespace

int lockFile(const char* path, FileLock& lock) {
    lock = FileLock{};
    if (path == nullptr) {
        return 0;
    }
    wchar_t wide[kWidePathUnits];
    if (!widePath(path, wide, kWidePathUnits)) {
        return ENOENT;  // no name of the system's
    }
    return lockWith(
        wide, lock,
        [](const wchar_t* name) {
            return CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        },
        stampOfWide);
}

void unlockFile(FileLock& lock) {
    if (lock.file.descriptor >= 0) {
        _close(lock.file.descriptor);  // closing the handle lets go of the lock
    }
    lock = FileLock{};
}

FileStamp stampOfName(const char* path) {
    wchar_t wide[kWidePathUnits];
    if (path == nullptr || !widePath(path, wide, kWidePathUnits)) {
        return FileStamp{};
    }
    return stampOfWide(wide);
}
