// Writes the demo disk set: one D88 file holding a system disk, disk B,
// disk C and a user disk, all of made-up contents.
#include <cstdio>

#include "disk_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_demo_image");
        return 1;
    }
    const Bytes file = concat({
        setDiskBuilder(flatDisk(1, kSystemDiskSignature), "DEMO DISK A").build(),
        setDiskBuilder(flatDisk(2, kDiskBSignature), "DEMO DISK B").build(),
        setDiskBuilder(flatDisk(3, kDiskCSignature), "DEMO DISK C").build(),
        setDiskBuilder(flatDisk(4, kUserDiskSignature), "DEMO USER").build(),
    });
    if (!saveFile(argv[1], file)) {
        return 1;
    }
    return 0;
}
