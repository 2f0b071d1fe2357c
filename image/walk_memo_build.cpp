// The build of the walk memo's tables (walk_memo_tables.h says what they
// hold).
//
// The build follows every walk at once, in file order: a queue of the
// places the walks stand at next (they never go back, and never jump more
// than 65,551 bytes, so 2^17 buckets by position hold them), one group for
// the walks standing on the same record. Where groups meet, or a start
// lies, a new stretch begins.
//
// The match: the build adds an entry (the ID, the stretch and the record's
// place in it) for each record as it meets it, with a small table of the
// keys met lately to keep out most repeats, and sorts the rest out whenever
// the entries have doubled: a table of every key would be read at random,
// at a cost per entry that grows once it outgrows the caches. Every 32nd
// record of a stretch is a checkpoint, which keeps its offset.
// The count: each group knows its walks by position (a hash of position
// minus the group's own steps, so that nothing changes as the group moves),
// and at each record asks for the walk that stands at its count - 1.
// Groups that meet pour the smaller into the larger; two walks that stand at
// the same position on the same record go on as one. A group whose walks
// have all ended goes no further: what lies beyond matters to no walk.
//
// Memory. Everything whose size the starts decide (the queue, the groups,
// the hashes, the stretches, at most twice as many as the starts, and the
// tables of their ranks) is taken before the sweep, so that the sweep
// itself takes nothing but chunks of entries and checkpoints, one entry at
// most for each record it passes. Where the arena refuses a chunk, the
// entries are sorted out first, then the copy of the file goes back; where
// it refuses even so, the memo holds the records before that one and the
// sweep goes on without entries (walk_memo_tables.h). Every piece is taken
// from the memo's arena; the build's own tables go back as soon as it is
// through, the memo's tables stay with the memo.
#include "image/walk_memo_build.h"

#include <algorithm>
#include <cstring>

#include "image/d88_format.h"

using namespace d88format;

namespace {

// Offsets are kept in 32 bits.
constexpr std::int64_t kLastOffset = 0xFFFFFFFFll;
// The farthest a record's successor lies: its header and 65,535 data bytes.
constexpr std::int64_t kLongestStep = kSectorHeaderBytes + 0xFFFF;
constexpr std::int64_t kBuckets = std::int64_t{1} << 17;
static_assert(kBuckets > kLongestStep, "the walks pending lie in one turn of the buckets");
constexpr std::int32_t kWindowBytes = 256 * 1024;
// The keys of entries the build remembers without sorting: 512 KiB.
constexpr std::size_t kSeenSlots = std::size_t{1} << 16;
// Entries are sorted out first when there are this many, then each time
// they have doubled since.
constexpr std::size_t kFirstSort = MemoChunks<MemoEntry>::kPerChunk;
// A stretch's ID is its rank once ranked, each kept in 16 bits.
static_assert(2 * 65 * 164 <= 0xFFFF, "every stretch has a 16-bit number");
constexpr std::int32_t kSnapshotChunk = 1 << 20;
// No copy of a larger file: reading it all could cost more than the walks.
constexpr std::int64_t kSnapshotLimit = std::int64_t{256} << 20;

std::uint32_t idOf(const std::uint8_t* header) {
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
           static_cast<std::uint32_t>(header[2]) << 16 |
           static_cast<std::uint32_t>(header[3]) << 24;
}

// The index of the lowest bit set (bits is not 0), by de Bruijn's sequence.
int lowestBit(std::uint64_t bits) {
    static const int kIndex[64] = {0,  1,  48, 2,  57, 49, 28, 3,  61, 58, 50, 42, 38, 29, 17, 4,
                                   62, 55, 59, 36, 53, 51, 43, 22, 45, 39, 33, 30, 24, 18, 12, 5,
                                   63, 47, 56, 27, 60, 41, 37, 16, 54, 35, 52, 21, 44, 32, 23, 11,
                                   46, 26, 40, 15, 34, 20, 31, 10, 25, 14, 19, 9,  13, 8,  7,  6};
    return kIndex[((bits & (~bits + 1)) * 0x03F79D71B4CB0A89ull) >> 58];
}

std::uint64_t mix(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return key;
}

class MemoBuild {
public:
    MemoBuild(MemoArena& arena, MemoTables& tables, std::int64_t fileSize,
              const RecordSource& source)
        : arena_(arena), t_(tables), fileSize_(fileSize), source_(source) {}
    ~MemoBuild();
    MemoBuild(const MemoBuild&) = delete;
    MemoBuild& operator=(const MemoBuild&) = delete;

