#include "image/walk_memo.h"

#include <algorithm>

#include "image/walk_memo_build.h"

void WalkMemo::configure(Trigger trigger, std::int64_t capacity) {
    trigger_ = trigger;
    capacity_ = capacity;
    reset();
}

void WalkMemo::reset() {
    MemoTables& t = tables_;
    arena_.give(t.startOffsets, sizeof(std::int64_t) * kMaxStarts);
    arena_.give(t.starts, sizeof(MemoStart) * static_cast<std::size_t>(t.startCount));
    arena_.give(t.stretches, sizeof(MemoStretch) * static_cast<std::size_t>(t.stretchRoom));
    arena_.give(t.reachByRank, sizeof(std::uint32_t) * static_cast<std::size_t>(t.stretchRoom));
    arena_.give(t.stretchByRank, sizeof(std::int32_t) * static_cast<std::size_t>(t.stretchRoom));
    t.entries.release(arena_);
    t.checkpoints.release(arena_);
    arena_.give(t.snapshot, static_cast<std::size_t>(t.snapshotRoom));
    t = MemoTables{};
    state_ = State::none;
    walkedRecords_ = 0;
    arena_.restart();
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
    state_ = State::failed;      // until the build is through
    arena_.setLimit(INT64_MAX);  // the starts come before the file's size is known
    tables_.startOffsets =
        static_cast<std::int64_t*>(arena_.take(sizeof(std::int64_t) * kMaxStarts));
    if (tables_.startOffsets == nullptr) {
        return false;  // no memory for it: every walk in full
    }
    state_ = State::building;
    return true;
}

void WalkMemo::addStart(std::int64_t offset) {
    if (state_ != State::building) {
        return;
    }
    if (tables_.startCount == kMaxStarts) {
        state_ = State::failed;
        return;
    }
    tables_.startOffsets[tables_.startCount++] = offset;
}

bool WalkMemo::finishBuild(std::int64_t fileSize, const RecordSource& source) {
    if (state_ != State::building) {
        return false;
    }
    state_ = State::failed;  // until the build is through
    arena_.setLimit(capacity_ > 0 ? capacity_ : kMemoBaseBytes + kMemoBytesPerFileByte * fileSize);
    if (arena_.held() > arena_.limit()) {
        return false;
    }
    source_ = source;

    // The track starts, ascending, without repeats.
    MemoTables& t = tables_;
    std::sort(t.startOffsets, t.startOffsets + t.startCount);
    t.startCount = static_cast<int>(std::unique(t.startOffsets, t.startOffsets + t.startCount) -
                                    t.startOffsets);
    const std::size_t starts = static_cast<std::size_t>(t.startCount);
    t.starts = static_cast<MemoStart*>(arena_.take(sizeof(MemoStart) * starts));
    if (t.starts == nullptr) {
        return false;  // no memory, or no start at all
    }
    for (std::size_t i = 0; i < starts; ++i) {
        t.starts[i] = {t.startOffsets[i], -1, -1, -1, 0, 0, 0};
    }
    arena_.give(t.startOffsets, sizeof(std::int64_t) * kMaxStarts);
    t.startOffsets = nullptr;

    if (!buildMemoTables(arena_, tables_, fileSize, source)) {
        // Everything goes back; what the attempt took at most stays known.
        const std::int64_t peak = arena_.peak();
        reset();
        arena_.restart(peak);
        state_ = State::failed;
        return false;
    }
    state_ = State::built;
    return true;
}

bool WalkMemo::lookup(std::int64_t start, std::int32_t c, std::int32_t h, std::int32_t r,
                      std::int32_t n, WalkResult& result) const {
    return state_ == State::built && tables_.lookup(source_, start, c, h, r, n, result);
}

WalkMemoState WalkMemo::state() const {
    WalkMemoState state;
    state.built = built();
    state.failed = failed();
    state.bytesHeld = bytesHeld();
    state.peakBytes = peakBytes();
    state.recordsPassed = recordsPassed();
    state.holdsCopy = snapshot() != nullptr;
    state.heldUpTo = built() ? tables_.heldUpTo : -1;
    return state;
}
