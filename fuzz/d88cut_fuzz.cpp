// libFuzzer target: takes any bytes as a D88 file, checks what the reader
// promises about every image's header, signature read and both sector
// listings of every track slot (read through the header each stop of the
// road carries, and the same through the image the road selected), checks
// that the walk memo answers as a plain walk does, then drives it down
// d88cut's own road (cutImages: recognise every image and cut its table).
//
// The files that a cut writes go to a scratch folder of this process alone,
// emptied after every input, so that parallel jobs never meet. The process
// works in that folder only while an input runs: libFuzzer resolves the
// corpus paths and writes its crash files relative to the folder it was
// started in.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cut/cutter.h"
#include "disks/disk_layouts.h"
#include "disks/road.h"
#include "fuzz/scratch_folder.h"
#include "image/d88_image.h"

namespace {

std::string scratch;

// The readers, in static storage as the programs keep theirs (a reader
// holds its block): one for d88cut's road, and three that answer the same
// lookups with the memo built at once (one with a copy of the file, one
// whose capacity leaves no room for it, so that its build reads the file
// through its window) and without it.
D88Image image;
D88Image memoReader;
D88Image windowedReader;
D88Image plainReader;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "d88cut_fuzz: %s\n", what);
    std::abort();
}

// The folder may hold the input and the files of the tables just cut, and
// nothing else: a temporary left behind is a bug.
void emptyScratch() {
    DIR* dir = opendir(".");
    if (dir == nullptr) {
        fail("scratch folder is gone");
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (std::strstr(name, ".tmp") != nullptr) {
            fail("a temporary file was left behind");
        }
        unlink(name);
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchFolder("d88cut-fuzz");
    if (scratch.empty()) {
        fail("cannot make a scratch folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(scratch.c_str()) != 0) {
        fail("cannot enter the scratch folder");
    }
    std::FILE* input = std::fopen("input.d88", "wb");
    if (input == nullptr || std::fwrite(data, 1, size, input) != size || std::fclose(input) != 0) {
        fail("cannot write the input file");
    }

    if (!image.open("input.d88")) {
        fail("open refused a file that exists");
    }
    const int count = image.imageCount();
    if (count < 0 || count > D88Image::kMaxImages) {
        fail("image count outside 0..64");
    }
    // Both listings walk a track by the same rule: the IDs they give must
    // agree, entry for entry.
    std::uint8_t sector[kSignatureSectorBytes];
    for (const RoadImage& stop : Road(image, sector)) {
        const Recognition& recognition = stop.recognition;
        const ImageHeader& header = stop.header();
        if (!recognition.selected || !header.readable || header.index != stop.index) {
            fail("an indexed image could not be selected");
        }
        if (std::strlen(header.name) > static_cast<std::size_t>(D88Image::kNameBytes) ||
            header.media < 0 || header.media > 255 ||
            std::strcmp(header.name, image.diskName()) != 0 || header.media != image.mediaType()) {
            fail("name or media byte out of range, or not the image selected");
        }
        if (recognition.delivered != 0 && recognition.delivered != kSignatureSectorBytes) {
            fail("a one-sector run delivered part of its sector");
        }
        constexpr int kListed = 40;
        std::uint8_t ids[4 * kListed];
        SectorHeader headers[kListed];
        for (int track = -1; track <= D88Image::kTrackSlots; ++track) {
            const std::int32_t listed = image.listSectorIds(header, track, ids, sizeof ids - 2);
            if (listed < 0 || listed % 4 != 0 ||
                listed > static_cast<std::int32_t>(sizeof ids - 2)) {
                fail("sector listing out of bounds");
            }
            const std::int32_t records = image.listSectors(header, track, headers, kListed - 1);
            if (records < 0 || records > kListed - 1 || 4 * records != listed) {
                fail("the two sector listings disagree in length");
            }
            // The image the road selected answers as its header does.
            std::uint8_t selectedIds[sizeof ids];
            if (image.listSectorIds(track, selectedIds, sizeof ids - 2) != listed ||
                std::memcmp(selectedIds, ids, static_cast<std::size_t>(listed)) != 0 ||
                image.listSectors(track, headers, kListed - 1) != records) {
                fail("the image selected lists otherwise than its header");
            }
            for (std::int32_t k = 0; k < records; ++k) {
                const std::uint8_t* id = ids + 4 * k;
                if (headers[k].c != id[0] || headers[k].h != id[1] || headers[k].r != id[2] ||
                    headers[k].n != id[3] || headers[k].sectorCount == 0) {
                    fail("the two sector listings disagree");
                }
            }
        }
    }
    // The walk memo changes no answer: readers that build it at the first
    // walk past 64 records and one that walks every lookup in full give the
    // same runs and stops, for the signature sector, the first IDs each track
    // lists and an ID it lacks.
    memoReader.setWalkMemo(WalkMemoTrigger::always);
    windowedReader.setWalkMemo(WalkMemoTrigger::always, std::int64_t{8} << 20);
    plainReader.setWalkMemo(WalkMemoTrigger::off);
    D88Image* const memoReaders[] = {&memoReader, &windowedReader};
    for (D88Image* reader : {&memoReader, &windowedReader, &plainReader}) {
        if (!reader->open("input.d88") || reader->imageCount() != count) {
            fail("a second reader indexed the file otherwise");
        }
    }
    for (int index = 0; index < count; ++index) {
        const ImageHeader plain = plainReader.imageHeader(index);
        const ImageHeader memoHeaders[] = {memoReader.imageHeader(index),
                                           windowedReader.imageHeader(index)};
        if (!plain.readable || !memoHeaders[0].readable || !memoHeaders[1].readable) {
            fail("an indexed image could not be selected");
        }
        for (int track = -1; track <= D88Image::kTrackSlots; ++track) {
            std::uint8_t listed[4 * 3] = {};
            const std::int32_t listedBytes =
                plainReader.listSectorIds(plain, track, listed, sizeof listed);
            SectorAddress addresses[5] = {{track, 0, 0, 2, 1}, {track, 0xEE, 0xEE, 0xEE, 1}};
            int asked = 2;
            for (std::int32_t k = 0; 4 * k < listedBytes; ++k) {
                addresses[asked++] = {track, listed[4 * k], listed[4 * k + 1], listed[4 * k + 2],
                                      listed[4 * k + 3] & 7};
            }
            for (int a = 0; a < asked; ++a) {
                const std::int32_t total =
                    2 * (128 << addresses[a].n) > 2048 ? 2048 : 2 * (128 << addresses[a].n);
                std::uint8_t other[2048];
                std::memset(other, 0, sizeof other);
                RunStop plainStop;
                const std::int32_t plainGot = plainReader.readRun(plain, kSetGeometry, addresses[a],
                                                                  other, total, &plainStop);
                for (int m = 0; m < 2; ++m) {
                    std::uint8_t one[2048];
                    std::memset(one, 0, sizeof one);
                    RunStop memoStop;
                    if (memoReaders[m]->readRun(memoHeaders[m], kSetGeometry, addresses[a], one,
                                                total, &memoStop) != plainGot ||
                        std::memcmp(one, other, sizeof one) != 0 ||
                        memoStop.reason != plainStop.reason || memoStop.at.r != plainStop.at.r ||
                        memoStop.got != plainStop.got || memoStop.record != plainStop.record ||
                        memoStop.recordOffset != plainStop.recordOffset ||
                        memoStop.sectorCount != plainStop.sectorCount ||
                        memoStop.dataSize != plainStop.dataSize ||
                        memoStop.sectorFound != plainStop.sectorFound) {
                        fail("the walk memo answered otherwise than a plain walk");
                    }
                }
            }
        }
    }
    for (D88Image* reader : {&memoReader, &windowedReader, &plainReader}) {
        static_cast<void>(reader->open(nullptr));
    }
    // Then d88cut's own road over the whole file, as its main runs it.
    if (!cutImages(image)) {
        fail("a file could not be written to the scratch folder");
    }
    if (image.selectImage(count) || image.imageHeader(count).readable) {
        fail("an index past the count was selected");
    }
    static_cast<void>(image.open(nullptr));
    emptyScratch();
    if (fchdir(home) != 0) {
        fail("cannot leave the scratch folder");
    }
    close(home);
    return 0;
}
