// libFuzzer target: takes any bytes as a D88 file and puts files back into
// it as d88put does, then checks what d88put promises of every plan it does
// not refuse, with a second reader on the file it wrote:
//   - the new file is as long as the old one, and differs from it only in
//     bytes that the plan writes;
//   - it holds the same images, each recognised as the same disk;
//   - every entry's run of every recognised image stops where and why it
//     stopped before (d88cut finds its files in the same places), and each
//     file put reads back, in every image of its disk, as the bytes put.
// And the one pass (putInOnePass) says the same refusals and places as the
// two, and writes the same new file.
// Which entries are put is chosen by the input's last byte; each file is
// the entry's bytes as d88cut reads them from its first image, every byte
// changed but PROG's signature.
//
// The input and the new file go to a scratch folder of this process alone.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/road.h"
#include "fuzz/scratch_folder.h"
#include "image/d88_image.h"
#include "put/put_plan.h"

namespace {

std::string scratch;

// The readers of the old file and of the new one, in static storage as the
// programs keep theirs (a reader holds its block).
D88Image before;
D88Image after;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "d88put_fuzz: %s\n", what);
    std::abort();
}

void save(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        fail("cannot write a scratch file");
    }
}

struct Run {
    std::int32_t delivered;
    RunStop stop;
    std::vector<std::uint8_t> bytes;
};

// An entry's run as d88cut reads it from the image of `header`.
Run readEntry(D88Image& image, const ImageHeader& header, const LayoutEntry& entry) {
    Run run;
    run.bytes.assign(static_cast<std::size_t>(entry.size), 0);
    run.delivered = image.readRun(header, kSetGeometry, layoutStart(entry), run.bytes.data(),
                                  entry.size, &run.stop);
    return run;
}

