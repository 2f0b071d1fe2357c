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
//   - its name is no entry of disk A, B or C in any case (where it is one
//     but for an ending, PROG2.bin, the refusal says how to give it as
//     PROG2), or no image is that disk;
//   - it is given twice;
//   - its size is not the entry's (with `pad`, a shorter file is filled up
//     with zeros, as d88cut would read them back);
//   - the entry's run breaks off in an image (the disk is damaged there);
//   - its run would write a byte of the file twice, or over a record's
//     header or an image's header: on any record that d88cut's road reads,
//     on any image, since a write there would change what d88cut finds;
//   - it would change the 15 bytes by which d88cut recognises an image;
//   - it and another file (or its own copy in another image) would write
//     different bytes to one place;
//   - it would change another file that d88cut cuts, of any disk and any
//     image, that is not among the files put (where images share their
//     records). The tables' own sharing is no such change: PROG's last
//     sector is OP's first, so putting PROG changes the first 256 bytes of
//     OP of the same image as d88cut cuts it.
// Where a walk through a track passes more than kMaxListedRecords records
// before what d88cut's road looks for there, or the walks together more
// than can be kept to be checked, nothing is put (only a hostile file
// does that).
//
// The road is d88cut's own: recogniseImage on every image, then the run of
// every entry of a recognised disk, located as readRun reads it, from one
// list of each track's walk (the reader's walk memo answers where a walk is
// long), so that a hostile file costs bounded time. Memory: the files, 32
// bytes for every sector that d88cut cuts, 24 for every record header its
// road reads, each once however many walks read it (the walks may pass at
// most max(2^20, the file's size / 4) headers in all), and a track's list;
// made in one pass (putInOnePass), one image's worth of sectors and headers
// and a piece of the file.
//
// The copy (writePut) checks the plan as it writes: the new file, read back
// as it is written, must hold every image's size and track table and every
// signature that d88cut's road reads as they were, every record header on
// its way that a write reaches as it was, and every file put as its bytes
// where another write reaches them (what no write reaches is the old
// file's bytes, copied); else the copy says what differs and the caller
// abandons it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "image/d88_image.h"
#include "words/put_words.h"

using PutBytes = std::vector<std::uint8_t>;

// The entry of disk A, B or C that a file's name names, in any case: prog2
// is PROG2, as the set's names are all upper case (no two differ by case
// alone) and a Windows file name ignores case. nullptr for none.
const LayoutEntry* entryOfName(const std::string& name, DiskKind* kind = nullptr);

// A file to put back.
struct PutFile {
    std::string shownPath;  // the path as messages show it (readablePathText)
    std::string name;       // the entry's name in any case (its base name, or NAME of NAME=PATH)
    PutBytes bytes;         // its contents, or their first `entry size + 1` bytes
    std::int64_t size = 0;  // its whole size in bytes; -1 when only known to be
                            // larger than `bytes` (a pipe cut off there)
};

struct PutOptions {
    bool pad = false;  // a shorter file is filled up with zeros
};

// A refusal of every file, not of one (see unplaced).
constexpr std::size_t kEveryFile = static_cast<std::size_t>(-1);

// A refusal: its code with its numbers and names, phrased by the family's
// words (formatPutRefusal).
struct PutRefusal {
    std::size_t file = kEveryFile;  // the file refused, or kEveryFile
    PutRefusalFacts numbers;        // code and numbers; its texts are the strings below
    std::string path, name, otherPath, otherName;

    PutRefusalCode code() const { return numbers.code; }
    // The facts, their texts pointing into this refusal.
    PutRefusalFacts facts() const;
};

// The refusal as one line, without the program's name or a line feed.
std::string refusalText(const PutRefusal& refusal);

// One file into one image.
struct PutPlace {
    std::size_t file;
    int image;
    DiskKind kind;
    const LayoutEntry* entry;
    std::int32_t zeros;  // padding zeros at the end of the entry's bytes
};

// The sector at track index `track`, sector `r` of the set (C track / 2,
// H track % 2, N 1): every sector d88cut's road looks up is one.
inline SectorAddress setSector(std::uint8_t track, std::uint8_t r) {
    return SectorAddress{track, track >> 1, track & 1, r, 1};
}

// One chunk of one place: `bytes` bytes from `from` on of the file's data
// (padded to the entry's size) go to `offset` in what the reader reads
// (the file itself for a D88 file; the D88 image composed for a raw 2D
// dump), the data of the sector (track, r) of the place's image.
struct PutWrite {
    std::int64_t offset;
    std::int32_t from;
    std::int32_t bytes;
    std::uint32_t file;
    std::uint32_t place;
    std::uint8_t track, r;
    bool touchesOther;  // it lies over a sector of a file not put (with the same bytes)
    SectorAddress at() const { return setSector(track, r); }
};

// A sector of a file that d88cut cuts and that is not put: `bytes` bytes
// of the entry's file from `from` on, read from `offset`. Its bytes must
// not change (but for the tables' own sharing).
struct PutRead {
    std::int64_t offset;
    std::int32_t from;
    std::int32_t bytes;
    const LayoutEntry* entry;
    std::int32_t image;
    std::uint8_t track, r;
    SectorAddress at() const { return setSector(track, r); }
};

// What d88cut's road reads of one image to find its way.
struct PutRoadImage {
    bool selected = false;
    const DiskSignature* signature = nullptr;
    std::int64_t signatureData = -1;  // where the signature sector's data starts, when whole
    std::uint8_t signatureBytes[kSignatureBytes] = {};
    std::int32_t diskSize = 0;
    std::int32_t trackOffsets[D88Image::kTrackSlots] = {};
};

