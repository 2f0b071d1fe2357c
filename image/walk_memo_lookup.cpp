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
    const bool matchable =
        c >= 0 && c <= 255 && h >= 0 && h <= 255 && r >= 0 && r <= 255 && n >= 0 && n <= 255;
    const std::uint32_t id =
        matchable ? static_cast<std::uint32_t>(c) | static_cast<std::uint32_t>(h) << 8 |
                        static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(n) << 24
                  : 0;
    const std::int64_t limit = found->limit >= 0 ? found->limit : INT64_MAX;
    const auto byCount = [&]() {
        result.end = WalkEnd::byCount;
        result.record = found->limit;
        result.recordOffset = found->limitOffset;
        result.sectorCount = found->limitCount;
        result.dataSize = found->limitSize;
        return true;
    };
    std::int64_t walked = 0;  // the walk position at the stretch's first record
    std::int32_t stretch = found->stretch;
    for (std::int32_t crossed = 0; crossed <= stretchCount; ++crossed) {
        const MemoStretch& here = stretches[stretch];
        const std::int32_t rank = here.rank;
        const std::int32_t topRank = here.topRank;
        // Past the path's first stretch that the memo does not hold in full
        // it holds nothing (but an empty stretch at its top, where walks
        // end): its entries stop there.
        bool partial = false;
        std::int32_t lastHeld = topRank;
        if (here.partialRank <= topRank) {
            const std::int32_t cutRank = std::max(rank, here.partialRank);
            const MemoStretch& cut = stretches[stretchByRank[cutRank]];
            partial = cut.held < cut.length;
            lastHeld = partial ? cutRank : topRank;
        }
        if (matchable) {
            const std::uint64_t key =
                static_cast<std::uint64_t>(id) << 16 | static_cast<std::uint16_t>(rank);
            const auto e =
                std::lower_bound(entries.begin(), entries.end(), key,
                                 [](const MemoEntry& a, std::uint64_t k) { return a.key() < k; });
            if (e != entries.end() && e->id() == id && e->stretch <= lastHeld) {
                const std::int32_t at = e->stretch;
                const std::uint32_t place = e->position();
                const std::int64_t position =
                    walked + (reachByRank[at] - reachByRank[rank]) + place;
                if (position > limit) {
                    return byCount();  // a record that ends by count is tested first
                }
                // From the checkpoint before it, record by record.
                const MemoStretch& holder = stretches[stretchByRank[at]];
                std::int64_t offset = static_cast<std::uint32_t>(
                    checkpoints[holder.firstCheckpoint + place / kCheckpointSpacing]);
                std::uint8_t spare[kSectorHeaderBytes];
                const std::uint8_t* header = headerAt(*this, source, offset, spare);
                for (std::uint32_t step = 0; header != nullptr && step < place % kCheckpointSpacing;
                     ++step) {
                    offset += kSectorHeaderBytes + readLe16(header + kDataSizeOffset);
                    header = headerAt(*this, source, offset, spare);
                }
                if (header == nullptr) {
                    return false;
                }
                result.end = WalkEnd::matched;
                result.record = position;
                result.recordOffset = offset;
                result.sectorCount =
                    static_cast<std::int32_t>(readLe16(header + kSectorCountOffset));
                result.dataSize = static_cast<std::int32_t>(readLe16(header + kDataSizeOffset));
                return true;
            }
        }
        if (partial) {
            // The walk goes on plainly from the first record not held.
            const MemoStretch& cut = stretches[stretchByRank[lastHeld]];
            const std::int64_t position =
                walked + (reachByRank[lastHeld] - reachByRank[rank]) + cut.held;
            if (limit < position) {
                return byCount();
            }
            result.end = WalkEnd::visitorStopped;
            result.record = position;
            result.recordOffset = cut.heldEnd;
            result.sectorCount = 0;
            result.dataSize = 0;
            return true;
        }
        const MemoStretch& top = stretches[stretchByRank[topRank]];
        const std::int64_t passed =
            static_cast<std::int64_t>(reachByRank[topRank]) - reachByRank[rank] + top.length;
        if (limit < walked + passed) {
            return byCount();
        }
        walked += passed;
        if (top.next < 0) {
            if (top.end != kZeroCount && top.end != kFileEnd) {
                return false;  // no walk that has not ended comes here
            }
            result.end = top.end == kZeroCount ? WalkEnd::zeroCount : WalkEnd::fileEnded;
            result.record = walked;
            result.recordOffset = top.endOffset;
            result.sectorCount = 0;
            result.dataSize = top.end == kZeroCount ? top.endSize : 0;
            return true;
        }
        stretch = top.next;
    }
    return false;
}
