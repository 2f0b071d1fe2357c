#include "image/walk_memo_tables.h"

#include <algorithm>

#include "image/d88_format.h"

using namespace d88format;

// A lookup follows the walk from its start's stretch up the heavy paths:
// on each path one binary search for the first entry of the ID at or above
// the walk's rank, then on to where the path's top leads. It thus costs
// some hundred steps however long its walk.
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
    const std::uint64_t id =
        matchable ? static_cast<std::uint64_t>(c) | static_cast<std::uint64_t>(h) << 8 |
                        static_cast<std::uint64_t>(r) << 16 | static_cast<std::uint64_t>(n) << 24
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
    const MemoEntry* entriesBegin = entries;
    const MemoEntry* entriesEnd = entries + entryCount;
    std::int64_t walked = 0;  // the walk position at the stretch's first record
    std::int32_t stretch = found->stretch;
    for (std::int32_t crossed = 0; crossed <= stretchCount; ++crossed) {
        const MemoStretch& here = stretches[stretch];
        const std::int32_t rank = here.rank;
        const std::int32_t topRank = here.topRank;
        const MemoStretch& top = stretches[stretchByRank[topRank]];
        if (matchable) {
            const std::uint64_t key = id << 32 | static_cast<std::uint32_t>(rank);
            const MemoEntry* e =
                std::lower_bound(entriesBegin, entriesEnd, key,
                                 [](const MemoEntry& a, std::uint64_t k) { return a.key < k; });
            if (e != entriesEnd && (e->key >> 32) == id &&
                static_cast<std::int32_t>(e->key & 0xFFFFFFFFu) <= topRank) {
                const std::uint32_t at = static_cast<std::uint32_t>(e->key & 0xFFFFFFFFu);
                const std::int64_t position =
                    walked + (reachByRank[at] - reachByRank[rank]) + e->position;
                if (position > limit) {
                    return byCount();  // a record that ends by count is tested first
                }
                std::uint8_t bytes[kSectorHeaderBytes];
                const std::uint8_t* header = bytes;
                if (snapshot != nullptr && e->offset + kSectorHeaderBytes <= snapshotBytes) {
                    header = snapshot + e->offset;
                } else if (source.read(source.context, e->offset, bytes, kSectorHeaderBytes) <
                           kSectorHeaderBytes) {
                    return false;
                }
                result.end = WalkEnd::matched;
                result.record = position;
                result.recordOffset = e->offset;
                result.sectorCount =
                    static_cast<std::int32_t>(readLe16(header + kSectorCountOffset));
                result.dataSize = static_cast<std::int32_t>(readLe16(header + kDataSizeOffset));
                return true;
            }
        }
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
