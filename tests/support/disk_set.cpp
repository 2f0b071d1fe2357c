/*
 * Fills a flat array from a seeded generator, puts the signature over sector 2 of track 0, and
 * cuts the array into sector records for a builder. flatOffset alone decides where a sector lies,
 * so the signature, the slices and the records agree.
 */
#include "disk_set.h"

#include <algorithm>

const char* const kSystemDiskSignature = "IPL:VORNX1 :1.0";
const char* const kDiskBSignature = "TMB:VORN88 :1.0";
const char* const kDiskCSignature = "KLV:VORNX1 :1.0";
const char* const kUserDiskSignature = "USR:VORNX1 :1.0";

Bytes flatDisk(std::uint32_t seed, const std::string& signature) {
    Bytes flat(kSetDiskBytes);
    // Xorshift maps a zero state to zero, so the added constant keeps seed 0 from giving a disk of
    // zeros.
    std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (std::uint8_t& byte : flat) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::copy(signature.begin(), signature.end(), flat.begin() + flatOffset(0, 2));
    return flat;
}

// Sectors count from 1: track 1, sector 16 starts at (16 + 15) * 256 = 7936.
std::size_t flatOffset(int track, int sector) {
    return (static_cast<std::size_t>(track) * kSetSectorsPerTrack +
            static_cast<std::size_t>(sector - 1)) *
           kSetSectorBytes;
}

// The slice may cross sectors and tracks, but start + size must not pass the end of the flat
// array.
Bytes flatSlice(const Bytes& flat, int track, int sector, std::size_t size) {
    const std::size_t start = flatOffset(track, sector);
    return Bytes(flat.begin() + static_cast<std::ptrdiff_t>(start),
                 flat.begin() + static_cast<std::ptrdiff_t>(start + size));
}

D88Builder setDiskBuilder(const Bytes& flat, const std::string& name) {
    D88Builder disk;
    disk.name(name).media(0x00);
    for (int t = 0; t < kSetTracks; ++t) {
        TrackBuilder& track = disk.track(t);
        for (int r = 1; r <= kSetSectorsPerTrack; ++r) {
            // Even track indexes are head 0 and odd ones head 1: index 5 is cylinder 2, head 1.
            track.sector({static_cast<std::uint8_t>(t >> 1), static_cast<std::uint8_t>(t & 1),
                          static_cast<std::uint8_t>(r), 1},
                         flatSlice(flat, t, r, kSetSectorBytes));
        }
    }
    return disk;
}
