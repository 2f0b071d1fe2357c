/*
 * Wraps malloc, realloc and free with a running count of bytes held, refusing what would pass the
 * limit. Blocks don't record their size, so give and retake must be told the size taken, or the
 * count drifts.
 */
#include "image/walk_memo_arena.h"

#include <algorithm>
#include <cstdlib>

void* MemoArena::take(std::size_t bytes) {
    // Subtracting held_ from the limit avoids the overflow that adding to held_ could cause under
    // a limit of INT64_MAX.
    if (bytes == 0 || static_cast<std::int64_t>(bytes) > limit_ - held_) {
        return nullptr;
    }
    void* block = std::malloc(bytes);
    if (block != nullptr) {
        held_ += static_cast<std::int64_t>(bytes);
        peak_ = std::max(peak_, held_);
    }
    return block;
}

void* MemoArena::retake(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (static_cast<std::int64_t>(newBytes) - static_cast<std::int64_t>(oldBytes) >
        limit_ - held_) {
        // The old block is untouched and still counted, so the caller must still give it back.
        return nullptr;
    }
    void* moved = std::realloc(block, newBytes);
    if (moved != nullptr) {
        held_ += static_cast<std::int64_t>(newBytes) - static_cast<std::int64_t>(oldBytes);
        peak_ = std::max(peak_, held_);
    }
    return moved;
}

void MemoArena::give(void* block, std::size_t bytes) {
    if (block != nullptr) {
        std::free(block);
        held_ -= static_cast<std::int64_t>(bytes);
    }
}
