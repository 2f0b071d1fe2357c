// A synthetic disk of the set: 80 track indexes (40 cylinders, 2 heads) of
// 16 sectors of 256 bytes, numbered 1..16, filled with deterministic made-up
// bytes and carrying a signature at the start of sector 2 of track index 0.
//
// The contents are kept as one flat array in disk order, so a test can say
// where a file's bytes are without walking sectors: sector R of track index
// t starts at (t * 16 + R - 1) * 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88_builder.h"

constexpr int kSetTracks = 80;
constexpr int kSetSectorsPerTrack = 16;
constexpr std::size_t kSetSectorBytes = 256;
constexpr std::size_t kSetDiskBytes = kSetTracks * kSetSectorsPerTrack * kSetSectorBytes;

extern const char* const kSystemDiskSignature;  // "IPL:VORNX1 :1.0"
extern const char* const kDiskBSignature;       // "TMB:VORN88 :1.0"
extern const char* const kDiskCSignature;       // "KLV:VORNX1 :1.0"
extern const char* const kUserDiskSignature;    // "USR:VORNX1 :1.0"

// Flat contents of a disk: pseudo-random bytes from `seed`, with the
// signature written at the start of sector 2 of track index 0.
Bytes flatDisk(std::uint32_t seed, const std::string& signature);

// Where sector R of track index t starts in a flat disk.
std::size_t flatOffset(int track, int sector);

// The bytes of a file that starts at sector R of track t and runs `size`
// bytes on a complete disk.
Bytes flatSlice(const Bytes& flat, int track, int sector, std::size_t size);

// A builder holding the flat disk as records in the usual order; tests edit
// it (drop a track, change a record) before building.
D88Builder setDiskBuilder(const Bytes& flat, const std::string& name);
