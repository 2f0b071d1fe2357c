// libFuzzer target: takes any bytes as a D88 file and merges three copies of
// it as d88merge does: the file itself, the file cut short at a point the
// input's last byte chooses, and the file with one byte changed at a point
// the byte before it chooses, so that the copies agree, disagree and lack
// sectors. It checks what d88merge promises whatever the
// input:
//   - a track read from its one listed walk gives, sector by sector, what
//     the reader's lookup of each sector gives (the record, its marks, its
//     bytes, or why it is missing);
//   - every sector's outcome follows from the copies' reads: agreed where
//     every whole copy gives the same bytes, more than half deciding where
//     they do not, else the first whole copy's, the best copy's record where
//     none is whole, nothing where none holds it;
//   - the merged D88 file, read back by the reader, holds one image a disk,
//     each recognised as that disk, each sector as the merge says (its
//     bytes, its status and mark), and every file's run stops where and why
//     the merge says d88cut's does; a disk that fits a dump gives a dump of
//     the same sectors;
//   - every line said of it is printable ASCII.
// Time is bounded as the merge's own is (64 records listed a track, the
// walk memo under the lookups of longer walks), and libFuzzer's -timeout
// holds it to that.
//
// The reader opens paths: the bytes go to files in a scratch folder of this
// process alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/recognition.h"
#include "disks/road.h"
#include "fuzz/scratch_folder.h"
#include "image/d88_image.h"
#include "merge/merge_plan.h"
#include "merge/merge_words.h"

