// The safe replacement on Windows. Names come as WTF-8 (platform/files.h)
// and go to the system as UTF-16, so that any name works whatever the code
// page.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "output/replace_file_system.h"
#include "platform/files.h"
#include "platform/windows_api.h"

namespace replace_system {
namespace {

// The temporary a signal removes, as in the POSIX file: its name is
// complete before the phase leaves idle, and the phase goes back to idle
// only once it is renamed or removed. Windows removes no file that is
// still open, so the handler closes its descriptor first.
enum Phase : int { idle, creating, writing, renaming };
wchar_t temporaryName[kNameBytes];
std::atomic<int> phase{idle};
std::atomic<int> temporaryDescriptor{-1};

const int kCleanupSignals[] = {SIGINT, SIGBREAK, SIGTERM};

void removeTemporaryAndDie(int signalNumber) {
    // The C library runs this on a thread of its own for a console's
    // Ctrl+C; the program's thread may still be writing. It ends with us.
    removeTemporary();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// WTF-8 to UTF-16 into `out`; false when it is no WTF-8 or does not fit.
bool widen(const char* name, wchar_t* out, int outUnits) {
    return widePath(name, out, static_cast<std::size_t>(outUnits));
}

// Why widen failed: a name of fewer bytes than `outUnits` fits (no UTF-16
// form has more units than its WTF-8 has bytes), so it was no WTF-8.
int widenError(const char* name, int outUnits) {
    return std::strlen(name) + 1 >= static_cast<std::size_t>(outUnits) ? ENAMETOOLONG : EINVAL;
}

// What the system said, as the C library's error number: a directory in
// the way, like a read-only or locked file, is access denied here.
int errorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

}  // namespace

void removeTemporary() {
    if (phase.load() != idle) {
        const int descriptor = temporaryDescriptor.exchange(-1);
        if (descriptor >= 0) {
            _close(descriptor);
        }
        _wunlink(temporaryName);
    }
}

void installCleanup() {
    for (const int signalNumber : kCleanupSignals) {
        void (*previous)(int) = std::signal(signalNumber, removeTemporaryAndDie);
        if (previous == SIG_IGN) {
            std::signal(signalNumber, SIG_IGN);
        }
    }
}

std::uint64_t randomSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    std::uint64_t seed = static_cast<std::uint64_t>(counter.QuadPart) ^
                         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&counter));
    return seed;
}

NameStanding standingOf(const char* name) {
    // A folder is the one thing told apart from a file here.
    wchar_t wide[kNameBytes];
    if (!widen(name, wide, static_cast<int>(kNameBytes))) {
        return NameStanding::nothing;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return NameStanding::nothing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameStanding::other : NameStanding::file;
}

void inspectTarget(const char* name, Target& target) {
    // Windows files carry no POSIX mode nor owner to keep; only what
    // stands there is looked at, for a caller's veto.
    target = Target{};
    wchar_t wide[kNameBytes];
    WIN32_FILE_ATTRIBUTE_DATA data;
    target.taken = widen(name, wide, static_cast<int>(kNameBytes)) &&
                   GetFileAttributesExW(wide, GetFileExInfoStandard, &data) != 0;
    if (target.taken &&
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        target.regular = true;
        target.size = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
}

int createTemporary(const char* name, const Target&, int* error) {
    if (!widen(name, temporaryName, static_cast<int>(kNameBytes))) {
        *error = widenError(name, static_cast<int>(kNameBytes));
        return -1;
    }
    phase.store(creating);
    const int descriptor =
        _wopen(temporaryName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        *error = errno;
        phase.store(idle);
        return -1;
    }
    temporaryDescriptor.store(descriptor);
    phase.store(writing);
    return descriptor;
}

bool writeAll(int descriptor, const std::uint8_t* data, std::size_t size, int* error) {
    *error = ::writeAll(descriptor, data, size);
    return *error == 0;
}

bool closeTemporary(int descriptor, int* error) {
    // Taken from the handler first, so that it never closes a number that
    // the system may already have given to another file.
    const int held = temporaryDescriptor.exchange(-1);
    if (held != descriptor) {
        return true;  // the handler closed it: the program is ending
    }
    errno = 0;
    if (_close(descriptor) != 0) {
        *error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool finishTemporary(const char* name, bool keep, bool replace, int* error) {
    phase.store(renaming);
    bool replaced = false;
    if (keep) {
        // rename() on Windows will not replace an existing file; MoveFileEx
        // does only when told, and refuses in one step otherwise.
        wchar_t target[kNameBytes];
        if (!widen(name, target, static_cast<int>(kNameBytes))) {
            *error = widenError(name, static_cast<int>(kNameBytes));
        } else if (MoveFileExW(temporaryName, target, replace ? MOVEFILE_REPLACE_EXISTING : 0) !=
                   0) {
            replaced = true;
        } else {
            *error = errorNumberOf(GetLastError());
        }
    }
    if (!replaced) {
        _wunlink(temporaryName);
    }
    phase.store(idle);
    return replaced;
}

}  // namespace replace_system
