// Where in the file a run of sectors lies: the places readRun takes its
// bytes from, chunk by chunk, and the record headers the walks to them
// read. d88put writes exactly into those places, and must know every header
// on the way, since writing over one would change what d88cut finds.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "d88_image.h"

// One chunk of a run: `bytes` bytes of the data of the record whose header
// starts at `headerOffset`, taken from `dataOffset` on (both counted from
// the file's start).
struct RunChunk {
    SectorAddress at;
    std::int64_t dataOffset;
    std::int32_t bytes;
    std::int64_t headerOffset;
    std::int32_t dataSize;
};

// The longest walk through a track whose headers are listed: no real track
// holds a fiftieth of it. A lookup that lies further down its walk is not
// placed (see RunPlaces::placed).
constexpr std::int32_t kMaxListedRecords = 4096;

// The records of a track of the current image, in walk order, as the
// reader lists them; kept for the one track last asked for, so that a run
// over a track lists it once.
class TrackRecords {
public:
    // A track's records: up to kMaxListedRecords of them, and whether the
    // walk ended within them.
    struct List {
        const SectorHeader* begin;
        const SectorHeader* end;
        bool complete;
    };

    TrackRecords();
    // Call forget() after selecting another image.
    List list(D88Image& image, int trackIndex);
    void forget() { track_ = -1; }
    // Called with every list made afresh (not for one given again).
    void onList(std::function<void(int trackIndex, const List& list)> observer) {
        observer_ = std::move(observer);
    }

private:
    List current() const;

    std::function<void(int, const List&)> observer_;
    std::vector<SectorHeader> records_;
    std::int32_t count_ = 0;
    int track_ = -1;
};

struct RunPlaces {
    std::int32_t delivered = 0;  // what readRun delivers: the chunks' bytes summed
    RunStop stop;                // where and why it stopped (reason none: all delivered)
    std::vector<RunChunk> chunks;
    // False when a delivered chunk's record lies past the first
    // kMaxListedRecords of its track's walk: its place is not known.
    bool placed = true;
};

// The run of `totalBytes` bytes from `start` in the current image, as
// readRun reads it, with the place of every chunk it delivers; `bytes`
// (totalBytes long) receives the run's bytes.
RunPlaces placeRun(D88Image& image, TrackRecords& records, const SectorAddress& start,
                   std::int32_t totalBytes, std::uint8_t* bytes);
