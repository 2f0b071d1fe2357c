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
//
// An entry keeps its record's place in its stretch, not its offset: every
// 32nd record of a stretch is a checkpoint that keeps its offset, and the
// record is found from the checkpoint before it in at most 31 steps. That
// keeps an entry to 10 bytes, so that the memo of any file, one entry for
// each record the walks reach, stays within its capacity (walk_memo.h).
//
// Where memory is refused while the build goes on, the memo keeps the
// entries of the records before the place where it was refused and no
// more: records lie further on in the file than the one before them on a
// walk, so on each walk the records the memo holds come first, and a walk
// past them goes on plainly from the first record it does not hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/walk_end.h"
#include "image/walk_memo_chunks.h"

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

// Every kCheckpointSpacing-th record of a stretch keeps its offset.
inline constexpr std::uint32_t kCheckpointSpacing = 32;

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

// Held by a stretch whose records the memo holds all of.
inline constexpr std::uint32_t kAllHeld = 0xFFFFFFFFu;

struct MemoStretch {
    std::uint32_t length;     // its records, its end's record left out
    std::int32_t next;        // where its walks go on; -1 at an end
    std::uint32_t endOffset;  // at an end: the record there
    std::uint16_t endSize;    // its data size (a count of 0)
    std::uint8_t end;         // kOpen while built, then kMet or an end
    std::int32_t rank;
    std::int32_t topRank;  // the rank of its path's top
    // The records whose entries the memo holds, from its first: kAllHeld,
    // or fewer where memory was refused, and then where the first record
    // it does not hold lies.
    std::uint32_t held;
    std::uint32_t heldEnd;
    // The lowest rank of its path whose stretch the memo does not hold in
    // full (its records past there all lie beyond), or topRank + 1.
    std::int32_t partialRank;
    std::uint32_t firstCheckpoint;  // its first in the sorted checkpoints
};

// The first record of an ID in a stretch: 10 bytes, in 16-bit halves so
// that an entry needs no wider alignment. Sorted by ID, then the stretch
// (its rank once ranked), then the place.
struct MemoEntry {
    std::uint16_t idLow;  // the ID, C H R N from the low byte up
    std::uint16_t idHigh;
    std::uint16_t stretch;  // while building its stretch, then that stretch's rank
    std::uint16_t positionLow;
    std::uint16_t positionHigh;

    std::uint32_t id() const { return static_cast<std::uint32_t>(idHigh) << 16 | idLow; }
    std::uint32_t position() const {
        return static_cast<std::uint32_t>(positionHigh) << 16 | positionLow;
    }
    // ID and stretch, in the order of the sort.
    std::uint64_t key() const { return static_cast<std::uint64_t>(id()) << 16 | stretch; }
};
static_assert(sizeof(MemoEntry) == 10, "an entry is 10 bytes");

inline MemoEntry makeEntry(std::uint32_t id, std::uint32_t stretch, std::uint32_t position) {
    return {static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id >> 16),
            static_cast<std::uint16_t>(stretch), static_cast<std::uint16_t>(position),
            static_cast<std::uint16_t>(position >> 16)};
}

// The order of the sort: by key alone, as a type so that the sort inlines
// it. Of the entries of one key the build keeps the one of the lowest place.
struct EntryBefore {
    bool operator()(const MemoEntry& a, const MemoEntry& b) const { return a.key() < b.key(); }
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
    MemoChunks<MemoEntry> entries;
    // Stretch << 32 | offset of every kCheckpointSpacing-th record of each
    // stretch, from its first: in file order, then sorted.
    MemoChunks<std::uint64_t> checkpoints;
    std::uint8_t* snapshot = nullptr;  // the copy of the file, when the build kept one
    std::int64_t snapshotBytes = 0;
    std::int64_t snapshotRoom = 0;
    std::int64_t recordsPassed = 0;  // by the build
    // Where memory for entries was refused: the records from there on are
    // not held (-1: all are).
    std::int64_t heldUpTo = -1;

    // The walk from the track start `start` for the ID C, H, R, N (a value
    // outside 0..255 matches no record), as the plain walk would end it;
    // or, where the walk passes the records held (heldUpTo), visitorStopped
    // with the first record not held, where the walk is to go on plainly,
    // and its walk position. False when the tables never saw that start, or
    // a record's header cannot be read again through `source`.
    bool lookup(const RecordSource& source, std::int64_t start, std::int32_t c, std::int32_t h,
                std::int32_t r, std::int32_t n, WalkResult& result) const;
};
