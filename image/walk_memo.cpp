// The walk memo of D88Image: answers a lookup whose walk runs on past 64
// records in bounded time, with the plain walk's answer (see d88_image.h).
//
// The records that walks can reach form a forest: each record points at the
// one after it (p + 16 + its data size), which lies further on in the file,
// and a chain ends at a record counting 0 sectors or at one whose header the
// file cuts off (the roots). height(p) is the number of steps from p to its
// root. A walk from start S meets, at walk position k, the record p with
// height(S) - height(p) = k. Its ends:
//   - by count at p when count(p) = k + 1, that is when
//     count(p) - 1 + height(p) = height(S): a value of the record alone, to
//     be compared with one value of the start;
//   - by its match at the first p whose ID is the one asked for, unless the
//     walk ended before it (a record ending the walk by count is still
//     tested for a match first);
//   - at the root otherwise (a count of 0, or the end of the file).
// Both "first record on the course with value v" questions are answered on
// a heavy-path decomposition: each record's heaviest child continues its
// path, so a course from any record to its root crosses at most log2(n)
// paths. Records are numbered so that every path is one run of numbers,
// rising from its bottom to its top (the end nearer the root); on each path
// the first record at or after the course's entry with value v is a binary
// search in a table of (value, number) pairs sorted once.
//
// Everything lives in one fixed arena (below), indexed by record, mapped
// once at the first build; nothing else is allocated. The build reads every header once, through
// the reader's block input, and sorts two tables: about 0.3 s for a million records.
#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include "windows_api.h"
#elif !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include "d88_format.h"
#include "d88_image.h"

using namespace d88format;

// How many records the memo holds at most; past that the file is walked
// plainly. 40 bytes each. The browser build keeps the arena small, as its
// memory is taken up front.
#ifndef D88IMAGE_MEMO_NODES
#if defined(__EMSCRIPTEN__)
#define D88IMAGE_MEMO_NODES (1 << 18)
#else
#define D88IMAGE_MEMO_NODES (1 << 23)
#endif
#endif

