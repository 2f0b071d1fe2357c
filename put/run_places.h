// Where in the file a run of sectors lies: the places readRun takes its
// bytes from, chunk by chunk (the reader's locateRun), and the record
// headers of a track's walk. d88put writes exactly into those places, and
// must know every header on the way, since writing over one would change
// what d88cut finds.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "image/d88_image.h"

// The longest walk through a track whose headers are listed: no real track
// holds a fiftieth of it. A header check that needs more of a walk cannot be
// made, and nothing is put.
constexpr std::int32_t kMaxListedRecords = 4096;

// The records of a track of the current image, in walk order, as the
// reader lists them; kept for the one track last asked for.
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
    // Each chunk's place; its dataOffset is in the file itself (in a raw 2D
    // dump, the dump), its headerOffset in what the reader reads.
    std::vector<ChunkPlace> chunks;
};

// The run of `totalBytes` bytes from `start` in the current image, as
// readRun reads it, with the place of every chunk it delivers.
RunPlaces placeRun(D88Image& image, const SectorAddress& start, std::int32_t totalBytes);

// Where a chunk's bytes start in what the reader reads: right after its
// record's header, in a D88 file and in the image composed for a dump alike.
inline std::int64_t readerDataOffset(const ChunkPlace& chunk) { return chunk.headerOffset + 16; }
