// Writes the inputs of the page's browser test into a folder: a disk B with
// one fault of every kind the sector map shows, the same file followed by a
// whole disk B (so that d88cut's second copy of each file is the one kept),
// a system disk as a raw 2D dump and as the D88 file of the same sectors,
// the same dump under .img and a dump of disk B cut short, three files
// whose list of files runs over several images (a whole disk B, the system
// disk, the damaged disk B; the damaged disk B, the system disk; the whole
// disk B, the damaged disk B), three copies of one disk B each damaged
// somewhere else (a D88 file, a dump under .img and a dump cut short) for
// the page to merge, two copies of a user disk that it cannot, a file that
// is not a D88 image at all, a file whose sector maps are as heavy as 0.8
// MB can make them, and in hostile/ every damaged or hand-edited image of
// the hostile-input tests.
#include <cstdio>
#include <string>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"

namespace {

Bytes damagedDiskB() {
    D88Builder disk = setDiskBuilder(flatDisk(21, kDiskBSignature), "DAMAGED B");
    // TEMBRA2 lies on track indexes 16..18: without track 16 d88cut writes
    // nothing for it, and TEMBRA3, which ends there, ends in zeros.
    disk.dropTrack(16);
    // Inside TEMBRA1: a deleted-data mark, a non-zero status.
    disk.track(2).records()[4].deleted = 0x10;
    disk.track(3).records()[8].status = 0xB0;
    // Inside TEMBRA3: sector 4 of track index 12 holds only 128 bytes, so
    // its run breaks there and the rest of the file is zeros.
    disk.track(12).records()[3].data.resize(128);
    // Records no lookup asks for: an R of 17, and a copy of sector 1 that
    // carries another cylinder.
    disk.track(1).sector({0, 1, 17, 1}, filled(256, 0x17));
    disk.track(20).sector({9, 0, 1, 1}, filled(256, 0x09));
    return disk.build();
}

// 64 images of 750 empty records each, every one of the 164 tracks of an
// image starting at its own record: 10,496 walks, each running on through
// the records of every later image (their headers are on the way, each
// name made to read as one more record whose data size jumps over the rest
// of the header). Every row of every map is full of records no lookup asks
// for, so the page has some 64 x 164 rows of cells to show.
Bytes heavyMapFile() {
    constexpr int kImages = 64;
    constexpr std::size_t kRecords = 750;
    constexpr std::size_t kRecordBytes = 16;
    constexpr std::size_t kImageBytes = D88Builder::kHeaderBytes + kRecords * kRecordBytes;
    // Any C H R N, counting 65,535 sectors: only the file's end ends a walk.
    Bytes record(kRecordBytes, 0);
    record[0] = record[1] = record[2] = record[3] = 0xFF;
    putLe16(record, 0x04, 0xFFFF);
    Bytes name = record;
    putLe16(name, 0x0E, static_cast<std::uint16_t>(D88Builder::kHeaderBytes - kRecordBytes));
    Bytes file;
    for (int k = 0; k < kImages; ++k) {
        D88Builder header;
        header.nameBytes(name).diskSize(static_cast<std::uint32_t>(kImageBytes));
        for (int t = 0; t < D88Builder::kTrackSlots; ++t) {
            header.trackOffset(
                t, static_cast<std::uint32_t>(D88Builder::kHeaderBytes +
                                              kRecordBytes * static_cast<std::size_t>(t)));
        }
        file = concat({file, header.build()});
        for (std::size_t i = 0; i < kRecords; ++i) {
            file.insert(file.end(), record.begin(), record.end());
        }
    }
    return file;
}

// A dump of the flat disk cut short: its first `bytes` bytes.
Bytes shortDump(const Bytes& flat, std::size_t bytes) {
    Bytes dump = flat;
    truncate(dump, bytes);
    return dump;
}

// Three copies of one disk B, each damaged in another file, that merge into
// the whole disk: a D88 file without track 3 (in TEMBRA1) and with a data
// CRC error at track 17 R7 (in TEMBRA2); a dump whose track 9 R5 (in
// TEMBRA3) holds other bytes, outvoted by the two others; a dump cut short
// in track 17, TEMBRA2 and everything after it missing.
struct Copies {
    Bytes d88;
    Bytes dump;
    Bytes cutShort;
};

Copies copiesOfB(const Bytes& flat) {
    D88Builder first = setDiskBuilder(flat, "COPY 1");
    first.dropTrack(3);
    first.track(17).records()[6].status = 0xB0;
    Bytes other = flat;
    for (std::size_t i = 0; i < kSetSectorBytes; ++i) {
        other[flatOffset(9, 5) + i] ^= 0x5A;
    }
    return {first.build(), other, shortDump(flat, 72000)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "make_web_fixtures");
        return 1;
    }
    const std::string folder = argv[1];
    const Bytes damaged = damagedDiskB();
    // Named in Shift-JIS: "全体B" (whole B).
    const Bytes wholeFlat = flatDisk(22, kDiskBSignature);
    D88Builder wholeDisk = setDiskBuilder(wholeFlat, "");
    wholeDisk.nameBytes(Bytes{0x91, 0x53, 0x91, 0xCC, 'B'});
    const Bytes whole = wholeDisk.build();
    // A dump is the disk's sectors in order, nothing else: the flat disk.
    const Bytes systemDump = flatDisk(23, kSystemDiskSignature);
    const Bytes systemDisk = setDiskBuilder(systemDump, "").build();
    const std::string notD88 = "This is a text file, not a D88 disk image.\n";
    const Bytes copied = flatDisk(24, kDiskBSignature);
    const Copies copies = copiesOfB(copied);
    const Bytes userDisk = flatDisk(25, kUserDiskSignature);
    const bool saved = saveFile(folder + "/damaged-b.d88", damaged) &&
                       saveFile(folder + "/twice-b.d88", concat({damaged, whole})) &&
                       saveFile(folder + "/system-a.2d", systemDump) &&
                       saveFile(folder + "/system-a.d88", systemDisk) &&
                       saveFile(folder + "/system-a.img", systemDump) &&
                       saveFile(folder + "/short-b.2d", shortDump(wholeFlat, 270000)) &&
                       saveFile(folder + "/copy-b1.d88", copies.d88) &&
                       saveFile(folder + "/copy-b2.img", copies.dump) &&
                       saveFile(folder + "/copy-b3.2d", copies.cutShort) &&
                       saveFile(folder + "/user-1.d88", setDiskBuilder(userDisk, "USER").build()) &&
                       saveFile(folder + "/user-2.2d", userDisk) &&
                       saveFile(folder + "/b-a-b.d88", concat({whole, systemDisk, damaged})) &&
                       saveFile(folder + "/damaged-b-a.d88", concat({damaged, systemDisk})) &&
                       saveFile(folder + "/b-damaged-b.d88", concat({whole, damaged})) &&
                       saveFile(folder + "/not-d88.txt", Bytes(notD88.begin(), notD88.end())) &&
                       saveFile(folder + "/heavy-map.d88", heavyMapFile());
    bool hostileSaved = true;
    for (const NamedImage& image : hostileImages()) {
        hostileSaved =
            hostileSaved && saveFile(folder + "/hostile/" + image.name + ".d88", image.file);
    }
    return saved && hostileSaved ? 0 : 1;
}
