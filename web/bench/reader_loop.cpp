// The reader's lookups timed in a plain loop, built the same way natively
// and for WebAssembly (web/bench/reader_ratio.sh runs both), on the disk of
// the reader benchmark in bench/: one synthetic system disk of 80 track
// indexes of 16 sectors, written to a scratch file and read back through
// the reader as d88cut reads it. Prints nanoseconds per sector for each
// loop; the best of several rounds, so that a slow first round (a cold
// cache, the WebAssembly engine's tiers) does not count.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fixtures/disk_set.h"
#include "image/d88_image.h"

namespace {

constexpr int kRounds = 7;

template <typename Loop>
double bestNanosecondsPerSector(Loop loop, long sectorsPerCall, int calls) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            if (!loop()) {
                return -1;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(end - start).count();
        const double perSector =
            ns / (static_cast<double>(calls) * static_cast<double>(sectorsPerCall));
        best = perSector < best ? perSector : best;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "reader_loop.d88";
    if (!saveFile(path, setDiskBuilder(flatDisk(7, kSystemDiskSignature), "BENCH").build())) {
        return 1;
    }
    static D88Image image;
    if (!image.open(path) || !image.selectImage(0)) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    std::uint8_t sector[kSetSectorBytes];
    std::vector<std::uint8_t> disk(kSetDiskBytes);
    const SectorAddress first = {40, 20, 0, 1, 1};
    const SectorAddress last = {40, 20, 0, 16, 1};
    const double sector1 = bestNanosecondsPerSector(
        [&] { return image.readSector(first, sector, sizeof sector) == 256; }, 1, 200000);
    const double sector16 = bestNanosecondsPerSector(
        [&] { return image.readSector(last, sector, sizeof sector) == 256; }, 1, 200000);
    const long sectors = kSetTracks * kSetSectorsPerTrack;
    const double wholeDisk = bestNanosecondsPerSector(
        [&] {
            return image.readRun({0, 0, 0, 1, 1}, disk.data(),
                                 static_cast<std::int32_t>(disk.size())) ==
                   static_cast<std::int32_t>(disk.size());
        },
        sectors, 200);
    std::printf(
        "readSector R1 %.1f ns\nreadSector R16 %.1f ns\nreadRun whole disk %.1f ns/sector\n",
        sector1, sector16, wholeDisk);
    std::remove(path);
    return sector1 > 0 && sector16 > 0 && wholeDisk > 0 ? 0 : 1;
}
