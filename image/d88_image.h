// D88Image: reader of D88 floppy-disk image files.
//
// A D88 file holds one or more disk images back to back. Each image starts
// with a 688-byte header: a 16-byte name, a media byte at 0x1B, the image's
// byte length at 0x1C and, from 0x20, a table of 164 track offsets counted
// from the image's start (0 = track absent). A track is a run of sector
// records, each a 16-byte header (C, H, R, N, the track's sector count, the
// data length at 0x0E) followed by that many data bytes. All integers are
// little-endian and are assembled byte by byte, whatever the host's order.
//
// The walk through a track, which every sector operation makes: it starts at
// the track's first record, and after the record at p comes the record at
// p + 16 + p's data size. It ends
//   - at a record whose 16-byte header the file cuts off;
//   - at a record whose sector count is 0 (such a record is never a match);
//   - at the record being looked for (same C, H, R and N);
//   - after the record at walk position i (from 0) whose own count is i + 1,
//     that record having been tested first; the other records' counts do
//     not end it.
// So neither the image's size nor the next track bounds a walk, and a walk
// past position 65,534 (a count is 16 bits) runs on until one of the other
// three ends it. A hostile file can make every walk pass over millions of
// records; a walk past 64 of them (more than any real track holds) is
// answered, once such walks have cost about what reading the file costs, by
// the reader's walk memo, with the plain walk's answers (walk_memo_setting.h
// says what a caller sets and reads of it).
//
// A raw 2D dump (a 2D disk's sectors and nothing else) is read as the one
// D88 image that stands for it, composed as it is read (raw_2d.h); whether
// a file is D88 or a dump its bytes decide, the name a hint, unless the
// caller says (see container).
//
// Two ways to read. An image's header is a value (ImageHeader) that the
// caller gets by index and holds; the sector operations take it, and the
// Geometry where a run steps, as parameters, so that no call changes what
// another means. Beside them stand the reader's own current image and
// geometry (selectImage, setGeometry), through which d88cut reads one image
// after the other: each of those operations is its value operation on the
// current image's header and geometry, with the same answers.
//
// Memory. The bytes come through the reader's block input (block_input.h):
// one 32 KiB block buffer over reads at an offset, held inside the reader,
// its one home, so that holding a reader takes no memory of its own. A
// reader is thus some 34 KiB: the programs keep theirs in static storage
// (d88cut's one reader, d88conv's, the page's) or on the heap (d88info's
// and d88put's, made per run of a function that the page also calls), never
// in a function's frame, as the page runs that code on a WebAssembly stack
// that may be as small as 64 KiB; tests and tools on a native thread's stack
// of megabytes may. The walk memo is the one part that takes memory beyond
// the object: from the heap as its build needs it, at most 12 times the
// file's size plus 8 MiB (unless set otherwise), which the memo of any file
// fits, given back when the file is closed. It keeps a copy of a file of up
// to 256 MiB where memory allows, and every read then comes from that copy:
// the answers are those of the file as it stood when the memo was built.
// Where the heap or the limit refuses memory part way, the memo answers the
// walks up to where it was refused, and they go on plainly from there. A
// file whose walks lie past 4 GiB, input of no known size (a device), and a
// file for whose memo no memory can be had at all are walked plainly:
// slower, with the same results.
//
// Nothing here throws or prints, and only the memo allocates: every failure
// is a result, a false or a short byte count, and leaves the reader in a
// defined state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/block_input.h"
#include "image/sector_address.h"
#include "image/walk_memo_setting.h"

class WalkMemo;
struct WalkResult;

// First and last sector number of a track, used only when a run of sectors
// steps from one sector to the next.
struct Geometry {
    std::int32_t firstSector = 1;
    std::int32_t lastSector = 16;
};

// One image's header as the reader read it from the file: a value the
// caller holds, which no later call of the reader changes; two held at once
// each answer for their own image. A header that is not readable holds
// nothing (base offset -1, disk size 0, no track, media and write protect
// -1, no name), so every track of it is absent. The sector operations read
// any header as it says, one made by hand too; one kept from before the
// reader opened another file reads that file at its offsets.
struct ImageHeader {
    static constexpr int kTrackSlots = 164;
    static constexpr int kNameBytes = 16;

