// What the safe replacement asks of the system, one file per kind of
// system (replace_file_posix.cpp, replace_file_windows.cpp). Errors are
// the C library's error numbers. Internal to the output layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/replace_file.h"

namespace replace_system {

// The longest temporary name, terminator included.
constexpr std::size_t kNameBytes = 4096;

// What a replaced file keeps, looked at before its temporary is made.
struct Target {
    bool taken = false;      // anything has the name: a file, a folder, a link
    bool regular = false;    // a regular file of the name is there
    bool link = false;       // a symbolic link of the name is there
    std::int64_t size = 0;   // its length
    bool keepsMode = false;  // its mode, owner and group below are to be kept
    std::uint32_t mode = 0666;
    std::int64_t owner = -1;
    std::int64_t group = -1;
};

// Sets up the signal cleanup (see prepareOutputFiles).
void installCleanup();

// Removes the temporary being written, if any, as that cleanup does, for a
// program that ends at once (see abandonOutputFilesNow).
void removeTemporary();

// 64 bits that differ from run to run, and from machine to machine where
// the system offers random bytes.
std::uint64_t randomSeed();

// Fills `target` for `name` (not followed when it is a link).
void inspectTarget(const char* name, Target& target);

// What stands under `name` (see standingOfName).
NameStanding standingOf(const char* name);

// Creates the temporary `name` exclusively, the one a signal then removes,
// with what the target keeps. Returns its descriptor, or -1 with the error
// (EEXIST: the name is taken, draw another).
int createTemporary(const char* name, const Target& target, int* error);

// Writes all of `size` bytes; a short write is continued, so that the next
// one gives the reason.
bool writeAll(int descriptor, const std::uint8_t* data, std::size_t size, int* error);

// Closes the temporary's descriptor; false with the error when the close
// reports a failed write.
bool closeTemporary(int descriptor, int* error);

// Renames the closed temporary over `name`, or, with `replace` false, to
// `name` only where nothing has that name (EEXIST otherwise); when that
// fails, or when `keep` is false, removes it instead. Either way it is no
// longer the signal's to remove.
bool finishTemporary(const char* name, bool keep, bool replace, int* error);

}  // namespace replace_system