namespace {

constexpr std::int32_t kNodes = D88IMAGE_MEMO_NODES;
// Every track slot of every image, and those of the current image again in
// case its header changed since indexing.
constexpr int kMaxStarts = (D88Image::kMaxImages + 1) * D88Image::kTrackSlots;
// The key of a root, in place of an ID: which end it is.
constexpr std::uint32_t kZeroCountRoot = 0;
constexpr std::uint32_t kFileEndRoot = 1;

static_assert(kNodes > 0 && (kNodes & (kNodes - 1)) == 0, "the record limit is a power of two");

struct Arena {
    // By record number (first in order of discovery, then by path order).
    std::uint32_t offset[kNodes];     // where the record's header starts
    std::int32_t parent[kNodes];      // the record after it; -1 for a root
    std::uint32_t countSize[kNodes];  // sector count << 16 | data size
    std::uint32_t key[kNodes];        // C | H << 8 | R << 16 | N << 24; a root's end
    std::int32_t height[kNodes];      // steps to the root
    std::int32_t top[kNodes];         // the number of the top of the record's path
    // Two pairs of 32-bit values per entry while building (sizes and heavy
    // children; the hash of offsets; path numbers and a scratch copy), then
    // the sorted tables: (ID << 32 | number) and (count - 1 + height) << 32 | number.
    std::uint64_t wideA[kNodes];
    std::uint64_t wideB[kNodes];
    // Track starts, ascending, and the record each leads to.
    std::int64_t startOffset[kMaxStarts];
    std::int32_t startNode[kMaxStarts];
    std::int32_t chainBegin[kMaxStarts + 1];
    std::uint32_t startHeights[kMaxStarts];  // ascending, without repeats
};

// The arena is mapped on the first build, not held as static storage: a
// static array of its size would be committed at load on Windows, and a
// process under an address-space limit (ulimit -v) would not even start.
// Mapped, its pages still cost nothing until a build writes them, and where
// the map is refused the reader walks in full: the same answers, slower.
// It is mapped once and kept for the life of the process.
Arena* arena = nullptr;

Arena* mapArena() {
    if (arena != nullptr) {
        return arena;
    }
#if defined(__EMSCRIPTEN__)
    // The browser build's arena is small and its memory is taken up front.
    static Arena browserArena;
    arena = &browserArena;
#elif defined(_WIN32)
    arena = static_cast<Arena*>(
        VirtualAlloc(nullptr, sizeof(Arena), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* pages = mmap(nullptr, sizeof(Arena), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    arena = pages == MAP_FAILED ? nullptr : static_cast<Arena*>(pages);
#endif
    return arena;
}
const D88Image* arenaOwner = nullptr;
std::uint64_t arenaGeneration = 0;
std::int32_t memoRecords = 0;
std::int32_t idEntries = 0;
std::int32_t limitEntries = 0;
int memoStarts = 0;

// The pairs of 32-bit values packed into a 64-bit entry.
std::uint32_t lowOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry); }
std::uint32_t highOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }
std::uint64_t pack(std::uint32_t high, std::uint32_t low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}
void setLow(std::uint64_t& entry, std::uint32_t value) { entry = pack(highOf(entry), value); }
void setHigh(std::uint64_t& entry, std::uint32_t value) { entry = pack(value, lowOf(entry)); }

// The hash of record offsets while building: open addressing over `buckets`
// 32-bit buckets (record number + 1; 0 = empty), two to an entry of wideB.
class OffsetHash {
public:
    void reset(std::uint32_t buckets) {
        buckets_ = buckets;
        std::fill(arena->wideB, arena->wideB + buckets / 2, std::uint64_t{0});
    }
    std::uint32_t buckets() const { return buckets_; }
    // The record at this offset, or -1.
    std::int32_t find(std::uint32_t offset) const {
        for (std::uint32_t b = first(offset);; b = (b + 1) & (buckets_ - 1)) {
            const std::uint32_t value = get(b);
            if (value == 0) {
                return -1;
            }
            if (arena->offset[value - 1] == offset) {
                return static_cast<std::int32_t>(value - 1);
            }
        }
    }
    void insert(std::int32_t record) {
        std::uint32_t b = first(arena->offset[record]);
        while (get(b) != 0) {
            b = (b + 1) & (buckets_ - 1);
        }
        set(b, static_cast<std::uint32_t>(record) + 1);
    }

private:
    std::uint32_t first(std::uint32_t offset) const {
        return static_cast<std::uint32_t>((offset * 0x9E3779B97F4A7C15ull) >> 32) & (buckets_ - 1);
    }
    std::uint32_t get(std::uint32_t b) const {
        const std::uint64_t entry = arena->wideB[b >> 1];
        return (b & 1) != 0 ? highOf(entry) : lowOf(entry);
    }
    void set(std::uint32_t b, std::uint32_t value) {
        std::uint64_t& entry = arena->wideB[b >> 1];
        if ((b & 1) != 0) {
            setHigh(entry, value);
        } else {
            setLow(entry, value);
        }
    }
    std::uint32_t buckets_ = 0;
};

// Puts one arena column into path order: column[path[i]] = column[i].
template <typename T>
void permute(T* column, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        setHigh(arena->wideB[lowOf(arena->wideB[i])], static_cast<std::uint32_t>(column[i]));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        column[i] = static_cast<T>(highOf(arena->wideB[i]));
    }
}

// The first entry of a sorted table with this value at a number in
// from..to, or -1.
std::int32_t firstOnPath(const std::uint64_t* table, std::int32_t entries, std::uint32_t value,
                         std::int32_t from, std::int32_t to) {
    const std::uint64_t* end = table + entries;
    const std::uint64_t* at =
        std::lower_bound(table, end, pack(value, static_cast<std::uint32_t>(from)));
    if (at == end || highOf(*at) != value || lowOf(*at) > static_cast<std::uint32_t>(to)) {
        return -1;
    }
    return static_cast<std::int32_t>(lowOf(*at));
}

}  // namespace