    // False for an index outside 0..imageCount()-1, with no stream, and for
    // an image whose 688 header bytes the file no longer holds in full.
    bool readable = false;
    int index = -1;                // its number in the file, from 0; -1 when not readable
    std::int64_t baseOffset = -1;  // where it starts in the file
    std::int32_t diskSize = 0;     // the disk size field (0x1C) as it stands, signed
    int media = -1;                // the media byte (0x1B), 0..255
    int writeProtect = -1;         // the write-protect byte (0x1A), 0..255
    // The name (0x00): at most 16 bytes as they stand, up to the first zero,
    // always zero-terminated, with no code-page conversion.
    char name[kNameBytes + 1] = {};
    // The track table (0x20), counted from the image's start (signed, 0 =
    // absent).
    std::int32_t trackOffsets[kTrackSlots] = {};

    // The track table entry, 0 for an index outside 0..163.
    std::int32_t trackOffset(int trackIndex) const {
        return trackIndex >= 0 && trackIndex < kTrackSlots ? trackOffsets[trackIndex] : 0;
    }
};

// One sector record's header as it stands in the file, for tools that show
// what an image holds. The reader's own lookups use C, H, R, N, the sector
// count and the data size only.
struct SectorHeader {
    std::uint8_t c;
    std::uint8_t h;
    std::uint8_t r;
    std::uint8_t n;
    std::uint16_t sectorCount;  // 0x04
    std::uint8_t density;       // 0x06: 0x00 double density, 0x40 single
    std::uint8_t deleted;       // 0x07: non-zero marks deleted data
    std::uint8_t status;        // 0x08: the controller's status, 0 when read fine
    std::uint16_t dataSize;     // 0x0E
    std::int64_t dataOffset;    // where the data starts, counted from the file's start
};

// Why readRun stopped short, filled in when the caller asks (see RunStop).
enum class RunStopReason {
    none,          // every byte was delivered (also when none was asked for)
    sizeCode,      // N outside 0..23: 128 << N is no byte count, nothing is read
    trackAbsent,   // the track index lies outside 0..163, or its table entry is 0
    trackOutside,  // the track offset lies outside 1..the image's disk size
    walkEnded,     // the walk ended without the sector, by a record's own count
    zeroCount,     // the walk reached a record that counts 0 sectors (at position
                   // 0: an empty track); such a record is never a match
    dataShort,     // the sector is there, but its data size is below the chunk
    fileEnded,     // the file ended: before a record's header could be read in
                   // full, or, when sectorFound, inside the sector's data
};

// Where and why a run stopped. `at` is the address of the sector that fell
// short; for sizeCode (and a run of nothing) the run's start, and when all
// was delivered the address a longer run would have gone on with.
struct RunStop {
    RunStopReason reason = RunStopReason::none;
    SectorAddress at = {0, 0, 0, 0, 0};
    std::int32_t wanted = 0;   // bytes the run takes from that sector (its chunk)
    std::int32_t got = 0;      // bytes of the chunk copied all the same: they stand
                               // in dest, but readRun's count leaves them out
    bool sectorFound = false;  // a record carried the ID (dataShort; fileEnded in its data)
    // The record the walk stopped at: the match, the record whose own count
    // ended the walk, the one that counts 0, or the one whose header the
    // file cuts off; -1 (and 0) for the reasons that come before any walk.
    std::int64_t record = -1;        // its walk position, from 0
    std::int64_t recordOffset = -1;  // where its header starts in the file
    std::int32_t sectorCount = 0;    // its sector count field (0 when cut off)
    std::int32_t dataSize = 0;       // its data size field (0 when cut off)
};

// Where one chunk of a run lies (see D88Image::locateRun).
struct ChunkPlace {
    SectorAddress at;           // the sector it is taken from
    std::int64_t dataOffset;    // where its bytes start in the file itself (for
                                // a raw 2D dump, in the dump)
    std::int32_t bytes;         // the bytes the run takes from it
    std::int64_t headerOffset;  // where its record's header starts, in what the
                                // reader reads (for a raw 2D dump, the composed
                                // image: fileOffsetOf gives -1 for it)
    std::int32_t dataSize;      // that record's data size field
};

