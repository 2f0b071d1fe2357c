// An advisory lock on a file that a program reads, changes and writes back
// as a new file under the same name, so that two such programs never both
// read the old bytes and each replace the other's edit: flock on POSIX,
// LockFileEx on Windows (on a byte far past any file's end, so that it
// holds back only the programs that ask for it and never a read). The lock
// is on the file, not the name: a program that got it checks that the name
// still leads to that file (another program may have renamed a new one
// over it while this one waited), and, just before it writes the name, that
// the file is still as it was (a program that takes no lock may have
// written it).
//
// POSIX (and the browser, whose file systems lock nothing) in
// file_lock_posix.cpp, Windows in file_lock_windows.cpp. Paths are the
// system's bytes on POSIX and WTF-8 on Windows (files.h). Errors are errno
// values, 0 for none. No heap, no exceptions.
#pragma once

#include <cstdint>

#include "platform/input_file.h"

// Which file a name leads to and how it stood: equal stamps are the same
// file, neither written nor cut since.
struct FileStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // the last write, in the system's finest unit
    bool regular = false;       // a regular file (nothing else is locked)
};

inline bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return sameFile(a.identity, b.identity) && a.size == b.size && a.modified == b.modified &&
           a.regular == b.regular;
}

// A regular file held open, locked where the file system keeps locks; the
// file can be read through `file`.
struct FileLock {
    InputFile file;       // descriptor -1: no file held
    bool locked = false;  // the lock is held
    FileStamp stamp;      // the file as it stood once locked (regular false: none held)
};

// Opens the regular file that `path` leads to (links followed) and waits
// for the lock on it, then checks that the name still leads to the file
// locked, taking the new one where another program replaced it meanwhile.
// 0 with the file held and locked, or held unlocked where its file system
// keeps no locks; 0 with nothing held where the name leads to no regular
// file (a pipe, a device: nothing to lock, and a FIFO is never opened
// here); else the error, with nothing held.
int lockFile(const char* path, FileLock& lock);

// Lets go of the lock and closes the file; does nothing without one.
void unlockFile(FileLock& lock);

// How the file that `path` leads to (links followed) stands now; unknown
// identity where nothing does.
FileStamp stampOfName(const char* path);
