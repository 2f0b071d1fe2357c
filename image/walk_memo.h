// WalkMemo: answers a lookup whose walk through a track runs on for
// thousands of records in bounded time, with the plain walk's answer. The
// reader's own part: a caller of the reader sets and reads it through
// walk_memo_setting.h.
//
// The course of a walk depends only on the file and on where it starts,
// never on the sector looked for: after the record at p comes the record at
// p + 16 + its data size. So a memo built once per open file, from every
// track start a walk can begin at and the record headers those walks reach,
// answers any lookup from a start for an ID: where and how the walk ends
// (the record carrying the ID, the record whose own count ends the walk,
// one that counts 0, or one the file cuts off), as the plain walk would
// (see d88_image.h for the rule). Its answers are those of the headers as
// they stood when it was built.
//
// The build (walk_memo_build.h) reads the file once, front to back, and
// follows every walk at once; what it keeps (walk_memo_tables.h) grows with
// what the walks can tell apart, not with the records they pass: for each
// stretch of records between the places where walks meet or start, the
// first record of each ID in it (10 bytes each, and an offset for every
// 32nd record), and 100 bytes or so for each start and stretch. It also
// keeps a copy of the file (see snapshot()), which the reader then reads
// from.
//
// Memory. The memo is the one part of the reader that holds memory beyond
// its object: taken from the heap through its arena (walk_memo_arena.h) as
// the build needs it and given back when the memo is reset, never more than
// its capacity, which by default is 12 times the file's size plus 8 MiB.
// Its worst case fits that for every file: at most one entry for each
// record the walks reach, each of which starts at an offset of its own with
// its 16-byte header inside the file, so the entries and offsets come to
// at most 10.25 bytes a byte of the file, the
// copy to one more, and the tables of the starts and stretches (at most
// 10,660 and 21,320) with the build's own to about 6 MiB. The copy is taken
// when the file is at most half of what the capacity leaves after 8 MiB
// and at most 256 MiB; else the build reads the file through 256 KiB at a
// time. Where the heap (or a smaller capacity) refuses memory as the build
// goes on, the copy goes back first; where it refuses even so, the memo
// holds the records met before that place and no more, and a walk past
// them goes on plainly from the first it does not hold: slower, with the
// same answers. Only where the tables of the starts cannot be had at all,
// or the walks lie past 4 GiB, does the memo fail for that file and the
// reader walk in full. Nothing here throws; single-threaded.
//
// It also keeps the trigger: when a reader's walk hands over to it, and
// when it is worth building.
#pragma once

#include <cstdint>

#include "image/walk_end.h"
#include "image/walk_memo_arena.h"
#include "image/walk_memo_setting.h"
#include "image/walk_memo_tables.h"

class WalkMemo {
public:
    using Trigger = WalkMemoTrigger;

    static constexpr std::int64_t kDefaultCapacity = kWalkMemoCapacityOfFile;
    // A walk hands over after this many records: more than any real track
    // holds, so that clean disks keep the plain walk.
    static constexpr std::int64_t kPlainRecords = 64;
    // Every track slot of every image, and those of the image a lookup
    // holds again in case its header changed since indexing.
    static constexpr int kMaxStarts = (64 + 1) * 164;

    WalkMemo() = default;
    ~WalkMemo() { reset(); }
    WalkMemo(const WalkMemo&) = delete;
    WalkMemo& operator=(const WalkMemo&) = delete;

    // Sets the trigger and the capacity in bytes (kDefaultCapacity: by the
    // file's size) and forgets the file.
    void configure(Trigger trigger, std::int64_t capacity);
    Trigger trigger() const { return trigger_; }
    std::int64_t capacity() const { return capacity_; }

    // Forgets the file and gives its memory back: nothing built, nothing
    // counted, not failed.
    void reset();

    // How many records a walk makes before it hands over: kPlainRecords,
    // or no limit (INT64_MAX) once the memo is off or has failed.
    std::int64_t plainRecords() const;
    // For a walk that went past plainRecords(): true when the memo is to
    // answer it (building it first when it is not built); false when the
    // walk is to be made in full and then counted with countWalk. Automatic
    // builds once the records of walks made in full, with 256 for each
    // block read of the input and one for every 16 bytes read, pass the
    // file's size. `fileSize` 0 (input of no known size, such as
    // /dev/urandom, whose walks may have no end) never builds.
    bool wantsWalk(std::int64_t fileSize, std::int64_t blockReads, std::int64_t bytesRead) const;
    void countWalk(std::int64_t records) { walkedRecords_ += records; }

    bool built() const { return state_ == State::built; }
    bool failed() const { return state_ == State::failed; }

    // Building: beginBuild, addStart for every track start of every image
    // (at most kMaxStarts; repeats are fine), then finishBuild, which reads
    // the file from `source` (`fileSize` bytes of it). False, and failed,
    // where memory cannot be had or the capacity would be passed, and for
    // walks past 4 GiB.
    bool beginBuild();
    void addStart(std::int64_t offset);
    bool finishBuild(std::int64_t fileSize, const RecordSource& source);

    // The file's bytes as the build read them (snapshotBytes() of them, as
    // many as there were), when the build kept a copy; nullptr otherwise.
    // Valid until the memo is reset.
    const std::uint8_t* snapshot() const { return tables_.snapshot; }
    std::int64_t snapshotBytes() const { return tables_.snapshotBytes; }

    // The walk from the track start `start` for the ID C, H, R, N (a value
    // outside 0..255 matches no record), as the plain walk would end it:
    // matched (then recordOffset is the match's header), byCount,
    // zeroCount or fileEnded, with the record's walk position, offset,
    // count and data size. Where the walk passes the records the memo
    // holds (memory was refused past them), visitorStopped with the first
    // record it does not hold and its walk position: the walk goes on
    // plainly from there. False when the memo is not built or never saw
    // that start (the file changed): the walk must then be made in full.
    // May read records' headers through the build's source.
    bool lookup(std::int64_t start, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                WalkResult& result) const;

    // What the memo holds, for benchmarks and tests: its bytes now and at
    // most, and the records its build passed.
    std::int64_t bytesHeld() const { return arena_.held(); }
    std::int64_t peakBytes() const { return arena_.peak(); }
    std::int64_t recordsPassed() const { return tables_.recordsPassed; }
    // All of that, as a caller of the reader reads it.
    WalkMemoState state() const;

private:
    enum class State { none, building, built, failed };

    Trigger trigger_ = Trigger::automatic;
    std::int64_t capacity_ = kDefaultCapacity;
    State state_ = State::none;
    std::int64_t walkedRecords_ = 0;  // records of walks in full past kPlainRecords

    MemoArena arena_;
    MemoTables tables_;
    RecordSource source_;
};