// Moves a run's address to the sector that follows it: the next R on the
// same track, or, after the geometry's last sector number (an equality
// test), the first sector of the next track index, where H 0 becomes 1 and
// any other H becomes 0 with C one higher. N never changes.
SectorAddress nextSectorAddress(const SectorAddress& address, const Geometry& geometry);

class D88Image {
public:
    static constexpr int kMaxImages = 64;
    static constexpr int kTrackSlots = ImageHeader::kTrackSlots;
    static constexpr int kNameBytes = ImageHeader::kNameBytes;
    static constexpr int kHeaderBytes = 0x2B0;

    // No stream, no images, geometry (1, 16), and an empty current image:
    // every track is absent until a successful selectImage.
    D88Image();
    // Closes the stream if one is open.
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // ---- The file -------------------------------------------------------

    // What the caller says a file is, at open: byContent lets the reader
    // decide by the bytes, the name a hint (see container); d88 and raw2d
    // are for the files whose bytes cannot tell, and are taken as said.
    enum class Format { byContent, d88, raw2d };

    // With a path: closes any open stream and clears the reader, opens the
    // file read-only as raw bytes, decides what it is (`format`), and
    // indexes its images (up to 64). Returns true also when no image is
    // found; false only when the file cannot be opened, leaving no stream
    // and a count of 0, and then fills `why` (when given) with the reason;
    // after a success `why` says none.
    // Input that cannot seek (a pipe, a FIFO, a terminal) is first copied,
    // to its end, into a temporary file that no name leads to (in TMPDIR,
    // and in /tmp where TMPDIR is unset or cannot take it), and read from
    // there, so that it gives what the same bytes in a file give; a copy
    // that would pass the copy limit stops there and fails with tooLarge,
    // one that no folder takes with other and noScratchFolder (`why`
    // then names each folder and its error).
    // A file of known size is read no further than the size it had when
    // opened.
    // With nullptr: closes the stream, count 0, current image cleared; true.
    // The path is the system's bytes on POSIX and WTF-8 on Windows
    // (platform/files.h), where any name opens whatever the code page.
    [[nodiscard]] bool open(const char* path, OpenFailure* why = nullptr,
                            Format format = Format::byContent);

    // The most bytes of input that cannot seek that open copies (2 GiB
    // unless set: past that no image can start); for the opens after it.
    void setCopyLimit(std::int64_t bytes) { copyLimit_ = bytes; }

    // True when `name` names the very file the reader has open, by another
    // name or a hard link too, so that a file written under that name would
    // replace the input. A symbolic link as the name's last part is not the
    // file it leads to: writing under its name replaces the link (see
    // leadsToOpenFile). False for the copy of a pipe (no name leads to it)
    // and with no stream.
    bool namesOpenFile(const char* name) const { return input_.namesOpenFile(name); }
    // True when `name`, its links followed, leads to the file the reader has
    // open: a symbolic link to the input too. False likewise.
    bool leadsToOpenFile(const char* name) const { return input_.leadsToOpenFile(name); }

    // The byte length of what the reader reads, as it stood when opened;
    // 0 with no stream, and for a device of no known size. For a raw 2D
    // dump, the length of the D88 image that stands for it: 348,848, or
    // less for a dump cut short (raw_2d.h).
    std::int64_t fileSize() const { return input_.size(); }