    bool run();

private:
    struct Group {
        std::int64_t position;  // where it stands: the record it takes next
        std::int32_t nextInBucket;
        std::int32_t stretch;
        std::uint32_t steps;  // records it has passed
        std::int32_t members;
        std::int32_t firstMember;
        std::int64_t lowestKey;  // bounds of its walks' keys (position - steps)
        std::int64_t highestKey;
        std::uint32_t recentIds[8];  // IDs seen in its stretch lately
        std::uint32_t recentValid;
    };

    // Where the capacity or the heap refuses memory while the build holds
    // the copy of the file, the copy goes back and the build reads on
    // through its window: the copy only saves reads, and a memo that fits
    // without it is still far cheaper than walking in full. False when
    // there is no copy to give back.
    bool giveCopyBack();
    template <typename T>
    bool takeArray(T*& array, std::size_t count) {
        array = static_cast<T*>(arena_.take(sizeof(T) * count));
        return array != nullptr;
    }

    bool readSnapshot();
    const std::uint8_t* header(std::int64_t at);
    bool sweep();
    std::int32_t arrive(std::int64_t at, std::int32_t arrivals, std::int32_t start);
    bool step(std::int32_t group);
    std::int32_t newStretch();
    void endStretch(std::int32_t stretch, std::uint8_t end, std::int32_t next);
    void push(std::int32_t group, std::int64_t at);
    std::int64_t nextPending(std::int64_t from) const;
    // Notes the record at `at`, at `position` in the group's stretch: its
    // checkpoint and its entry, as long as the memo holds records.
    void noteRecord(Group& group, std::uint32_t id, std::uint32_t position, std::int64_t at);
    // Room for one more entry (or checkpoint): false where memory is refused.
    bool roomForEntry();
    bool roomForCheckpoint();
    // From the record at `at` on the memo holds no more records.
    void stopHolding(std::int64_t at);
    // Drops the entries that repeat a key (ID and stretch) but for the
    // first.
    void keepFirsts();

    // Walks by (group, key) in one open-addressing table.
    std::uint64_t memberKey(std::int32_t group, std::int64_t key) const {
        return (static_cast<std::uint64_t>(group) + 1) << 40 |
               (static_cast<std::uint64_t>(key + (std::int64_t{1} << 39)) & ((1ull << 40) - 1));
    }
    std::int32_t findMember(std::int32_t group, std::int64_t key) const;
    void insertMember(std::int32_t group, std::int64_t key, std::int32_t start);
    void eraseMember(std::int32_t group, std::int64_t key);
    void join(std::int32_t group, std::int32_t start, std::int64_t key);
    void leave(std::int32_t group, std::int32_t start);
    void pour(std::int32_t from, std::int32_t into);

    bool rank();
    bool finishEntries();

    MemoArena& arena_;
    MemoTables& t_;
    std::int64_t fileSize_;
    RecordSource source_;

    std::int32_t* bucketHead_ = nullptr;
    std::uint64_t* occupied_ = nullptr;
    std::int32_t pending_ = 0;
    Group* groups_ = nullptr;
    std::int32_t groupCount_ = 0;

    std::int32_t* nextMember_ = nullptr;  // by start
    std::int32_t* previousMember_ = nullptr;
    std::int64_t* keyOf_ = nullptr;
    std::uint64_t* memberKeys_ = nullptr;
    std::int32_t* memberStarts_ = nullptr;
    std::uint64_t memberMask_ = 0;

    std::uint64_t* seen_ = nullptr;  // kSeenSlots keys of entries
    std::size_t sortAt_ = kFirstSort;
    bool holding_ = true;              // the memo holds the records met
    std::int32_t* subtree_ = nullptr;  // for the ranks, by stretch
    std::int32_t* heavy_ = nullptr;

    std::uint8_t* window_ = nullptr;
    std::int64_t windowStart_ = 0;
    std::int32_t windowLength_ = 0;
};

}  // namespace

