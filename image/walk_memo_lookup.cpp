#include "image/walk_memo_tables.h"

#include <algorithm>

#include "image/d88_format.h"

using namespace d88format;

namespace {

// The header of the record at `offset`, from the copy or through the
// source into `spare`; nullptr where the file no longer holds it.
const std::uint8_t* headerAt(const MemoTables& t, const RecordSource& source, std::int64_t offset,
                             std::uint8_t* spare) {
    if (t.snapshot != nullptr && offset + kSectorHeaderBytes <= t.snapshotBytes) {
        return t.snapshot + offset;
    }
    return source.read(source.context, offset, spare, kSectorHeaderBytes) == kSectorHeaderBytes
               ? spare
               : nullptr;
}

// A walk's end as the lookup says it.
bool ended(WalkResult& result, WalkEnd end, std::int64_t record, std::int64_t recordOffset,
           std::int32_t sectorCount, std::int32_t dataSize) {
    result.end = end;
    result.record = record;
    result.recordOffset = recordOffset;
    result.sectorCount = sectorCount;
    result.dataSize = dataSize;
    return true;
}

// The end of the walk from `start` by count: at the record whose count ends
// it.
bool endedByCount(const MemoStart& start, WalkResult& result) {
    return ended(result, WalkEnd::byCount, start.limit, start.limitOffset, start.limitCount,
                 start.limitSize);
}

// The ID C, H, R, N as the entries keep it (C in the low byte); false where a
// value lies outside 0..255, as no record carries it.
bool packedId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n, std::uint32_t& id) {
    if (c < 0 || c > 255 || h < 0 || h > 255 || r < 0 || r > 255 || n < 0 || n > 255) {
        id = 0;
        return false;
    }
    id = static_cast<std::uint32_t>(c) | static_cast<std::uint32_t>(h) << 8 |
         static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(n) << 24;
    return true;
}

// The last rank, from the stretch `here` up its path, whose entries the memo
// holds: past the path's first stretch that the memo does not hold in full
// it holds nothing (but an empty stretch at its top, where walks end), and
// its entries stop there (`partial`).
std::int32_t lastHeldRank(const MemoTables& t, const MemoStretch& here, bool& partial) {
    partial = false;
    if (here.partialRank > here.topRank) {
        return here.topRank;
    }
    const std::int32_t cutRank = std::max(here.rank, here.partialRank);
    const MemoStretch& cut = t.stretches[t.stretchByRank[cutRank]];
    partial = cut.held < cut.length;
    return partial ? cutRank : here.topRank;
}

// The first entry of `id` on the path from `rank` up to `lastHeld`, or
// nullptr where the path has none.
const MemoEntry* firstEntryOn(const MemoTables& t, std::uint32_t id, std::int32_t rank,
                              std::int32_t lastHeld) {
    const std::uint64_t key =
        static_cast<std::uint64_t>(id) << 16 | static_cast<std::uint16_t>(rank);
    const auto e =
        std::lower_bound(t.entries.begin(), t.entries.end(), key,
                         [](const MemoEntry& a, std::uint64_t k) { return a.key() < k; });
    return e != t.entries.end() && e->id() == id && e->stretch <= lastHeld ? &*e : nullptr;
}

// The record at `place` in the stretch of rank `at`, found from the
// checkpoint before it record by record, as the walk's match at `position`;
// false where the file no longer holds a header on the way.
bool matchedAt(const MemoTables& t, const RecordSource& source, std::int32_t at,
               std::uint32_t place, std::int64_t position, WalkResult& result) {
    const MemoStretch& holder = t.stretches[t.stretchByRank[at]];
    std::int64_t offset = static_cast<std::uint32_t>(
        t.checkpoints[holder.firstCheckpoint + place / kCheckpointSpacing]);
    std::uint8_t spare[kSectorHeaderBytes];
    const std::uint8_t* header = headerAt(t, source, offset, spare);
    for (std::uint32_t step = 0; header != nullptr && step < place % kCheckpointSpacing; ++step) {
        offset += kSectorHeaderBytes + readLe16(header + kDataSizeOffset);
        header = headerAt(t, source, offset, spare);
    }
    if (header == nullptr) {
        return false;
    }
    return ended(result, WalkEnd::matched, position, offset,
                 static_cast<std::int32_t>(readLe16(header + kSectorCountOffset)),
                 static_cast<std::int32_t>(readLe16(header + kDataSizeOffset)));
}

