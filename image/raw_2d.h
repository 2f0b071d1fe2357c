// Raw 2D dumps and the D88 image that stands for one.
//
// A raw 2D dump is a 2D floppy's data and nothing else: 40 cylinders x 2
// heads x 16 sectors x 256 bytes = 327,680 bytes, sectors in the order
// C0 H0 R1..R16, C0 H1 R1..R16, C1 H0 ..., so track index t = 2C + H holds
// the bytes from t x 4,096 on. Such dumps are kept under names ending in
// ".2d" (any case); the reader knows one by its bytes, the name a hint
// (d88_image.h).
//
// Its D88 image is composed, never stored: a 688-byte header (name empty,
// write protect 0, media 0x00, disk size 348,848, track t at 688 + t x
// 4,352 for t in 0..79, every other slot 0), then each track's 16 records
// in order R1..R16, each a 16-byte header (C t/2, H t%2, R, N 1, sector
// count 16, density 0, not deleted, status 0, data size 256) followed by
// the sector's 256 bytes from the dump. Every reader and writer of the
// project composes it through this file, so that they agree byte for byte.
//
// A dump cut short (fewer than 327,680 bytes: the dumping tool stopped, or
// the copy did) stands for the same composed image cut where the dump's
// bytes end: the same header (disk size 348,848 and all 80 track offsets
// still), then the records as far as the dump reaches. A track that starts
// past the end is past the end of the file to every reader; the sector the
// end cuts into keeps its header and the data bytes the dump still holds,
// and is cut by the end of the file; a dump that ends between two sectors
// ends the composed image after the first one's data. So every rule of the
// D88 reader applies to a short dump unchanged.
//
// Plain functions over caller's buffers: nothing here allocates, throws or
// touches a file.
#pragma once

#include <cstdint>

#include "image/d88_format.h"
#include "image/sector_address.h"