void D88Image::setWalkMemo(WalkMemo mode) {
    memoMode_ = mode;
    dropMemo();
}

bool D88Image::memoHeld() const {
    return memoState_ == MemoState::built && arenaOwner == this &&
           arenaGeneration == memoGeneration_;
}

void D88Image::dropMemo() {
    if (arenaOwner == this) {
        arenaOwner = nullptr;
    }
    memoState_ = MemoState::none;
}

bool D88Image::buildMemo() {
    if (mapArena() == nullptr) {
        memoState_ = MemoState::failed;  // no memory for it: every walk in full
        return false;
    }
    arenaOwner = this;
    memoGeneration_ = ++arenaGeneration;
    memoState_ = MemoState::failed;  // until the build is through
    memoRecords = idEntries = limitEntries = 0;

    // 1. Every track start of every image (the course of a walk depends
    // only on where it starts), ascending, without repeats.
    int starts = 0;
    std::uint8_t header[kHeaderBytes];
    for (int image = 0; image <= imageCount_; ++image) {
        const std::int32_t* table = trackOffsets_;
        std::int32_t diskSize = diskSize_;
        std::int64_t base = baseOffset_;
        std::int32_t loaded[kTrackSlots];
        if (image < imageCount_) {
            seekTo(imageOffsets_[image]);
            if (readBytes(header, kHeaderBytes) < kHeaderBytes) {
                continue;
            }
            for (int t = 0; t < kTrackSlots; ++t) {
                loaded[t] = readLe32(header + kTrackTableOffset + 4 * t);
            }
            table = loaded;
            diskSize = readLe32(header + kDiskSizeOffset);
            base = imageOffsets_[image];
        } else if (base < 0) {
            continue;  // no current image
        }
        for (int t = 0; t < kTrackSlots; ++t) {
            if (table[t] >= 1 && table[t] <= diskSize) {
                arena->startOffset[starts++] = base + table[t];
            }
        }
    }
    std::sort(arena->startOffset, arena->startOffset + starts);
    starts = static_cast<int>(std::unique(arena->startOffset, arena->startOffset + starts) -
                              arena->startOffset);

    // 2. The chains, from each start until they meet a record already
    // found or reach their root. Starts go in file order, so that a chain
    // that passes over a later start takes it in.
    std::uint64_t estimate = static_cast<std::uint64_t>(fileSize_ / kSectorHeaderBytes) +
                             static_cast<std::uint64_t>(starts) + 1;
    std::uint32_t buckets = 1024;
    while (buckets < 2 * estimate && buckets < 2u * static_cast<std::uint32_t>(kNodes)) {
        buckets *= 2;
    }
    OffsetHash hash;
    hash.reset(buckets);
    std::int32_t n = 0;
    std::uint8_t spare[kSectorHeaderBytes];
    for (int k = 0; k < starts; ++k) {
        arena->chainBegin[k] = n;
        std::int64_t at = arena->startOffset[k];
        std::int32_t previous = -1;
        for (;;) {
            if (at > 0xFFFFFFFFll) {
                return false;  // past 4 GiB: the arena keeps 32-bit offsets
            }
            const std::uint32_t offset = static_cast<std::uint32_t>(at);
            std::int32_t record = hash.find(offset);
            const bool known = record >= 0;
            if (!known) {
                if (n == kNodes) {
                    return false;
                }
                // A full hash grows while the arena has room for it.
                if (4ull * (static_cast<std::uint64_t>(n) + 1) > 3ull * hash.buckets()) {
                    hash.reset(hash.buckets() * 2);
                    for (std::int32_t i = 0; i < n; ++i) {
                        hash.insert(i);
                    }
                }
                record = n++;
                arena->offset[record] = offset;
                hash.insert(record);
            }
            if (previous >= 0) {
                arena->parent[previous] = record;
            } else {
                arena->startNode[k] = record;
            }
            if (known) {
                break;  // met a chain found before
            }
            seekTo(at);
            const std::uint8_t* bytes = nextBytes(spare, kSectorHeaderBytes);
            if (bytes == nullptr) {
                arena->parent[record] = -1;
                arena->countSize[record] = 0;
                arena->key[record] = kFileEndRoot;
                break;
            }
            const std::uint32_t count = readLe16(bytes + kSectorCountOffset);
            const std::uint32_t dataSize = readLe16(bytes + kDataSizeOffset);
            arena->countSize[record] = count << 16 | dataSize;
            if (count == 0) {
                arena->parent[record] = -1;
                arena->key[record] = kZeroCountRoot;
                break;
            }
            arena->key[record] = static_cast<std::uint32_t>(bytes[0]) |
                                 static_cast<std::uint32_t>(bytes[1]) << 8 |
                                 static_cast<std::uint32_t>(bytes[2]) << 16 |
                                 static_cast<std::uint32_t>(bytes[3]) << 24;
            at += kSectorHeaderBytes + static_cast<std::int64_t>(dataSize);
            previous = record;
        }
    }
    arena->chainBegin[starts] = n;

    // 3. Heights: a chain ends at a root or at a record of an earlier
    // chain, so chains in order of discovery, each from its end back.
    for (int k = 0; k < starts; ++k) {
        for (std::int32_t i = arena->chainBegin[k + 1] - 1; i >= arena->chainBegin[k]; --i) {
            const std::int32_t p = arena->parent[i];
            arena->height[i] = p < 0 ? 0 : arena->height[p] + 1;
        }
    }

    // 4. Subtree sizes (low) and heaviest child + 1 (high) in wideA: every
    // child of a record is the record before it in its chain or in a later
    // chain, so chains from the last, each from its beginning.
    for (std::int32_t i = 0; i < n; ++i) {
        arena->wideA[i] = pack(0, 1);
    }
    for (int k = starts - 1; k >= 0; --k) {
        for (std::int32_t i = arena->chainBegin[k]; i < arena->chainBegin[k + 1]; ++i) {
            const std::int32_t p = arena->parent[i];
            if (p < 0) {
                continue;
            }
            const std::uint32_t size = lowOf(arena->wideA[i]);
            setLow(arena->wideA[p], lowOf(arena->wideA[p]) + size);
            const std::uint32_t heavy = highOf(arena->wideA[p]);
            if (heavy == 0 || size > lowOf(arena->wideA[heavy - 1])) {
                setHigh(arena->wideA[p], static_cast<std::uint32_t>(i) + 1);
            }
        }
    }

    // 5. Path numbers (low of wideB; the hash is done with): each path a
    // run of numbers from its bottom up to its top.
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = arena->parent[i];
        if (p >= 0 && highOf(arena->wideA[p]) == static_cast<std::uint32_t>(i) + 1) {
            continue;  // not the top of its path
        }
        std::int32_t length = 0;
        for (std::int32_t x = i; x >= 0;
             x = static_cast<std::int32_t>(highOf(arena->wideA[x])) - 1) {
            ++length;
        }
        const std::int32_t topNumber = next + length - 1;
        std::int32_t number = topNumber;
        for (std::int32_t x = i; x >= 0;
             x = static_cast<std::int32_t>(highOf(arena->wideA[x])) - 1) {
            arena->wideB[x] = pack(0, static_cast<std::uint32_t>(number--));
            arena->top[x] = topNumber;
        }
        next += length;
    }

    // 6. Every column into path order; parents as path numbers.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = arena->parent[i];
        arena->parent[i] = p < 0 ? -1 : static_cast<std::int32_t>(lowOf(arena->wideB[p]));
    }
    for (int k = 0; k < starts; ++k) {
        arena->startNode[k] = static_cast<std::int32_t>(lowOf(arena->wideB[arena->startNode[k]]));
    }
    permute(arena->offset, n);
    permute(arena->parent, n);
    permute(arena->countSize, n);
    permute(arena->key, n);
    permute(arena->height, n);
    permute(arena->top, n);

    // 7. The two tables, of records that are no root. A record can end a
    // walk by count only from a start whose height is its count - 1 + its
    // height; records that match no start's height are left out.
    for (int k = 0; k < starts; ++k) {
        arena->startHeights[k] = static_cast<std::uint32_t>(arena->height[arena->startNode[k]]);
    }
    std::sort(arena->startHeights, arena->startHeights + starts);
    const std::uint32_t* heightsEnd =
        std::unique(arena->startHeights, arena->startHeights + starts);
    std::int32_t ids = 0;
    std::int32_t limits = 0;
    for (std::int32_t g = 0; g < n; ++g) {
        if (arena->parent[g] < 0) {
            continue;
        }
        const std::uint32_t number = static_cast<std::uint32_t>(g);
        arena->wideA[ids++] = pack(arena->key[g], number);
        const std::uint32_t count = arena->countSize[g] >> 16;
        const std::uint32_t ending = count - 1 + static_cast<std::uint32_t>(arena->height[g]);
        if (std::binary_search(static_cast<const std::uint32_t*>(arena->startHeights), heightsEnd,
                               ending)) {
            arena->wideB[limits++] = pack(ending, number);
        }
    }
    std::sort(arena->wideA, arena->wideA + ids);
    std::sort(arena->wideB, arena->wideB + limits);

    memoRecords = n;
    idEntries = ids;
    limitEntries = limits;
    memoStarts = starts;
    memoState_ = MemoState::built;
    return true;
}

