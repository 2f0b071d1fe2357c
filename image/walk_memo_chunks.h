// MemoChunks: the walk memo's growing tables, in chunks of a fixed size
// that never move once taken. Not part of the reader's interface.
//
// A table that doubles by realloc holds the old room and the new one at
// once while it moves, and rounds what it needs up to the next power of
// two: near a doubling it takes up to three times what it holds. Chunks
// grow by one at a time and are never copied, so a table of n items holds
// at most n plus one chunk's worth. The chunks and the table of their
// addresses come from the memo's arena; an iterator over them lets the
// standard sort and search work on the whole as on one array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "image/walk_memo_arena.h"

template <typename T>
class MemoChunks {
public:
    static constexpr int kShift = 14;
    static constexpr std::size_t kPerChunk = std::size_t{1} << kShift;
    static constexpr std::size_t kChunkBytes = sizeof(T) * kPerChunk;

    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        Iterator() = default;
        Iterator(T* const* chunks, difference_type at) : chunks_(chunks), at_(at) {}

        reference operator*() const { return chunks_[at_ >> kShift][at_ & kMask]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++at_;
            return was;
        }
        Iterator& operator--() {
            --at_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator was = *this;
            --at_;
            return was;
        }
        Iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return a.at_ != b.at_; }
        friend bool operator<(const Iterator& a, const Iterator& b) { return a.at_ < b.at_; }
        friend bool operator>(const Iterator& a, const Iterator& b) { return a.at_ > b.at_; }
        friend bool operator<=(const Iterator& a, const Iterator& b) { return a.at_ <= b.at_; }
        friend bool operator>=(const Iterator& a, const Iterator& b) { return a.at_ >= b.at_; }

    private:
        static constexpr difference_type kMask = static_cast<difference_type>(kPerChunk) - 1;
        T* const* chunks_ = nullptr;
        difference_type at_ = 0;
    };

    // A plain handle: release gives its memory back, nothing else does.

    // The table of chunk addresses, room for `items` items at most; false
    // when the arena refuses it.
    bool prepare(MemoArena& arena, std::size_t items) {
        slots_ = items / kPerChunk + 1;
        chunks_ = static_cast<T**>(arena.take(sizeof(T*) * slots_));
        if (chunks_ == nullptr) {
            slots_ = 0;
        }
        return chunks_ != nullptr;
    }
    // Room for one more item: true when there is, taking a chunk if need
    // be; false when the table is at its most or the arena refuses.
    bool makeRoom(MemoArena& arena) {
        if (count_ < held_ * kPerChunk) {
            return true;
        }
        if (held_ == slots_) {
            return false;
        }
        T* chunk = static_cast<T*>(arena.take(kChunkBytes));
        if (chunk == nullptr) {
            return false;
        }
        chunks_[held_++] = chunk;
        return true;
    }
    void push(const T& item) { (*this)[count_++] = item; }
    // Keeps the first `count` items and gives back the chunks past them.
    void shrink(MemoArena& arena, std::size_t count) {
        count_ = count;
        while (held_ > 0 && (held_ - 1) * kPerChunk >= count_) {
            arena.give(chunks_[--held_], kChunkBytes);
        }
    }
    // Gives everything back.
    void release(MemoArena& arena) {
        shrink(arena, 0);
        arena.give(chunks_, sizeof(T*) * slots_);
        chunks_ = nullptr;
        slots_ = 0;
    }

    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kPerChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kPerChunk - 1)]; }
    Iterator begin() const { return Iterator(chunks_, 0); }
    Iterator end() const {
        return Iterator(chunks_, static_cast<typename Iterator::difference_type>(count_));
    }

private:
    T** chunks_ = nullptr;
    std::size_t slots_ = 0;  // room in chunks_
    std::size_t held_ = 0;   // chunks taken
    std::size_t count_ = 0;  // items
};