namespace {

std::string scratch;

[[noreturn]] void fail(const char* what, int sector = -1) {
    std::fprintf(stderr, "d88merge_fuzz: %s", what);
    if (sector >= 0) {
        std::fprintf(stderr, " (track %d, R%d)", sector / 16, sector % 16 + 1);
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

std::string save(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = writeScratchFile(scratch, name, data, size);
    if (path.empty()) {
        fail("cannot write a scratch file");
    }
    return path;
}

bool sameRead(const merge::CopySector& a, const merge::CopySector& b) {
    return a.holding == b.holding && a.reason == b.reason && a.cutByFileEnd == b.cutByFileEnd &&
           a.got == b.got &&
           (a.holding == merge::Holding::missing ||
            (a.status == b.status && a.deleted == b.deleted && a.density == b.density));
}

// Every track of every image: the listed walk against each lookup.
void checkTrackReads(D88Image& image) {
    for (int i = 0; i < image.imageCount(); ++i) {
        if (!image.selectImage(i)) {
            continue;
        }
        image.setGeometry(1, 16);
        for (int track = 0; track < merge::kTracks; ++track) {
            merge::CopySector reads[merge::kSectorsPerTrack];
            std::uint8_t data[merge::kSectorsPerTrack * merge::kSectorBytes] = {};
            merge::readTrack(image, track, reads, data);
            for (int r = 0; r < merge::kSectorsPerTrack; ++r) {
                const int index = track * merge::kSectorsPerTrack + r;
                std::uint8_t one[merge::kSectorBytes] = {};
                const merge::CopySector read = merge::readSectorByLookup(image, index, one);
                if (!sameRead(reads[r], read) ||
                    std::memcmp(data + r * merge::kSectorBytes, one, read.got) != 0) {
                    fail("a listed track and a lookup read a sector differently", index);
                }
            }
        }
    }
}

// A sector's outcome against the copies' reads of it.
void checkOutcome(const merge::MergedDisk& disk, int index) {
    const merge::MergedSector& sector = disk.sector(index);
    const std::size_t copies = disk.copies().size();
    std::int32_t whole = 0;
    std::int32_t sets = 0;
    std::int32_t firstWhole = -1;
    std::vector<std::int32_t> counts;
    bool held = false;
    for (std::size_t c = 0; c < copies; ++c) {
        const merge::CopySector& read = disk.copySector(c, index);
        held = held || read.holding != merge::Holding::missing;
        if (read.holding != merge::Holding::whole) {
            if (read.bytesSet >= 0) {
                fail("a copy that does not hold a sector whole gives it bytes", index);
            }
            continue;
        }
        if (read.bytesSet < 0 || read.bytesSet > sets) {
            fail("a whole copy's set of bytes is out of order", index);
        }
        if (read.bytesSet == sets) {
            ++sets;
            counts.push_back(0);
        }
        ++counts[static_cast<std::size_t>(read.bytesSet)];
        ++whole;
        firstWhole = firstWhole < 0 ? static_cast<std::int32_t>(c) : firstWhole;
    }
    if (sector.whole != whole) {
        fail("the count of whole copies is wrong", index);
    }
    std::int32_t most = 0;
    for (const std::int32_t count : counts) {
        most = count > most ? count : most;
    }
    merge::Outcome expected = merge::Outcome::absent;
    if (whole > 0) {
        expected = sets == 1          ? merge::Outcome::agreed
                   : 2 * most > whole ? merge::Outcome::majority
                                      : merge::Outcome::conflict;
    } else if (held) {
        expected = merge::Outcome::kept;
    }
    if (sector.outcome != expected) {
        fail("a sector's outcome does not follow from its copies", index);
    }
    if (expected == merge::Outcome::conflict && sector.from != firstWhole) {
        fail("a conflict keeps another copy's bytes than the first's", index);
    }
    if (expected == merge::Outcome::majority &&
        (2 * sector.winners <= whole ||
         disk.copySector(static_cast<std::size_t>(sector.from), index).holding !=
             merge::Holding::whole)) {
        fail("a majority's bytes are not what more than half of the whole copies give", index);
    }
    if (expected == merge::Outcome::kept) {
        const merge::CopySector& from =
            disk.copySector(static_cast<std::size_t>(sector.from), index);
        for (std::size_t c = 0; c < copies; ++c) {
            if (disk.copySector(c, index).got > from.got) {
                fail("a kept record is not the copy's with the most bytes", index);
            }
        }
    }
}

// The merged file read back: each image recognised as its disk, each sector
// what the merge says, each file's run stopping as the merge says.
void checkWritten(const merge::MergePlan& plan, const std::vector<std::uint8_t>& file) {
    const std::string path = save("merged.d88", file.data(), file.size());
    D88Image image;
    if (!image.open(path.c_str()) || image.imageCount() != static_cast<int>(plan.disks().size())) {
        fail("the merged file does not hold one image a disk");
    }
    std::uint8_t signature[kSignatureSectorBytes];
    int at = 0;
    for (const RoadImage& reached : Road(image, signature)) {
        const merge::MergedDisk& disk = plan.disks()[static_cast<std::size_t>(at++)];
        if (reached.recognition.signature == nullptr ||
            reached.recognition.signature->kind != disk.kind()) {
            fail("a merged image is not recognised as its disk");
        }
        for (int index = 0; index < merge::kSectors; ++index) {
            const merge::MergedSector& sector = disk.sector(index);
            std::uint8_t data[merge::kSectorBytes] = {};
            const merge::CopySector read = merge::readSectorByLookup(image, index, data);
            if (sector.outcome == merge::Outcome::absent) {
                if (read.holding != merge::Holding::missing) {
                    fail("the merged image holds a sector no copy holds", index);
                }
                continue;
            }
            const merge::CopySector& from =
                disk.copySector(static_cast<std::size_t>(sector.from), index);
            const std::int32_t bytes = sector.isWhole() ? merge::kSectorBytes : from.got;
            const bool marksKept = sector.isWhole()
                                       ? read.status == 0 && read.deleted == 0
                                       : read.status == from.status && read.deleted == from.deleted;
            if (read.got != bytes || !marksKept ||
                std::memcmp(data, disk.bytes(index), static_cast<std::size_t>(bytes)) != 0) {
                fail("a merged sector reads back otherwise than the merge says", index);
            }
        }
        for (const merge::MergedFile& merged : disk.files()) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(merged.entry->size));
            RunStop stop;
            const std::int32_t delivered =
                image.readRun(layoutStart(*merged.entry), bytes.data(), merged.entry->size, &stop);
            const RunBreak why = runBreakOf(stop);
            if (delivered != merged.delivered || why.reason != merged.stop.reason ||
                (delivered < merged.entry->size &&
                 (why.got != merged.stop.got || why.at.track != merged.stop.at.track ||
                  why.at.r != merged.stop.at.r))) {
                fail("a file's run over the merged image stops otherwise than the merge says");
            }
        }
    }
}

void checkLine(const std::string& line) {
    if (line.empty()) {
        fail("an empty line");
    }
    for (const char c : line) {
        if (c < 0x20 || c > 0x7E) {
            fail("a line holds a byte that is not printable ASCII");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchFolder("d88merge-fuzz");
    if (scratch.empty()) {
        fail("cannot make a scratch folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned choice = size > 0 ? data[size - 1] : 0u;
    const unsigned where = size > 1 ? data[size - 2] : 0u;
    const std::size_t cut = size * (choice + 1) / 257;
    std::vector<std::uint8_t> changed(data, data + size);
    if (size > 0) {
        changed[size * where / 256] ^= 0xA5;
    }
    const std::string paths[] = {save("copy1.d88", data, size), save("copy2.d88", data, cut),
                                 save("copy3.d88", changed.data(), size)};
    merge::MergePlan plan;
    D88Image image;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!image.open(paths[k].c_str())) {
            fail("open refused a file that exists");
        }
        checkTrackReads(image);
        plan.addFile(image, k);
    }
    static_cast<void>(image.open(nullptr));
    plan.finish();

    const merge::FileNames names = {"copy1.d88", "copy2.d88", "copy3.d88"};
    for (const merge::NotMerged& note : plan.notMerged()) {
        checkLine(merge::notMergedLine(note, names));
    }
    std::vector<const merge::MergedDisk*> disks;
    for (const merge::MergedDisk& disk : plan.disks()) {
        disks.push_back(&disk);
        for (int index = 0; index < merge::kSectors; ++index) {
            checkOutcome(disk, index);
        }
        for (const std::string& line : merge::sectorLines(disk, names)) {
            checkLine(line);
        }
        checkLine(merge::diskLine(disk, names, "out.d88"));
        if (merge::fitsDump(disk)) {
            std::vector<std::uint8_t> dump;
            if (!merge::writeDump(disk, [&dump](const std::uint8_t* bytes, std::size_t count) {
                    dump.insert(dump.end(), bytes, bytes + count);
                    return true;
                })) {
                fail("a dump was not written");
            }
            for (int index = 0; index < merge::kSectors; ++index) {
                if (std::memcmp(dump.data() + index * merge::kSectorBytes, disk.bytes(index),
                                merge::kSectorBytes) != 0) {
                    fail("a dump's sector is not the merged disk's", index);
                }
            }
        }
    }
    if (disks.empty()) {
        return 0;
    }
    std::vector<std::uint8_t> file;
    if (!merge::writeD88(disks, [&file](const std::uint8_t* bytes, std::size_t count) {
            file.insert(file.end(), bytes, bytes + count);
            return true;
        })) {
        fail("the merged file was not written");
    }
    checkWritten(plan, file);
    return 0;
}
