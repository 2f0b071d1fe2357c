// One sound disk from several copies of it: the merge plan.
//
// The copies are the images that d88cut recognises as disk A, B or C (by
// the signature that opens sector 2 of track 0), from any number of files,
// D88 files and raw 2D dumps alike. Each disk of the set is a 2D disk: the
// sectors C t/2, H t%2, R 1..16, N 1 of tracks t = 0..79, 256 bytes each.
// Every copy of a disk is read sector by sector as d88cut's runs find each
// sector (see readTrack: each walk bounded as the reader bounds it), and
// for each sector the merge takes
//   - the bytes of the copies that read it whole: found, all 256 bytes in
//     the file, status 0x00 and no deleted-data mark (a status of 0x10 is
//     how the dumping tools of this format record a deleted mark, so it is
//     one too); a record with more data than 256 bytes gives its first 256,
//     as d88cut's run takes them;
//   - where the whole copies disagree, the bytes that more than half of them
//     give, each copy that gives others named (a dissent); where no bytes
//     have more than half, the first whole copy's bytes, and a conflict;
//   - where no copy reads it whole, the record of the best copy as that
//     copy has it (its status, its deleted mark, the bytes the file holds of
//     it): one read in full beats one cut short, and of those read in full a
//     deleted mark alone beats any other status; a tie goes to the first;
//   - where no copy holds it at all, nothing: the merged disk lacks it.
// Copies are taken in the order they are added, file by file, image by
// image; an image whose header the chain of disk sizes finds again counts
// once. User disks and images of no disk of the set are not merged.
//
// The merged image of a disk is composed as raw_2d.h composes a dump's: an
// empty name, no write protection, media 0x00, each track's records in
// order R1..R16, density 0x00; the sector count of each record is the
// number of records of its track, and a track with none is absent. So a
// disk whose every sector is whole comes out byte for byte the D88 image of
// its dump.
//
// Memory: the reader's own per file (one file at a time), and for each copy
// some 25 KiB plus 280 bytes for each sector whose bytes no earlier copy
// gave (at most 375 KiB); a file gives at most 64 copies, so that an input
// adds at most some 24 MiB whatever it holds. A disk's kept records take at
// most 320 KiB, its merged image 341 KiB while it is written.
// Nothing here touches a file or prints, and nothing throws but a refusal
// of memory; the merged images go to a caller's sink, so that the command
// line and the page can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/run_break.h"
#include "image/d88_image.h"
#include "words/findings.h"

