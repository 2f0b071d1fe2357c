// How the walk memo answers (see walk_memo.h for what it promises).
//
// The records that walks can reach form a forest: each record points at the
// one after it (p + 16 + its data size), further on in the file, and a
// chain ends at a record counting 0 sectors or at one whose header the file
// cuts off. Every record that is not a track start has a record before it,
// so the forest has no more leaves than there are starts: it is a few
// thousand chains, each running from its start until it meets one found
// before. The build follows all of them at once, in file order: a queue of
// the places the walks stand at next (they never go back, and never jump
// more than 65,551 bytes, so 2^17 buckets by position hold them), one
// group for the walks standing on the same record. Where groups meet, or a
// start lies, a new stretch begins, so that the forest becomes a tree of at
// most twice as many stretches as starts, each a run of records that every
// walk entering it passes from its first.
//
// A walk ends, besides at the chain's end, by its match or by count. The
// match: a walk entering a stretch meets the first record of each ID in it
// first, so the memo keeps, per stretch, only the first record of each ID
// (an entry: the ID, the stretch, the record's place in it and its offset).
// The build adds them as it meets them, with a small table of the keys met
// lately to keep out most repeats, and sorts the rest out whenever the room
// is full: a table of every key would be read at random, at a cost per
// entry that grows once it outgrows the caches.
// The count: the record at walk position i ends the walk when it counts
// i + 1; that depends on the start alone, so the build finds it for every
// start as it goes. Each group knows its walks by position (a hash of
// position minus the group's own steps, so that nothing changes as the group
// moves), and at each record asks for the walk that stands at its count - 1.
// Groups that meet pour the smaller into the larger; two walks that stand at
// the same position on the same record go on as one. A group whose walks
// have all ended goes no further: what lies beyond matters to no walk.
//
// The tree of stretches is cut into heavy paths (each stretch's largest
// branch goes on its path), so that any walk crosses at most log2 of the
// stretches' count of them; stretches are ranked so that each path is one
// run of ranks from its bottom up, and the entries sorted by (ID, rank): on
// each path the first record with the ID at or after the walk's entry is one
// binary search. A lookup thus costs some hundred steps however long its
// walk.
//
// All of it is taken from the heap through take() and given back in
// reset(), each piece counted against the capacity; the build's own tables
// (the queue, the groups, the hashes, the reading window) go as soon as it
// is through.
#include "image/walk_memo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/d88_format.h"

using namespace d88format;

namespace {

constexpr std::int64_t kDefaultBase = std::int64_t{8} << 20;
constexpr std::int64_t kDefaultPerByte = 12;
// Offsets are kept in 32 bits.
constexpr std::int64_t kLastOffset = 0xFFFFFFFFll;
// The farthest a record's successor lies: its header and 65,535 data bytes.
constexpr std::int64_t kLongestStep = kSectorHeaderBytes + 0xFFFF;
constexpr std::int64_t kBuckets = std::int64_t{1} << 17;
static_assert(kBuckets > kLongestStep, "the walks pending lie in one turn of the buckets");
constexpr std::int32_t kWindowBytes = 256 * 1024;
// The keys of entries the build remembers without sorting: 512 KiB.
constexpr std::size_t kSeenSlots = std::size_t{1} << 16;
constexpr std::int32_t kSnapshotChunk = 1 << 20;
// No copy of a larger file: reading it all could cost more than the walks.
constexpr std::int64_t kSnapshotLimit = std::int64_t{256} << 20;

enum : std::uint8_t { kOpen, kMet, kZeroCount, kFileEnd, kDropped };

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

}  // namespace

struct WalkMemo::Start {
    std::int64_t offset;
    std::int32_t stretch;  // the stretch its walk begins
    std::int32_t alias;    // while building: a start whose walk it has become, or -1
    std::int64_t limit;    // walk position of the record whose count ends it; -1: none
    std::uint32_t limitOffset;
    std::uint16_t limitCount;
    std::uint16_t limitSize;
};

