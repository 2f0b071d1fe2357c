/*
 * Works out the D88 image of a raw sector dump by arithmetic, so that a stretch of it can be
 * produced without building the whole. spanAt sorts an image offset into composed bytes or dump
 * data, and composeBytes goes from span to span, composing headers or copying sectors; rawOffsetOf
 * and imageOffsetOf map offsets both ways. composeImage goes through composeDisk instead, which
 * shares the two header functions with composeBytes, so a change of layout must reach both paths
 * and the offset arithmetic.
 */
#include "image/raw_2d.h"

#include <cstring>

#include "image/d88_format.h"

namespace raw2d {

namespace {

template <typename Char>
bool endsInRawName(const Char* path) {
    if (path == nullptr) {
        return false;
    }
    std::size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    // Keeps the pointer below from landing before the string: "2d" has length 2 and is refused
    // here.
    if (length < 3) {
        return false;
    }
    const Char* end = path + length - 3;
    return end[0] == '.' && end[1] == '2' && (end[2] == 'd' || end[2] == 'D');
}

constexpr std::int64_t kTracksStart = d88format::kHeaderBytes;

}  // namespace

bool hasRawName(const char* path) { return endsInRawName(path); }

SectorAddress sectorAddress(int track, int sector) {
    // Track 5, sector 0 gives C 2, H 1, R 1. Neither argument is range-checked.
    return {track, track / kHeads, track % kHeads, sector + 1, kSizeCode};
}

std::int32_t trackOffset(int track) {
    // Track 1 gives 688 + 4,352 = 5,040. No track can start at 0, inside the header, so 0 is free
    // to mean absent.
    return track >= 0 && track < kTracks ? d88format::kHeaderBytes + track * kImageTrackBytes : 0;
}

void composeImageHeader(std::uint8_t* header) {
    // The name, the reserved bytes and write protect (0x1A) stay 0, as do
    // the track slots past 79.
    std::memset(header, 0, static_cast<std::size_t>(d88format::kHeaderBytes));
    header[d88format::kMediaOffset] = static_cast<std::uint8_t>(kMedia);
    // This is the length of a full image; composeDisk writes its own length over it once its
    // records are laid out.
    d88format::writeLe32(header + d88format::kDiskSizeOffset,
                         static_cast<std::uint32_t>(kImageBytes));
    for (int track = 0; track < kTracks; ++track) {
        d88format::writeLe32(header + d88format::kTrackTableOffset + 4 * track,
                             static_cast<std::uint32_t>(trackOffset(track)));
    }
}

void composeSectorHeader(int track, int sector, std::uint8_t* header) {
    const SectorAddress id = sectorAddress(track, sector);
    std::memset(header, 0, static_cast<std::size_t>(kSectorHeaderBytes));
    header[0] = static_cast<std::uint8_t>(id.c);
    header[1] = static_cast<std::uint8_t>(id.h);
    header[2] = static_cast<std::uint8_t>(id.r);
    header[3] = static_cast<std::uint8_t>(id.n);
    // The count of a full track; composeDisk replaces it, the marks and the data size with those
    // of the sectors it is given.
    d88format::writeLe16(header + d88format::kSectorCountOffset,
                         static_cast<std::uint32_t>(kSectorsPerTrack));
    // Density (0x06) 0 is double density; deleted (0x07) and status
    // (0x08) 0 say the sector was read fine.
    d88format::writeLe16(header + d88format::kDataSizeOffset,
                         static_cast<std::uint32_t>(kSectorBytes));
}

Span spanAt(std::int64_t imageOffset) {
    if (imageOffset < 0 || imageOffset >= kImageBytes) {
        return {-1, 0};
    }
    if (imageOffset < kTracksStart) {
        return {-1, static_cast<std::int32_t>(kTracksStart - imageOffset)};
    }
    // Offset 1,000 is 312 past the header: record 1, 40 bytes in. Its data begins at 16, so the
    // dump offset is 256 + 24 = 280 and 272 - 40 = 232 bytes remain.
    const std::int64_t record = (imageOffset - kTracksStart) / kRecordBytes;
    const auto within = static_cast<std::int32_t>((imageOffset - kTracksStart) % kRecordBytes);
    if (within < kSectorHeaderBytes) {
        return {-1, kSectorHeaderBytes - within};
    }
    // Records are numbered in dump order: record k holds the dump's
    // bytes k x 256 .. k x 256 + 255.
    return {record * kSectorBytes + (within - kSectorHeaderBytes), kRecordBytes - within};
}

std::int32_t composeBytes(std::int64_t imageOffset, std::uint8_t* dest, std::int32_t count,
                          const std::uint8_t* dump) {
    std::int32_t done = 0;
    while (done < count) {
        const std::int64_t at = imageOffset + done;
        const Span span = spanAt(at);
        // Outside the image a span has 0 bytes; without this exit the loop would never advance.
        if (span.bytes == 0) {
            break;
        }
        const std::int32_t take = span.bytes < count - done ? span.bytes : count - done;
        if (span.rawOffset >= 0) {
            // Without a dump the data bytes are skipped but still counted in done, so the return
            // value is the same either way.
            if (dump != nullptr) {
                std::memcpy(dest + done, dump + span.rawOffset, static_cast<std::size_t>(take));
            }
        } else if (at < kTracksStart) {
            // Composed whole in a local buffer because the range may begin or end partway through
            // the header.
            std::uint8_t header[d88format::kHeaderBytes];
            composeImageHeader(header);
            std::memcpy(dest + done, header + at, static_cast<std::size_t>(take));
        } else {
            const std::int64_t record = (at - kTracksStart) / kRecordBytes;
            const std::int64_t within = (at - kTracksStart) % kRecordBytes;
            std::uint8_t header[kSectorHeaderBytes];
            // Records run on across tracks: record 17 is track 1, sector 1.
            composeSectorHeader(static_cast<int>(record / kSectorsPerTrack),
                                static_cast<int>(record % kSectorsPerTrack), header);
            std::memcpy(dest + done, header + within, static_cast<std::size_t>(take));
        }
        done += take;
    }
    return done;
}

void composeImage(const std::uint8_t* dump, std::uint8_t* image) {
    composeDisk(
        [dump](int track, int sector) {
            SectorRecord record;
            // Track 1, sector 2 is sector 18 of the dump, at 4,608. The other fields keep their
            // defaults: 256 bytes, unmarked.
            record.data = dump + (track * kSectorsPerTrack + sector) * kSectorBytes;
            return record;
        },
        image);
}

std::int64_t imageBytesOf(std::int64_t dumpBytes) {
    if (dumpBytes <= 0) {
        return kTracksStart;
    }
    if (dumpBytes >= kFileBytes) {
        return kImageBytes;
    }
    // Going by the last byte held leaves out the header of a sector not yet begun: 256 bytes give
    // 960, while 257 give 977, taking in the next header and one data byte.
    return imageOffsetOf(dumpBytes - 1) + 1;
}

std::int64_t rawOffsetOf(std::int64_t imageOffset) { return spanAt(imageOffset).rawOffset; }

std::int64_t imageOffsetOf(std::int64_t rawOffset) {
    if (rawOffset < 0 || rawOffset >= kFileBytes) {
        return -1;
    }
    // Undoes spanAt for data bytes: 280 gives 688 + 272 + 16 + 24 = 1,000.
    return kTracksStart + (rawOffset / kSectorBytes) * kRecordBytes + kSectorHeaderBytes +
           rawOffset % kSectorBytes;
}

}  // namespace raw2d
