// Writes the slowest D88 file of at most 16 MiB that we know of for d88cut.
//
// d88cut's work is one walk over a track's records per sector it reads,
// always from the track's first record. A system disk's table reads 782
// sectors, plus the signature sector: 783 walks per image, and a file may
// hold 64 images, so 50,112 walks. A walk ends after the record at position
// i (from 0) whose own sector count is i + 1; a count is 16 bits, so once a
// walk is past position 65,534 no count can end it, and it runs on until it
// finds its sector or the file ends. Hence:
//
//   - 64 headers of 688 bytes back to back, each with a disk size of 688,
//     so that they index as 64 images. (A disk size of 0 would index one
//     header 64 times, but then no track offset passes the test offset <=
//     disk size and nothing is read at all.)
//   - every track slot of every header holds 1: each track starts inside
//     its own header, at byte 1, where the name bytes and the byte after
//     them form a record that matches nothing and whose data size jumps over
//     the rest of the headers to one region that every walk shares.
//   - the region: as many records as fit in 16 MiB that match nothing, each
//     with DUMMY_DATA data bytes (default 0), all with a count of 65,535
//     but the one at walk position 65,534, which must not end the walk;
//     then the 80 tracks x 16 sectors of a system disk (the demo's disk A),
//     so that every wanted sector lies at the far end of the file.
//
// With DUMMY_DATA 0 each walk passes over about a million records. The tool
// still writes exactly the demo disk A's ten files, 64 times over.
#include <cstdio>
#include <cstdlib>

#include "d88_builder.h"
#include "disk_set.h"

namespace {

constexpr std::size_t kImages = 64;
constexpr std::size_t kHeader = D88Builder::kHeaderBytes;
constexpr std::size_t kRecordHeader = 16;
constexpr std::uint16_t kMaxCount = 0xFFFF;
constexpr std::size_t kTrampoline = 1;  // the track offset of every track
constexpr std::size_t kLimit = 16u << 20;

void putRecord(Bytes& out, const SectorId& id, std::uint16_t count, std::uint16_t dataSize,
               const Bytes& data) {
    Bytes header(kRecordHeader, 0);
    header[0] = id.c;
    header[1] = id.h;
    header[2] = id.r;
    header[3] = id.n;
    putLe16(header, 0x04, count);
    putLe16(header, 0x0E, dataSize);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + (dataSize - data.size()), 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88 [DUMMY_DATA]\n",
                     argc > 0 ? argv[0] : "make_slow_image");
        return 1;
    }
    const long dummyData = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (dummyData < 0 || dummyData > 0xFFFF) {
        std::fprintf(stderr, "DUMMY_DATA must be 0..65535\n");
        return 1;
    }
    const std::size_t realSectors = kSetTracks * kSetSectorsPerTrack;
    const std::size_t region = kImages * kHeader;
    const std::size_t realBytes = realSectors * (kRecordHeader + kSetSectorBytes);
    const std::size_t dummies =
        (kLimit - region - realBytes) / (kRecordHeader + static_cast<std::size_t>(dummyData));

    Bytes file;
    for (std::size_t k = 0; k < kImages; ++k) {
        // The trampoline record at header byte 1: C H R N 0xFF (no match),
        // count 65,535, data size in name byte 15 and header byte 0x10.
        const std::size_t start = k * kHeader;
        const std::size_t jump = region - (start + kTrampoline + kRecordHeader);
        Bytes name(16, 0xFF);
        name[15] = static_cast<std::uint8_t>(jump & 0xFF);
        D88Builder header;
        header.nameBytes(name).diskSize(static_cast<std::uint32_t>(kHeader));
        for (int t = 0; t < D88Builder::kTrackSlots; ++t) {
            header.trackOffset(t, kTrampoline);
        }
        Bytes bytes = header.build();
        poke(bytes, 0x10, static_cast<std::uint8_t>(jump >> 8));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }

    const Bytes dummyBytes(static_cast<std::size_t>(dummyData), 0xE5);
    for (std::size_t i = 0; i < dummies; ++i) {
        // Region record i is at walk position i + 1, after the trampoline.
        const std::uint16_t count = i + 1 == kMaxCount - 1 ? kMaxCount - 1 : kMaxCount;
        putRecord(file, {0xFF, 0xFF, 0xFF, 0xFF}, count, static_cast<std::uint16_t>(dummyData),
                  dummyBytes);
    }
    const Bytes flat = flatDisk(1, kSystemDiskSignature);
    for (int t = 0; t < kSetTracks; ++t) {
        for (int r = 1; r <= kSetSectorsPerTrack; ++r) {
            putRecord(file,
                      {static_cast<std::uint8_t>(t >> 1), static_cast<std::uint8_t>(t & 1),
                       static_cast<std::uint8_t>(r), 1},
                      kMaxCount, static_cast<std::uint16_t>(kSetSectorBytes),
                      flatSlice(flat, t, r, kSetSectorBytes));
        }
    }
    if (file.size() > kLimit) {
        std::fprintf(stderr, "%zu bytes: more than 16 MiB\n", file.size());
        return 1;
    }
    if (!saveFile(argv[1], file)) {
        return 1;
    }
    std::printf("%zu bytes, %zu images, walks of %zu to %zu records\n", file.size(), kImages,
                dummies + 1, dummies + realSectors);
    return 0;
}
