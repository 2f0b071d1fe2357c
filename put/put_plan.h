// Putting edited files back where d88cut took them from.
//
// A file goes back by its name: the name of an entry of a disk's layout
// table (PROG, TEMBRA2, KALOVEN15, ...). It is written into exactly the
// sectors that d88cut's run for that entry reads, in every image that
// d88cut recognises as that entry's disk, and nowhere else. The new image
// is a copy of the old one in which only those sectors' data differ.
//
// Planning checks everything before a byte is written, and refuses a file
// (nothing at all is then written) when
//   - its name is no entry of disk A, B or C, or no image is that disk;
//   - it is given twice;
//   - its size is not the entry's (with `pad`, a shorter file is filled up
//     with zeros, as d88cut would read them back);
//   - the entry's run breaks off in an image (the disk is damaged there);
//   - its run would write a byte of the file twice, or over a record's
//     header or an image's header: on any record that d88cut's road reads,
//     on any image, since a write there would change what d88cut finds;
//   - it would change the 15 bytes by which d88cut recognises an image;
//   - it and another file (or its own copy in another image) would write
//     different bytes to one place: PROG's last sector is OP's first.
// Where a walk through a track passes more than kMaxListedRecords records
// before what d88cut's road looks for there, no header on it can be
// checked, and nothing is put (only a hostile file does that).
//
// The road is d88cut's own: recogniseImage on every image, then the run of
// every entry of a recognised disk, located as readRun reads it
// (locateRun), with the reader's walk memo, so that a hostile file costs
// bounded time; then one list of records for each track the road walks.
// Memory: the files, some 60 bytes for every sector written, 16 for every
// record listed (at most 2 MiB of them kept; past that a track is listed
// again when it is checked) and a track's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "image/d88_image.h"

using PutBytes = std::vector<std::uint8_t>;

// A file to put back.
struct PutFile {
    std::string shownPath;  // the path as messages show it (readablePathText)
    std::string name;       // its base name, which says which entry it is
    PutBytes bytes;         // its contents, or their first `entry size + 1` bytes
    std::int64_t size = 0;  // its whole size in bytes; -1 when only known to be
                            // larger than `bytes` (a pipe cut off there)
};

struct PutOptions {
    bool pad = false;  // a shorter file is filled up with zeros
};

enum class PutRefusalCode {
    notAnEntry,        // no table of disk A, B or C has the name
    noSuchDisk,        // the name is an entry, but no image is its disk
    givenTwice,        // another file of the same name came before it
    tooLarge,          // longer than the entry
    tooSmall,          // shorter than the entry, and no padding asked for
    runBreaks,         // the entry's run breaks off in an image
    writtenTwice,      // its run reaches one byte of the file twice
    overHeader,        // it would write over a record's or an image's header
    changesSignature,  // it would change the bytes an image is recognised by
    differs,           // it and another write want different bytes at one place
    unplaced,          // a walk too long to check (see above)
};

// A refusal of every file, not of one (see unplaced).
constexpr std::size_t kEveryFile = static_cast<std::size_t>(-1);

struct PutRefusal {
    PutRefusalCode code;
    std::size_t file;  // the file refused, or kEveryFile
    std::string text;  // one line, no line feed, without the program's name
};

// One file into one image.
struct PutPlace {
    std::size_t file;
    int image;
    DiskKind kind;
    const LayoutEntry* entry;
    std::int32_t zeros;  // padding zeros at the end of the entry's bytes
};

// One chunk of one place: `bytes` bytes from `from` on of the file's data
// (padded to the entry's size) go to `offset` in the image file, the data
// of the sector `at` of the place's image.
struct PutWrite {
    std::int64_t offset;
    std::int32_t bytes;
    std::int32_t from;
    std::size_t file;
    std::size_t place;
    SectorAddress at;
};

struct PutPlan {
    std::vector<PutRefusal> refusals;  // empty: the plan may be written
    std::vector<PutPlace> places;      // in the files' order, each in image order
    // Sorted by offset, each place's chunks once; where two overlap they
    // write the same bytes there.
    std::vector<PutWrite> writes;
    std::vector<PutBytes> data;  // each file's bytes, padded to its entry's size
};

// Plans the put of `files` into the file the reader has open; each file's
// bytes move into the plan's data. The reader's current image and geometry
// are left changed.
PutPlan planPut(D88Image& image, std::vector<PutFile> files, const PutOptions& options);

// The line for a place put, or to be put with `dryRun`: "put PROG into image
// 0 (disk A) at track 0 (C0 H0 R2), 12800 bytes", and for a padded file
// ", 12800 bytes (the last 800 of them zeros)".
std::string placeLine(const PutPlace& place, bool dryRun);

// Receives the new file piece by piece, in order; false stops the copy.
using PutSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Writes the whole new file into `sink`: the bytes of the file the reader
// has open, from the first to the last, with the plan's writes in place.
// The new file is of the same kind as the old one: a raw 2D dump gives a
// dump of the same 327,680 bytes, its sectors' data where the D88 image
// that the reader made of it has them.
// False when the sink refused a piece, or when the file gave fewer bytes
// than when it was opened (`shrank` then says so).
bool writePut(D88Image& image, const PutPlan& plan, const PutSink& sink, bool* shrank);