MemoBuild::~MemoBuild() {
    arena_.give(bucketHead_, sizeof(std::int32_t) * kBuckets);
    arena_.give(occupied_, sizeof(std::uint64_t) * (kBuckets / 64));
    arena_.give(groups_, sizeof(Group) * static_cast<std::size_t>(t_.startCount));
    arena_.give(nextMember_, sizeof(std::int32_t) * static_cast<std::size_t>(t_.startCount));
    arena_.give(previousMember_, sizeof(std::int32_t) * static_cast<std::size_t>(t_.startCount));
    arena_.give(keyOf_, sizeof(std::int64_t) * static_cast<std::size_t>(t_.startCount));
    arena_.give(memberKeys_, sizeof(std::uint64_t) * static_cast<std::size_t>(memberMask_ + 1));
    arena_.give(memberStarts_, sizeof(std::int32_t) * static_cast<std::size_t>(memberMask_ + 1));
    arena_.give(seen_, sizeof(std::uint64_t) * kSeenSlots);
    arena_.give(window_, kWindowBytes);
    arena_.give(subtree_, sizeof(std::int32_t) * static_cast<std::size_t>(t_.stretchRoom));
    arena_.give(heavy_, sizeof(std::int32_t) * static_cast<std::size_t>(t_.stretchRoom));
}

bool MemoBuild::giveCopyBack() {
    if (t_.snapshot == nullptr) {
        return false;
    }
    arena_.give(t_.snapshot, static_cast<std::size_t>(t_.snapshotRoom));
    t_.snapshot = nullptr;
    t_.snapshotBytes = t_.snapshotRoom = 0;
    // header() reads the window in from the next place asked for on.
    windowStart_ = 0;
    windowLength_ = 0;
    return true;
}

bool MemoBuild::readSnapshot() {
    // The copy takes at most half of what the capacity leaves after the
    // memo's own few megabytes.
    if (fileSize_ > kSnapshotLimit || fileSize_ > (arena_.limit() - kMemoBaseBytes) / 2 ||
        static_cast<std::uint64_t>(fileSize_) > SIZE_MAX / 2) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(fileSize_);
    t_.snapshot = static_cast<std::uint8_t*>(arena_.take(bytes));
    if (t_.snapshot == nullptr) {
        return false;
    }
    t_.snapshotRoom = fileSize_;
    std::int64_t got = 0;
    while (got < fileSize_) {
        const std::int64_t rest = fileSize_ - got;
        const std::int32_t chunk =
            static_cast<std::int32_t>(rest < kSnapshotChunk ? rest : kSnapshotChunk);
        const std::int32_t read = source_.read(source_.context, got, t_.snapshot + got, chunk);
        got += read > 0 ? read : 0;
        if (read < chunk) {
            break;  // the file shrank since it was opened
        }
    }
    t_.snapshotBytes = got;
    return true;
}

const std::uint8_t* MemoBuild::header(std::int64_t at) {
    if (t_.snapshot != nullptr) {
        return at + kSectorHeaderBytes <= t_.snapshotBytes ? t_.snapshot + at : nullptr;
    }
    if (at < windowStart_ || at + kSectorHeaderBytes > windowStart_ + windowLength_) {
        // The walks move forward only: read on from here.
        windowStart_ = at;
        const std::int32_t got = source_.read(source_.context, at, window_, kWindowBytes);
        windowLength_ = got > 0 ? got : 0;
        if (windowLength_ < kSectorHeaderBytes) {
            return nullptr;
        }
    }
    return window_ + (at - windowStart_);
}

std::int32_t MemoBuild::newStretch() {
    // Each stretch begins at a start or where walks meet, which makes one
    // walk of two or more: at most twice as many as the starts.
    if (t_.stretchCount == t_.stretchRoom) {
        return -1;
    }
    MemoStretch& s = t_.stretches[t_.stretchCount];
    s = MemoStretch{};
    s.next = -1;
    s.end = kOpen;
    s.held = kAllHeld;
    return t_.stretchCount++;
}

void MemoBuild::endStretch(std::int32_t stretch, std::uint8_t end, std::int32_t next) {
    t_.stretches[stretch].end = end;
    t_.stretches[stretch].next = next;
}

void MemoBuild::push(std::int32_t group, std::int64_t at) {
    const std::int64_t bucket = at & (kBuckets - 1);
    groups_[group].position = at;
    groups_[group].nextInBucket = bucketHead_[bucket];
    bucketHead_[bucket] = group;
    occupied_[bucket >> 6] |= std::uint64_t{1} << (bucket & 63);
    ++pending_;
}