bool sameStop(const RunStop& a, const RunStop& b) {
    return a.reason == b.reason && a.at.track == b.at.track && a.at.c == b.at.c &&
           a.at.h == b.at.h && a.at.r == b.at.r && a.got == b.got &&
           a.recordOffset == b.recordOffset && a.sectorFound == b.sectorFound;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchFolder("d88put-fuzz");
    if (scratch.empty()) {
        fail("cannot make a scratch folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string inputPath = scratch + "/input.d88";
    const std::string outputPath = scratch + "/output.d88";
    save(inputPath, data, size);
    // Each input's files are closed once it is done with.
    struct CloseAtEnd {
        ~CloseAtEnd() {
            static_cast<void>(before.open(nullptr));
            static_cast<void>(after.open(nullptr));
        }
    } closeAtEnd;
    if (!before.open(inputPath.c_str())) {
        fail("open refused a file that exists");
    }

    // The files: the chosen entries of the disks present, as d88cut reads
    // them from their first image, changed.
    const unsigned choice = size > 0 ? data[size - 1] : 0u;
    std::vector<PutFile> files;
    std::map<std::string, std::vector<std::uint8_t>> putBytes;
    unsigned entryNumber = 0;
    std::uint8_t sector[kSignatureSectorBytes];
    for (const RoadImage& stop : Road(before, sector)) {
        for (const LayoutEntry& layoutEntry : tableEntries(stop.layout())) {
            const LayoutEntry* entry = &layoutEntry;
            const unsigned number = entryNumber++;
            if (putBytes.count(entry->name) != 0 || ((choice >> (number % 8)) & 1u) == 0) {
                continue;
            }
            std::vector<std::uint8_t> bytes = readEntry(before, stop.header(), *entry).bytes;
            for (std::size_t k = std::strcmp(entry->name, "PROG") == 0 ? 15 : 0; k < bytes.size();
                 ++k) {
                bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ 0x5A);
            }
            putBytes[entry->name] = bytes;
            PutFile file;
            file.shownPath = entry->name;
            file.name = entry->name;
            file.bytes = bytes;
            file.size = entry->size;
            files.push_back(file);
        }
    }
    if (files.empty()) {
        return 0;
    }
    const PutPlan plan = planPut(before, files, PutOptions());
    std::vector<std::uint8_t> streamed;
    PutStream stream;
    stream.sink = [&streamed](const std::uint8_t* piece, std::size_t length) {
        streamed.insert(streamed.end(), piece, piece + length);
        return true;
    };
    stream.source = [data, size](std::int64_t offset, std::uint8_t* dest, std::size_t count) {
        const std::size_t from = std::min(static_cast<std::size_t>(offset), size);
        const std::size_t got = std::min(count, size - from);
        std::memcpy(dest, data + from, got);
        return static_cast<std::int64_t>(got);
    };
    stream.restart = [&streamed]() {
        streamed.clear();
        return true;
    };
    const PutResult one = putInOnePass(before, files, PutOptions(), stream);
    if (one.plan.refusals.size() != plan.refusals.size() ||
        one.plan.places.size() != plan.places.size()) {
        fail("the one pass plans otherwise");
    }
    for (std::size_t k = 0; k < plan.refusals.size(); ++k) {
        if (refusalText(one.plan.refusals[k]) != refusalText(plan.refusals[k])) {
            fail("the one pass refuses otherwise");
        }
    }
    for (std::size_t k = 0; k < plan.places.size(); ++k) {
        if (placeLine(one.plan.places[k], false) != placeLine(plan.places[k], false)) {
            fail("the one pass puts elsewhere");
        }
    }
    if (!plan.refusals.empty()) {
        return 0;
    }

    std::vector<std::uint8_t> out;
    const PutCopyResult copy =
        writePut(before, plan, [&out](const std::uint8_t* piece, std::size_t length) {
            out.insert(out.end(), piece, piece + length);
            return true;
        });
    if (copy.outcome != PutCopy::written) {
        fail("the copy failed, or did not read back as planned");
    }
    if (one.copy.outcome != PutCopy::written || streamed != out) {
        fail("the one pass wrote another file");
    }
    if (out.size() != size) {
        fail("the new file is not as long as the old one");
    }
    // A write's offset is in what the reader reads: in a dump (an input
    // known as one by its bytes), the composed image, whose data bytes map
    // back to the dump's.
    std::vector<bool> written(size, false);
    for (const PutWrite& write : plan.writes) {
        for (std::int32_t k = 0; k < write.bytes; ++k) {
            const std::int64_t at = before.fileOffsetOf(write.offset + k);
            if (at < 0 || static_cast<std::size_t>(at) >= size) {
                fail("a write lies outside the file");
            }
            written[static_cast<std::size_t>(at)] = true;
        }
        if (write.bytes <= 0) {
            fail("a write of no bytes");
        }
    }
    for (std::size_t k = 0; k < size; ++k) {
        if (out[k] != data[k] && !written[k]) {
            fail("a byte that no write covers changed");
        }
    }

    save(outputPath, out.data(), out.size());
    // The new file is read as what the old one was read as: a put may turn
    // the bytes that told a dump (a signature sector, a first header).
    if (!after.open(outputPath.c_str(), nullptr,
                    before.container() == D88Image::Container::raw2d ? D88Image::Format::raw2d
                                                                     : D88Image::Format::d88) ||
        after.imageCount() != before.imageCount()) {
        fail("the new file holds other images");
    }
    for (int index = 0; index < before.imageCount(); ++index) {
        if (after.imageOffset(index) != before.imageOffset(index)) {
            fail("an image moved");
        }
        std::uint8_t old[kSignatureSectorBytes];
        const Recognition was = recogniseHeader(before, before.imageHeader(index), old);
        const Recognition is = recogniseHeader(after, after.imageHeader(index), sector);
        if (was.signature != is.signature || was.delivered != is.delivered) {
            fail("an image is recognised otherwise");
        }
        if (is.signature == nullptr || is.signature->layout == nullptr) {
            continue;
        }
        for (const LayoutEntry& layoutEntry : tableEntries(is.signature->layout)) {
            const LayoutEntry* entry = &layoutEntry;
            const Run a = readEntry(before, was.header, *entry);
            const Run b = readEntry(after, is.header, *entry);
            if (a.delivered != b.delivered || !sameStop(a.stop, b.stop)) {
                fail("a run stops elsewhere in the new file");
            }
            const auto put = putBytes.find(entry->name);
            if (put != putBytes.end() && b.bytes != put->second) {
                fail("a file put does not read back as its bytes");
            }
        }
    }
    return 0;
}
