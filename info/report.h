// The report model of d88info: what it finds in one or more D88 files:
// every image's header, its tracks and sectors and anything odd about them,
// which disk of the set it is, for each file of that disk's layout what
// d88cut gets (and the checksums of what it writes), every byte of the file
// that lies outside the images d88cut examines, and over all files the set
// summary: which disks are there, which are missing or there twice, and
// whose files d88cut leaves. The answers come from the same reader calls
// d88cut makes (readRun from each entry's start, the recognition of the
// signature read), so the two cannot disagree.
//
// Unlike the reader and d88cut this part allocates, within bounds that no
// input can push past: a track keeps at most kKeptRecords of the records
// its walk visits and counts at most kWalkLimit; repeated oddities of one
// kind keep a count and their first kShownPerKind places; a tally keeps at
// most kTallyValues values. A file costs at most 164 tracks x 64 images x
// kKeptRecords kept records of 12 bytes (some 32 MiB) whatever its size,
// and only when every track starts a walk of its own.
// The set summary keeps a few numbers per image, never records.
//
// The writers (text_report.h, json_report.h, and any other) read this model
// only; every code they print comes from the *Code functions here, so that
// all outputs name a thing alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d88_image.h"
#include "digest.h"
#include "disk_layouts.h"
#include "run_break.h"

// Records kept per track: more than any real track holds (26 sectors of a
// 2D user disk, some dozens on a copy-protected track), so that a real
// track is kept whole. A longer walk keeps its first kKeptRecords and
// counts the rest.
constexpr int kKeptRecords = 256;
// Records a track's walk is followed for: sixteen times what is kept, and
// still far more than any real track holds. A longer walk (a file made to
// lead every track into a long chain of records) only says that it goes on
// past this many, so that the report's own walking costs at most 164 tracks
// x 64 images x 4,096 records, whatever the file's size.
constexpr std::int32_t kWalkLimit = 4096;
// Places shown for one kind of oddity in one image; the rest are counted.
constexpr int kShownPerKind = 3;
// Distinct values a tally (sectors per track, data sizes) keeps; the rest
// are counted together.
constexpr int kTallyValues = 64;

struct EntryReport {
    const LayoutEntry* entry = nullptr;
    std::int32_t delivered = 0;  // what readRun counts
    bool written = false;        // d88cut writes the file at all
    // Bytes of the file d88cut fills with zeros: the entry's size less the
    // delivered bytes and the broken sector's partial bytes.
    std::int32_t zeroBytes = 0;
    RunBreak stop;
    // Of the file exactly as d88cut writes it (zeros included); only when
    // written.
    FileDigest digest;
};

// Sector flags: what is odd about one record (and its recording density).
enum SectorFlag : std::uint8_t {
    kFlagSize = 1u << 0,           // data size other than 128 << N
    kFlagRange = 1u << 1,          // R outside 1..16 on a disk d88cut cuts
    kFlagDeleted = 1u << 2,        // deleted-data mark
    kFlagStatus = 1u << 3,         // non-zero status
    kFlagDuplicate = 1u << 4,      // the same C H R N earlier in the track
    kFlagCut = 1u << 5,            // the file ends inside its data
    kFlagSingleDensity = 1u << 6,  // recorded in single density (not odd in itself)
};
constexpr unsigned kSectorFlagCount = 7;
constexpr unsigned kOddFlags =
    kFlagSize | kFlagRange | kFlagDeleted | kFlagStatus | kFlagDuplicate | kFlagCut;

// The code of one flag (a single bit), as both outputs name it.
const char* sectorFlagCode(unsigned flag);
// The codes of the flags set, in bit order, joined by ','.
std::string sectorFlagNames(unsigned flags);

// One kept record of a track: the header fields a report shows, and its
// flags. (Its data offset is not kept: 12 bytes a record.)
struct KeptSector {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 0;
    std::uint16_t sectorCount = 0;
    std::uint16_t dataSize = 0;
    std::uint8_t density = 0;
    std::uint8_t deleted = 0;
    std::uint8_t status = 0;
    std::uint8_t flags = 0;  // SectorFlag bits
};

