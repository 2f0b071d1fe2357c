// The signatures of the disk set, as the reader needs them. Every disk of
// the set opens sector 2 of its first track (C 0, H 0, R 2, N 1, 256 bytes)
// with one of four 15-character signatures: that is how the reader tells a
// raw 2D dump of a disk of the set by its bytes (d88_image.h), and how the
// disk set (disks/disk_layouts.h) names each disk. Written here once, so
// that both read the same bytes.
//
// Plain data and one comparison: nothing here allocates, throws or reads.
#pragma once

#include <cstdint>

#include "image/sector_address.h"

inline constexpr int kSetSignatureCount = 4;
inline constexpr int kSetSignatureBytes = 15;
inline constexpr std::int32_t kSetSignatureSectorBytes = 256;

// Sector 2 of track index 0: C 0, H 0, R 2, N 1.
inline constexpr SectorAddress kSetSignatureSector = {0, 0, 0, 2, 1};

// In the order they are tested, each zero-terminated: "IPL:VORNX1 :1.0"
// (the system disk, disk A), "TMB:VORN88 :1.0" (disk B), "KLV:VORNX1 :1.0"
// (disk C), "USR:VORNX1 :1.0" (a user disk).
extern const char kSetSignatures[kSetSignatureCount][16];

// The number (0..3) of the first signature whose 15 bytes open `bytes`
// (which hold at least 15), exactly: letter case and blanks count. -1 when
// none does, and for nullptr.
int setSignatureIndex(const std::uint8_t* bytes);