struct WalkMemo::Stretch {
    std::uint32_t length;     // its records, its end's record left out
    std::int32_t next;        // where its walks go on; -1 at an end
    std::uint32_t endOffset;  // at an end: the record there
    std::uint16_t endSize;    // its data size (a count of 0)
    std::uint8_t end;         // kOpen while built, then kMet or an end
    std::int32_t rank;
    std::int32_t topRank;  // the rank of its path's top
};

struct WalkMemo::Entry {
    std::uint64_t key;       // while building: stretch + 1 << 32 | ID; then ID << 32 | rank
    std::uint32_t position;  // in its stretch
    std::uint32_t offset;
};

void* WalkMemo::take(std::size_t bytes) {
    if (bytes == 0 || static_cast<std::int64_t>(bytes) > limit_ - bytesHeld_) {
        return nullptr;
    }
    void* block = std::malloc(bytes);
    if (block != nullptr) {
        bytesHeld_ += static_cast<std::int64_t>(bytes);
        peakBytes_ = std::max(peakBytes_, bytesHeld_);
    }
    return block;
}

void* WalkMemo::retake(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (static_cast<std::int64_t>(newBytes) - static_cast<std::int64_t>(oldBytes) >
        limit_ - bytesHeld_) {
        return nullptr;
    }
    void* moved = std::realloc(block, newBytes);
    if (moved != nullptr) {
        bytesHeld_ += static_cast<std::int64_t>(newBytes) - static_cast<std::int64_t>(oldBytes);
        peakBytes_ = std::max(peakBytes_, bytesHeld_);
    }
    return moved;
}

void WalkMemo::give(void* block, std::size_t bytes) {
    if (block != nullptr) {
        std::free(block);
        bytesHeld_ -= static_cast<std::int64_t>(bytes);
    }
}

void WalkMemo::configure(Trigger trigger, std::int64_t capacity) {
    trigger_ = trigger;
    capacity_ = capacity;
    reset();
}

void WalkMemo::reset() {
    give(startOffsets_, sizeof(std::int64_t) * kMaxStarts);
    give(starts_, sizeof(Start) * static_cast<std::size_t>(startCount_));
    give(stretches_, sizeof(Stretch) * static_cast<std::size_t>(stretchRoom_));
    give(reachByRank_, sizeof(std::uint32_t) * static_cast<std::size_t>(stretchCount_));
    give(stretchByRank_, sizeof(std::int32_t) * static_cast<std::size_t>(stretchCount_));
    give(entries_, sizeof(Entry) * entryRoom_);
    give(snapshot_, static_cast<std::size_t>(snapshotRoom_));
    startOffsets_ = nullptr;
    starts_ = nullptr;
    stretches_ = nullptr;
    reachByRank_ = nullptr;
    stretchByRank_ = nullptr;
    entries_ = nullptr;
    snapshot_ = nullptr;
    startCount_ = stretchCount_ = stretchRoom_ = 0;
    entryCount_ = entryRoom_ = 0;
    snapshotBytes_ = snapshotRoom_ = 0;
    state_ = State::none;
    walkedRecords_ = 0;
    recordsPassed_ = 0;
    bytesHeld_ = 0;
    peakBytes_ = 0;
    source_ = RecordSource{};
}

std::int64_t WalkMemo::plainRecords() const {
    return trigger_ == Trigger::off || state_ == State::failed ? INT64_MAX : kPlainRecords;
}

bool WalkMemo::wantsWalk(std::int64_t fileSize, std::int64_t blockReads,
                         std::int64_t bytesRead) const {
    if (state_ == State::built) {
        return true;
    }
    if (state_ != State::none || fileSize == 0 || trigger_ == Trigger::off) {
        return false;
    }
    // What the plain walks have cost: a record passed in the block is one,
    // a read of the input costs as much as a few hundred, and so does
    // copying 4 KiB. A build costs about as much as reading the file and
    // one step for each record it can reach (at most its size).
    const std::int64_t cost = walkedRecords_ + 256 * blockReads + bytesRead / 16;
    return trigger_ == Trigger::always || cost > fileSize;
}