std::int64_t MemoBuild::nextPending(std::int64_t from) const {
    // Every walk pending stands within kLongestStep of `from`.
    std::int64_t bucket = from & (kBuckets - 1);
    std::int64_t scanned = 0;
    while (scanned <= kLongestStep + 64) {
        const std::int64_t word = bucket >> 6;
        const std::uint64_t bits = occupied_[word] >> (bucket & 63);
        if (bits != 0) {
            const std::int64_t found = (bucket + lowestBit(bits)) & (kBuckets - 1);
            return from + ((found - (from & (kBuckets - 1))) & (kBuckets - 1));
        }
        const std::int64_t skipped = 64 - (bucket & 63);
        scanned += skipped;
        bucket = (bucket + skipped) & (kBuckets - 1);
    }
    return INT64_MAX;
}

std::int32_t MemoBuild::findMember(std::int32_t group, std::int64_t key) const {
    const std::uint64_t wanted = memberKey(group, key);
    for (std::uint64_t i = mix(wanted) & memberMask_;; i = (i + 1) & memberMask_) {
        if (memberKeys_[i] == wanted) {
            return memberStarts_[i];
        }
        if (memberKeys_[i] == 0) {
            return -1;
        }
    }
}

void MemoBuild::insertMember(std::int32_t group, std::int64_t key, std::int32_t start) {
    const std::uint64_t wanted = memberKey(group, key);
    std::uint64_t i = mix(wanted) & memberMask_;
    while (memberKeys_[i] != 0) {
        i = (i + 1) & memberMask_;
    }
    memberKeys_[i] = wanted;
    memberStarts_[i] = start;
}

void MemoBuild::eraseMember(std::int32_t group, std::int64_t key) {
    const std::uint64_t wanted = memberKey(group, key);
    std::uint64_t i = mix(wanted) & memberMask_;
    while (memberKeys_[i] != wanted) {
        i = (i + 1) & memberMask_;
    }
    // Backward shift: later entries of the run move up where they may.
    for (std::uint64_t j = (i + 1) & memberMask_; memberKeys_[j] != 0; j = (j + 1) & memberMask_) {
        const std::uint64_t home = mix(memberKeys_[j]) & memberMask_;
        if (((j - home) & memberMask_) >= ((j - i) & memberMask_)) {
            memberKeys_[i] = memberKeys_[j];
            memberStarts_[i] = memberStarts_[j];
            i = j;
        }
    }
    memberKeys_[i] = 0;
}

void MemoBuild::join(std::int32_t group, std::int32_t start, std::int64_t key) {
    Group& g = groups_[group];
    const std::int32_t same = findMember(group, key);
    if (same >= 0) {
        t_.starts[start].alias = same;  // at the same position on the same record
        return;
    }
    insertMember(group, key, start);
    keyOf_[start] = key;
    previousMember_[start] = -1;
    nextMember_[start] = g.firstMember;
    if (g.firstMember >= 0) {
        previousMember_[g.firstMember] = start;
    }
    g.firstMember = start;
    if (g.members == 0) {
        g.lowestKey = g.highestKey = key;
    } else {
        g.lowestKey = std::min(g.lowestKey, key);
        g.highestKey = std::max(g.highestKey, key);
    }
    ++g.members;
}

void MemoBuild::leave(std::int32_t group, std::int32_t start) {
    Group& g = groups_[group];
    eraseMember(group, keyOf_[start]);
    if (previousMember_[start] >= 0) {
        nextMember_[previousMember_[start]] = nextMember_[start];
    } else {
        g.firstMember = nextMember_[start];
    }
    if (nextMember_[start] >= 0) {
        previousMember_[nextMember_[start]] = previousMember_[start];
    }
    --g.members;
}

void MemoBuild::pour(std::int32_t from, std::int32_t into) {
    Group& source = groups_[from];
    for (std::int32_t s = source.firstMember; s >= 0;) {
        const std::int32_t after = nextMember_[s];
        const std::int64_t position = keyOf_[s] + source.steps;
        eraseMember(from, keyOf_[s]);
        join(into, s, position - groups_[into].steps);
        s = after;
    }
    source.firstMember = -1;
    source.members = 0;
}

