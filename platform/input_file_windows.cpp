// The block input's platform part on Windows: the C runtime's descriptors
// (whose errno values the messages share with POSIX), ReadFile at an offset
// on their handles, and the volume serial number and file index as a
// file's identity.
#include "platform/input_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/system_identity.h"
#include "platform/windows_api.h"
#include "platform/wtf8.h"

namespace {

HANDLE handleOf(const InputFile& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor));
}

FileIdentity identityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information)) {
        return identityOf(information);
    }
    return FileIdentity{};
}

// The name's own file, a link itself rather than what it leads to (a
// replacement under that name replaces the link); asks for no access, so
// that a file open elsewhere is still found.
FileIdentity identityOfOpened(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return FileIdentity{};
    }
    const FileIdentity identity = identityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNameOnly = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kFollowed = FILE_FLAG_BACKUP_SEMANTICS;

}  // namespace

int openInputFile(const char* path, InputFile& file) {
    wchar_t wide[kWidePathUnits];
    if (!widePath(path, wide, kWidePathUnits)) {
        return ENOENT;  // no name of the system's
    }
    const int fd = _wopen(wide, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return errno;
    }
    file.descriptor = fd;
    return 0;
}

// Windows refuses to open a folder as a file, with EACCES.
bool isFolder(const char* path) { return folderError(path) == 0; }

int describeInputFile(const InputFile& file, InputInfo& info) {
    info = InputInfo{};
    const HANDLE handle = handleOf(file);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        info.kind = InputKind::stream;
        return 0;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        return EIO;
    }
    info.kind = InputKind::regular;
    info.size = size.QuadPart > 0 ? static_cast<std::int64_t>(size.QuadPart) : 0;
    info.identity = identityOfHandle(handle);
    return 0;
}

void closeInputFile(InputFile& file) {
    if (file.descriptor >= 0) {
        _close(file.descriptor);
        file.descriptor = -1;
    }
}

std::int64_t readInputAt(const InputFile& file, std::int64_t offset, std::uint8_t* dest,
                         std::size_t count, int& error) {
    const HANDLE handle = handleOf(file);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t rest = count - done;
        const DWORD asked = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
        DWORD got = 0;
        if (!ReadFile(handle, dest + done, asked, &got, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            error = EIO;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t readInputOnward(const InputFile& file, std::uint8_t* dest, std::size_t count,
                             int& error) {
    const unsigned asked = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
    const int got = _read(file.descriptor, dest, asked);
    if (got < 0) {
        error = errno;
        return -1;
    }
    return got;
}

void addScratchFailure(int folder, int error, ScratchFailures& failures) {
    if (folder != 0 || failures.count >= ScratchFailures::kMaxFolders) {
        return;
    }
    ScratchFolderFailure& entry = failures.folders[failures.count++];
    entry.error = error;
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, name);
    // Shown like every path: in WTF-8, cut to fit.
    if (length == 0 || length > MAX_PATH) {
        std::snprintf(entry.folder, sizeof entry.folder, "%s", "the temporary folder");
    } else {
        wtf8::fromUtf16(name, length, entry.folder, sizeof entry.folder);
    }
}

int openScratchFile(InputFile& file, int& folder, ScratchFailures& failures) {
    if (folder != 0) {
        return ENOSPC;  // one folder only, and it has failed
    }
    wchar_t path[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(path, L"d88", 0, name) == 0) {
        addScratchFailure(0, EACCES, failures);
        return EACCES;
    }
    // Kept in memory where it can be, and deleted when closed.
    const int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_SHORT_LIVED | _O_TEMPORARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int error = errno;
        DeleteFileW(name);
        addScratchFailure(0, error, failures);
        return error;
    }
    file.descriptor = fd;
    return 0;
}

int writeInputFile(const InputFile& file, const std::uint8_t* bytes, std::size_t count) {
    return writeAll(file.descriptor, bytes, count);
}

FileIdentity identityOfName(const char* name, bool followLink) {
    wchar_t wide[kWidePathUnits];
    if (!widePath(name, wide, kWidePathUnits)) {
        return FileIdentity{};
    }
    return identityOfOpened(CreateFileW(wide, 0, kShareAll, nullptr, OPEN_EXISTING,
                                        followLink ? kFollowed : kNameOnly, nullptr));
}