// A record header that d88cut's road walks past or finds, kept once however
// many walks read it: `walk` and `position` say where the first walk that
// read it (in the plan's order) did.
struct PutHeader {
    std::int64_t offset;
    std::uint32_t walk;      // in PutPlan::walks
    std::uint16_t position;  // in that walk, from 0
    std::uint8_t id[4];
    std::uint16_t sectorCount;
    std::uint16_t dataSize;
};

// One track's walk that the road reads, its headers among PutPlan::headers;
// where a lookup walked to the end, the record it ended at (a count of 0
// there, or a header the file cuts off).
struct PutWalk {
    int image;
    int track;
    std::int64_t endHeader = -1;  // -1: none read
    bool endCountsZero = false;   // the walk ended at a record counting 0 sectors
};

struct PutPlan {
    std::vector<PutRefusal> refusals;  // empty: the plan may be written
    std::vector<PutPlace> places;      // in the files' order, each in image order
    // Every sector of every place, sorted by offset; where two overlap
    // they write the same bytes there.
    std::vector<PutWrite> writes;
    std::vector<PutRead> others;  // sorted by offset
    std::vector<PutBytes> data;   // each file's bytes, padded to its entry's size
    // What the road reads to find its way, for the check as the new file
    // is written: each header once.
    std::vector<PutRoadImage> roads;
    std::vector<PutHeader> headers;
    std::vector<PutWalk> walks;
};

// Plans the put of `files` into the file the reader has open; each file's
// bytes move into the plan's data. The plan reads through the images'
// headers (ImageHeader) with the set's geometry and depends on no image the
// reader has selected (the road selects each for d88cut's sake, and leaves
// the last one selected).
PutPlan planPut(D88Image& image, std::vector<PutFile> files, const PutOptions& options);

// The line for a place put, or to be put with `dryRun`: "put PROG into image
// 1 (disk A) at track 0 (C0 H0 R2), 12800 bytes", and for a padded file
// ", 12800 bytes (the last 800 of them zeros)". Images count from 1.
std::string placeLine(const PutPlace& place, bool dryRun);
// The lines of every place in order, each ended by a line feed.
std::string placeLines(const std::vector<PutPlace>& places, bool dryRun);

// Receives the new file piece by piece, in order; false stops the copy.
using PutSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Reads `count` bytes of the file itself (a D88 file, or the raw 2D dump)
// from `offset` on into `dest`: the count read, fewer only at its end, -1
// for an error. For a copy that reads the file the reader has open through
// a descriptor of its own.
using PutSource =
    std::function<std::int64_t(std::int64_t offset, std::uint8_t* dest, std::size_t count)>;

enum class PutCopy {
    written,             // every piece went to the sink, and read back as planned
    sinkRefused,         // the sink refused a piece
    shrank,              // the file gave fewer bytes than when it was opened
    readsBackOtherwise,  // the new file differs from the plan (see finding)
};

struct PutCopyResult {
    PutCopy outcome = PutCopy::written;
    // For readsBackOtherwise: what differs (code readsBackOtherwise, its
    // path "", for the caller to fill with the new file's).
    PutRefusal finding;
};

// Writes the whole new file into `sink`: the bytes of the file the reader
// has open, from the first to the last, with the plan's writes in place.
// The new file is of the same kind as the old one: a raw 2D dump gives a
// dump of the same 327,680 bytes, its sectors' data where the D88 image
// that the reader made of it has them. The bytes come from `source` where
// one is given, else through the reader. Each piece is read back before
// the next: every image header's size and track table and every signature
// that d88cut's road reads must stand as they stood, and so must every
// record header on its way that a write reaches; every sector of every
// place that another write reaches must hold the file's bytes (the rest
// holds them as copied); a sector of a file not put may change only where
// the tables share it. The caller must not keep a file for which the
// outcome is not written.
PutCopyResult writePut(D88Image& image, const PutPlan& plan, const PutSink& sink,
                       const PutSource& source = nullptr);

// Where the new file goes when it is made as the road goes (putInOnePass).
struct PutStream {
    PutSink sink;      // takes the new file piece by piece, in order
    PutSource source;  // reads the file the reader has open, by a descriptor of its own
    // Forgets every piece the sink took, to take the new file again from its
    // first byte; false when it cannot (the copy then ends as sinkRefused).
    std::function<bool()> restart;
};

struct PutResult {
    PutPlan plan;  // its refusals and places, as planPut makes them
    // With no refusal, how the copy went; with one, the sink holds what the
    // caller must abandon.
    PutCopyResult copy;
};

// planPut and writePut in one read of the file: the plan and the copy go
// image by image, the copy reading each image's bytes once (a piece of at
// most 1 MiB) and the road walking those same bytes, so that the file passes
// through once. Each image's writes, the headers its road reads and the
// files it cuts lie within its own bytes on every sound file, and are
// checked there and then, and its bytes given to the sink; where they do
// not (a hostile file's images that reach into each other), the sink is
// restarted and the plan and copy are made as planPut and writePut make
// them. The result is theirs, refusal for refusal and byte for byte: with a
// refusal the sink holds a part of a new file that the caller abandons.
// Needs a D88 file (not a raw 2D dump) and a source; without them it is
// planPut and writePut (with the source where given; without a sink the
// copy ends as sinkRefused).
PutResult putInOnePass(D88Image& image, std::vector<PutFile> files, const PutOptions& options,
                       const PutStream& stream);
