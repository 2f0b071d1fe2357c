// Where in the file a run of sectors lies: the places readRun takes its
// bytes from, chunk by chunk, and the record headers of each track's walk.
// d88put writes exactly into those places, and must know every header on
// the way, since writing over one would change what d88cut finds.
//
// Each track's walk is listed once (listSectors, the reader's own walk),
// and a lookup on a track whose walk is short is read off that list: the
// first record with the ID, or the end of the walk, exactly as the reader's
// lookup finds them, since a lookup is that same walk stopped at the first
// match. On a track whose walk is longer (a hostile file's), the reader
// looks the sector up itself (locateRun, with its walk memo).
#pragma once

#include <cstdint>
#include <vector>

#include "image/d88_image.h"

// The longest walk through a track whose headers are listed: no real track
// holds a fiftieth of it. A header check that needs more of a walk cannot be
// made, and nothing is put.
constexpr std::int32_t kMaxListedRecords = 4096;

// A walk this short (no real track holds more) is listed at once, and its
// lookups are read off the list.
constexpr std::int32_t kShortWalkRecords = 64;

// A record of a walk as listed: where its header starts, and the header's
// fields that the walk goes by.
struct ListedRecord {
    std::int64_t header;
    std::uint8_t id[4];  // C, H, R, N
    std::uint16_t sectorCount;
    std::uint16_t dataSize;
};

// The walks through the tracks of one image, each listed once, the first
// kShortWalkRecords records and, where that did not end it and more is
// asked for, up to kMaxListedRecords.
class TrackWalks {
public:
    struct Walk {
        bool listed = false;     // listed at all
        bool full = false;       // listed with room for kMaxListedRecords
        bool complete = false;   // the walk ended within the list
        std::int32_t count = 0;  // records listed
        std::int64_t begin = 0;  // where they stand in the list's records
        RunStop end;             // how the walk ended (listSectors' words)
        // For each R below kIndexedSectors, the first record listed that
        // carries the set's ID for this track (C track / 2, H track % 2, R,
        // N 1), kNone where none does: the lookups d88cut makes.
        static constexpr int kIndexedSectors = 32;
        static constexpr std::uint8_t kNone = 0xFF;
        std::uint8_t firstOf[kIndexedSectors];
    };

    TrackWalks();
    // Forgets every list: the walks of another image are listed next.
    void forget();
    // The walk through `track` (0..163) of the image of `header`, listed
    // where it was not yet, or listed again with room for all where `full`
    // and it was not complete. Between two forget()s every call names the
    // same image.
    const Walk& walk(D88Image& image, const ImageHeader& header, int track, bool full);
    const ListedRecord* records(const Walk& walk) const { return records_.data() + walk.begin; }

private:
    std::vector<Walk> walks_;
    std::vector<ListedRecord> records_;
    std::vector<SectorHeader> listed_;
};

struct RunPlaces {
    std::int32_t delivered = 0;  // what readRun delivers: the chunks' bytes summed
    RunStop stop;                // where and why it stopped (reason none: all delivered)
    // Each chunk's place; its dataOffset is in the file itself (in a raw 2D
    // dump, the dump), its headerOffset in what the reader reads.
    std::vector<ChunkPlace> chunks;
};

// The run of `totalBytes` bytes from `start` in the image of `header`,
// stepping by the set's geometry, as readRun reads it (the same chunks and
// the same stop as locateRun), with the place of every chunk it delivers.
// `walks` lists that image's walks.
RunPlaces placeRun(D88Image& image, const ImageHeader& header, TrackWalks& walks,
                   const SectorAddress& start, std::int32_t totalBytes);
// The same into `places`, whose room is kept from run to run.
void placeRun(D88Image& image, const ImageHeader& header, TrackWalks& walks,
              const SectorAddress& start, std::int32_t totalBytes, RunPlaces& places);

// Where a chunk's bytes start in what the reader reads: right after its
// record's header, in a D88 file and in the image composed for a dump alike.
inline std::int64_t readerDataOffset(const ChunkPlace& chunk) { return chunk.headerOffset + 16; }