namespace merge {

constexpr int kTracks = 80;           // track indexes 0..79, cylinders 0..39, heads 0 and 1
constexpr int kSectorsPerTrack = 16;  // R 1..16
constexpr int kSectors = kTracks * kSectorsPerTrack;
constexpr std::int32_t kSectorBytes = 256;  // N 1
constexpr int kDisks = kCutKindCount;       // A, B and C

// Sector number `index` (0..1279) of a disk, in disk order: track index / 16,
// R index % 16 + 1; as d88cut looks it up (setSectorAddress).
SectorAddress sectorAddress(int index);
// The index of the sector at `at`, -1 for one outside the 2D geometry.
int sectorIndex(const SectorAddress& at);

// One copy: image `image` (0-based, file order) of input `file` (0-based,
// the order the files were added in).
struct CopyRef {
    std::size_t file = 0;
    int image = 0;
};

// How a copy holds one sector.
enum class Holding : std::uint8_t {
    whole,    // found, 256 bytes, status 0x00, no deleted mark
    marked,   // found, 256 bytes, but a status or a deleted mark
    cut,      // found, fewer than 256 bytes: its data size is smaller, or the file
              // ends inside it
    missing,  // not found; `reason` says why
};

// One copy's read of one sector.
struct CopySector {
    Holding holding = Holding::missing;
    // missing: trackAbsent, trackOutside, trackPastFile, trackEmpty or
    // sectorMissing; cut: sectorShort; none otherwise.
    BreakReason reason = BreakReason::none;
    bool cutByFileEnd = false;  // missing: the file ends inside the track; cut: inside it
    std::uint8_t status = 0;    // of its record, when found
    std::uint8_t deleted = 0;
    std::uint8_t density = 0;
    std::uint16_t got = 0;  // its bytes in the file, at most 256
    // whole: which of the sector's sets of bytes it gives (0 the first
    // found); -1 otherwise.
    std::int32_t bytesSet = -1;
};

// How a copy is read. A track's records are listed once, and each sector
// is the first record of the walk with its ID, as the reader's lookup finds
// it; a walk that goes on past kListedRecords records (more than any real
// track holds) is left to the lookup of each sector, which the walk memo
// bounds. The two give the same reads (the fuzz target holds them to it).
constexpr std::int32_t kListedRecords = 64;
// The 16 sectors of track `track` (0..79) of the image the reader has
// selected (geometry aside) into reads[0..15], their bytes into data (16 x
// 256 bytes; a sector's bytes past what it gives stand as they were).
void readTrack(D88Image& image, int track, CopySector* reads, std::uint8_t* data);
// Sector `index` of that image as the reader's lookup finds it (locateRun),
// then its record's header and bytes read at their place.
CopySector readSectorByLookup(D88Image& image, int index, std::uint8_t* data);

// What the merged disk holds of one sector.
enum class Outcome : std::uint8_t {
    agreed,    // every whole copy gives the same bytes
    majority,  // more than half of the whole copies give these bytes; others dissent
    conflict,  // no bytes have more than half of the whole copies: the first one's kept
    kept,      // no copy holds it whole: the best copy's record, as it has it
    absent,    // no copy holds it at all
};

struct MergedSector {
    Outcome outcome = Outcome::absent;
    std::int32_t from = -1;    // the copy whose bytes (or record) it holds; -1 when absent
    std::int32_t whole = 0;    // copies that hold it whole
    std::int32_t winners = 0;  // of them, those that give the bytes it holds
    bool isWhole() const { return outcome != Outcome::kept && outcome != Outcome::absent; }
};

// What d88cut gets of one file from the merged disk, in d88info's terms.
struct MergedFile {
    const LayoutEntry* entry = nullptr;
    Verdict verdict = Verdict::complete;
    std::int32_t delivered = 0;        // bytes its run delivers
    RunBreak stop;                     // where and why its run breaks off (reason none: it did not)
    std::int32_t zeroBytes = 0;        // written as zeros past the break
    std::vector<MarkedSector> marked;  // the sectors of its run with a status or a deleted mark
    bool whole() const { return verdict == Verdict::complete; }
};

// Why an image (or a whole file, image -1) is not merged.
enum class NotMergedReason {
    noImage,           // the file holds no D88 image
    userDisk,          // a user disk of the set: not a disk whose files d88cut cuts
    unrecognised,      // sector 2 of track 0 holds no signature of the set (or is not there)
    headerUnreadable,  // its header can no longer be read
    repeat,            // the chain of disk sizes found this header already (`sameAs`:
                       // where, for one image; neighbouring repeats are one note)
    pastLimit,         // images past the 64th, from `offset` on, which the reader does
                       // not examine (d88cut neither)
};

struct NotMerged {
    std::size_t file = 0;
    int image = -1;      // -1: the file as a whole
    int lastImage = -1;  // the last of a run of images alike (repeats), else `image`
    NotMergedReason reason = NotMergedReason::noImage;
    int sameAs = -1;          // repeat: the image first found at that place
    RunBreak signature;       // unrecognised: the signature read's break (none: read)
    std::int64_t offset = 0;  // pastLimit: where the next header is
};

// One disk of the set merged: its copies, every sector's outcome, each
// copy's read of each sector, and what d88cut gets of each file.
class MergedDisk {
public:
    explicit MergedDisk(DiskKind kind);