    // What the file is read as: D88, or a raw 2D dump (40 cylinders, 2
    // heads, 16 sectors of 256 bytes, nothing else), which is read as one
    // image: the D88 image that d88conv writes for it (raw_2d.h), composed
    // as it is read, and for a dump shorter than 327,680 bytes that image
    // cut where the dump ends.
    //
    // Unless the caller names it at open, the bytes decide, the name a hint:
    //   - a file longer than a dump (327,680 bytes), and a device of no
    //     known size, are D88;
    //   - the bytes are a dump of a disk of the set when there are at least
    //     512 of them (a dump's first two sectors) and bytes 256..270 (sector
    //     2 of track index 0) carry one of the set's signatures
    //     (set_signature.h); they are a D88 file when the first image's
    //     header holds together (a disk size from 688 bytes to the file's
    //     size, every track offset 0 or from 688 to that disk size) or when
    //     reading them as D88 finds a disk of the set (a signature sector
    //     read whole and signed, in any image);
    //   - a dump of a disk of the set in which reading it as D88 finds no
    //     disk of the set is read as a dump; D88 bytes that are no dump of
    //     a disk of the set are read as D88;
    //   - where the bytes say neither, or both, the name decides: a name
    //     ending in ".2d" (any case) is a dump, any other D88. Input that
    //     cannot seek (read from its copy) and a device have no name to go
    //     by, and go as D88.
    // So a damaged D88 file (of any size, 327,680 bytes too) is read as D88
    // exactly as before unless it carries a signature where a dump does and
    // no disk of the set can be found in it as D88: a signature there makes
    // its track table entries 56 to 58 offsets of nearly a gigabyte, which
    // no D88 file of a dump's size holds together with. The look for a disk
    // in a file's D88 images reads their signature sectors through this
    // reader, with its walk memo, and only for files of at most a dump's
    // size whose first bytes cannot tell.
    enum class Container { d88, raw2d };
    Container container() const { return input_.isRaw2d() ? Container::raw2d : Container::d88; }
    // What the name suggests: raw2d for a name ending in ".2d", d88 for any
    // other and for input with no name to go by.
    Container namedContainer() const { return namedRaw2d_ ? Container::raw2d : Container::d88; }
    // Why the container is the one it is; every reason but `name` is one
    // that a program may say, as the container may then be another than the
    // name's.
    enum class FormatReason {
        // As the name suggests: the bytes agree, or cannot tell.
        name,
        // The caller named the format at open.
        given,
        // Named ".2d", but its bytes are a D88 file and no dump of a disk of
        // the set: read as D88.
        d88Bytes,
        // Named ".2d", but longer than a dump: read as D88.
        longerThanDump,
        // Named otherwise (or not at all), but a dump of a disk of the set
        // in which no disk of the set is found as D88: read as a dump.
        dumpBytes,
    };
    FormatReason formatReason() const { return formatReason_; }
    // How much of a raw 2D dump the file holds; for a D88 file all zero,
    // firstMissingTrack -1.
    struct DumpExtent {
        std::int64_t bytes = 0;         // the dump's bytes read: the file's, up to 327,680
        std::int64_t missingBytes = 0;  // what it lacks of a whole dump: 327,680 - bytes
        // The first track index it does not hold whole, from where the
        // missing bytes run to track 79 (bytes / 4,096: the track the end
        // cuts into, or the first one wholly past it); -1 when whole.
        int firstMissingTrack = -1;
        // The file's bytes past 327,680, which are not read: a file longer
        // than a dump, read as one because the caller said so.
        std::int64_t unreadBytes = 0;
    };
    DumpExtent dumpExtent() const;
    // The name ended in ".2d", the file did not hold 327,680 bytes, and it
    // was read as D88 by its bytes (d88Bytes or longerThanDump).
    bool raw2dNameOtherSize() const;
    // The bytes of the file itself, as it stood when opened: fileSize() for
    // a D88 file; for a dump its own size (327,680 when whole).
    std::int64_t fileBytes() const { return input_.fileBytes(); }
    // Where a byte of what the reader reads (an offset such as a record's
    // dataOffset) lies in the file itself: the same offset for a D88 file;
    // for a raw 2D dump the dump's offset of a sector's data byte, and -1
    // for a byte of a composed header, which no byte of the file holds. -1
    // outside what the reader reads.
    std::int64_t fileOffsetOf(std::int64_t offset) const { return input_.fileOffsetOf(offset); }

    // The number of indexed images, 0..64.
    int imageCount() const { return imageCount_; }
    // Where indexed image `index` starts in the file, -1 outside 0..count-1.
    std::int64_t imageOffset(int index) const {
        return index >= 0 && index < imageCount_ ? imageOffsets_[index] : -1;
    }

    // Copies up to `count` bytes of the file from `offset` on, for tools
    // that account for the bytes outside the images. Returns the count
    // copied: fewer at the end of the file, 0 without a stream.
    [[nodiscard]] std::int32_t readAt(std::int64_t offset, std::uint8_t* dest, std::int32_t count);

