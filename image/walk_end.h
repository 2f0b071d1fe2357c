// How a walk through a track ended: the words in which the reader's walk
// and its walk memo give their answers. Not part of the reader's interface.
#pragma once

#include <cstdint>

enum class WalkEnd {
    noTrack,         // the track failed its checks: nothing was walked
    visitorStopped,  // the walker wanted no more records
    matched,         // a record carried the ID looked for
    byCount,         // the record at position i counted i + 1 sectors
    zeroCount,       // a record counted 0 sectors
    fileEnded,       // the file cut a record's header off
};

struct WalkResult {
    WalkEnd end = WalkEnd::fileEnded;
    std::int64_t record = -1;        // walk position of the record it ended at
    std::int64_t recordOffset = -1;  // where that record's header starts
    std::int32_t sectorCount = 0;    // its sector count (0 when cut off)
    std::int32_t dataSize = 0;       // its data size (0 when cut off)
};
