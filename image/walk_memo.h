// WalkMemo: answers a lookup whose walk through a track runs on for
// thousands of records in bounded time, with the plain walk's answer.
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
// It also keeps the trigger: when a reader's walk hands over to it, and
// when it is worth building. Single-threaded; nothing here throws. The
// memo is the one part of the reader that holds memory beyond its object:
// an arena mapped at the first build and kept until the memo goes, of 40
// bytes a record (48 while it is built) up to the capacity, plus 213 KB for
// the track starts; only the pages a build fills are ever touched. Where
// the system refuses the arena, or a file's walks reach more records than
// the capacity or lie past 4 GiB, the memo fails for that file and the
// reader walks in full: slower, with the same answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "walk_end.h"

// Where the memo reads the file: copies up to `count` bytes at `offset`
// into `dest` and returns the count copied, fewer at the end of the file.
struct RecordSource {
    void* context = nullptr;
    std::int32_t (*read)(void* context, std::int64_t offset, std::uint8_t* dest,
                         std::int32_t count) = nullptr;
};

class WalkMemo {
public:
    // When the memo answers: automatic once walks past kPlainRecords have
    // passed over as many records as the file has bytes (building costs
    // about that much, so a file with a few long walks never pays for it);
    // always at the first walk past kPlainRecords; off: never, every walk
    // is made in full. The answers are the same in every mode.
    enum class Trigger { automatic, always, off };

    // The most records the memo holds unless told otherwise: 8,388,608
    // (320 MiB of address space); in the browser, whose memory is taken as
    // it is used, 262,144.
#if defined(__EMSCRIPTEN__)
    static constexpr std::int32_t kDefaultCapacity = 1 << 18;
#else
    static constexpr std::int32_t kDefaultCapacity = 1 << 23;
#endif
    // A walk hands over after this many records: more than any real track
    // holds, so that clean disks keep the plain walk.
    static constexpr std::int64_t kPlainRecords = 64;
    // Every track slot of every image, and those of the current image again
    // in case its header changed since indexing.
    static constexpr int kMaxStarts = (64 + 1) * 164;

    WalkMemo() = default;
    ~WalkMemo();
    WalkMemo(const WalkMemo&) = delete;
    WalkMemo& operator=(const WalkMemo&) = delete;

    // Sets the trigger and the capacity (rounded down to a power of two, at
    // least 1,024) and forgets the file.
    void configure(Trigger trigger, std::int32_t capacity);
    Trigger trigger() const { return trigger_; }
    std::int32_t capacity() const { return capacity_; }

    // Forgets the file: nothing built, nothing counted, not failed. The
    // arena stays mapped for the next file.
    void reset();

    // How many records a walk makes before it hands over: kPlainRecords,
    // or no limit (INT64_MAX) once the memo is off or has failed.
    std::int64_t plainRecords() const;
    // For a walk that went past plainRecords(): true when the memo is to
    // answer it (building it first when it is not built); false when the
    // walk is to be made in full and then counted with countWalk.
    // `fileSize` 0 (input of no known size, such as /dev/urandom, whose
    // walks may have no end) never builds.
    bool wantsWalk(std::int64_t fileSize) const;
    void countWalk(std::int64_t records) { walkedRecords_ += records; }

    bool built() const { return state_ == State::built; }
    bool failed() const { return state_ == State::failed; }

    // Building: beginBuild (false, and failed, where the arena cannot be
    // had), addStart for every track start of every image (at most
    // kMaxStarts; repeats are fine), then finishBuild, which reads the
    // records those walks reach from `source` (the file's size bounds the
    // guess of how many there are). False, and failed, past the capacity
    // or past 4 GiB.
    bool beginBuild();
    void addStart(std::int64_t offset);
    bool finishBuild(std::int64_t fileSize, const RecordSource& source);

    // The walk from the track start `start` for the ID C, H, R, N (a value
    // outside 0..255 matches no record), as the plain walk would end it:
    // matched (then recordOffset is the match's header), byCount,
    // zeroCount or fileEnded, with the record's walk position, offset,
    // count and data size. False when the memo is not built or never saw
    // that start (the file changed): the walk must then be made in full.
    bool lookup(std::int64_t start, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                WalkResult& result) const;

private:
    enum class State { none, building, built, failed };
    bool mapArena();
    void unmapArena();

    Trigger trigger_ = Trigger::automatic;
    std::int32_t capacity_ = kDefaultCapacity;
    State state_ = State::none;
    std::int64_t walkedRecords_ = 0;  // records of walks in full past kPlainRecords

    void* arena_ = nullptr;
    std::size_t arenaBytes_ = 0;
    std::int32_t records_ = 0;
    std::int32_t idEntries_ = 0;
    std::int32_t limitEntries_ = 0;
    int starts_ = 0;
};