    // Lets the reader take the bytes of [offset, offset + count) of the file
    // from `bytes`, which the caller read from the file itself and keeps,
    // unchanged, until releaseSpan, open or close: for a tool that reads the
    // file anyway (to copy it) and would otherwise have the walks read it a
    // second time. The answers are those of the file as `bytes` hold it.
    // Nothing is held for a raw 2D dump, whose composed image is not its
    // bytes, nor with no stream.
    void holdSpan(const std::uint8_t* bytes, std::int64_t offset, std::int64_t count) {
        if (container() == Container::d88) {
            input_.holdSpan(bytes, offset, count);
        }
    }
    void releaseSpan() { input_.releaseSpan(); }

    // ---- Images as values -----------------------------------------------

    // The header of indexed image `index` (0-based, file order), read from
    // the file now. Not readable with no stream, for an index outside
    // 0..imageCount()-1, and where the file no longer holds the header in
    // full (it shrank after it was indexed).
    [[nodiscard]] ImageHeader imageHeader(int index);

    // The sector operations, each on the image of `header`. The track
    // checks come first: a stream, a track index in 0..163, and a table
    // entry in 1..the header's disk size (0 marks an absent track, and an
    // entry equal to the disk size passes); where they fail nothing is read.
    // A header whose base offset lies outside 0..2^31 - 1, which no image
    // of a file has, has no track.

    // Copies at most maxBytes data bytes of the sector with this address
    // into dest. Returns the count copied: 0 when the track or the sector is
    // not found, and fewer than the sector holds only when the file ends
    // inside its data.
    [[nodiscard]] std::int32_t readSector(const ImageHeader& header, const SectorAddress& address,
                                          std::uint8_t* dest, std::int32_t maxBytes);

    // Reads totalBytes bytes from consecutive sectors, 128 << N at most from
    // each, starting at address and stepping by `geometry`. Returns the
    // bytes delivered: totalBytes, or less when a sector is missing or
    // short; that sector's partial bytes then stand in dest uncounted.
    // totalBytes <= 0 or N outside 0..23 deliver 0 and read nothing.
    // With `stop`, also says where and why the run stopped (reason none when
    // it delivered all); the result is the same with or without it.
    [[nodiscard]] std::int32_t readRun(const ImageHeader& header, const Geometry& geometry,
                                       const SectorAddress& address, std::uint8_t* dest,
                                       std::int32_t totalBytes, RunStop* stop = nullptr);

    // Where each chunk of a run lies, for a tool that writes a run back in
    // place: for the run that readRun(header, geometry, address, dest,
    // totalBytes, stop) makes (the same walks, memo and stop), fills
    // chunks[i] for each chunk readRun would count, without copying data,
    // and returns their count; their bytes add up to readRun's result.
    // Fills at most maxChunks; a run that needs more stops there with reason
    // none and `at` the sector it would go on with (the chunks then cover
    // less than totalBytes). With `stop`, says where and why the run
    // stopped, as readRun does. The chunks may overlap each other or a
    // record's header in the file where records do (see fileOffsetOf and
    // listSectors). On a device of no known size every data byte is taken
    // to be there.
    [[nodiscard]] std::int32_t locateRun(const ImageHeader& header, const Geometry& geometry,
                                         const SectorAddress& address, std::int32_t totalBytes,
                                         ChunkPlace* chunks, std::int32_t maxChunks,
                                         RunStop* stop = nullptr);

    // Writes C, H, R, N of the track's sectors, 4 bytes each in track order,
    // for as many whole entries as fit in destBytes. Returns the bytes
    // written; 0 when the track is absent.
    // With `end`, also says how the walk ended, in readRun's words (see
    // listSectors).
    [[nodiscard]] std::int32_t listSectorIds(const ImageHeader& header, int trackIndex,
                                             std::uint8_t* dest, std::int32_t destBytes,
                                             RunStop* end = nullptr);

