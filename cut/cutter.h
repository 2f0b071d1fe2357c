// Cutting the disks of the set out of an opened D88 file into the current
// directory: the whole road of d88cut after the open.
#pragma once

#include <cstdint>

#include "disks/disk_layouts.h"
#include "image/d88_image.h"

enum class CutResult {
    nothingRead,  // the first sector was not delivered: no "cutting" line, no file
    written,      // the file holds `size` bytes
    writeFailed,  // not written (it could not be, or it is the input), as said on standard error
};

// Reads skip + size bytes from `address` on into the work buffer and writes
// `size` of them, from offset `skip`, as the file `name`, after a
// "cutting ... NAME" line. Bytes the run did not deliver are written as
// zeros, never as leftovers of an earlier read. A run that broke off is
// said on standard error after that line, with where and why it broke:
// "d88cut: NAME: Z of SIZE bytes are zeros: REASON", or, when not even the
// first sector came, "d88cut: NAME: not written: REASON" and no file.
// A name that is the input file itself (also by a hard link) is not
// written: "d88cut: NAME: not written: it is the input file", and the
// result is writeFailed. A file that cannot be written in full leaves no
// partial file and an existing one untouched.
// skip + size may not pass the work buffer's 327,680 bytes (as much as 80
// tracks of 16 sectors of 256 bytes); a request past it reads nothing.
CutResult cutFile(D88Image& image, const char* name, const SectorAddress& address,
                  std::int32_t skip, std::int32_t size);

// Runs cutFile for every entry of a layout table, in order, up to its
// closing entry. Returns false when any file could not be written.
bool cutLayout(D88Image& image, const LayoutEntry* layout);

// For every indexed image in file order: recognises it, writes its
// recognition line and, for a disk with a table, cuts the table. Returns
// false when any file could not be written.
bool cutImages(D88Image& image);