std::int32_t MemoBuild::arrive(std::int64_t at, std::int32_t arrivals, std::int32_t start) {
    if (arrivals >= 0 && groups_[arrivals].nextInBucket < 0 && start < 0) {
        return arrivals;  // one group, going on along its stretch
    }
    // Walks meet here, or a walk starts: a new stretch from here on.
    const std::int32_t stretch = newStretch();
    if (stretch < 0) {
        return -1;
    }
    std::int32_t largest = -1;
    for (std::int32_t g = arrivals; g >= 0; g = groups_[g].nextInBucket) {
        endStretch(groups_[g].stretch, kMet, stretch);
        if (largest < 0 || groups_[g].members > groups_[largest].members) {
            largest = g;
        }
    }
    if (largest < 0) {
        largest = groupCount_++;
        Group& fresh = groups_[largest];
        fresh = Group{};
        fresh.firstMember = -1;
    }
    for (std::int32_t g = arrivals; g >= 0; g = groups_[g].nextInBucket) {
        if (g != largest) {
            pour(g, largest);
        }
    }
    Group& g = groups_[largest];
    if (start >= 0) {
        t_.starts[start].stretch = stretch;
        join(largest, start, -static_cast<std::int64_t>(g.steps));
    }
    g.stretch = stretch;
    g.recentValid = 0;
    g.position = at;
    return largest;
}

void MemoBuild::keepFirsts() {
    // Sorted by key, the first of each key is the one of the lowest place.
    MemoChunks<MemoEntry>& entries = t_.entries;
    std::sort(entries.begin(), entries.end(), EntryBefore());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MemoEntry& e = entries[i];
        if (kept > 0 && entries[kept - 1].key() == e.key()) {
            if (e.position() < entries[kept - 1].position()) {
                entries[kept - 1] = e;
            }
        } else {
            entries[kept++] = e;
        }
    }
    entries.shrink(arena_, kept);
}

bool MemoBuild::roomForEntry() {
    MemoChunks<MemoEntry>& entries = t_.entries;
    if (entries.size() == sortAt_) {
        // Sorted out, the entries may leave room; they are sorted again
        // once they have doubled, so that sorting costs a few times what
        // sorting the last of them costs.
        // Where the sort left most of them, the next comes later still.
        const std::size_t before = entries.size();
        keepFirsts();
        if (2 * entries.size() > sortAt_) {
            sortAt_ *= 8 * entries.size() > 7 * before ? std::size_t{4} : std::size_t{2};
        }
    }
    if (entries.makeRoom(arena_)) {
        return true;
    }
    keepFirsts();
    if (entries.makeRoom(arena_)) {
        return true;
    }
    return giveCopyBack() && entries.makeRoom(arena_);
}

bool MemoBuild::roomForCheckpoint() {
    return t_.checkpoints.makeRoom(arena_) || (giveCopyBack() && t_.checkpoints.makeRoom(arena_));
}

void MemoBuild::stopHolding(std::int64_t at) {
    holding_ = false;
    t_.heldUpTo = at;
}

void MemoBuild::noteRecord(Group& group, std::uint32_t id, std::uint32_t position,
                           std::int64_t at) {
    MemoStretch& stretch = t_.stretches[group.stretch];
    if (!holding_) {
        if (stretch.held == kAllHeld) {
            // Its first record past the place where memory was refused.
            stretch.held = position;
            stretch.heldEnd = static_cast<std::uint32_t>(at);
        }
        return;
    }
    if (position % kCheckpointSpacing == 0) {
        if (!roomForCheckpoint()) {
            stopHolding(at);
            noteRecord(group, id, position, at);
            return;
        }
        t_.checkpoints.push(static_cast<std::uint64_t>(group.stretch) << 32 |
                            static_cast<std::uint32_t>(at));
    }
    // Most walks meet the same few IDs over and over.
    const std::uint32_t slot = (id * 0x9E3779B1u) >> 29;
    if ((group.recentValid >> slot & 1) != 0 && group.recentIds[slot] == id) {
        return;
    }
    group.recentIds[slot] = id;
    group.recentValid |= 1u << slot;
    // The keys met lately, one a slot, stop most other repeats; a repeat
    // that the table forgot is kept again and goes at the next sort.
    const std::uint64_t key = (static_cast<std::uint64_t>(group.stretch) + 1) << 32 | id;
    std::uint64_t& seen = seen_[mix(key) & (kSeenSlots - 1)];
    if (seen == key) {
        return;
    }
    if (!roomForEntry()) {
        stopHolding(at);
        noteRecord(group, id, position, at);
        return;
    }
    seen = key;
    t_.entries.push(makeEntry(id, static_cast<std::uint32_t>(group.stretch), position));
}