    // Like listSectorIds, but the whole header of each record: walks the
    // track by the same rule as readSector and fills at most maxRecords
    // records in track order. Returns the count filled; 0 when the track is
    // absent or fails the track checks.
    // With `end`, also says how the walk ended: trackAbsent or trackOutside
    // (the track checks failed; nothing was listed), walkEnded (the last
    // record listed counts as many sectors as were listed), zeroCount (at
    // a record counting 0, not listed), fileEnded (at a record whose header
    // the file cuts off), or none when the room ran out before the walk
    // ended. Its record, recordOffset, sectorCount and dataSize are those of
    // the record it ended at (for none: where the next record would be, -1
    // and 0 when nothing was walked); `at` holds the track index only.
    [[nodiscard]] std::int32_t listSectors(const ImageHeader& header, int trackIndex,
                                           SectorHeader* dest, std::int32_t maxRecords,
                                           RunStop* end = nullptr);

    // ---- The current image ----------------------------------------------
    // d88cut's way: selectImage loads a header into the reader, setGeometry
    // sets its geometry, and each operation below is its value operation on
    // them, with the same results.

    // Loads image `index` (0-based, file order) as the current image: the
    // current header becomes imageHeader(index). Without a stream: false,
    // nothing changes. Otherwise the current image is cleared first and
    // stays cleared when the index is outside 0..imageCount()-1 or its
    // header can no longer be read in full.
    [[nodiscard]] bool selectImage(int index);
    // The current image's header (not readable when none is current); it
    // changes with the next selectImage or open.
    const ImageHeader& currentHeader() const { return current_; }

    // Sets the sector numbers that readRun steps between; not validated.
    void setGeometry(int first, int last);
    Geometry geometry() const { return geometry_; }

    // The current image's name (see ImageHeader::name); "" when none.
    const char* diskName() const { return current_.name; }
    // The current image's media byte 0..255, or -1 when no image is current.
    int mediaType() const { return current_.media; }
    // The write-protect byte (0x1A) 0..255, or -1 when no image is current.
    int writeProtect() const { return current_.writeProtect; }
    // The disk size field as it stands (signed), 0 when no image is current.
    std::int32_t diskSize() const { return current_.diskSize; }
    // Where the current image starts in the file, -1 when none is current.
    std::int64_t baseOffset() const { return current_.baseOffset; }
    // The track table entry of the current image (signed, 0 = absent), 0
    // for an index outside 0..163.
    std::int32_t trackOffset(int trackIndex) const { return current_.trackOffset(trackIndex); }

    [[nodiscard]] std::int32_t readSector(const SectorAddress& address, std::uint8_t* dest,
                                          std::int32_t maxBytes) {
        return readSector(current_, address, dest, maxBytes);
    }
    [[nodiscard]] std::int32_t readRun(const SectorAddress& address, std::uint8_t* dest,
                                       std::int32_t totalBytes, RunStop* stop = nullptr) {
        return readRun(current_, geometry_, address, dest, totalBytes, stop);
    }
    [[nodiscard]] std::int32_t locateRun(const SectorAddress& address, std::int32_t totalBytes,
                                         ChunkPlace* chunks, std::int32_t maxChunks,
                                         RunStop* stop = nullptr) {
        return locateRun(current_, geometry_, address, totalBytes, chunks, maxChunks, stop);
    }
    [[nodiscard]] std::int32_t listSectorIds(int trackIndex, std::uint8_t* dest,
                                             std::int32_t destBytes, RunStop* end = nullptr) {
        return listSectorIds(current_, trackIndex, dest, destBytes, end);
    }
    [[nodiscard]] std::int32_t listSectors(int trackIndex, SectorHeader* dest,
                                           std::int32_t maxRecords, RunStop* end = nullptr) {
        return listSectors(current_, trackIndex, dest, maxRecords, end);
    }

    // ---- The walk memo --------------------------------------------------

