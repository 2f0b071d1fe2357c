// What a file is read as, D88 or a raw 2D dump, and why, where that is not
// what its name suggests; and how much of a whole dump a file read as one
// holds. The reader decides (image/d88_image.h, container); these are its
// answers in the family's words, for every program that says them: d88info
// in its container line, d88conv, d88put and d88merge in a note
// ("d88conv: DISKA.img: read as a raw 2D dump (by its bytes, not by its
// name)").
//
// Nothing here allocates, throws or prints: texts are written into the
// caller's buffer as words.h's are (cut short if need be, always
// zero-terminated, the full length returned).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/d88_image.h"

// The reason's stable code, as JSON gives it: "name", "given", "d88_bytes",
// "longer_than_dump", "dump_bytes".
const char* formatReasonCode(D88Image::FormatReason reason);

// Why the file is read as it is, for a reason other than its name: "by its
// bytes, not by its name" (a dump known by its bytes, whatever its name),
// "by its bytes, though its name ends in .2d" (a D88 file under a dump's
// name), "by its size, longer than a raw 2D dump, though its name ends in
// .2d", "as --format says"; "" for `name`.
const char* formatReasonText(D88Image::FormatReason reason);

// How a dump falls short of a whole one, or runs past it: "27680 bytes
// short: tracks 73-79 (C36 H1 - C39 H1) missing, track 73 from R4 on" (the
// end cuts into track 73 after its third sector), "4096 bytes short: track
// 79 (C39 H1) missing", "327680 bytes short: tracks 0-79 (C0 H0 - C39 H1)
// missing" (an empty dump); "1000 bytes past a whole dump's 327680, not
// read" (a longer file read as a dump because the caller said so); "" for
// a whole dump and for a D88 file.
std::size_t formatDumpExtent(const D88Image::DumpExtent& extent, char* text, std::size_t size);

// The note a program gives of a file read as `container` for a reason
// other than its name: "read as a raw 2D dump (by its bytes, not by its
// name)", "read as a D88 file (by its bytes, though its name ends in
// .2d)", ... (formatReasonText in brackets); "" and 0 for `name`.
std::size_t formatFormatNote(D88Image::Container container, D88Image::FormatReason reason,
                             char* text, std::size_t size);

// A raw 2D dump that lacks `missingBytes` (1 or more) of its 327,680: "a raw
// 2D dump 27680 bytes short" ("1 byte short").
std::size_t formatDumpShortfall(std::int64_t missingBytes, char* text, std::size_t size);
