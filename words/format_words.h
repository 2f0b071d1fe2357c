// The family's words for the format a file was read as, where it is not
// the one its name suggests, and for a raw 2D dump cut short, so that every
// program says them alike ("d88conv: DISKA.img: read as a raw 2D dump (its
// bytes are one, not a D88 file's)").
//
// Nothing here allocates, throws or prints: texts are written into the
// caller's buffer as words.h writes them (cut short if need be, always
// zero-terminated, nothing written when the size is 0), and the full length
// is returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/d88_image.h"

// Why a file was read as `container`, for every reason but the name's:
//   dumpBytes       "read as a raw 2D dump (its bytes are one, not a D88 file's)"
//   d88Bytes        "read as a D88 file (its bytes are one)"
//   longerThanDump  "read as a D88 file (it holds more than the 327680 bytes of a
//                   raw 2D dump)"
//   given           "read as a raw 2D dump (as --format says)", "read as a D88
//                   file (as --format says)"
// For FormatReason::name, whose format is the name's, nothing: "" and 0.
std::size_t formatFormatNote(D88Image::Container container, D88Image::FormatReason reason,
                             char* text, std::size_t size);

// A raw 2D dump that lacks `missingBytes` (1 or more) of its 327,680: "a raw
// 2D dump 27680 bytes short" ("1 byte short").
std::size_t formatDumpShortfall(std::int64_t missingBytes, char* text, std::size_t size);
