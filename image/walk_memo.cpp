// How the walk memo answers (see walk_memo.h for what it promises).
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
// Everything lives in one arena (below), indexed by record, mapped at the
// first build; nothing else is allocated. The build reads every header
// once, through the record source, and sorts two tables: about 0.3 s for a
// million records.
#include "walk_memo.h"

#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include "windows_api.h"
#else
#include <sys/mman.h>
#endif

#include "d88_format.h"

using namespace d88format;

namespace {

// The key of a root, in place of an ID: which end it is.
constexpr std::uint32_t kZeroCountRoot = 0;
constexpr std::uint32_t kFileEndRoot = 1;
constexpr int kMaxStarts = WalkMemo::kMaxStarts;

// The arena's columns, laid out one after the other in one mapping.
struct Columns {
    // By record number (first in order of discovery, then by path order).
    std::uint32_t* offset;     // where the record's header starts
    std::int32_t* parent;      // the record after it; -1 for a root
    std::uint32_t* countSize;  // sector count << 16 | data size
    std::uint32_t* key;        // C | H << 8 | R << 16 | N << 24; a root's end
    std::int32_t* height;      // steps to the root
    std::int32_t* top;         // the number of the top of the record's path
    // Two pairs of 32-bit values per entry while building (sizes and heavy
    // children; the hash of offsets; path numbers and a scratch copy), then
    // the sorted tables: (ID << 32 | number) and (count - 1 + height) << 32 | number.
    std::uint64_t* wideA;
    std::uint64_t* wideB;
    // Track starts, ascending, and the record each leads to.
    std::int64_t* startOffset;
    std::int32_t* startNode;
    std::int32_t* chainBegin;     // kMaxStarts + 1 entries
    std::uint32_t* startHeights;  // ascending, without repeats
};

// The bytes of an arena for `capacity` records, and its columns: the wide
// ones first, so that each column is aligned for its type.
std::size_t arenaBytesFor(std::int32_t capacity) {
    const std::size_t records = static_cast<std::size_t>(capacity);
    return records * (2 * 8 + 6 * 4) + static_cast<std::size_t>(kMaxStarts) * (8 + 4 + 4 + 4) + 4;
}

Columns columnsOf(void* arena, std::int32_t capacity) {
    const std::size_t records = static_cast<std::size_t>(capacity);
    const std::size_t starts = static_cast<std::size_t>(kMaxStarts);
    Columns a;
    auto* wide = static_cast<std::uint64_t*>(arena);
    a.wideA = wide;
    a.wideB = wide + records;
    a.startOffset = reinterpret_cast<std::int64_t*>(wide + 2 * records);
    auto* narrow = reinterpret_cast<std::uint32_t*>(a.startOffset + starts);
    a.offset = narrow;
    a.parent = reinterpret_cast<std::int32_t*>(narrow + records);
    a.countSize = narrow + 2 * records;
    a.key = narrow + 3 * records;
    a.height = reinterpret_cast<std::int32_t*>(narrow + 4 * records);
    a.top = reinterpret_cast<std::int32_t*>(narrow + 5 * records);
    a.startNode = reinterpret_cast<std::int32_t*>(narrow + 6 * records);
    a.chainBegin = a.startNode + starts;
    a.startHeights = reinterpret_cast<std::uint32_t*>(a.chainBegin + starts + 1);
    return a;
}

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
    explicit OffsetHash(const Columns& columns) : a_(columns) {}
    void reset(std::uint32_t buckets) {
        buckets_ = buckets;
        std::fill(a_.wideB, a_.wideB + buckets / 2, std::uint64_t{0});
    }
    std::uint32_t buckets() const { return buckets_; }
    // The record at this offset, or -1.
    std::int32_t find(std::uint32_t offset) const {
        for (std::uint32_t b = first(offset);; b = (b + 1) & (buckets_ - 1)) {
            const std::uint32_t value = get(b);
            if (value == 0) {
                return -1;
            }
            if (a_.offset[value - 1] == offset) {
                return static_cast<std::int32_t>(value - 1);
            }
        }
    }
    void insert(std::int32_t record) {
        std::uint32_t b = first(a_.offset[record]);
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
        const std::uint64_t entry = a_.wideB[b >> 1];
        return (b & 1) != 0 ? highOf(entry) : lowOf(entry);
    }
    void set(std::uint32_t b, std::uint32_t value) {
        std::uint64_t& entry = a_.wideB[b >> 1];
        if ((b & 1) != 0) {
            setHigh(entry, value);
        } else {
            setLow(entry, value);
        }
    }
    const Columns& a_;
    std::uint32_t buckets_ = 0;
};