    DiskKind kind() const { return kind_; }
    const std::vector<CopyRef>& copies() const { return copies_; }
    // After MergePlan::finish:
    const MergedSector& sector(int index) const {
        return sectors_[static_cast<std::size_t>(index)];
    }
    const CopySector& copySector(std::size_t copy, int index) const {
        return reads_[copy * kSectors + static_cast<std::size_t>(index)];
    }
    const std::vector<MergedFile>& files() const { return files_; }
    // The 256 bytes the merged disk holds of a whole sector; for a kept
    // one its record's bytes (sector(index) and copySector give how many);
    // nullptr for an absent one.
    const std::uint8_t* bytes(int index) const;
    // True when every file of the table is whole.
    bool filesWhole() const;
    // Sectors not whole (kept or absent), of every sector of the disk.
    int sectorsNotWhole() const;
    // The tracks the merged disk holds no sector of.
    bool trackAbsent(int track) const;

private:
    friend class MergePlan;

    // One set of whole bytes that some copies give for a sector; a
    // sector's sets are chained in the order their first copies came.
    struct BytesSet {
        std::uint64_t hash;
        std::int32_t count;
        std::int32_t first;  // the first copy that gives it
        std::int32_t next;   // the sector's next set, -1 after the last
    };
    // The best record so far of a sector no copy holds whole.
    struct Best {
        std::int32_t copy = -1;
        std::int32_t rank = -1;
        std::size_t at = 0;  // in keptPool_
    };

    void addCopy(D88Image& image, const CopyRef& ref);
    void take(std::int32_t copy, int index, CopySector read, const std::uint8_t* data);
    void decide();
    void judgeFiles();

    DiskKind kind_;
    std::vector<CopyRef> copies_;
    std::vector<CopySector> reads_;  // kSectors a copy
    // The chain of a sector's sets (its first, or -1) from setsOf_, each
    // set's bytes at 256 times its number in pool_.
    std::vector<std::int32_t> setsOf_;  // kSectors
    std::vector<BytesSet> sets_;
    std::vector<std::uint8_t> pool_;
    // The set of a sector numbered `ordinal` in its chain (0 the first).
    const BytesSet& setOf(int index, std::int32_t ordinal, std::size_t* number = nullptr) const;
    std::vector<Best> best_;              // kSectors
    std::vector<std::uint8_t> keptPool_;  // 256 bytes a kept record
    std::vector<MergedSector> sectors_;   // kSectors
    std::vector<MergedFile> files_;
};

// Receives a merged image piece by piece, in order; false stops the writing.
using MergeSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

class MergePlan {
public:
    // Adds the file the reader has open as input `file` (files are added
    // in order, 0 first): every image on d88cut's road that it recognises
    // as disk A, B or C becomes a copy of that disk and is read whole; every
    // other image (and a file of none) is noted as not merged. The reader's
    // current image and geometry are left changed.
    void addFile(D88Image& image, std::size_t file);

    // Decides every sector of every disk and what d88cut gets of each file.
    // Call once, after the last addFile.
    void finish();

    // The disks found, in the order A, B, C.
    const std::vector<MergedDisk>& disks() const { return disks_; }
    // The images not merged, in the order met.
    const std::vector<NotMerged>& notMerged() const { return notMerged_; }

private:
    MergedDisk& diskOf(DiskKind kind);
    std::vector<MergedDisk> disks_;
    std::vector<NotMerged> notMerged_;
};

// The size of the merged image of `disk`.
std::int32_t imageBytes(const MergedDisk& disk);

// Writes the merged images of `disks` as one D88 file, one image after the
// other, in that order. False when the sink refused a piece.
bool writeD88(const std::vector<const MergedDisk*>& disks, const MergeSink& sink);

// True when the merged disk is a raw 2D dump's: every sector whole.
bool fitsDump(const MergedDisk& disk);

// Writes the merged disk as a raw 2D dump (327,680 bytes); it must fit one
// (fitsDump). False when the sink refused a piece.
bool writeDump(const MergedDisk& disk, const MergeSink& sink);

}  // namespace merge