    // When the walk memo answers, and how many bytes it may hold; the
    // answers are the same whatever is chosen: always and off, and a small
    // capacity, are for checking just that. Drops the memo.
    void setWalkMemo(WalkMemoTrigger trigger, std::int64_t capacity = kWalkMemoCapacityOfFile);
    // The memo as it stands, for benchmarks and tests.
    WalkMemoState walkMemo() const;

private:
    // Back to a closed reader: no stream, no images, no current image.
    void reset();
    // The body of open once the input is open: decides what the file is
    // (format_choice.cpp), then indexes it.
    void finishOpen(bool rawName, Format format);
    // Indexes the images of what the input reads, from a count of 0.
    void indexImages();
    // The file's first image's header holds together (see container):
    // `head` holds the file's first `count` bytes.
    bool headerHoldsTogether(const std::uint8_t* head, std::int32_t count) const;
    // Reading the file as D88 finds a disk of the set in one of its images.
    bool holdsSetDisk();
    // From now on the input reads as the composed image of a dump, indexed
    // afresh; the memo built over the file's own bytes goes.
    void readAsDump();
    // The track checks (see the sector operations).
    enum class TrackCheck { present, absent, outside };
    TrackCheck checkTrack(const ImageHeader& header, int trackIndex) const;
    // Seeks to the start of a present track; false when there is no stream
    // or the track fails the checks.
    bool seekToTrack(const ImageHeader& header, int trackIndex);

    // The one walk through a track. Before reading record i it asks
    // visitor.wantsMore(i); for each readable record that counts at least one
    // sector it calls visitor.visit(header, i, dataOffset) with the 16
    // header bytes, the input standing at the record's data; true ends the
    // walk there (matched). The track must have passed seekToTrack; or the
    // input stands at the record at walk position `first` of a walk.
    template <typename Visitor>
    WalkResult walkTrack(Visitor& visitor, std::int64_t first = 0);
    struct MatchVisitor;
    // What a run knows of the walk through the track it stands on (see
    // followRun).
    struct RunCursor;
    // A lookup whose walk passed the memo's plain records (or any lookup
    // once the memo is built), made in full over the track seekToTrack
    // found: answered by the memo where it can, else walked to its end.
    WalkResult longWalk(const ImageHeader& header, const SectorAddress& address);
    // Builds the memo from every track start of every image, and of
    // `asked`, the header of the lookup that wants it.
    void buildMemo(const ImageHeader& asked);
    // The walk that finds a sector: how it ended; on a match the input
    // stands at the sector's data. With `cursor`, notes the IDs of the
    // first records the walk passes in it.
    WalkResult lookUp(const ImageHeader& header, const SectorAddress& address,
                      RunCursor* cursor = nullptr);
    // readSector's lookup, saying how its walk ended.
    std::int32_t findSector(const ImageHeader& header, const SectorAddress& address,
                            std::uint8_t* dest, std::int32_t maxBytes, WalkResult* walk,
                            RunCursor* cursor = nullptr);
    // The next sector of a run without walking its track again, where the
    // lookup's answer is the record after the one the run found last on the
    // same track, or the first record of the next: true with `walk` what
    // lookUp would answer (matched, the input at its data); false where
    // the lookup must walk.
    bool followRun(const ImageHeader& header, const SectorAddress& address, RunCursor& cursor,
                   WalkResult& walk);
    // The reason a walk's end gives a run that stops on track `trackIndex`
    // (a match, and a walk its visitor stopped, left to the caller), and the
    // record it ended at.
    void describeWalkEnd(const ImageHeader& header, int trackIndex, const WalkResult& walk,
                         RunStop& stop) const;
    // A listing's walk end in readRun's words.
    void describeListEnd(const ImageHeader& header, int trackIndex, const WalkResult& walk,
                         RunStop& end) const;
    // Fills `stop` for a chunk of `wanted` bytes at `at` that gave `got`.
    void describeStop(const ImageHeader& header, const SectorAddress& at, std::int32_t wanted,
                      std::int32_t got, const WalkResult& walk, RunStop& stop) const;

    BlockInput input_;
    std::int64_t copyLimit_ = BlockInput::kDefaultCopyLimit;
    bool namedRaw2d_ = false;
    FormatReason formatReason_ = FormatReason::name;

    std::int32_t imageOffsets_[kMaxImages];
    int imageCount_ = 0;
    ImageHeader current_;
    Geometry geometry_;

    // The walk memo (walk_memo.h) lives in this room, inside the reader as
    // its block does, so that holding a reader allocates nothing and its
    // callers never see the memo's insides.
    static constexpr std::size_t kMemoRoomBytes = 256;
    alignas(8) unsigned char memoRoom_[kMemoRoomBytes];
    WalkMemo& memo_;
};
