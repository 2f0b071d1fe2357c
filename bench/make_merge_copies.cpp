// Writes three copies of one synthetic system disk into DIR, each missing
// another track (copy1.d88 track 3, copy2.d88 track 16, copy3.d88 track
// 40), and the disk itself as whole.d88, for bench/merge_compare.sh: what
// d88merge makes of the three is the whole disk.
#include <cstdio>
#include <string>

#include "fixtures/disk_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_merge_copies");
        return 1;
    }
    const std::string dir = argv[1];
    const Bytes flat = flatDisk(200, kSystemDiskSignature);
    const int dropped[] = {3, 16, 40};
    for (int k = 0; k < 3; ++k) {
        D88Builder copy = setDiskBuilder(flat, "");
        copy.dropTrack(dropped[k]);
        if (!saveFile(dir + "/copy" + std::to_string(k + 1) + ".d88", copy.build())) {
            return 1;
        }
    }
    return saveFile(dir + "/whole.d88", setDiskBuilder(flat, "").build()) ? 0 : 1;
}
