// What a D88 reader must answer, worked out the slow and obvious way over
// the file's bytes in memory: every lookup walks its track from the first
// record, one header after the other. It is written from the format's
// rules alone and shares no code with the reader (only the plain structs
// of its interface, to hand back answers in the same shape), so that the
// tests can hold the reader's walk memo, block input and fast paths against
// it on files whose walks run on for millions of records.
#pragma once

#include <cstdint>

#include "fixtures/d88_builder.h"
#include "image/d88_image.h"

class PlainWalk {
public:
    // The file as the reader would see it; indexed at once, as open does.
    explicit PlainWalk(const Bytes& file);

    int imageCount() const { return imageCount_; }
    // As D88Image::selectImage: false, with the current image cleared, for
    // an index outside 0..imageCount()-1.
    bool selectImage(int index);
    void setGeometry(int first, int last) {
        first_ = first;
        last_ = last;
    }

    // As D88Image::readSector, readRun (with its RunStop always filled) and
    // listSectorIds.
    std::int32_t readSector(const SectorAddress& address, std::uint8_t* dest,
                            std::int32_t maxBytes) const;
    std::int32_t readRun(const SectorAddress& address, std::uint8_t* dest, std::int32_t totalBytes,
                         RunStop& stop) const;
    std::int32_t listSectorIds(int trackIndex, std::uint8_t* dest, std::int32_t destBytes) const;

private:
    enum class End { noTrack, matched, byCount, zeroCount, fileEnded };
    struct Walked {
        End end = End::noTrack;
        std::int64_t position = -1;  // walk position of the record it ended at
        std::int64_t offset = -1;    // where that record's header starts
        std::int32_t count = 0;
        std::int32_t dataSize = 0;
    };
    // The track's first record in the file, or -1 when the track checks fail
    // (`outside` then says whether the table entry was non-zero).
    std::int64_t trackStart(int trackIndex, bool* outside) const;
    Walked find(const SectorAddress& address) const;
    // The matched sector's data, at most maxBytes of it: what is there.
    std::int32_t copyData(const Walked& walked, std::uint8_t* dest, std::int32_t maxBytes) const;
    std::uint32_t le16(std::int64_t at) const;
    std::int32_t le32(std::int64_t at) const;

    const Bytes& file_;
    std::int64_t images_[64] = {};
    int imageCount_ = 0;
    int first_ = 1;
    int last_ = 16;
    std::int64_t base_ = -1;
    std::int32_t diskSize_ = 0;
    std::int32_t tracks_[164] = {};
};
