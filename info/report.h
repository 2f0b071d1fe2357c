// The report model of d88info: what it finds in one or more D88 files:
// every image's header, its tracks and sectors and anything odd about them,
// which disk of the set it is, for each file of that disk's layout what
// d88cut gets (and the checksums of what it writes), every byte of the file
// that lies outside the images d88cut examines, and over all files the set
// summary: which disks are there, which are missing or there twice, and
// whose files d88cut leaves. The answers come from the same reader calls
// d88cut makes (readRun of each entry's run, in pieces of a track that
// deliver what the one run delivers and stop where it stops; the
// recognition of the signature read), so the two cannot disagree.
//
// The report is made as it is written: the examination hands a file's
// head, then each image as soon as it is examined, then the file's end, to
// one of the writers (output.h) and keeps nothing of an image once it is
// written but the few numbers of the set summary and, for each place a
// track's walk starts, which track listed its records. What an image holds
// while it is examined is bounded whatever the file: a track keeps at most
// kPictureRecords of the records its walk visits and counts at most
// kWalkLimit; repeated oddities of one kind keep a count and their first
// kShownPerKind places; a tally keeps at most kTallyValues values; a file
// lists at most kKeptRecords records a track and listingRoom() in all.
//
// The model holds codes and numbers (findings.h) and no text: the writers
// (text_report.h, json_report.h, svg_report.h) phrase them, every code and
// word coming from words.h, so that all outputs name a thing alike.
//
// Unlike the reader and d88cut this part allocates, within those bounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/run_break.h"
#include "image/d88_image.h"
#include "info/digest.h"
#include "words/findings.h"

class ReportWriter;
struct SetSummary;

// Records listed for a track with --sectors: as many as the reader's plain
// walk examines before its memo may answer, more than any real track holds
// (26 sectors of a 2D user disk, some dozens on a copy-protected track),
// so that a real track is listed whole. A longer walk lists its first
// kKeptRecords and counts the rest.
constexpr int kKeptRecords = 64;
// Records of a walk the sector map looks at for a track's cells: a few
// bytes a track however many, so more than are listed.
constexpr int kPictureRecords = 256;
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
    Verdict verdict = Verdict::complete;
    RunBreak stop;
    // The sectors of the run, up to where it broke, that carry a non-zero
    // status or a deleted mark, in run order (at most the file's sectors).
    std::vector<MarkedSector> marked;
    // Of the file exactly as d88cut writes it (zeros included); only when
    // written and asked for.
    FileDigest digest;
};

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

// True when a lookup of that address finds this record's ID (the first
// record of a walk that carries it is the one found).
inline bool carriesId(const KeptSector& s, const SectorAddress& a) {
    return s.c == a.c && s.h == a.h && s.r == a.r && s.n == a.n;
}

// What a lookup of d88cut finds for one sector 1..16 of a track, as the
// sector map colours it.
enum class SlotState : std::uint8_t {
    none,       // no record of the walk carries the ID
    complete,   // found, with all 128 << N bytes
    shortData,  // found, but its data is shorter than its size code says
    deleted,    // found, carrying a deleted-data mark
    status,     // found, with a status that says the drive could not read it
};

// What the sector map draws of one track: the state of the record a lookup
// finds for each of sectors 1..16, and the walk's other records (an R
// outside 1..16, another C, H or N, a repeated ID), of its first
// kPictureRecords records.
struct TrackPicture {
    static constexpr int kExtrasKept = 8;
    SlotState slots[kLastUsualSector] = {};
    // The other records: how many, and of the first kExtrasKept of them
    // which have an R outside 1..16 (bit i for the i-th; the others carry
    // another ID).
    std::int32_t extras = 0;
    std::uint8_t extrasOutsideR = 0;
    // Records of the walk past the kPictureRecords looked at.
    std::int32_t unseen = 0;
};

struct TrackReport {
    int index = 0;
    std::int32_t offset = 0;
    TrackState state = TrackState::usable;
    // With the records asked for: the first records the walk visits, in
    // walk order, at most kKeptRecords (fewer where the file's listing
    // room ran out); empty for a track that names another's list.
    std::vector<KeptSector> listed;
    const std::vector<KeptSector>& sectors() const { return listed; }
    // How many records the walk visits (up to kWalkLimit); more than
    // sectors.size() when the rest were not kept.
    std::int32_t records = 0;
    // How many of them a listing keeps.
    std::int32_t keptRecords() const { return records < kKeptRecords ? records : kKeptRecords; }
    // The walk goes on past kWalkLimit records (records == kWalkLimit).
    bool pastWalkLimit = false;
    // The walk ended before as many records as its last header counts,
    // because the file ended or a header counted 0 sectors.
    bool endsEarly = false;
    // An earlier track of the file (of this image or an earlier one: track
    // offsets lead to absolute places in the file) that starts at the same
    // byte and lists the very same records; the writers name it instead of
    // listing the records again, so that a file whose 10,496 tracks all
    // lead to a few chains is listed chain by chain. Image -1 for the first
    // track to list them, and for one that lists none.
    struct Reference {
        int image = -1;
        int track = -1;
    } sameRecordsAs;
    bool listsOwnRecords() const { return sameRecordsAs.image < 0; }
    TrackPicture picture;
};

