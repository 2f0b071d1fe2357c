// A raw 2D dump cut short (raw_2d.h): the places it lacks, and the D88 image
// of what it holds, which d88conv --lossy writes for it.
//
// A dump of `bytes` bytes (fewer than 327,680) holds each sector wholly
// before byte `bytes`, part of the sector that byte falls inside (unless
// the dump ends between two sectors), and nothing after. Its D88 image
// holds exactly that: a record for every sector the dump holds a byte of,
// in order R1..R16, the sector the end cuts into with the data size of the
// bytes there are (so that no byte of the dump is left out, and every
// reader sees by its data size that the rest is missing), each record's
// sector count the number of records of its track; a track of no record is
// absent from the track table, and the disk size ends after the last
// record. Otherwise the image is the one raw_2d.h composes for a whole dump:
// an empty name, no write protection, media 0x00, double density, no mark,
// status 0. So the D88 file is sound, and what is missing is seen in it.
//
// Plain functions over caller's buffers: nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/raw_2d.h"

namespace shortdump {

// The places a dump of some length lacks, in track order.
struct Gap {
    // The sector the end cuts into, and the bytes of it the dump holds
    // (1..255); track -1 when the dump ends between two sectors.
    int cutTrack = -1;
    int cutSector = -1;  // 0..15: R cutSector + 1
    std::int32_t cutBytes = 0;
    // Sectors restFirst..15 of track restTrack lie past the end; the track
    // -1 when no sector of a partly held track does.
    int restTrack = -1;
    int restFirst = 0;
    // The tracks from this one to 79 lie wholly past the end (80: none).
    int firstAbsentTrack = raw2d::kTracks;

    // Every place counted, each sector and each track: what d88conv counts
    // as lost.
    int places() const;
};

// The gap of a dump of `bytes` bytes, 0..327,680 (none for a whole dump).
Gap gapOf(std::int64_t bytes);

// The gap in d88conv's words, a line for each kind of place, at most three,
// in track order:
//   "track 73: C36 H1 R4 N1: data cut by the end of the file"
//   "track 73 (C36 H1): R5-R16 past the end of the file"
//   "tracks 74-79 (C37 H0 - C39 H1): past the end of the file"
constexpr int kMaxGapLines = 3;
constexpr std::size_t kGapLineBytes = 128;
int gapLines(const Gap& gap, char (*lines)[kGapLineBytes]);

// The D88 image of what a dump of `bytes` bytes (0..327,680) holds, from
// `dump`, which holds those bytes, into `image` (raw2d::kImageBytes at
// most); returns its length: raw2d::kImageBytes for a whole dump, which
// gives the very image raw_2d.h composes.
std::int32_t composeHeldImage(const std::uint8_t* dump, std::int64_t bytes, std::uint8_t* image);

}  // namespace shortdump