namespace raw2d {

inline constexpr int kCylinders = 40;
inline constexpr int kHeads = 2;
inline constexpr int kTracks = kCylinders * kHeads;  // track indexes 0..79
inline constexpr int kSectorsPerTrack = 16;          // R 1..16
inline constexpr int kSizeCode = 1;
inline constexpr std::int32_t kSectorBytes = 128 << kSizeCode;  // 256
inline constexpr std::int32_t kTrackBytes = kSectorsPerTrack * kSectorBytes;
inline constexpr std::int32_t kFileBytes = kTracks * kTrackBytes;  // 327,680
inline constexpr int kMedia = 0x00;                                // 2D

// The composed D88 image.
inline constexpr std::int32_t kSectorHeaderBytes = 16;
inline constexpr std::int32_t kRecordBytes = kSectorHeaderBytes + kSectorBytes;  // 272
inline constexpr std::int32_t kImageTrackBytes = kSectorsPerTrack * kRecordBytes;
inline constexpr std::int32_t kImageBytes =
    d88format::kHeaderBytes + kTracks * kImageTrackBytes;  // 348,848

static_assert(kFileBytes == 327680, "40 x 2 x 16 x 256");
static_assert(kImageBytes == 348848, "688 + 80 x 16 x 272");
static_assert(kTracks <= d88format::kTrackSlots, "every track has a slot");

// True when the name ends in ".2d", in any case ("DISK.2D", "a/b.2d"). Only
// the name is looked at; whether the file is read as a dump depends on its
// bytes too (d88_image.h). nullptr is no such name.
bool hasRawName(const char* path);

// The address of sector `sector` (0..15, in track order) of track index
// `track` (0..79): C track / 2, H track % 2, R sector + 1, N 1.
SectorAddress sectorAddress(int track, int sector);

// The track table entry of track index `track` in the composed image:
// 688 + track x 4,352 for 0..79, 0 (absent) for every other index.
std::int32_t trackOffset(int track);

// The composed image's 688-byte header into `header`.
void composeImageHeader(std::uint8_t* header);

// The 16-byte record header of sector `sector` (0..15) of track `track`
// (0..79) into `header`.
void composeSectorHeader(int track, int sector, std::uint8_t* header);

// Where a byte of the composed image comes from. An offset 0..348,847 lies
// either in bytes this file composes (the image header, a record header) or
// in a sector's data, which stands in the dump at `rawOffset`. Either way
// the span runs on for `bytes` bytes (at least 1) from the offset asked,
// to the end of that header or that sector's data. Outside the image:
// rawOffset -1 and bytes 0.
struct Span {
    std::int64_t rawOffset;  // -1: composed bytes
    std::int32_t bytes;
};
Span spanAt(std::int64_t imageOffset);

// The composed image's bytes from `imageOffset` on, `count` of them (as
// many as lie inside the image), into `dest`: header bytes composed, sector
// data copied from `dump`, which holds the whole dump (327,680 bytes).
// With `dump` nullptr only the composed bytes are written and the data
// bytes in `dest` stay as they were, for a reader that fetches the data
// itself. Returns the count of bytes of the image the range covers.
std::int32_t composeBytes(std::int64_t imageOffset, std::uint8_t* dest, std::int32_t count,
                          const std::uint8_t* dump);

// The composed image whole (kImageBytes) into `image`, from a whole dump.
void composeImage(const std::uint8_t* dump, std::uint8_t* image);

// One sector of a 2D disk as an image of it holds it: its data (nullptr:
// the sector is absent, and has no record), how many bytes of it there are
// (at most 256), and the marks its record carries.
struct SectorRecord {
    const std::uint8_t* data = nullptr;
    std::int32_t bytes = kSectorBytes;
    std::uint8_t density = 0;  // 0x00 double density
    std::uint8_t deleted = 0;
    std::uint8_t status = 0;
};

// The D88 image of a 2D disk whose sectors are what `sectorOf(track,
// sector)` gives (track 0..79, sector 0..15, a SectorRecord), into `image`
// (kImageBytes bytes at most): the header of composeImageHeader, then each
// track's records in order R1..R16, every record's sector count the number
// of records on its track; a track of none is absent from the track table,
// and the disk size is the image's length, which it returns. With every
// sector there, whole and unmarked, it is the very image composeImage
// makes; d88conv's image of a dump cut short and d88merge's merged disk
// are made by it too, so that all three agree byte for byte.
template <typename SectorOf>
std::int32_t composeDisk(SectorOf sectorOf, std::uint8_t* image) {
    composeImageHeader(image);
    std::int32_t at = d88format::kHeaderBytes;
    for (int track = 0; track < kTracks; ++track) {
        SectorRecord records[kSectorsPerTrack];
        std::uint32_t count = 0;
        for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
            records[sector] = sectorOf(track, sector);
            count += records[sector].data != nullptr ? 1u : 0u;
        }
        std::uint8_t* slot = image + d88format::kTrackTableOffset + 4 * track;
        d88format::writeLe32(slot, count == 0 ? 0u : static_cast<std::uint32_t>(at));
        for (int sector = 0; sector < kSectorsPerTrack; ++sector) {
            const SectorRecord& record = records[sector];
            if (record.data == nullptr) {
                continue;
            }
            std::uint8_t* header = image + at;
            composeSectorHeader(track, sector, header);
            d88format::writeLe16(header + d88format::kSectorCountOffset, count);
            header[d88format::kDensityOffset] = record.density;
            header[d88format::kDeletedOffset] = record.deleted;
            header[d88format::kStatusOffset] = record.status;
            d88format::writeLe16(header + d88format::kDataSizeOffset,
                                 static_cast<std::uint32_t>(record.bytes));
            for (std::int32_t k = 0; k < record.bytes; ++k) {
                header[kSectorHeaderBytes + k] = record.data[k];
            }
            at += kSectorHeaderBytes + record.bytes;
        }
    }
    d88format::writeLe32(image + d88format::kDiskSizeOffset, static_cast<std::uint32_t>(at));
    return at;
}

// The length of the composed image of a dump of `dumpBytes` bytes (cut
// short or whole): 688 for none, 348,848 for 327,680 or more; in between,
// up to the composed place of the dump's last byte. Every byte of the dump
// is inside it, and every data byte inside it is the dump's.
std::int64_t imageBytesOf(std::int64_t dumpBytes);

// The map between the two: the dump offset of a composed image's data byte
// (-1 for a header byte or an offset outside the image), and the composed
// offset of a dump's byte (-1 outside 0..327,679).
std::int64_t rawOffsetOf(std::int64_t imageOffset);
std::int64_t imageOffsetOf(std::int64_t rawOffset);

}  // namespace raw2d