// One line of an image's oddities: a place, or a run of consecutive tracks
// odd alike (sameTrackOddity, words.h) from odd.track to lastTrack, which
// the writers say in one line. lastTrack is odd.track for one track, -1
// for an oddity of the image as a whole or of a sector.
struct ShownOddity {
    Oddity odd;
    int lastTrack = -1;
    // The tracks (or the one place) the line stands for.
    int places() const {
        return lastTrack >= odd.track && odd.track >= 0 ? lastTrack - odd.track + 1 : 1;
    }
};

// How often one kind of oddity occurred in an image, and how many of those
// places the image's oddities show (a run of tracks shows each of its
// tracks).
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
    std::vector<ShownOddity> oddities;      // the lines shown, in the order found
    std::vector<OddityCount> oddityCounts;  // every kind found, in code order
    DiskKind kind = DiskKind::unrecognised;
    const DiskSignature* signature = nullptr;  // the kind's signature record, when recognised
    std::int32_t signatureDelivered = 0;
    std::string signatureStart;        // the signature sector's first 15 bytes, when read
    RunBreak signatureBreak;           // why the signature sector could not be read
    std::vector<EntryReport> entries;  // for a kind with a layout table
    // d88cut cuts the image's files: a kind with a layout table.
    bool cut() const { return layoutOf(kind) != nullptr; }
};

// Bytes of the file outside every image d88cut examines.
struct ByteSpan {
    using Kind = SpanKind;
    Kind kind = Kind::trailing;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// What a file is and what lies outside its images: known from the
// reader's index (and the disk size of its last image) before any image
// is examined.
struct FileHead {
    std::string path;  // as given
    std::int64_t fileBytes = 0;
    // What the file is: a D88 file, or a raw 2D dump read as the D88 image
    // of its sectors (fileBytes is then that image's length); what its name
    // suggests, and why the reader took what it took (d88_image.h); whether
    // a file read as D88 was named like a dump (".2d") without a dump's
    // size; and for a dump, how much of a whole one it holds.
    D88Image::Container container = D88Image::Container::d88;
    D88Image::Container namedContainer = D88Image::Container::d88;
    D88Image::FormatReason formatReason = D88Image::FormatReason::name;
    bool raw2dNameOtherSize = false;
    D88Image::DumpExtent dump;
    // The container is not the one the name suggests, so a report says why.
    bool containerNotNamed() const { return container != namedContainer; }
    int indexed = 0;   // images the reader indexed, 0..64 (repeats included)
    int distinct = 0;  // of those, distinct headers: the images reported
    // Headers that follow the 64th by the same chaining, which d88cut never
    // reads: how many, where the first is. Counted up to kPastLimitCount
    // (countCapped then) or until the chaining leads back.
    struct PastLimit {
        std::int64_t count = 0;
        std::int64_t offset = 0;
        bool countCapped = false;
    } pastLimit;
    std::vector<ByteSpan> unclaimed;  // in file order
};
constexpr std::int64_t kPastLimitCount = 1000000;

// A file's whole report, for a caller that holds it (the page, which
// draws each image's map when it is asked for).
struct FileReport : FileHead {
    std::vector<ImageReport> images;  // one per distinct header, in index order
};

// What an examination computes beyond what every report shows.
struct ExamineOptions {
    // The checksums of the files d88cut writes (EntryReport::digest), for
    // an output that shows them.
    bool digests = true;
    // Every track's listed records (TrackReport::sectors, sameRecordsAs),
    // for an output that lists them; without, every track's list is empty
    // and only its counts are known.
    bool records = true;
};

// Records a file lists at most over all its tracks: one for every
// kFileBytesPerListedRecord bytes of it (a real record takes 144 bytes or
// more), and never fewer than kListedRecordsFloor, every track of one
// image in full. A file whose walks overlap (every track a walk of its
// own into one chain, records a byte apart) lists no more than this, so
// that what --sectors writes stays within a small multiple of the file.
constexpr std::int64_t kFileBytesPerListedRecord = 128;
constexpr std::int64_t kListedRecordsFloor = std::int64_t{164} * kKeptRecords;
std::int64_t listingRoom(std::int64_t fileBytes);

// Examines every indexed image of an opened reader (fileBytes the length
// of what it reads) and hands the report to `writer` as it is made: the
// file's head, each image as soon as it is examined, the file's end. Adds
// the file to `set`. Every image is read through its own header, as d88cut's
// road recognised it, and the set's geometry (kSetGeometry), so that no
// read depends on what the reader has selected.
// Whatever the writer throws passes through, nothing held.
void examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes,
                 const ExamineOptions& options, ReportWriter& writer, SetSummary& set);

// The same examination, the whole report held and returned.
FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes,
                       const ExamineOptions& options = {});
