// What the programs ask of the file system by a path, on Windows: WTF-8
// paths handed to the wide API (files.h).
#include <io.h>
#include <sys/stat.h>
#include <cerrno>

#include "platform/files.h"
#include "platform/wtf8.h"

// Turns WTF-8 paths into UTF-16 for the wide calls and writes buffers out whole; folderError
// converts through widePath first, so a null or unconvertible path never reaches the system.
bool widePath(const char* path, wchar_t* wide, std::size_t units) {
    return path != nullptr && wtf8::toUtf16(path, wide, units);
}

int writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // _write returns an int, so a piece is capped at 1 GiB to keep its result positive: 3 GiB
        // takes at least three writes.
        const unsigned chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
        const int written = _write(descriptor, bytes, chunk);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Nothing taken leaves count unchanged, so going on could loop forever.
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int folderError(const char* path) {
    wchar_t wide[kWidePathUnits];
    if (!widePath(path, wide, kWidePathUnits)) {
        return ENOENT;
    }
    struct _stat64 status;
    if (_wstat64(wide, &status) != 0) {
        return errno;
    }
    return (status.st_mode & _S_IFDIR) != 0 ? 0 : ENOTDIR;
}
