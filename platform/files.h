// What the programs ask of the file system by a path, besides the reader's
// block input (input_file.h): a file read whole up to a limit, bytes
// written all, a folder looked at.
//
// Paths, in every program of the family: on POSIX the system's bytes as
// given; on Windows WTF-8 (wtf8.h), which main's UTF-16 arguments become
// and which the wide API is handed back unit for unit. So a path is one
// string of bytes everywhere, joined, cut and shown the same way, and a
// Windows name outside the ANSI code page, even one holding a lone
// surrogate, still opens the file it names.
//
// Errors are errno values, 0 for none. Nothing allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

// What readWholeFile found.
struct WholeFile {
    // Non-zero: the file could not be opened (EISDIR for a folder, on every
    // system); nothing was read.
    int openError = 0;
    // Non-zero: it opened, but a read failed; `bytes` are those read before.
    int readError = 0;
    std::size_t bytes = 0;   // read into the caller's buffer, at most its capacity
    bool more = false;       // the file holds more than the capacity
    std::int64_t size = -1;  // its length where it is a plain file; -1 for a pipe, a device
};

// Reads the file at `path` from its start into `dest`, at most `capacity`
// bytes, and looks one byte further to tell whether more follows. A pipe
// or a FIFO is read until its writer ends it, a device that never ends
// (/dev/zero) no further than capacity + 1.
WholeFile readWholeFile(const char* path, std::uint8_t* dest, std::size_t capacity);

// Writes all `count` bytes to an open descriptor from where it stands,
// going on after a write that took part of them; 0, or the error of the
// write that failed (EIO for one that took nothing and gave no reason).
int writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count);

// 0 when `path` names a folder, links followed; otherwise why a file
// cannot be made in it: ENOENT where nothing has the name, ENOTDIR where a
// file does, or what the system said.
int folderError(const char* path);

#if defined(_WIN32)
// The most UTF-16 units a Windows path has, its terminator included.
constexpr std::size_t kWidePathUnits = 32768;

// A WTF-8 path as the UTF-16 the wide API takes, into `wide` (room for
// `units`); false when it is no WTF-8 or does not fit.
bool widePath(const char* path, wchar_t* wide, std::size_t units);
#endif
