// The walk memo's tables: what its build makes (walk_memo_build.cpp) and
// its lookup reads (walk_memo_lookup.cpp). Not part of the reader's
// interface.
//
// The records that walks can reach form a forest: each record points at the
// one after it (p + 16 + its data size), further on in the file, and a
// chain ends at a record counting 0 sectors or at one whose header the file
// cuts off. Every record that is not a track start has a record before it,
// so the forest has no more leaves than there are starts. Where walks meet,
// or a start lies, a new stretch begins, so that the forest becomes a tree
// of at most twice as many stretches as starts, each a run of records that
// every walk entering it passes from its first.
//
// A walk ends, besides at the chain's end, by its match or by count. The
// match: a walk entering a stretch meets the first record of each ID in it
// first, so the memo keeps, per stretch, only the first record of each ID
// (an entry). The count: the record at walk position i ends the walk when
// it counts i + 1, which depends on the start alone, so each start keeps
// the record that ends its walk by count.
//
// The tree of stretches is cut into heavy paths (each stretch's largest
// branch goes on its path), so that any walk crosses at most log2 of the
// stretches' count of them; stretches are ranked so that each path is one
// run of ranks from its bottom up, and the entries sorted by (ID, rank): on
// each path the first record with the ID at or after the walk's entry is one
// binary search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/walk_end.h"

// Where the memo reads the file: copies up to `count` bytes at `offset`
// into `dest` and returns the count copied, fewer at the end of the file.
struct RecordSource {
    void* context = nullptr;
    std::int32_t (*read)(void* context, std::int64_t offset, std::uint8_t* dest,
                         std::int32_t count) = nullptr;
};

// The memo's own room beside the copy of the file: the capacity that
// follows the file is kMemoBaseBytes + kMemoBytesPerFileByte x its size.
inline constexpr std::int64_t kMemoBaseBytes = std::int64_t{8} << 20;
inline constexpr std::int64_t kMemoBytesPerFileByte = 12;

// How a stretch ends: kOpen while it is built, then kMet where walks meet
// (it goes on into `next`), or an end of the walks through it.
enum : std::uint8_t {
    kOpen,
    kMet,
    kZeroCount,  // at a record counting 0 sectors
    kFileEnd,    // at a record whose header the file cuts off
    kDropped,    // every walk through it had ended by count
};

struct MemoStart {
    std::int64_t offset;
    std::int32_t stretch;  // the stretch its walk begins
    std::int32_t alias;    // while building: a start whose walk it has become, or -1
    std::int64_t limit;    // walk position of the record whose count ends it; -1: none
    std::uint32_t limitOffset;
    std::uint16_t limitCount;
    std::uint16_t limitSize;
};

struct MemoStretch {
    std::uint32_t length;     // its records, its end's record left out
    std::int32_t next;        // where its walks go on; -1 at an end
    std::uint32_t endOffset;  // at an end: the record there
    std::uint16_t endSize;    // its data size (a count of 0)
    std::uint8_t end;         // kOpen while built, then kMet or an end
    std::int32_t rank;
    std::int32_t topRank;  // the rank of its path's top
};

struct MemoEntry {
    std::uint64_t key;       // while building: stretch + 1 << 32 | ID; then ID << 32 | rank
    std::uint32_t position;  // in its stretch
    std::uint32_t offset;
};

// Every table is taken from the memo's arena and given back with it.
struct MemoTables {
    std::int64_t* startOffsets = nullptr;  // as added, then ascending without repeats
    int startCount = 0;
    MemoStart* starts = nullptr;
    MemoStretch* stretches = nullptr;
    std::int32_t stretchCount = 0;
    std::int32_t stretchRoom = 0;
    std::uint32_t* reachByRank = nullptr;  // records from the path's bottom to the stretch
    std::int32_t* stretchByRank = nullptr;
    MemoEntry* entries = nullptr;
    std::size_t entryCount = 0;
    std::size_t entryRoom = 0;
    std::uint8_t* snapshot = nullptr;  // the copy of the file, when the build kept one
    std::int64_t snapshotBytes = 0;
    std::int64_t snapshotRoom = 0;
    std::int64_t recordsPassed = 0;  // by the build

    // The walk from the track start `start` for the ID C, H, R, N (a value
    // outside 0..255 matches no record), as the plain walk would end it.
    // False when the tables never saw that start, or the matched record's
    // header cannot be read again through `source`.
    bool lookup(const RecordSource& source, std::int64_t start, std::int32_t c, std::int32_t h,
                std::int32_t r, std::int32_t n, WalkResult& result) const;
};
