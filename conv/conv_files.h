// What d88conv asks of the file system, by path: the system's bytes on
// POSIX, UTF-8 on Windows (conv_files_posix.cpp, conv_files_windows.cpp).
// Errors are the C library's error numbers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/d88_image.h"
#include "platform/input_file.h"

// Which file a path leads to, links followed (the reader's FileIdentity,
// compared by its sameFile): the same identity for the same file whatever
// the path, a hard link or a symbolic link to it; unknown when nothing is
// there.
FileIdentity identityOf(const char* path);

// Opens the file to read its bytes (fopen's "rb"); nullptr, with errno
// set, when it cannot be opened.
std::FILE* openForReading(const char* path);

// Reads the file whole into `dest` (`capacity` bytes) and says how long it
// is: `size` is the bytes read, or capacity + 1 when the file holds more.
// False, with the error, when it cannot be opened or read (conv_files.cpp).
bool readWholeFile(const char* path, std::uint8_t* dest, std::int32_t capacity, std::int64_t* size,
                   int* error);

// Opens a D88 file with the reader, by its path as above.
bool openImage(D88Image& image, const char* path, OpenFailure* why);
