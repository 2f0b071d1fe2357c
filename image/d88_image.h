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
// three ends it.
//
// Walks that go on and on. A real track holds a few dozen records, but a
// hostile file can make every walk pass over a million of them, and d88cut
// makes some 50,000 walks. Yet the course of a walk depends only on the file
// and on where it starts, never on the sector looked for: only the match
// does. So a walk that passes 64 records (more than any real track holds;
// clean disks never get there and keep the plain walk) is, once such walks
// have passed over as many records as the file has bytes (the build costs
// about that much, so a file with a few long walks never pays for it),
// answered by a walk memo, built once per open file: every record that a
// walk from any track start of any image can reach, as a forest in which
// each record points at the one after it, with each record's distance to
// the end of its chain. The walk from start S ends by count at the first
// record p on its course whose count - 1 + distance(p) equals distance(S);
// it finds its sector at the first record carrying the ID. The forest is
// cut into heavy paths, so that any course crosses at most log2(records) of
// them, and both questions are answered on each path by a binary search in
// a table sorted by (value, place). A lookup thus costs some hundred steps
// however long its walk, and its answer is the plain walk's (the headers as
// they stood when the memo was built; data is read afresh).
// The memo is the one place that holds memory beyond the object: a fixed
// arena (walk_memo.cpp), mapped once at the first build and kept for the
// process (where the system refuses it, every walk is plain), shared by all
// readers of the process, one
// owner at a time (another reader's build takes it over; the first builds
// anew when it needs it again; single-threaded use only), of 40 bytes per
// record (48 while it is built) for at most D88IMAGE_MEMO_NODES records
// (8,388,608: 320 MiB of address space, of which only the pages a build
// fills are ever touched). A file whose walks reach more records or lie
// past 4 GiB, and input of no known size (a device), are walked plainly:
// slower, with the same results.
//
// Nothing here throws, prints or allocates: every failure is a result, a
// false or a short byte count, and leaves the reader in a defined state.
#pragma once

#include <cstdint>
#include <cstdio>

// Where a sector is looked for (a slot of the current image's track table)
// and the ID its header must carry. A value outside 0..255 in C, H, R or N
// matches no sector.
struct SectorAddress {
    std::int32_t track;
    std::int32_t c;
    std::int32_t h;
    std::int32_t r;
    std::int32_t n;  // size code: the sector holds 128 << n bytes
};

// First and last sector number of a track, used only when a run of sectors
// steps from one sector to the next.
struct Geometry {
    std::int32_t firstSector = 1;
    std::int32_t lastSector = 16;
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

// Why open failed.
enum class OpenError {
    none,
    notFound,      // no such file (or a folder on its path is missing)
    noPermission,  // the file or a folder on its path may not be read
    directory,     // the path names a folder
    tooLarge,      // input that cannot seek (a pipe) ran past the copy limit
    other,         // anything else; systemError says what
};

struct OpenFailure {
    OpenError reason = OpenError::none;
    // The system's error number (errno's value) where there is one, else 0;
    // for strerror-like text without reading errno after the call.
    int systemError = 0;
};

// Moves a run's address to the sector that follows it: the next R on the
// same track, or, after the geometry's last sector number (an equality
// test), the first sector of the next track index, where H 0 becomes 1 and
// any other H becomes 0 with C one higher. N never changes.
SectorAddress nextSectorAddress(const SectorAddress& address, const Geometry& geometry);

class D88Image {
public:
    static constexpr int kMaxImages = 64;
    static constexpr int kTrackSlots = 164;
    static constexpr int kNameBytes = 16;
    static constexpr int kHeaderBytes = 0x2B0;

    // No stream, no images, geometry (1, 16), and an empty current image:
    // every track is absent until a successful selectImage.
    D88Image();
    // Closes the stream if one is open.
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // With a path: closes any open stream and clears the reader, opens the
    // file read-only as raw bytes and indexes its images (up to 64). Returns
    // true also when no image is found; false only when the file cannot be
    // opened, leaving no stream and a count of 0, and then fills `why`
    // (when given) with the reason; after a success `why` says none.
    // Input that cannot seek (a pipe, a FIFO, a terminal) is first copied,
    // to its end, into a temporary file that no name leads to, and read
    // from there, so that it gives what the same bytes in a file give; a
    // copy that would pass 2 GiB stops there and fails with tooLarge, one
    // that cannot be written (a full disk) with other.
    // With nullptr: closes the stream, count 0, current image cleared; true.
    [[nodiscard]] bool open(const char* path, OpenFailure* why = nullptr);
#if defined(_WIN32)
    // The same for a path in UTF-16, as Windows hands it over, opened through
    // the wide-character API so that any name opens whatever the code page.
    [[nodiscard]] bool openWide(const wchar_t* path, OpenFailure* why = nullptr);
#endif

