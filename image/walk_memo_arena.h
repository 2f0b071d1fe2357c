// MemoArena: the walk memo's memory. Every piece the memo takes comes from
// the heap through it and is counted against a limit, so that the memo
// never holds more than its capacity. Not part of the reader's interface.
#pragma once

#include <cstddef>
#include <cstdint>

class MemoArena {
public:
    MemoArena() = default;
    MemoArena(const MemoArena&) = delete;
    MemoArena& operator=(const MemoArena&) = delete;

    // The most bytes held at once from now on; pieces held already count.
    void setLimit(std::int64_t bytes) { limit_ = bytes; }
    std::int64_t limit() const { return limit_; }

    // A piece of `bytes` bytes (none of 0), or nullptr when the heap refuses
    // it or it would pass the limit.
    void* take(std::size_t bytes);
    // The piece moved to `newBytes`, as realloc does; nullptr, the piece
    // left as it was, when refused or past the limit.
    void* retake(void* block, std::size_t oldBytes, std::size_t newBytes);
    // Gives a piece of `bytes` back; nullptr is no piece.
    void give(void* block, std::size_t bytes);

    std::int64_t held() const { return held_; }
    std::int64_t peak() const { return peak_; }
    // Once every piece is given back: nothing held, no peak but `peak`.
    void restart(std::int64_t peak = 0) {
        held_ = 0;
        peak_ = peak;
    }

private:
    std::int64_t limit_ = 0;
    std::int64_t held_ = 0;
    std::int64_t peak_ = 0;
};
