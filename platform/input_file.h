// The platform's side of the reader's block input: a file opened for
// reading, read at an offset without a seek, the sequential reads of a pipe,
// the scratch file that holds a pipe's copy, and a file's identity. POSIX
// (and the browser build) in input_file_posix.cpp, Windows in
// input_file_windows.cpp. Errors are errno values, 0 for none, so that the
// callers' messages read the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file: a descriptor (on Windows the C runtime's, whose handle
// serves the positioned reads); -1 when none.
struct InputFile {
    int descriptor = -1;
};

// What a file is, as far as reading it goes.
enum class InputKind {
    regular,    // a file of known size: read where it stands
    directory,  // no file to read
    stream,     // a pipe, a FIFO, a socket, a terminal: it cannot be read at an offset
    device,     // anything else that can be read at an offset (a disk; /dev/zero)
};

// Which file an open file or a name is: equal identities are one file,
// whatever name or link leads to it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;
};

// Whether two identities are one file; never for one that is unknown.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

struct InputInfo {
    InputKind kind = InputKind::regular;
    // Bytes the file holds; for a device its length where the system tells
    // it, else 0.
    std::int64_t size = 0;
    FileIdentity identity;
};

// Paths are the system's bytes on POSIX and WTF-8 on Windows (files.h).

// Opens `path` read-only; 0 or the error. Windows refuses to open a folder
// (EACCES): isFolder tells that refusal.
int openInputFile(const char* path, InputFile& file);
// True when the path names a folder, links followed.
bool isFolder(const char* path);

// What the open file is; 0 or the error.
int describeInputFile(const InputFile& file, InputInfo& info);

void closeInputFile(InputFile& file);

// Reads up to `count` bytes at `offset` without moving to it first; fewer
// only at the end of the file (or of what a device gives). Returns the
// count read; on an error -1 with `error` set.
std::int64_t readInputAt(const InputFile& file, std::int64_t offset, std::uint8_t* dest,
                         std::size_t count, int& error);

// Reads up to `count` bytes from where the file stands (a pipe): 0 at its
// end, -1 with `error` set on an error.
std::int64_t readInputOnward(const InputFile& file, std::uint8_t* dest, std::size_t count,
                             int& error);

// The folders a pipe's copy may go to, in order, and why each that was
// tried could not take it. POSIX: TMPDIR where it is set and not empty,
// then /tmp (once); Windows: the system's temporary folder.
struct ScratchFolderFailure {
    static constexpr int kFolderBytes = 512;
    int error = 0;
    // The folder, zero-terminated, cut to kFolderBytes - 1 bytes.
    char folder[kFolderBytes] = {};
};
struct ScratchFailures {
    static constexpr int kMaxFolders = 2;
    int count = 0;
    ScratchFolderFailure folders[kMaxFolders];
};

// A new scratch file that no name leads to (or, on Windows, that goes when
// it is closed), open for reading and writing, in the first usable folder
// from number `folder` on (0 the first); `folder` becomes the one used.
// Returns 0, or the last error once no folder is left; each folder that
// failed is added to `failures`.
int openScratchFile(InputFile& file, int& folder, ScratchFailures& failures);

// Records in `failures` that folder number `folder` failed with `error`
// (a write into it, say).
void addScratchFailure(int folder, int error, ScratchFailures& failures);

// Writes all `count` bytes where the file stands; 0 or the error
// (writeAll).
int writeInputFile(const InputFile& file, const std::uint8_t* bytes, std::size_t count);

// The identity of the file that `name` names. With `followLink` false, a
// symbolic link as the name's last part is the link itself (the file a
// write under that name would replace); with true, the file it leads to.
// Unknown when nothing has that name.
FileIdentity identityOfName(const char* name, bool followLink);
