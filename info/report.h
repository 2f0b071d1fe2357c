// The report model of d88info: what it finds in a D88 file: every image's header, its tracks and
// sectors and anything odd about them, which disk of the set it is, and for
// each file of that disk's layout what d88cut gets. The answers come from
// the same reader calls d88cut makes (readRun from each entry's start, the
// recognition of the signature read), so the two cannot disagree.
//
// Unlike the reader and d88cut this part allocates: it is a report tool and
// keeps whole lists of sector headers in memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "d88_image.h"
#include "disk_layouts.h"

// Why a run of sectors stopped before it delivered all it was asked for.
enum class BreakReason {
    none,           // the run delivered every byte
    trackAbsent,    // the track table holds 0 for it (or the index is past 163)
    trackOutside,   // its offset lies past the image's disk size, so the reader ignores it
    trackPastFile,  // its offset passes the checks but no sector header is in the file there
    trackEmpty,     // the track holds no sector records
    sectorMissing,  // no sector of the track carries the ID
    sectorShort,    // the sector is there but gives fewer bytes than the run takes from it
};

const char* breakReasonName(BreakReason reason);

// Where and why a run broke off, and what the broken sector still gave.
struct RunBreak {
    BreakReason reason = BreakReason::none;
    SectorAddress at = {0, 0, 0, 0, 0};
    std::int32_t wanted = 0;    // bytes the run takes from that sector
    std::int32_t got = 0;       // bytes it copied all the same (sectorShort only)
    std::int32_t dataSize = 0;  // the sector's data size field (sectorShort only)
    bool cutByFileEnd = false;  // the file ends inside its data (sectorShort only)
};

struct EntryReport {
    const LayoutEntry* entry = nullptr;
    std::int32_t delivered = 0;  // what readRun counts
    bool written = false;        // d88cut writes the file at all
    // Bytes of the file d88cut fills with zeros: the entry's size less the
    // delivered bytes and the broken sector's partial bytes.
    std::int32_t zeroBytes = 0;
    RunBreak stop;
};

// Sector flags: what is odd about one record (and its recording density).
enum SectorFlag : unsigned {
    kFlagSize = 1u << 0,           // data size other than 128 << N
    kFlagRange = 1u << 1,          // R outside 1..16
    kFlagDeleted = 1u << 2,        // deleted-data mark
    kFlagStatus = 1u << 3,         // non-zero status
    kFlagDuplicate = 1u << 4,      // the same C H R N earlier in the track
    kFlagCut = 1u << 5,            // the file ends inside its data
    kFlagSingleDensity = 1u << 6,  // recorded in single density (not odd in itself)
};
constexpr unsigned kOddFlags =
    kFlagSize | kFlagRange | kFlagDeleted | kFlagStatus | kFlagDuplicate | kFlagCut;

// The flag names used by both outputs, in bit order, joined by ','.
std::string sectorFlagNames(unsigned flags);

enum class TrackState {
    usable,        // the reader walks it
    outsideImage,  // offset past the disk size (or negative): the reader never looks
    pastFile,      // offset passes the checks, but the file ends before it
};

struct TrackReport {
    int index = 0;
    std::int32_t offset = 0;
    TrackState state = TrackState::usable;
    std::vector<SectorHeader> sectors;
    std::vector<unsigned> flags;  // one per sector
    // The walk ended before as many records as the first header counts,
    // because the file ended or a header counted 0 sectors.
    bool endsEarly = false;
};

// One thing worth a person's attention; track -1 for the image as a whole,
// sector -1 for a whole track.
struct Oddity {
    int track = -1;
    int sector = -1;  // index into that track's sector list
    std::string text;
};

struct ImageReport {
    int index = 0;
    std::int64_t offset = 0;
    std::string nameBytes;  // as in the header, up to the first zero
    int writeProtect = 0;
    int media = 0;
    std::int32_t diskSize = 0;
    std::int64_t bytesInFile = 0;     // how much of the disk size the file holds
    std::vector<TrackReport> tracks;  // present ones (track table entry not 0)
    std::vector<Oddity> oddities;
    DiskKind kind = DiskKind::unrecognised;
    const DiskSignature* signature = nullptr;  // the kind's signature record, when recognised
    std::int32_t signatureDelivered = 0;
    std::string signatureStart;        // the signature sector's first 15 bytes, when read
    RunBreak signatureBreak;           // why the signature sector could not be read
    std::vector<EntryReport> entries;  // for a kind with a layout table
};

struct FileReport {
    std::string path;
    std::int64_t fileBytes = 0;
    std::vector<ImageReport> images;
};

// Examines every indexed image of an opened reader; fileBytes is the file's
// length. Leaves the reader with the last image selected.
FileReport examineFile(D88Image& image, const std::string& path, std::int64_t fileBytes);

// Where d88cut's run for one layout entry ends, with the current image
// selected and the geometry (1, 16) set.
EntryReport examineEntry(D88Image& image, const LayoutEntry& entry, std::int64_t fileBytes);

// Sectors per track and data sizes, each value with how often it occurs.
std::map<long long, long long> sectorsPerTrack(const ImageReport& image);
std::map<long long, long long> sectorSizes(const ImageReport& image);
