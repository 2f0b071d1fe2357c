// A file's identity as each system records it: the device and inode
// numbers on POSIX, the volume's serial number and the file index on
// Windows. For the platform's own files, which read those records; the
// programs ask input_file.h for a file's identity.
#pragma once

#include <cstdint>

#include "platform/input_file.h"

#if defined(_WIN32)
#include "platform/windows_api.h"

inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    identity.known = true;
    return identity;
}
#else
#include <sys/stat.h>

inline FileIdentity identityOf(const struct stat& status) {
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    identity.known = true;
    return identity;
}
#endif