    // The byte length of what the reader reads, as it stood when opened;
    // 0 with no stream.
    std::int64_t fileSize() const { return fileSize_; }

    // The number of indexed images, 0..64.
    int imageCount() const { return imageCount_; }

    // Loads image `index` (0-based, file order) as the current image.
    // Without a stream: false, nothing changes. Otherwise the current image
    // is cleared first and stays cleared when the index is outside
    // 0..imageCount()-1 or its header can no longer be read in full.
    [[nodiscard]] bool selectImage(int index);

    // Sets the sector numbers that readRun steps between; not validated.
    void setGeometry(int first, int last);
    Geometry geometry() const { return geometry_; }

    // The current image's name: at most 16 bytes as they stand in the
    // header, up to the first zero, always zero-terminated; "" when none.
    const char* diskName() const { return name_; }

    // The current image's media byte 0..255, or -1 when no image is current.
    int mediaType() const { return media_; }

    // Read-only views of the rest of what selectImage loaded, for tools
    // that report on an image rather than cut it.
    // The write-protect byte (0x1A) 0..255, or -1 when no image is current.
    int writeProtect() const { return writeProtect_; }
    // The disk size field as it stands (signed), 0 when no image is current.
    std::int32_t diskSize() const { return diskSize_; }
    // Where the current image starts in the file, -1 when none is current.
    std::int64_t baseOffset() const { return baseOffset_; }
    // Where indexed image `index` starts in the file, -1 outside 0..count-1.
    std::int64_t imageOffset(int index) const {
        return index >= 0 && index < imageCount_ ? imageOffsets_[index] : -1;
    }
    // The track table entry of the current image (signed, 0 = absent), 0
    // for an index outside 0..163.
    std::int32_t trackOffset(int trackIndex) const {
        return trackIndex >= 0 && trackIndex < kTrackSlots ? trackOffsets_[trackIndex] : 0;
    }

    // Copies at most maxBytes data bytes of the sector with this address
    // into dest. Returns the count copied: 0 when the track or the sector is
    // not found, and fewer than the sector holds only when the file ends
    // inside its data.
    [[nodiscard]] std::int32_t readSector(const SectorAddress& address, std::uint8_t* dest,
                                          std::int32_t maxBytes);

    // Reads totalBytes bytes from consecutive sectors, 128 << N at most from
    // each, starting at address and stepping by the geometry. Returns the
    // bytes delivered: totalBytes, or less when a sector is missing or
    // short; that sector's partial bytes then stand in dest uncounted.
    // totalBytes <= 0 or N outside 0..23 deliver 0 and read nothing.
    // With `stop`, also says where and why the run stopped (reason none when
    // it delivered all); the result is the same with or without it.
    [[nodiscard]] std::int32_t readRun(const SectorAddress& address, std::uint8_t* dest,
                                       std::int32_t totalBytes, RunStop* stop = nullptr);

    // When the walk memo (see above) answers: automatic (the default) once
    // walks past 64 records have passed over as many records as the file
    // has bytes; always at the first walk past 64 records; off: never, every
    // lookup walks in full. The answers are the same in every mode: always
    // and off are for checking just that. Drops the memo.
    enum class WalkMemo { automatic, always, off };
    void setWalkMemo(WalkMemo mode);

    // Writes C, H, R, N of the track's sectors, 4 bytes each in track order,
    // for as many whole entries as fit in destBytes. Returns the bytes
    // written; 0 when the track is absent.
    [[nodiscard]] std::int32_t listSectorIds(int trackIndex, std::uint8_t* dest,
                                             std::int32_t destBytes);

    // Like listSectorIds, but the whole header of each record: walks the
    // track by the same rule as readSector and fills at most maxRecords
    // records in track order. Returns the count filled; 0 when the track is
    // absent or fails the track checks.
    [[nodiscard]] std::int32_t listSectors(int trackIndex, SectorHeader* dest,
                                           std::int32_t maxRecords);

    // Copies up to `count` bytes of the file from `offset` on, for tools
    // that account for the bytes outside the images. Returns the count
    // copied: fewer at the end of the file, 0 without a stream.
    [[nodiscard]] std::int32_t readAt(std::int64_t offset, std::uint8_t* dest, std::int32_t count);

private:
    void closeStream();
    void clearCurrentImage();
    // Back to a closed reader: no stream, no images, no current image.
    void reset();
    // The track checks: a stream, an index in 0..163, and a table entry in
    // 1..the disk size (0 marks an absent track).
    enum class TrackCheck { present, absent, outside };
    TrackCheck checkTrack(int trackIndex) const;
    // Seeks to the start of a present track of the current image; false
    // when there is no stream or the track fails the checks.
    bool seekToTrack(int trackIndex);