bool D88Image::memoLookup(std::int64_t start, const SectorAddress& address, WalkResult& result) {
    if (!memoHeld()) {
        if (memoState_ == MemoState::failed || !buildMemo()) {
            return false;
        }
    }
    const std::int64_t* startsBegin = arena->startOffset;
    const std::int64_t* startsEnd = startsBegin + memoStarts;
    const std::int64_t* found = std::lower_bound(startsBegin, startsEnd, start);
    if (found == startsEnd || *found != start) {
        return false;  // the file changed under us: a start the memo never saw
    }
    const std::int32_t from = arena->startNode[found - startsBegin];
    const bool matchable = address.c >= 0 && address.c <= 255 && address.h >= 0 &&
                           address.h <= 255 && address.r >= 0 && address.r <= 255 &&
                           address.n >= 0 && address.n <= 255;
    const std::uint32_t id = matchable ? static_cast<std::uint32_t>(address.c) |
                                             static_cast<std::uint32_t>(address.h) << 8 |
                                             static_cast<std::uint32_t>(address.r) << 16 |
                                             static_cast<std::uint32_t>(address.n) << 24
                                       : 0;
    const std::int32_t startHeight = arena->height[from];

    // Path by path along the course: on each, the first match and the first
    // end by count at or after the entry; whichever comes first ends it.
    std::int32_t at = from;
    std::int32_t ended = -1;
    WalkEnd end = WalkEnd::fileEnded;
    for (;;) {
        const std::int32_t topNumber = arena->top[at];
        const std::int32_t match =
            matchable ? firstOnPath(arena->wideA, idEntries, id, at, topNumber) : -1;
        const std::int32_t byCount = firstOnPath(
            arena->wideB, limitEntries, static_cast<std::uint32_t>(startHeight), at, topNumber);
        if (match >= 0 && (byCount < 0 || match <= byCount)) {
            ended = match;  // a record that ends the walk by count is tested first
            end = WalkEnd::matched;
            break;
        }
        if (byCount >= 0) {
            ended = byCount;
            end = WalkEnd::byCount;
            break;
        }
        const std::int32_t parent = arena->parent[topNumber];
        if (parent < 0) {
            ended = topNumber;
            end = arena->key[topNumber] == kFileEndRoot ? WalkEnd::fileEnded : WalkEnd::zeroCount;
            break;
        }
        at = parent;
    }
    result.end = end;
    result.record = startHeight - arena->height[ended];
    result.recordOffset = arena->offset[ended];
    result.sectorCount = static_cast<std::int32_t>(arena->countSize[ended] >> 16);
    result.dataSize = static_cast<std::int32_t>(arena->countSize[ended] & 0xFFFF);
    return true;
}
