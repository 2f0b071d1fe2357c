#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "conv/conv_files.h"
#include "platform/windows_api.h"

namespace {

// A UTF-8 path as the UTF-16 that Windows' wide API takes; false when it
// does not fit or is no UTF-8.
constexpr int kWidePathChars = 32768;

bool widePath(const char* path, wchar_t* wide) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathChars) > 0;
}

}  // namespace

FileIdentity identityOf(const char* path) {
    FileIdentity identity;
    static wchar_t wide[kWidePathChars];
    if (!widePath(path, wide)) {
        return identity;
    }
    // No access asked for: the file's identity only, so that neither a file
    // opened elsewhere nor a folder stands in the way.
    const HANDLE handle =
        CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information) != 0) {
        identity.known = true;
        identity.volume = information.dwVolumeSerialNumber;
        identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                         information.nFileIndexLow;
    }
    CloseHandle(handle);
    return identity;
}

std::FILE* openForReading(const char* path) {
    static wchar_t wide[kWidePathChars];
    if (!widePath(path, wide)) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide, L"rb");
}

bool openImage(D88Image& image, const char* path, OpenFailure* why) {
    static wchar_t wide[kWidePathChars];
    if (!widePath(path, wide)) {
        if (why != nullptr) {
            why->reason = OpenError::notFound;
            why->systemError = ENOENT;
        }
        return false;
    }
    return image.openWide(wide, why);
}
