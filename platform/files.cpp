// A file read whole, the same on every system: over the block input's
// opening and sequential reads (input_file.h).
#include "platform/files.h"

#include <cerrno>

#include "platform/input_file.h"

WholeFile readWholeFile(const char* path, std::uint8_t* dest, std::size_t capacity) {
    WholeFile whole;
    InputFile file;
    whole.openError = openInputFile(path, file);
    if (whole.openError != 0) {
        // Windows refuses to open a folder at all, with EACCES.
        if (isFolder(path)) {
            whole.openError = EISDIR;
        }
        return whole;
    }
    InputInfo info;
    whole.readError = describeInputFile(file, info);
    if (whole.readError == 0 && info.kind == InputKind::directory) {
        whole.openError = EISDIR;  // POSIX opens one, and then no read takes
        whole.readError = 0;
    } else if (whole.readError == 0) {
        whole.size = info.kind == InputKind::regular ? info.size : -1;
        int error = 0;
        while (whole.bytes < capacity) {
            const std::int64_t got =
                readInputOnward(file, dest + whole.bytes, capacity - whole.bytes, error);
            if (got <= 0) {
                whole.readError = got < 0 ? error : 0;
                break;
            }
            whole.bytes += static_cast<std::size_t>(got);
        }
        std::uint8_t next = 0;
        if (whole.readError == 0 && whole.bytes == capacity) {
            const std::int64_t got = readInputOnward(file, &next, 1, error);
            whole.more = got > 0;
            whole.readError = got < 0 ? error : 0;
        }
    }
    closeInputFile(file);
    return whole;
}