// Puts one arena column into path order: column[path[i]] = column[i].
template <typename T>
void permute(const Columns& a, T* column, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        setHigh(a.wideB[lowOf(a.wideB[i])], static_cast<std::uint32_t>(column[i]));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        column[i] = static_cast<T>(highOf(a.wideB[i]));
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

WalkMemo::~WalkMemo() { unmapArena(); }

void WalkMemo::configure(Trigger trigger, std::int32_t capacity) {
    std::int32_t rounded = 1024;
    while (rounded <= capacity / 2) {
        rounded *= 2;
    }
    if (rounded != capacity_) {
        unmapArena();
    }
    trigger_ = trigger;
    capacity_ = rounded;
    reset();
}

void WalkMemo::reset() {
    state_ = State::none;
    walkedRecords_ = 0;
    records_ = idEntries_ = limitEntries_ = starts_ = 0;
}

std::int64_t WalkMemo::plainRecords() const {
    return trigger_ == Trigger::off || state_ == State::failed ? INT64_MAX : kPlainRecords;
}

bool WalkMemo::wantsWalk(std::int64_t fileSize) const {
    if (state_ == State::built) {
        return true;
    }
    return state_ == State::none && fileSize != 0 &&
           (trigger_ == Trigger::always ||
            (trigger_ == Trigger::automatic && walkedRecords_ > fileSize));
}

// The arena is mapped at the first build, not held as static storage: an
// array of its size would be committed at load on Windows, and a process
// under an address-space limit (ulimit -v) would not even start. Mapped,
// its pages still cost nothing until a build writes them.
bool WalkMemo::mapArena() {
    if (arena_ != nullptr) {
        return true;
    }
    const std::size_t bytes = arenaBytesFor(capacity_);
#if defined(_WIN32)
    arena_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
#if defined(MAP_NORESERVE)
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#else
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#endif
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    arena_ = pages == MAP_FAILED ? nullptr : pages;
#endif
    arenaBytes_ = arena_ != nullptr ? bytes : 0;
    return arena_ != nullptr;
}

void WalkMemo::unmapArena() {
    if (arena_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    VirtualFree(arena_, 0, MEM_RELEASE);
#else
    munmap(arena_, arenaBytes_);
#endif
    arena_ = nullptr;
    arenaBytes_ = 0;
}

bool WalkMemo::beginBuild() {
    reset();
    state_ = State::failed;  // until the build is through
    if (!mapArena()) {
        return false;  // no memory for it: every walk in full
    }
    state_ = State::building;
    return true;
}

void WalkMemo::addStart(std::int64_t offset) {
    if (state_ != State::building) {
        return;
    }
    if (starts_ == kMaxStarts) {
        state_ = State::failed;
        return;
    }
    columnsOf(arena_, capacity_).startOffset[starts_++] = offset;
}

bool WalkMemo::finishBuild(std::int64_t fileSize, const RecordSource& source) {
    if (state_ != State::building) {
        return false;
    }
    state_ = State::failed;  // until the build is through
    const Columns a = columnsOf(arena_, capacity_);
    records_ = idEntries_ = limitEntries_ = 0;

    // 1. The track starts (the course of a walk depends only on where it
    // starts), ascending, without repeats.
    int starts = starts_;
    starts_ = 0;
    std::sort(a.startOffset, a.startOffset + starts);
    starts = static_cast<int>(std::unique(a.startOffset, a.startOffset + starts) - a.startOffset);

    // 2. The chains, from each start until they meet a record already
    // found or reach their root. Starts go in file order, so that a chain
    // that passes over a later start takes it in.
    std::uint64_t estimate = static_cast<std::uint64_t>(fileSize / kSectorHeaderBytes) +
                             static_cast<std::uint64_t>(starts) + 1;
    std::uint32_t buckets = 1024;
    while (buckets < 2 * estimate && buckets < 2u * static_cast<std::uint32_t>(capacity_)) {
        buckets *= 2;
    }
    OffsetHash hash(a);
    hash.reset(buckets);
    std::int32_t n = 0;
    std::uint8_t header[kSectorHeaderBytes];
    for (int k = 0; k < starts; ++k) {
        a.chainBegin[k] = n;
        std::int64_t at = a.startOffset[k];
        std::int32_t previous = -1;
        for (;;) {
            if (at > 0xFFFFFFFFll) {
                return false;  // past 4 GiB: the arena keeps 32-bit offsets
            }
            const std::uint32_t offset = static_cast<std::uint32_t>(at);
            std::int32_t record = hash.find(offset);
            const bool known = record >= 0;
            if (!known) {
                if (n == capacity_) {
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
                a.offset[record] = offset;
                hash.insert(record);
            }
            if (previous >= 0) {
                a.parent[previous] = record;
            } else {
                a.startNode[k] = record;
            }
            if (known) {
                break;  // met a chain found before
            }
            if (source.read(source.context, at, header, kSectorHeaderBytes) < kSectorHeaderBytes) {
                a.parent[record] = -1;
                a.countSize[record] = 0;
                a.key[record] = kFileEndRoot;
                break;
            }
            const std::uint32_t count = readLe16(header + kSectorCountOffset);
            const std::uint32_t dataSize = readLe16(header + kDataSizeOffset);
            a.countSize[record] = count << 16 | dataSize;
            if (count == 0) {
                a.parent[record] = -1;
                a.key[record] = kZeroCountRoot;
                break;
            }
            a.key[record] = static_cast<std::uint32_t>(header[0]) |
                            static_cast<std::uint32_t>(header[1]) << 8 |
                            static_cast<std::uint32_t>(header[2]) << 16 |
                            static_cast<std::uint32_t>(header[3]) << 24;
            at += kSectorHeaderBytes + static_cast<std::int64_t>(dataSize);
            previous = record;
        }
    }
    a.chainBegin[starts] = n;

    // 3. Heights: a chain ends at a root or at a record of an earlier
    // chain, so chains in order of discovery, each from its end back.
    for (int k = 0; k < starts; ++k) {
        for (std::int32_t i = a.chainBegin[k + 1] - 1; i >= a.chainBegin[k]; --i) {
            const std::int32_t p = a.parent[i];
            a.height[i] = p < 0 ? 0 : a.height[p] + 1;
        }
    }

    // 4. Subtree sizes (low) and heaviest child + 1 (high) in wideA: every
    // child of a record is the record before it in its chain or in a later
    // chain, so chains from the last, each from its beginning.
    for (std::int32_t i = 0; i < n; ++i) {
        a.wideA[i] = pack(0, 1);
    }
    for (int k = starts - 1; k >= 0; --k) {
        for (std::int32_t i = a.chainBegin[k]; i < a.chainBegin[k + 1]; ++i) {
            const std::int32_t p = a.parent[i];
            if (p < 0) {
                continue;
            }
            const std::uint32_t size = lowOf(a.wideA[i]);
            setLow(a.wideA[p], lowOf(a.wideA[p]) + size);
            const std::uint32_t heavy = highOf(a.wideA[p]);
            if (heavy == 0 || size > lowOf(a.wideA[heavy - 1])) {
                setHigh(a.wideA[p], static_cast<std::uint32_t>(i) + 1);
            }
        }
    }

    // 5. Path numbers (low of wideB; the hash is done with): each path a
    // run of numbers from its bottom up to its top.
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = a.parent[i];
        if (p >= 0 && highOf(a.wideA[p]) == static_cast<std::uint32_t>(i) + 1) {
            continue;  // not the top of its path
        }
        std::int32_t length = 0;
        for (std::int32_t x = i; x >= 0; x = static_cast<std::int32_t>(highOf(a.wideA[x])) - 1) {
            ++length;
        }
        const std::int32_t topNumber = next + length - 1;
        std::int32_t number = topNumber;
        for (std::int32_t x = i; x >= 0; x = static_cast<std::int32_t>(highOf(a.wideA[x])) - 1) {
            a.wideB[x] = pack(0, static_cast<std::uint32_t>(number--));
            a.top[x] = topNumber;
        }
        next += length;
    }

    // 6. Every column into path order; parents as path numbers.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = a.parent[i];
        a.parent[i] = p < 0 ? -1 : static_cast<std::int32_t>(lowOf(a.wideB[p]));
    }
    for (int k = 0; k < starts; ++k) {
        a.startNode[k] = static_cast<std::int32_t>(lowOf(a.wideB[a.startNode[k]]));
    }
    permute(a, a.offset, n);
    permute(a, a.parent, n);
    permute(a, a.countSize, n);
    permute(a, a.key, n);
    permute(a, a.height, n);
    permute(a, a.top, n);

    // 7. The two tables, of records that are no root. A record can end a
    // walk by count only from a start whose height is its count - 1 + its
    // height; records that match no start's height are left out.
    for (int k = 0; k < starts; ++k) {
        a.startHeights[k] = static_cast<std::uint32_t>(a.height[a.startNode[k]]);
    }
    std::sort(a.startHeights, a.startHeights + starts);
    const std::uint32_t* heightsEnd = std::unique(a.startHeights, a.startHeights + starts);
    std::int32_t ids = 0;
    std::int32_t limits = 0;
    for (std::int32_t g = 0; g < n; ++g) {
        if (a.parent[g] < 0) {
            continue;
        }
        const std::uint32_t number = static_cast<std::uint32_t>(g);
        a.wideA[ids++] = pack(a.key[g], number);
        const std::uint32_t count = a.countSize[g] >> 16;
        const std::uint32_t ending = count - 1 + static_cast<std::uint32_t>(a.height[g]);
        if (std::binary_search(static_cast<const std::uint32_t*>(a.startHeights), heightsEnd,
                               ending)) {
            a.wideB[limits++] = pack(ending, number);
        }
    }
    std::sort(a.wideA, a.wideA + ids);
    std::sort(a.wideB, a.wideB + limits);

    records_ = n;
    idEntries_ = ids;
    limitEntries_ = limits;
    starts_ = starts;
    state_ = State::built;
    return true;
}

bool WalkMemo::lookup(std::int64_t start, std::int32_t c, std::int32_t h, std::int32_t r,
                      std::int32_t n, WalkResult& result) const {
    if (state_ != State::built) {
        return false;
    }
    const Columns a = columnsOf(arena_, capacity_);
    const std::int64_t* startsBegin = a.startOffset;
    const std::int64_t* startsEnd = startsBegin + starts_;
    const std::int64_t* found = std::lower_bound(startsBegin, startsEnd, start);
    if (found == startsEnd || *found != start) {
        return false;  // the file changed under us: a start the memo never saw
    }
    const std::int32_t from = a.startNode[found - startsBegin];
    const bool matchable =
        c >= 0 && c <= 255 && h >= 0 && h <= 255 && r >= 0 && r <= 255 && n >= 0 && n <= 255;
    const std::uint32_t id =
        matchable ? static_cast<std::uint32_t>(c) | static_cast<std::uint32_t>(h) << 8 |
                        static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(n) << 24
                  : 0;
    const std::int32_t startHeight = a.height[from];

    // Path by path along the course: on each, the first match and the first
    // end by count at or after the entry; whichever comes first ends it.
    std::int32_t at = from;
    std::int32_t ended = -1;
    WalkEnd end = WalkEnd::fileEnded;
    for (;;) {
        const std::int32_t topNumber = a.top[at];
        const std::int32_t match =
            matchable ? firstOnPath(a.wideA, idEntries_, id, at, topNumber) : -1;
        const std::int32_t byCount = firstOnPath(
            a.wideB, limitEntries_, static_cast<std::uint32_t>(startHeight), at, topNumber);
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
        const std::int32_t parent = a.parent[topNumber];
        if (parent < 0) {
            ended = topNumber;
            end = a.key[topNumber] == kFileEndRoot ? WalkEnd::fileEnded : WalkEnd::zeroCount;
            break;
        }
        at = parent;
    }
    result.end = end;
    result.record = startHeight - a.height[ended];
    result.recordOffset = a.offset[ended];
    result.sectorCount = static_cast<std::int32_t>(a.countSize[ended] >> 16);
    result.dataSize = static_cast<std::int32_t>(a.countSize[ended] & 0xFFFF);
    return true;
}