bool MemoBuild::step(std::int32_t group) {
    Group& g = groups_[group];
    const std::int64_t at = g.position;
    MemoStretch& stretch = t_.stretches[g.stretch];
    const std::uint8_t* bytes = header(at);
    if (bytes == nullptr) {
        stretch.end = kFileEnd;
        stretch.endOffset = static_cast<std::uint32_t>(at);
        return true;
    }
    const std::uint32_t count = readLe16(bytes + kSectorCountOffset);
    const std::uint32_t dataSize = readLe16(bytes + kDataSizeOffset);
    if (count == 0) {
        stretch.end = kZeroCount;
        stretch.endOffset = static_cast<std::uint32_t>(at);
        stretch.endSize = static_cast<std::uint16_t>(dataSize);
        return true;
    }
    // noteRecord may give the copy back: the header's bytes are done with.
    noteRecord(g, idOf(bytes), stretch.length, at);
    // The walk that stands at position count - 1 here ends by count.
    const std::int64_t key = static_cast<std::int64_t>(count) - 1 - g.steps;
    if (g.members > 0 && key >= g.lowestKey && key <= g.highestKey) {
        const std::int32_t ended = findMember(group, key);
        if (ended >= 0) {
            MemoStart& s = t_.starts[ended];
            s.limit = static_cast<std::int64_t>(count) - 1;
            s.limitOffset = static_cast<std::uint32_t>(at);
            s.limitCount = static_cast<std::uint16_t>(count);
            s.limitSize = static_cast<std::uint16_t>(dataSize);
            leave(group, ended);
        }
    }
    ++stretch.length;
    ++g.steps;
    ++t_.recordsPassed;
    if (g.members == 0) {
        stretch.end = kDropped;  // every walk here has ended
        return true;
    }
    const std::int64_t next = at + kSectorHeaderBytes + dataSize;
    if (next > kLastOffset) {
        return false;
    }
    push(group, next);
    return true;
}

bool MemoBuild::sweep() {
    const std::int32_t starts = t_.startCount;
    std::int32_t nextStart = 0;
    std::int64_t at = 0;
    for (;;) {
        std::int64_t next = pending_ > 0 ? nextPending(at) : INT64_MAX;
        const bool startHere = nextStart < starts && t_.starts[nextStart].offset <= next;
        if (startHere) {
            next = t_.starts[nextStart].offset;
        }
        if (next == INT64_MAX) {
            return true;
        }
        if (next > kLastOffset) {
            return false;
        }
        at = next;
        std::int32_t arrivals = -1;
        const std::int64_t bucket = at & (kBuckets - 1);
        if (pending_ > 0 && bucketHead_[bucket] >= 0 &&
            groups_[bucketHead_[bucket]].position == at) {
            arrivals = bucketHead_[bucket];
            bucketHead_[bucket] = -1;
            occupied_[bucket >> 6] &= ~(std::uint64_t{1} << (bucket & 63));
            for (std::int32_t g = arrivals; g >= 0; g = groups_[g].nextInBucket) {
                --pending_;
            }
        }
        const std::int32_t group = arrive(at, arrivals, startHere ? nextStart++ : -1);
        if (group < 0 || !step(group)) {
            return false;
        }
    }
}

bool MemoBuild::rank() {
    const std::int32_t count = t_.stretchCount;
    MemoStretch* s = t_.stretches;
    std::int32_t* size = subtree_;
    std::int32_t* heavy = heavy_;
    std::fill(size, size + count, 1);
    std::fill(heavy, heavy + count, -1);
    // A stretch is made after every stretch that leads into it.
    for (std::int32_t i = 0; i < count; ++i) {
        if (s[i].held == kAllHeld) {
            s[i].held = s[i].length;
        }
        const std::int32_t next = s[i].next;
        if (next >= 0) {
            size[next] += size[i];
            if (heavy[next] < 0 || size[i] > size[heavy[next]]) {
                heavy[next] = i;
            }
        }
    }
    std::int32_t ranked = 0;
    for (std::int32_t bottom = 0; bottom < count; ++bottom) {
        if (heavy[bottom] >= 0) {
            continue;  // not the bottom of its path
        }
        const std::int32_t first = ranked;
        std::int32_t partial = -1;
        std::uint32_t reach = 0;
        for (std::int32_t x = bottom;;) {
            s[x].rank = ranked;
            t_.reachByRank[ranked] = reach;
            t_.stretchByRank[ranked] = x;
            if (partial < 0 && s[x].held < s[x].length) {
                partial = ranked;
            }
            ++ranked;
            reach += s[x].length;
            const std::int32_t next = s[x].next;
            if (next < 0 || heavy[next] != x) {
                break;
            }
            x = next;
        }
        for (std::int32_t r = first; r < ranked; ++r) {
            MemoStretch& on = s[t_.stretchByRank[r]];
            on.topRank = ranked - 1;
            on.partialRank = partial < 0 ? ranked : partial;
        }
    }
    return true;
}