    // How a walk ended (see the rule atop this file).
    enum class WalkEnd { noTrack, visitorStopped, matched, byCount, zeroCount, fileEnded };
    struct WalkResult {
        WalkEnd end = WalkEnd::fileEnded;
        std::int64_t record = -1;        // walk position of the record it ended at
        std::int64_t recordOffset = -1;  // where that record's header starts
        std::int32_t sectorCount = 0;    // its sector count (0 when cut off)
        std::int32_t dataSize = 0;       // its data size (0 when cut off)
    };
    // The one walk through a track. Before reading record i it asks
    // visitor.wantsMore(i); for each readable record that counts at least one
    // sector it calls visitor.visit(header, i) with the 16 header bytes, the
    // stream standing at the record's data; true ends the walk there
    // (matched). The track must have passed seekToTrack.
    template <typename Visitor>
    WalkResult walkTrack(Visitor& visitor);
    struct MatchVisitor;
    // A lookup whose walk passed 64 records (or any lookup once the memo
    // is built), made in full over the track seekToTrack found: answered by
    // the memo where it can, else walked to its end.
    WalkResult longWalk(const SectorAddress& address);
    // readSector's lookup, saying how its walk ended.
    std::int32_t findSector(const SectorAddress& address, std::uint8_t* dest, std::int32_t maxBytes,
                            WalkResult* walk);
    // The walk memo (walk_memo.cpp). memoLookup answers a lookup from the
    // record at `start` as the plain walk would; false when the memo cannot
    // (it could not be built, or the start is none it knows), and the walk
    // must then be made in full.
    bool memoLookup(std::int64_t start, const SectorAddress& address, WalkResult& result);
    bool buildMemo();
    void dropMemo();
    bool memoHeld() const;

    // Fills `stop` for a chunk of `wanted` bytes at `at` that gave `got`.
    void describeStop(const SectorAddress& at, std::int32_t wanted, std::int32_t got,
                      const WalkResult& walk, RunStop& stop) const;
    // Copies input that cannot seek, in full, into an unlinked temporary
    // file through the block buffer, and closes the input; the copy, or
    // nullptr (with `why` filled) when it is past the limit or fails.
    std::FILE* copyToScratch(std::FILE* input, OpenFailure* why);
    // The body of open and openWide once the stream is open or has failed.
    bool openStream(std::FILE* stream, int openErrno, bool isDirectoryPath, OpenFailure* why);

    // Buffered input over an unbuffered stdio stream, so that the walk's
    // many small reads and forward skips cost no system call while they stay
    // inside the block already read.
    void seekTo(std::int64_t position) { position_ = walkStart_ = position; }
    void skip(std::int64_t bytes) { position_ += bytes; }
    std::int32_t readBytes(std::uint8_t* dest, std::int32_t count);
    // The next `count` bytes, moving past them: in place in the block
    // buffer when they lie inside it, else copied into `spare`; nullptr
    // when the file ends before them. The walk's headers are looked at here
    // without a copy, as a walk may pass over tens of thousands of them.
    const std::uint8_t* nextBytes(std::uint8_t* spare, std::int32_t count);
    bool fill(std::int64_t position);

    static constexpr int kBufferBytes = 32 * 1024;

    std::FILE* stream_ = nullptr;
    std::int64_t fileSize_ = 0;
    std::int64_t filePosition_ = -1;  // where the stream stands; -1: not known
    std::int64_t position_ = 0;
    std::int64_t walkStart_ = 0;  // the last position sought
    std::int64_t bufferStart_ = 0;
    std::int32_t bufferLength_ = 0;
    std::uint8_t buffer_[kBufferBytes];

    enum class MemoState { none, built, failed };
    MemoState memoState_ = MemoState::none;
    WalkMemo memoMode_ = WalkMemo::automatic;
    std::uint64_t memoGeneration_ = 0;  // the arena's generation when this reader built it
    std::int64_t longWalkRecords_ = 0;  // records of plain walks past 64, until the memo

    std::int32_t imageOffsets_[kMaxImages];
    int imageCount_ = 0;
    Geometry geometry_;

    std::int64_t baseOffset_ = -1;
    std::int32_t diskSize_ = 0;
    std::int32_t trackOffsets_[kTrackSlots];
    int media_ = -1;
    int writeProtect_ = -1;
    char name_[kNameBytes + 1];
};
