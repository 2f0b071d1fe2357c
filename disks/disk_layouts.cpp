#include "disks/disk_layouts.h"

#include <cstring>

// PROG begins at the signature sector and its last sector (track index 3,
// sector 3) is also OP's first; the drivers share track 78. The five data
// files from NORMAL1 to FENU3 lie back to back.
const LayoutEntry kSystemDiskLayout[] = {
    {"PROG", 0, 2, 12800},     {"PROG2", 21, 5, 4096},  {"PSGDRV", 78, 1, 1536},
    {"OPMDRV", 78, 7, 1536},   {"OP", 3, 3, 24576},     {"NORMAL1", 28, 5, 16384},
    {"NORMAL2", 32, 5, 49152}, {"FENU1", 44, 5, 24576}, {"FENU2", 50, 5, 32768},
    {"FENU3", 58, 5, 32768},   {"", 0, 0, 0},
};

// On the disk the order is TEMBRA1, TEMBRA3, TEMBRA2, back to back.
const LayoutEntry kDiskBLayout[] = {
    {"TEMBRA1", 0, 3, 24576},
    {"TEMBRA2", 16, 3, 12288},
    {"TEMBRA3", 6, 3, 40960},
    {"", 0, 0, 0},
};

// KALOVEN2 ends at sector 1 of track index 11, just before KALOVEN1; each of
// KALOVEN4..15 fills two whole tracks.
const LayoutEntry kDiskCLayout[] = {
    {"KALOVEN1", 11, 2, 16384}, {"KALOVEN2", 2, 10, 34816},
    {"KALOVEN3", 36, 2, 49152}, {"KALOVEN4", 49, 1, 8192},
    {"KALOVEN5", 51, 1, 8192},  {"KALOVEN6", 53, 1, 8192},
    {"KALOVEN7", 55, 1, 8192},  {"KALOVEN8", 57, 1, 8192},
    {"KALOVEN9", 59, 1, 8192},  {"KALOVEN10", 61, 1, 8192},
    {"KALOVEN11", 63, 1, 8192}, {"KALOVEN12", 65, 1, 8192},
    {"KALOVEN13", 67, 1, 8192}, {"KALOVEN14", 69, 1, 8192},
    {"KALOVEN15", 71, 1, 8192}, {"", 0, 0, 0},
};

const LayoutEntry kUserDiskLayout[] = {
    {"DATA", 4, 21, 8192},
    {"OP", 9, 20, 19456},
    {"NORMAL1", 24, 22, 12032},
    {"NORMAL2", 30, 26, 28672},
    {"FENU1", 38, 9, 20480},
    {"FENU2", 42, 7, 24832},
    {"FENU3", 47, 5, 20480},
    {"KALOVEN1", 55, 22, 13312},
    {"KALOVEN2", 58, 24, 29184},
    {"KALOVEN3", 67, 19, 26880},
    {"KALOVEN4", 102, 1, 4864},
    {"KALOVEN5", 103, 1, 5120},
    {"KALOVEN6", 104, 1, 4608},
    {"KALOVEN7", 105, 1, 5120},
    {"KALOVEN8", 106, 1, 4608},
    {"KALOVEN9", 107, 1, 4864},
    {"KALOVEN10", 108, 1, 4608},
    {"KALOVEN11", 109, 1, 4864},
    {"KALOVEN12", 110, 1, 5120},
    {"KALOVEN13", 111, 1, 4608},
    {"KALOVEN14", 112, 1, 4608},
    {"KALOVEN15", 113, 1, 4864},
    {"", 0, 0, 0},
};

// The messages are Shift-JIS bytes, written to the console as they stand:
//   "Disk A (システム)を認識しました."    (no blank before the particle)
//   "Disk B (テンブラ) を認識しました."
//   "Disk C (カロヴェン) を認識しました."
//   "ユーザーディスクを認識しました."
// The tags in the reader's order, so that kDiskSignatures[i] is the disk of
// setSignatureIndex's i.
const DiskSignature kDiskSignatures[kSignatureCount] = {
    {DiskKind::systemDisk, kSetSignatures[0],
     "Disk A (\x83\x56\x83\x58\x83\x65\x83\x80)\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5"
     "\x82\xBD.\n",
     kSystemDiskLayout},
    {DiskKind::diskB, kSetSignatures[1],
     "Disk B (\x83\x65\x83\x93\x83\x75\x83\x89) \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5"
     "\x82\xBD.\n",
     kDiskBLayout},
    {DiskKind::diskC, kSetSignatures[2],
     "Disk C (\x83\x4A\x83\x8D\x83\x94\x83\x46\x83\x93) \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC"
     "\x82\xB5\x82\xBD.\n",
     kDiskCLayout},
    {DiskKind::userDisk, kSetSignatures[3],
     "\x83\x86\x81\x5B\x83\x55\x81\x5B\x83\x66\x83\x42\x83\x58\x83\x4E\x82\xF0\x94\x46\x8E\xAF"
     "\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
     nullptr},
};

const DiskSignature* recognise(std::int32_t delivered, const std::uint8_t* sector) {
    if (delivered < kSignatureSectorBytes) {
        return nullptr;
    }
    const int index = setSignatureIndex(sector);
    return index < 0 ? nullptr : &kDiskSignatures[index];
}

const LayoutEntry* layoutOf(DiskKind kind) {
    for (const DiskSignature& signature : kDiskSignatures) {
        if (signature.kind == kind) {
            return signature.layout;
        }
    }
    return nullptr;
}

SectorAddress setSectorAddress(std::int32_t track, std::int32_t sector) {
    return SectorAddress{track, track >> 1, track & 1, sector, 1};
}

SectorAddress layoutStart(const LayoutEntry& entry) {
    return setSectorAddress(entry.track, entry.sector);
}

const DiskKind kCutKinds[kCutKindCount] = {DiskKind::systemDisk, DiskKind::diskB, DiskKind::diskC};

const LayoutEntry* entryNamed(const char* name, DiskKind* kind) {
    for (const DiskKind candidate : kCutKinds) {
        for (const LayoutEntry* entry = layoutOf(candidate); entry->size != 0; ++entry) {
            if (std::strcmp(name, entry->name) == 0) {
                *kind = candidate;
                return entry;
            }
        }
    }
    return nullptr;
}
