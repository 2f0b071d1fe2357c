// Writes a D88 file of COUNT synthetic system disks back to back (each of
// other made-up contents), for the benchmarks and bench/compare.sh, and
// prints how many sector lookups d88cut makes on one such disk: the
// signature sector plus every 256-byte sector of the system disk's table.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disks/disk_layouts.h"
#include "fixtures/disk_set.h"

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "make_bench_image";
    const int count = argc == 3 ? std::atoi(argv[1]) : 0;
    if (count < 1 || count > 64) {
        std::fprintf(stderr, "usage: %s COUNT(1..64) OUTPUT.d88\n", program);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const Bytes image =
            setDiskBuilder(flatDisk(static_cast<std::uint32_t>(100 + i), kSystemDiskSignature),
                           "BENCH " + std::to_string(i))
                .build();
        ok = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    }
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    long lookups = 1;
    for (const LayoutEntry* entry = kSystemDiskLayout; entry->size != 0; ++entry) {
        lookups += (entry->size + 255) / 256;
    }
    std::printf("%ld\n", lookups);
    return 0;
}