enum class TrackState {
    usable,        // the reader walks it
    outsideImage,  // offset past the disk size (or negative): the reader never looks
    pastFile,      // offset passes the checks, but the file ends before it
};
const char* trackStateCode(TrackState state);

struct TrackReport {
    int index = 0;
    std::int32_t offset = 0;
    TrackState state = TrackState::usable;
    // The records the walk visits, in walk order: at most kKeptRecords.
    // Tracks whose walks start at the same byte of the file (the 164 slots
    // of a header pointing at one record, or the same track found through
    // several images) share one list.
    std::shared_ptr<const std::vector<KeptSector>> kept;
    const std::vector<KeptSector>& sectors() const;
    // How many records the walk visits (up to kWalkLimit); more than
    // sectors.size() when the rest were not kept.
    std::int32_t records = 0;
    // The walk goes on past kWalkLimit records (records == kWalkLimit).
    bool pastWalkLimit = false;
    // The walk ended before as many records as its last header counts,
    // because the file ended or a header counted 0 sectors.
    bool endsEarly = false;
    // An earlier track of the file (of this image or an earlier one: track
    // offsets lead to absolute places in the file) that starts at the same
    // byte and keeps the very same list; the writers name it instead of
    // listing the records again, so that a file whose 10,496 tracks all
    // lead to a few chains is listed chain by chain. Image -1 for the first
    // track to keep its list, and for one that keeps none.
    struct Reference {
        int image = -1;
        int track = -1;
    } sameRecordsAs;
    bool listsOwnRecords() const { return sameRecordsAs.image < 0; }
};

// Kinds of oddity. Sector kinds come one per odd record and flag; a record
// with two oddities is counted under both.
enum class OddityCode {
    headerUnreadable,     // the image's header can no longer be read
    diskSizeSmall,        // disk size below the 688-byte header
    imageCutShort,        // the file ends before the image does
    writeProtectUnusual,  // write-protect byte neither 0x00 nor 0x10
    mediaUnknown,         // media byte without a usual meaning
    trackOutsideImage,    // track offset past the image's end: d88cut sees no track
    trackPastFile,        // track offset past the end of the file
    trackEmpty,           // the track holds no sector records
    trackEndsEarly,       // fewer records than its headers count
    trackCountsDisagree,  // its headers disagree on the sector count
    trackLongWalk,        // the walk visits more records than kept
    trackShared,          // the track starts where an earlier one of the image does
    sectorSize,           // data size other than 128 << N
    sectorOutsideRange,   // R outside 1..16 on a disk d88cut cuts
    sectorDeleted,        // deleted-data mark
    sectorStatus,         // non-zero status
    sectorDuplicate,      // the same ID earlier in the walk
    sectorCut,            // data cut by the end of the file
};
constexpr int kOddityCodeCount = 18;
const char* oddityCode(OddityCode code);
// What a kind of oddity is, in a few words, for the count of those not shown.
const char* oddityLabel(OddityCode code);

// One place of an oddity. track -1 for the image as a whole; position -1
// for a whole track, else the record's position in the track's walk (0 is
// the first record), with the record's ID.
struct Oddity {
    OddityCode code = OddityCode::headerUnreadable;
    int track = -1;
    std::int32_t position = -1;
    int c = -1;
    int h = -1;
    int r = -1;
    int n = -1;
    std::string text;  // the line a person reads
};

// How often one kind of oddity occurred in an image, and how many of those
// places are among the image's oddities.
struct OddityCount {
    OddityCode code = OddityCode::headerUnreadable;
    std::int64_t count = 0;
    int shown = 0;
};

// Values with how often each occurs, most common first (ties: smaller
// value first); `otherCount` occurrences had values past the kTallyValues
// kept.
struct Tally {
    struct Value {
        std::int64_t value = 0;
        std::int64_t count = 0;
    };
    std::vector<Value> values;
    std::int64_t otherCount = 0;
};