bool MemoBuild::finishEntries() {
    MemoChunks<MemoEntry>& entries = t_.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        MemoEntry& e = entries[i];
        e.stretch = static_cast<std::uint16_t>(t_.stretches[e.stretch].rank);
    }
    // A stretch has one rank, so the repeats stay repeats.
    keepFirsts();
    // A stretch's checkpoints, in file order, are in the order of their
    // places in it.
    MemoChunks<std::uint64_t>& checkpoints = t_.checkpoints;
    std::sort(checkpoints.begin(), checkpoints.end());
    for (std::size_t i = checkpoints.size(); i-- > 0;) {
        t_.stretches[checkpoints[i] >> 32].firstCheckpoint = static_cast<std::uint32_t>(i);
    }
    // Resolve the walks that went on as others.
    for (std::int32_t i = 0; i < t_.startCount; ++i) {
        std::int32_t as = i;
        while (t_.starts[as].alias >= 0) {
            as = t_.starts[as].alias;
        }
        MemoStart& s = t_.starts[i];
        const MemoStart& same = t_.starts[as];
        s.limit = same.limit;
        s.limitOffset = same.limitOffset;
        s.limitCount = same.limitCount;
        s.limitSize = same.limitSize;
    }
    return true;
}

bool MemoBuild::run() {
    const std::size_t starts = static_cast<std::size_t>(t_.startCount);
    std::size_t members = 1024;
    while (members < 4 * starts) {
        members *= 2;
    }
    memberMask_ = members - 1;
    // One entry at most for each record the sweep passes, and a record
    // takes 16 bytes of the file (which holds no record past 4 GiB).
    const std::int64_t records =
        std::min<std::int64_t>(fileSize_ > kSectorHeaderBytes ? fileSize_ - 15 : 1, kLastOffset);
    const std::size_t stretches = 2 * starts;
    t_.stretchRoom = static_cast<std::int32_t>(stretches);
    if (!takeArray(bucketHead_, kBuckets) || !takeArray(occupied_, kBuckets / 64) ||
        !takeArray(groups_, starts) || !takeArray(nextMember_, starts) ||
        !takeArray(previousMember_, starts) || !takeArray(keyOf_, starts) ||
        !takeArray(memberKeys_, members) || !takeArray(memberStarts_, members) ||
        !takeArray(seen_, kSeenSlots) || !takeArray(window_, kWindowBytes) ||
        !takeArray(t_.stretches, stretches) || !takeArray(subtree_, stretches) ||
        !takeArray(heavy_, stretches) || !takeArray(t_.reachByRank, stretches) ||
        !takeArray(t_.stretchByRank, stretches) ||
        !t_.entries.prepare(arena_, static_cast<std::size_t>(records)) ||
        !t_.checkpoints.prepare(
            arena_, static_cast<std::size_t>(records) / kCheckpointSpacing + stretches)) {
        return false;
    }
    std::fill(bucketHead_, bucketHead_ + kBuckets, -1);
    std::fill(occupied_, occupied_ + kBuckets / 64, std::uint64_t{0});
    std::fill(memberKeys_, memberKeys_ + members, std::uint64_t{0});
    std::fill(seen_, seen_ + kSeenSlots, std::uint64_t{0});
    // The copy only saves reads: the build reads through its window without it.
    static_cast<void>(readSnapshot());
    return sweep() && rank() && finishEntries();
}

bool buildMemoTables(MemoArena& arena, MemoTables& tables, std::int64_t fileSize,
                     const RecordSource& source) {
    MemoBuild build(arena, tables, fileSize, source);
    return build.run();
}
