// The disk set's built-in knowledge: the signature that opens sector 2 of
// each disk's first track, and where each disk keeps its files. The disks
// carry no directory that the tool reads; these tables are the directory.
#pragma once

#include <cstdint>

#include "image/d88_image.h"
#include "image/set_signature.h"

enum class DiskKind { systemDisk, diskB, diskC, userDisk, unrecognised };

// One file on a disk: it starts at sector `sector` of track index `track`
// and runs over consecutive 256-byte sectors for `size` bytes. A size of 0
// closes a table.
struct LayoutEntry {
    char name[260];
    std::int32_t track;
    std::int32_t sector;
    std::int32_t size;
};

// A 15-character tag compared at the start of the signature sector (one of
// the reader's kSetSignatures, image/set_signature.h), the recognition line
// in Shift-JIS (code page 932) bytes, and the table cut for that disk
// (nullptr: the disk is only reported).
struct DiskSignature {
    DiskKind kind;
    const char* tag;
    const char* message;
    const LayoutEntry* layout;
};

constexpr int kSignatureCount = kSetSignatureCount;
constexpr int kSignatureBytes = kSetSignatureBytes;
constexpr std::int32_t kSignatureSectorBytes = kSetSignatureSectorBytes;

// Sector 2 of track index 0 (C 0, H 0, N 1) holds the signature.
constexpr SectorAddress kSignatureSector = kSetSignatureSector;

// Every disk of the set numbers the sectors of a track 1..16: the geometry
// every run on it steps by.
constexpr Geometry kSetGeometry = {1, 16};

// In the order they are tested; the first match decides.
extern const DiskSignature kDiskSignatures[kSignatureCount];

extern const LayoutEntry kSystemDiskLayout[];
extern const LayoutEntry kDiskBLayout[];
extern const LayoutEntry kDiskCLayout[];
// Where a user disk keeps its files. Carried for reference; nothing cuts a
// user disk, which is only reported. Its sector numbers run up to 26.
extern const LayoutEntry kUserDiskLayout[];

// Decides which disk an image is from its signature read: `delivered`
// bytes arrived in `sector`. Returns the first signature whose tag opens the
// sector, or nullptr: a read that delivered fewer than the whole sector is
// unrecognised, whatever the buffer holds.
const DiskSignature* recognise(std::int32_t delivered, const std::uint8_t* sector);

// The table cut for a kind, or nullptr for a kind that is not cut (a user
// disk, an unrecognised image).
const LayoutEntry* layoutOf(DiskKind kind);

// The sector R of track index t as d88cut looks it up: track index t is
// cylinder t / 2, head t % 2, and every file is made of 256-byte (N 1)
// sectors.
SectorAddress setSectorAddress(std::int32_t track, std::int32_t sector);

// The sector where an entry's file begins.
SectorAddress layoutStart(const LayoutEntry& entry);

// The disks whose files d88cut cuts: A, B and C, in the order of their
// signatures.
constexpr int kCutKindCount = 3;
extern const DiskKind kCutKinds[kCutKindCount];

// The entry of disk A, B or C called `name` (the name d88cut gives its
// file), with that disk in `kind`; nullptr, `kind` untouched, when no table
// has it. The names of the three tables are all different.
const LayoutEntry* entryNamed(const char* name, DiskKind* kind);
