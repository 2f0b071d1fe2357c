// Google Benchmark of the reader's sector lookups on a synthetic system
// disk (80 track indexes of 16 sectors of 256 bytes, made by the fixture
// builder and written to a scratch file). Each lookup seeks to its track
// and walks the headers from the first record, so sector 16 costs fifteen
// more header reads and skips than sector 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

// One scratch image for the whole run; the reader opens it per benchmark.
const std::string& benchImagePath() {
    static TempDir dir;
    static const std::string path =
        dir.write("bench.d88", setDiskBuilder(flatDisk(7, kSystemDiskSignature), "BENCH").build());
    return path;
}

void openImage(benchmark::State& state, D88Image& image) {
    if (!image.open(benchImagePath().c_str()) || !image.selectImage(0)) {
        state.SkipWithError("cannot open the benchmark image");
    }
}

void countSectors(benchmark::State& state, std::int64_t sectorsPerIteration) {
    const std::int64_t sectors = state.iterations() * sectorsPerIteration;
    state.counters["sectors/s"] =
        benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(sectors * static_cast<std::int64_t>(kSetSectorBytes));
}

// readSector of sector R (the argument) of track index 40, over and over.
void BM_ReadSector(benchmark::State& state) {
    D88Image image;
    openImage(state, image);
    const std::int32_t r = static_cast<std::int32_t>(state.range(0));
    const SectorAddress address = {40, 20, 0, r, 1};
    std::uint8_t sector[kSetSectorBytes];
    for (auto _ : state) {
        const std::int32_t got = image.readSector(address, sector, sizeof sector);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(sector);
        if (got != static_cast<std::int32_t>(kSetSectorBytes)) {
            state.SkipWithError("sector not found");
            break;
        }
    }
    countSectors(state, 1);
}
BENCHMARK(BM_ReadSector)->Arg(1)->Arg(16);

// readSector of sector 16, alternating between track indexes 0 and 79: no
// lookup finds its track in what the previous one read.
void BM_ReadSectorFarTracks(benchmark::State& state) {
    D88Image image;
    openImage(state, image);
    const SectorAddress addresses[2] = {{0, 0, 0, 16, 1}, {79, 39, 1, 16, 1}};
    std::uint8_t sector[kSetSectorBytes];
    int which = 0;
    for (auto _ : state) {
        const std::int32_t got = image.readSector(addresses[which], sector, sizeof sector);
        which ^= 1;
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(sector);
        if (got != static_cast<std::int32_t>(kSetSectorBytes)) {
            state.SkipWithError("sector not found");
            break;
        }
    }
    countSectors(state, 1);
}
BENCHMARK(BM_ReadSectorFarTracks);

// readRun of the whole disk: 80 tracks of 16 sectors, 1,280 lookups.
void BM_ReadRunWholeDisk(benchmark::State& state) {
    D88Image image;
    openImage(state, image);
    constexpr std::int32_t kSectors = kSetTracks * kSetSectorsPerTrack;
    std::vector<std::uint8_t> disk(kSetDiskBytes);
    for (auto _ : state) {
        const std::int32_t got =
            image.readRun({0, 0, 0, 1, 1}, disk.data(), static_cast<std::int32_t>(disk.size()));
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(disk.data());
        if (got != static_cast<std::int32_t>(disk.size())) {
            state.SkipWithError("run broke off");
            break;
        }
    }
    countSectors(state, kSectors);
}
BENCHMARK(BM_ReadRunWholeDisk);

}  // namespace

BENCHMARK_MAIN();
