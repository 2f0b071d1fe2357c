// Writes the inputs of the page's browser test into a folder: a disk B with
// one fault of every kind the sector map shows, the same file followed by a
// whole disk B (so that d88cut's second copy of each file is the one kept),
// a file that is not a D88 image at all, and in hostile/ every damaged or
// hand-edited image of the hostile-input tests.
#include <cstdio>
#include <string>

#include "d88_builder.h"
#include "disk_set.h"
#include "hostile_images.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "make_web_fixtures");
        return 1;
    }
    const std::string folder = argv[1];
    const Bytes damaged = damagedDiskB();
    // Named in Shift-JIS: "全体B" (whole B).
    D88Builder wholeDisk = setDiskBuilder(flatDisk(22, kDiskBSignature), "");
    wholeDisk.nameBytes(Bytes{0x91, 0x53, 0x91, 0xCC, 'B'});
    const Bytes whole = wholeDisk.build();
    const std::string notD88 = "This is a text file, not a D88 disk image.\n";
    const bool saved = saveFile(folder + "/damaged-b.d88", damaged) &&
                       saveFile(folder + "/twice-b.d88", concat({damaged, whole})) &&
                       saveFile(folder + "/not-d88.txt", Bytes(notD88.begin(), notD88.end()));
    bool hostileSaved = true;
    for (const NamedImage& image : hostileImages()) {
        hostileSaved =
            hostileSaved && saveFile(folder + "/hostile/" + image.name + ".d88", image.file);
    }
    return saved && hostileSaved ? 0 : 1;
}