struct ImageReport {
    int index = 0;  // as the reader numbers it: 0..63
    std::int64_t offset = 0;
    // Later indexes at which the same header is found again (a disk size of
    // 0, or sizes that lead back): d88cut treats each as an image of its
    // own, and does the same for it. Such an image is examined once.
    std::vector<int> repeats;
    std::string nameBytes;  // as in the header, up to the first zero
    int writeProtect = 0;
    int media = 0;
    std::int32_t diskSize = 0;
    std::int64_t bytesInFile = 0;           // how much of the disk size the file holds
    std::vector<TrackReport> tracks;        // present ones (track table entry not 0)
    Tally sectorsPerTrack;                  // records per usable track
    Tally sectorSizes;                      // data sizes of the records walked
    std::vector<Oddity> oddities;           // the places shown, in the order found
    std::vector<OddityCount> oddityCounts;  // every kind found, in code order
    DiskKind kind = DiskKind::unrecognised;
    const DiskSignature* signature = nullptr;  // the kind's signature record, when recognised
    std::int32_t signatureDelivered = 0;
    std::string signatureStart;        // the signature sector's first 15 bytes, when read
    RunBreak signatureBreak;           // why the signature sector could not be read
    std::vector<EntryReport> entries;  // for a kind with a layout table
};

// Bytes of the file outside every image d88cut examines.
struct ByteSpan {
    enum class Kind {
        trailing,  // after the last image (or the file holds no image): too short for a header
        between,   // before the last image's end, inside no image's disk size
    };
    Kind kind = Kind::trailing;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};
const char* byteSpanCode(ByteSpan::Kind kind);

struct FileReport {
    std::string path;  // as given
    std::int64_t fileBytes = 0;
    int indexed = 0;                  // images the reader indexed, 0..64 (repeats included)
    std::vector<ImageReport> images;  // one per distinct header, in index order
    // Headers that follow the 64th by the same chaining, which d88cut never
    // reads: how many, where the first is. Counted up to kPastLimitCount
    // (countCapped then) or until the chaining leads back.
    struct PastLimit {
        std::int64_t count = 0;
        std::int64_t offset = 0;
        bool countCapped = false;
    } pastLimit;
    std::vector<ByteSpan> unclaimed;  // in file order
    bool digests = true;              // false: the digest library failed
};
constexpr std::int64_t kPastLimitCount = 1000000;

// Examines every indexed image of an opened reader; fileBytes is the
// length of what it reads. Leaves the reader with the last image selected.
FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes);

// Where d88cut's run for one layout entry ends, with the current image
// selected and the geometry (1, 16) set, and the checksums of the file it
// writes.
EntryReport examineEntry(D88Image& image, const LayoutEntry& entry);

// --- the set over all files -------------------------------------------------

// One image of a set disk: file number (0-based, in the order given),
// image index, offset, and how many more times d88cut finds its header.
struct SetPlace {
    int file = 0;
    int image = 0;
    std::int64_t offset = 0;
    int repeats = 0;
};

struct SetDisk {
    DiskKind kind = DiskKind::unrecognised;
    std::vector<SetPlace> places;  // in the order d88cut cuts them
    // For a disk with a layout, one per layout entry: the index in `places`
    // of the copy whose file d88cut leaves in the directory (the last one
    // that writes it), -1 when no copy writes it.
    std::vector<int> leftBy;
};

struct SetSummary {
    int files = 0;
    std::vector<std::string> paths;  // each file's path as given
    std::int64_t images = 0;         // distinct images over all files
    std::vector<SetDisk> disks;      // disk A, B, C, user disk, in that order
    std::vector<SetPlace> unrecognised;
};

// Adds one file's images to the summary; files are added in the order they
// are cut. Keeps no record of the file but a few numbers per image.
void addToSet(SetSummary& set, const FileReport& file);
SetSummary summariseSet(const std::vector<FileReport>& files);
SetSummary emptySet();

// The stable code of a kind ("disk_a", "disk_b", "disk_c", "user_disk",
// "unrecognised").
const char* kindCode(DiskKind kind);