// Where the walk ends at the top of a path that leads on to no other: at a
// record counting 0 sectors or one the file cuts off; false for any other
// end, which no walk that has not ended reaches.
bool endedAtTop(const MemoStretch& top, std::int64_t walked, WalkResult& result) {
    if (top.end != kZeroCount && top.end != kFileEnd) {
        return false;
    }
    return top.end == kZeroCount
               ? ended(result, WalkEnd::zeroCount, walked, top.endOffset, 0, top.endSize)
               : ended(result, WalkEnd::fileEnded, walked, top.endOffset, 0, 0);
}

}  // namespace

// A lookup follows the walk from its start's stretch up the heavy paths:
// on each path one binary search for the first entry of the ID at or above
// the walk's rank, then on to where the path's top leads. It thus costs
// some hundred steps however long its walk, and at most 31 more to find
// the matched record from the checkpoint before it.
bool MemoTables::lookup(const RecordSource& source, std::int64_t start, std::int32_t c,
                        std::int32_t h, std::int32_t r, std::int32_t n, WalkResult& result) const {
    const MemoStart* startsBegin = starts;
    const MemoStart* startsEnd = starts + startCount;
    const MemoStart* found =
        std::lower_bound(startsBegin, startsEnd, start,
                         [](const MemoStart& s, std::int64_t offset) { return s.offset < offset; });
    if (found == startsEnd || found->offset != start) {
        return false;  // the file changed under us: a start the memo never saw
    }
    std::uint32_t id = 0;
    const bool matchable = packedId(c, h, r, n, id);
    const std::int64_t limit = found->limit >= 0 ? found->limit : INT64_MAX;
    std::int64_t walked = 0;  // the walk position at the stretch's first record
    std::int32_t stretch = found->stretch;
    for (std::int32_t crossed = 0; crossed <= stretchCount; ++crossed) {
        const MemoStretch& here = stretches[stretch];
        const std::int32_t rank = here.rank;
        bool partial = false;
        const std::int32_t lastHeld = lastHeldRank(*this, here, partial);
        const MemoEntry* entry = matchable ? firstEntryOn(*this, id, rank, lastHeld) : nullptr;
        if (entry != nullptr) {
            const std::int32_t at = entry->stretch;
            const std::uint32_t place = entry->position();
            const std::int64_t position = walked + (reachByRank[at] - reachByRank[rank]) + place;
            if (position > limit) {
                return endedByCount(*found, result);  // a record that ends by count is tested first
            }
            return matchedAt(*this, source, at, place, position, result);
        }
        if (partial) {
            // The walk goes on plainly from the first record not held.
            const MemoStretch& cut = stretches[stretchByRank[lastHeld]];
            const std::int64_t position =
                walked + (reachByRank[lastHeld] - reachByRank[rank]) + cut.held;
            return limit < position
                       ? endedByCount(*found, result)
                       : ended(result, WalkEnd::visitorStopped, position, cut.heldEnd, 0, 0);
        }
        const MemoStretch& top = stretches[stretchByRank[here.topRank]];
        const std::int64_t passed =
            static_cast<std::int64_t>(reachByRank[here.topRank]) - reachByRank[rank] + top.length;
        if (limit < walked + passed) {
            return endedByCount(*found, result);
        }
        walked += passed;
        if (top.next < 0) {
            return endedAtTop(top, walked, result);
        }
        stretch = top.next;
    }
    return false;
}