bool WalkMemo::beginBuild() {
    const Trigger trigger = trigger_;
    reset();
    trigger_ = trigger;
    state_ = State::failed;  // until the build is through
    limit_ = INT64_MAX;      // the starts come before the file's size is known
    startOffsets_ = static_cast<std::int64_t*>(take(sizeof(std::int64_t) * kMaxStarts));
    if (startOffsets_ == nullptr) {
        return false;  // no memory for it: every walk in full
    }
    state_ = State::building;
    return true;
}

void WalkMemo::addStart(std::int64_t offset) {
    if (state_ != State::building) {
        return;
    }
    if (startCount_ == kMaxStarts) {
        state_ = State::failed;
        return;
    }
    startOffsets_[startCount_++] = offset;
}

// ---- The build ---------------------------------------------------------

class WalkMemo::Build {
public:
    Build(WalkMemo& memo, std::int64_t fileSize, const RecordSource& source)
        : m_(memo), fileSize_(fileSize), source_(source) {}
    ~Build();
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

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

    // Memory within the capacity, as m_.take and m_.retake, but where the
    // capacity or the heap refuses it while the build holds the copy of the
    // file, the copy goes back first and the build reads on through its
    // window: the copy only saves reads, and a memo that fits without it is
    // still far cheaper than walking in full.
    void* take(std::size_t bytes);
    void* retake(void* block, std::size_t oldBytes, std::size_t newBytes);
    bool giveCopyBack();
    template <typename T>
    bool takeArray(T*& array, std::size_t count) {
        array = static_cast<T*>(take(sizeof(T) * count));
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
    bool noteId(Group& group, std::uint32_t id, std::uint32_t position, std::uint32_t offset);
    // Drops the entries that repeat a key (stretch and ID) but for the
    // first, and says the room the rest need.
    void keepFirsts(std::size_t& room);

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

    WalkMemo& m_;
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

    std::uint8_t* window_ = nullptr;
    std::int64_t windowStart_ = 0;
    std::int32_t windowLength_ = 0;
    bool swept_ = false;  // no more headers to read
};

WalkMemo::Build::~Build() {
    m_.give(bucketHead_, sizeof(std::int32_t) * kBuckets);
    m_.give(occupied_, sizeof(std::uint64_t) * (kBuckets / 64));
    m_.give(groups_, sizeof(Group) * static_cast<std::size_t>(m_.startCount_));
    m_.give(nextMember_, sizeof(std::int32_t) * static_cast<std::size_t>(m_.startCount_));
    m_.give(previousMember_, sizeof(std::int32_t) * static_cast<std::size_t>(m_.startCount_));
    m_.give(keyOf_, sizeof(std::int64_t) * static_cast<std::size_t>(m_.startCount_));
    m_.give(memberKeys_, sizeof(std::uint64_t) * static_cast<std::size_t>(memberMask_ + 1));
    m_.give(memberStarts_, sizeof(std::int32_t) * static_cast<std::size_t>(memberMask_ + 1));
    m_.give(seen_, sizeof(std::uint64_t) * kSeenSlots);
    m_.give(window_, kWindowBytes);
}

void* WalkMemo::Build::take(std::size_t bytes) {
    void* block = m_.take(bytes);
    if (block == nullptr && giveCopyBack()) {
        block = m_.take(bytes);
    }
    return block;
}

void* WalkMemo::Build::retake(void* block, std::size_t oldBytes, std::size_t newBytes) {
    // A refused realloc leaves the block as it was.
    void* moved = m_.retake(block, oldBytes, newBytes);
    if (moved == nullptr && giveCopyBack()) {
        moved = m_.retake(block, oldBytes, newBytes);
    }
    return moved;
}

bool WalkMemo::Build::giveCopyBack() {
    if (m_.snapshot_ == nullptr) {
        return false;
    }
    m_.give(m_.snapshot_, static_cast<std::size_t>(m_.snapshotRoom_));
    m_.snapshot_ = nullptr;
    m_.snapshotBytes_ = m_.snapshotRoom_ = 0;
    if (swept_) {
        return true;
    }
    // header() reads the window in from the next place asked for on.
    window_ = static_cast<std::uint8_t*>(m_.take(kWindowBytes));
    windowStart_ = 0;
    windowLength_ = 0;
    return window_ != nullptr;
}

bool WalkMemo::Build::readSnapshot() {
    // The copy takes at most half of what the capacity leaves after the
    // memo's own few megabytes.
    if (fileSize_ > kSnapshotLimit || fileSize_ > (m_.limit_ - kDefaultBase) / 2 ||
        static_cast<std::uint64_t>(fileSize_) > SIZE_MAX / 2) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(fileSize_);
    m_.snapshot_ = static_cast<std::uint8_t*>(m_.take(bytes));
    if (m_.snapshot_ == nullptr) {
        return false;
    }
    m_.snapshotRoom_ = fileSize_;
    std::int64_t got = 0;
    while (got < fileSize_) {
        const std::int64_t rest = fileSize_ - got;
        const std::int32_t chunk =
            static_cast<std::int32_t>(rest < kSnapshotChunk ? rest : kSnapshotChunk);
        const std::int32_t read = source_.read(source_.context, got, m_.snapshot_ + got, chunk);
        got += read > 0 ? read : 0;
        if (read < chunk) {
            break;  // the file shrank since it was opened
        }
    }
    m_.snapshotBytes_ = got;
    return true;
}

const std::uint8_t* WalkMemo::Build::header(std::int64_t at) {
    if (m_.snapshot_ != nullptr) {
        return at + kSectorHeaderBytes <= m_.snapshotBytes_ ? m_.snapshot_ + at : nullptr;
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

std::int32_t WalkMemo::Build::newStretch() {
    if (m_.stretchCount_ == m_.stretchRoom_) {
        const std::int32_t room = m_.stretchRoom_ == 0 ? 1024 : 2 * m_.stretchRoom_;
        void* moved =
            retake(m_.stretches_, sizeof(Stretch) * static_cast<std::size_t>(m_.stretchRoom_),
                   sizeof(Stretch) * static_cast<std::size_t>(room));
        if (moved == nullptr) {
            return -1;
        }
        m_.stretches_ = static_cast<Stretch*>(moved);
        m_.stretchRoom_ = room;
    }
    Stretch& s = m_.stretches_[m_.stretchCount_];
    s = Stretch{};
    s.next = -1;
    s.end = kOpen;
    return m_.stretchCount_++;
}

void WalkMemo::Build::endStretch(std::int32_t stretch, std::uint8_t end, std::int32_t next) {
    m_.stretches_[stretch].end = end;
    m_.stretches_[stretch].next = next;
}

void WalkMemo::Build::push(std::int32_t group, std::int64_t at) {
    const std::int64_t bucket = at & (kBuckets - 1);
    groups_[group].position = at;
    groups_[group].nextInBucket = bucketHead_[bucket];
    bucketHead_[bucket] = group;
    occupied_[bucket >> 6] |= std::uint64_t{1} << (bucket & 63);
    ++pending_;
}

std::int64_t WalkMemo::Build::nextPending(std::int64_t from) const {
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

std::int32_t WalkMemo::Build::findMember(std::int32_t group, std::int64_t key) const {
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

void WalkMemo::Build::insertMember(std::int32_t group, std::int64_t key, std::int32_t start) {
    const std::uint64_t wanted = memberKey(group, key);
    std::uint64_t i = mix(wanted) & memberMask_;
    while (memberKeys_[i] != 0) {
        i = (i + 1) & memberMask_;
    }
    memberKeys_[i] = wanted;
    memberStarts_[i] = start;
}

void WalkMemo::Build::eraseMember(std::int32_t group, std::int64_t key) {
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

void WalkMemo::Build::join(std::int32_t group, std::int32_t start, std::int64_t key) {
    Group& g = groups_[group];
    const std::int32_t same = findMember(group, key);
    if (same >= 0) {
        m_.starts_[start].alias = same;  // at the same position on the same record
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

void WalkMemo::Build::leave(std::int32_t group, std::int32_t start) {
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

void WalkMemo::Build::pour(std::int32_t from, std::int32_t into) {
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

std::int32_t WalkMemo::Build::arrive(std::int64_t at, std::int32_t arrivals, std::int32_t start) {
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
        m_.starts_[start].stretch = stretch;
        join(largest, start, -static_cast<std::int64_t>(g.steps));
    }
    g.stretch = stretch;
    g.recentValid = 0;
    g.position = at;
    return largest;
}

void WalkMemo::Build::keepFirsts(std::size_t& room) {
    // Sorted by key and then place, the first of each key is the one kept;
    // the room doubles unless that leaves it at most half full.
    Entry* entries = m_.entries_;
    std::sort(entries, entries + m_.entryCount_, [](const Entry& a, const Entry& b) {
        return a.key < b.key || (a.key == b.key && a.position < b.position);
    });
    m_.entryCount_ = static_cast<std::size_t>(
        std::unique(entries, entries + m_.entryCount_,
                    [](const Entry& a, const Entry& b) { return a.key == b.key; }) -
        entries);
    room = 2 * m_.entryCount_ <= m_.entryRoom_ ? m_.entryRoom_ : 2 * m_.entryRoom_;
}

bool WalkMemo::Build::noteId(Group& group, std::uint32_t id, std::uint32_t position,
                             std::uint32_t offset) {
    // Most walks meet the same few IDs over and over.
    const std::uint32_t slot = (id * 0x9E3779B1u) >> 29;
    if ((group.recentValid >> slot & 1) != 0 && group.recentIds[slot] == id) {
        return true;
    }
    group.recentIds[slot] = id;
    group.recentValid |= 1u << slot;
    // The keys met lately, one a slot, stop most other repeats; a repeat
    // that the table forgot is kept again and goes at the next sort.
    const std::uint64_t key = (static_cast<std::uint64_t>(group.stretch) + 1) << 32 | id;
    std::uint64_t& seen = seen_[mix(key) & (kSeenSlots - 1)];
    if (seen == key) {
        return true;
    }
    seen = key;
    if (m_.entryCount_ == m_.entryRoom_) {
        std::size_t room = 4096;
        if (m_.entryRoom_ > 0) {
            keepFirsts(room);
        }
        if (room != m_.entryRoom_) {
            void* moved = retake(m_.entries_, sizeof(Entry) * m_.entryRoom_, sizeof(Entry) * room);
            if (moved == nullptr) {
                return false;
            }
            m_.entries_ = static_cast<Entry*>(moved);
            m_.entryRoom_ = room;
        }
    }
    m_.entries_[m_.entryCount_++] = {key, position, offset};
    return true;
}

bool WalkMemo::Build::step(std::int32_t group) {
    Group& g = groups_[group];
    const std::int64_t at = g.position;
    Stretch& stretch = m_.stretches_[g.stretch];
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
    // noteId may give the copy back: the header's bytes are done with.
    if (!noteId(g, idOf(bytes), stretch.length, static_cast<std::uint32_t>(at))) {
        return false;
    }
    // The walk that stands at position count - 1 here ends by count.
    const std::int64_t key = static_cast<std::int64_t>(count) - 1 - g.steps;
    if (g.members > 0 && key >= g.lowestKey && key <= g.highestKey) {
        const std::int32_t ended = findMember(group, key);
        if (ended >= 0) {
            Start& s = m_.starts_[ended];
            s.limit = static_cast<std::int64_t>(count) - 1;
            s.limitOffset = static_cast<std::uint32_t>(at);
            s.limitCount = static_cast<std::uint16_t>(count);
            s.limitSize = static_cast<std::uint16_t>(dataSize);
            leave(group, ended);
        }
    }
    ++stretch.length;
    ++g.steps;
    ++m_.recordsPassed_;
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

bool WalkMemo::Build::sweep() {
    const std::int32_t starts = m_.startCount_;
    std::int32_t nextStart = 0;
    std::int64_t at = 0;
    for (;;) {
        std::int64_t next = pending_ > 0 ? nextPending(at) : INT64_MAX;
        const bool startHere = nextStart < starts && m_.starts_[nextStart].offset <= next;
        if (startHere) {
            next = m_.starts_[nextStart].offset;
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

bool WalkMemo::Build::rank() {
    const std::int32_t count = m_.stretchCount_;
    std::int32_t* size = nullptr;
    std::int32_t* heavy = nullptr;
    const bool taken = takeArray(size, static_cast<std::size_t>(count)) &&
                       takeArray(heavy, static_cast<std::size_t>(count)) &&
                       takeArray(m_.reachByRank_, static_cast<std::size_t>(count)) &&
                       takeArray(m_.stretchByRank_, static_cast<std::size_t>(count));
    if (taken) {
        Stretch* s = m_.stretches_;
        std::fill(size, size + count, 1);
        std::fill(heavy, heavy + count, -1);
        // A stretch is made after every stretch that leads into it.
        for (std::int32_t i = 0; i < count; ++i) {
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
            std::uint32_t reach = 0;
            for (std::int32_t x = bottom;;) {
                s[x].rank = ranked;
                m_.reachByRank_[ranked] = reach;
                m_.stretchByRank_[ranked] = x;
                ++ranked;
                reach += s[x].length;
                const std::int32_t next = s[x].next;
                if (next < 0 || heavy[next] != x) {
                    break;
                }
                x = next;
            }
            for (std::int32_t r = first; r < ranked; ++r) {
                s[m_.stretchByRank_[r]].topRank = ranked - 1;
            }
        }
    }
    m_.give(size, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    m_.give(heavy, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    return taken;
}

bool WalkMemo::Build::finishEntries() {
    for (std::size_t i = 0; i < m_.entryCount_; ++i) {
        Entry& e = m_.entries_[i];
        const std::uint64_t stretch = (e.key >> 32) - 1;
        e.key =
            (e.key & 0xFFFFFFFFu) << 32 | static_cast<std::uint32_t>(m_.stretches_[stretch].rank);
    }
    // A stretch has one rank, so the repeats stay repeats.
    std::size_t room = 0;
    keepFirsts(room);
    // Resolve the walks that went on as others.
    for (std::int32_t i = 0; i < m_.startCount_; ++i) {
        std::int32_t as = i;
        while (m_.starts_[as].alias >= 0) {
            as = m_.starts_[as].alias;
        }
        Start& s = m_.starts_[i];
        const Start& same = m_.starts_[as];
        s.limit = same.limit;
        s.limitOffset = same.limitOffset;
        s.limitCount = same.limitCount;
        s.limitSize = same.limitSize;
    }
    return true;
}

bool WalkMemo::Build::run() {
    const std::size_t starts = static_cast<std::size_t>(m_.startCount_);
    std::size_t members = 1024;
    while (members < 4 * starts) {
        members *= 2;
    }
    memberMask_ = members - 1;
    if (!takeArray(bucketHead_, kBuckets) || !takeArray(occupied_, kBuckets / 64) ||
        !takeArray(groups_, starts) || !takeArray(nextMember_, starts) ||
        !takeArray(previousMember_, starts) || !takeArray(keyOf_, starts) ||
        !takeArray(memberKeys_, members) || !takeArray(memberStarts_, members)) {
        return false;
    }
    std::fill(bucketHead_, bucketHead_ + kBuckets, -1);
    std::fill(occupied_, occupied_ + kBuckets / 64, std::uint64_t{0});
    std::fill(memberKeys_, memberKeys_ + members, std::uint64_t{0});
    if (!readSnapshot() && !takeArray(window_, kWindowBytes)) {
        return false;
    }
    if (!takeArray(seen_, kSeenSlots)) {
        return false;
    }
    std::fill(seen_, seen_ + kSeenSlots, std::uint64_t{0});
    if (!sweep()) {
        return false;
    }
    swept_ = true;
    return rank() && finishEntries();
}

bool WalkMemo::finishBuild(std::int64_t fileSize, const RecordSource& source) {
    if (state_ != State::building) {
        return false;
    }
    state_ = State::failed;  // until the build is through
    limit_ = capacity_ > 0 ? capacity_ : kDefaultBase + kDefaultPerByte * fileSize;
    if (bytesHeld_ > limit_) {
        return false;
    }
    source_ = source;

    // The track starts, ascending, without repeats.
    std::sort(startOffsets_, startOffsets_ + startCount_);
    startCount_ =
        static_cast<int>(std::unique(startOffsets_, startOffsets_ + startCount_) - startOffsets_);
    const std::size_t starts = static_cast<std::size_t>(startCount_);
    starts_ = static_cast<Start*>(take(sizeof(Start) * starts));
    if (starts_ == nullptr) {
        return false;  // no memory, or no start at all
    }
    for (std::size_t i = 0; i < starts; ++i) {
        starts_[i] = {startOffsets_[i], -1, -1, -1, 0, 0, 0};
    }
    give(startOffsets_, sizeof(std::int64_t) * kMaxStarts);
    startOffsets_ = nullptr;

    bool done = false;
    {
        Build build(*this, fileSize, source);
        done = build.run();
    }
    if (!done) {
        // Everything goes back; what the attempt took at most stays known.
        const std::int64_t peak = peakBytes_;
        reset();
        peakBytes_ = peak;
        state_ = State::failed;
        return false;
    }
    state_ = State::built;
    return true;
}

// ---- Lookups -----------------------------------------------------------

bool WalkMemo::lookup(std::int64_t start, std::int32_t c, std::int32_t h, std::int32_t r,
                      std::int32_t n, WalkResult& result) const {
    if (state_ != State::built) {
        return false;
    }
    const Start* startsBegin = starts_;
    const Start* startsEnd = starts_ + startCount_;
    const Start* found =
        std::lower_bound(startsBegin, startsEnd, start,
                         [](const Start& s, std::int64_t offset) { return s.offset < offset; });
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
    const Entry* entriesBegin = entries_;
    const Entry* entriesEnd = entries_ + entryCount_;
    std::int64_t walked = 0;  // the walk position at the stretch's first record
    std::int32_t stretch = found->stretch;
    for (std::int32_t crossed = 0; crossed <= stretchCount_; ++crossed) {
        const Stretch& here = stretches_[stretch];
        const std::int32_t rank = here.rank;
        const std::int32_t topRank = here.topRank;
        const Stretch& top = stretches_[stretchByRank_[topRank]];
        if (matchable) {
            const std::uint64_t key = id << 32 | static_cast<std::uint32_t>(rank);
            const Entry* e =
                std::lower_bound(entriesBegin, entriesEnd, key,
                                 [](const Entry& a, std::uint64_t k) { return a.key < k; });
            if (e != entriesEnd && (e->key >> 32) == id &&
                static_cast<std::int32_t>(e->key & 0xFFFFFFFFu) <= topRank) {
                const std::uint32_t at = static_cast<std::uint32_t>(e->key & 0xFFFFFFFFu);
                const std::int64_t position =
                    walked + (reachByRank_[at] - reachByRank_[rank]) + e->position;
                if (position > limit) {
                    return byCount();  // a record that ends by count is tested first
                }
                std::uint8_t bytes[kSectorHeaderBytes];
                const std::uint8_t* header = bytes;
                if (snapshot_ != nullptr && e->offset + kSectorHeaderBytes <= snapshotBytes_) {
                    header = snapshot_ + e->offset;
                } else if (source_.read(source_.context, e->offset, bytes, kSectorHeaderBytes) <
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
            static_cast<std::int64_t>(reachByRank_[topRank]) - reachByRank_[rank] + top.length;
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
