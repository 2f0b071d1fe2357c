// d88merge's core: copies of a disk, each damaged somewhere else, read
// through the reader and merged sector by sector; the votes, the records
// kept where no copy holds a sector whole, what d88cut gets of each file,
// and the images written. Every copy is made by the fixture builder from
// one flat disk, so that what the merged disk must hold is that disk.
#include "merge/merge_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "merge/merge_words.h"
#include "tests/support/temp_dir.h"

namespace {

using Edit = std::function<void(D88Builder&)>;

const Bytes& diskB() {
    static const Bytes flat = flatDisk(7, kDiskBSignature);
    return flat;
}

// The record of sector R of track t in a builder made by setDiskBuilder.
SectorRecord& record(D88Builder& disk, int track, int r) {
    return disk.track(track).records()[static_cast<std::size_t>(r - 1)];
}

Bytes copyOf(const Bytes& flat, const Edit& edit) {
    D88Builder disk = setDiskBuilder(flat, "");
    if (edit) {
        edit(disk);
    }
    return disk.build();
}

Edit dropTrack(int track) {
    return [track](D88Builder& d) { d.dropTrack(track); };
}

// Sector R of track t carrying other bytes than the flat disk's.
Edit otherBytes(int track, int r, std::uint8_t fill = 0x5A) {
    return [=](D88Builder& d) { record(d, track, r).data = filled(256, fill); };
}

// The files added in order, each through the reader, and the plan finished.
merge::MergePlan planOf(const TempDir& dir, const std::vector<std::string>& names) {
    merge::MergePlan plan;
    D88Image image;
    for (std::size_t k = 0; k < names.size(); ++k) {
        EXPECT_TRUE(image.open(dir.file(names[k]).c_str())) << names[k];
        plan.addFile(image, k);
    }
    plan.finish();
    return plan;
}

merge::MergePlan planOfCopies(const std::vector<Bytes>& copies) {
    TempDir dir;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < copies.size(); ++k) {
        names.push_back("copy" + std::to_string(k) + ".d88");
        dir.write(names.back(), copies[k]);
    }
    return planOf(dir, names);
}

int indexOf(int track, int r) { return track * 16 + r - 1; }

Bytes d88Of(const merge::MergedDisk& disk) {
    Bytes out;
    EXPECT_TRUE(merge::writeD88({&disk}, [&out](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    }));
    return out;
}

Bytes dumpOf(const merge::MergedDisk& disk) {
    Bytes out;
    EXPECT_TRUE(merge::writeDump(disk, [&out](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    }));
    return out;
}

// The merged image written and read back by the reader: the record the
// reader finds at sector R of track t.
struct ReadBack {
    std::int32_t got = 0;
    Bytes data;
    SectorHeader header{};
    bool found = false;
};

ReadBack readBack(const Bytes& image, int track, int r) {
    TempDir dir;
    dir.write("merged.d88", image);
    D88Image reader;
    ReadBack back;
    if (!reader.open(dir.file("merged.d88").c_str()) || !reader.selectImage(0)) {
        return back;
    }
    back.data.resize(256);
    back.got = reader.readSector({track, track / 2, track % 2, r, 1}, back.data.data(), 256);
    SectorHeader records[16];
    const std::int32_t listed = reader.listSectors(track, records, 16);
    for (std::int32_t i = 0; i < listed; ++i) {
        if (records[i].r == r) {
            back.header = records[i];
            back.found = true;
        }
    }
    return back;
}

}  // namespace

// The case the merge is for: three dumps of disk B, each missing another
// track. Every sector is whole in two of them and agreed; the merged disk is
// the disk itself, byte for byte the D88 image of its dump.
TEST(MergePlan, ThreeCopiesEachMissingATrackGiveTheWholeDisk) {
    const merge::MergePlan plan =
        planOfCopies({copyOf(diskB(), dropTrack(3)), copyOf(diskB(), dropTrack(16)),
                      copyOf(diskB(), dropTrack(40))});
    ASSERT_EQ(plan.disks().size(), 1u);
    EXPECT_TRUE(plan.notMerged().empty());
    const merge::MergedDisk& disk = plan.disks()[0];
    EXPECT_EQ(disk.kind(), DiskKind::diskB);
    ASSERT_EQ(disk.copies().size(), 3u);
    for (int index = 0; index < merge::kSectors; ++index) {
        ASSERT_EQ(disk.sector(index).outcome, merge::Outcome::agreed) << index;
        const int track = index / 16;
        EXPECT_EQ(disk.sector(index).whole, track == 3 || track == 16 || track == 40 ? 2 : 3);
    }
    EXPECT_EQ(disk.copySector(1, indexOf(16, 3)).holding, merge::Holding::missing);
    EXPECT_EQ(disk.copySector(1, indexOf(16, 3)).reason, BreakReason::trackAbsent);
    EXPECT_TRUE(disk.filesWhole());
    EXPECT_EQ(disk.sectorsNotWhole(), 0);
    EXPECT_TRUE(merge::fitsDump(disk));
    EXPECT_EQ(d88Of(disk), setDiskBuilder(diskB(), "").build());
    EXPECT_EQ(dumpOf(disk), diskB());
    EXPECT_TRUE(merge::sectorLines(disk, {"a", "b", "c"}).empty());
}

// Whole copies that disagree: more than half of them decide; where no
// bytes have more than half, the first whole copy's bytes stay and it is a
// conflict. Copies that do not hold the sector whole do not vote.
TEST(MergePlan, MoreThanHalfOfTheWholeCopiesDecideElseTheFirstStays) {
    const Edit damaged = [](D88Builder& d) { record(d, 5, 3).status = 0xB0; };
    const struct {
        const char* name;
        std::vector<Edit> copies;
        merge::Outcome outcome;
        int from;
        int whole;
        int winners;
    } cases[] = {
        {"two of three", {nullptr, otherBytes(5, 3), nullptr}, merge::Outcome::majority, 0, 3, 2},
        {"the first outvoted",
         {otherBytes(5, 3), nullptr, nullptr},
         merge::Outcome::majority,
         1,
         3,
         2},
        {"one against one", {otherBytes(5, 3), nullptr}, merge::Outcome::conflict, 0, 2, 1},
        {"two against two",
         {nullptr, otherBytes(5, 3), otherBytes(5, 3), nullptr},
         merge::Outcome::conflict,
         0,
         4,
         2},
        {"two of four, the others apart",
         {otherBytes(5, 3, 1), nullptr, nullptr, otherBytes(5, 3, 2)},
         merge::Outcome::conflict,
         0,
         4,
         1},
        {"three of five",
         {otherBytes(5, 3), nullptr, otherBytes(5, 3, 9), nullptr, nullptr},
         merge::Outcome::majority,
         1,
         5,
         3},
        {"a damaged copy does not vote",
         {damaged, otherBytes(5, 3), nullptr},
         merge::Outcome::conflict,
         1,
         2,
         1},
        {"nor does a missing one",
         {dropTrack(5), nullptr, otherBytes(5, 3), nullptr},
         merge::Outcome::majority,
         1,
         3,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> copies;
        for (const Edit& edit : c.copies) {
            copies.push_back(copyOf(diskB(), edit));
        }
        const merge::MergePlan plan = planOfCopies(copies);
        ASSERT_EQ(plan.disks().size(), 1u);
        const merge::MergedDisk& disk = plan.disks()[0];
        const merge::MergedSector& sector = disk.sector(indexOf(5, 3));
        EXPECT_EQ(sector.outcome, c.outcome);
        EXPECT_EQ(sector.from, c.from);
        EXPECT_EQ(sector.whole, c.whole);
        EXPECT_EQ(sector.winners, c.winners);
        // The merged image holds the bytes of the copy it names, whole.
        const ReadBack back = readBack(d88Of(disk), 5, 3);
        EXPECT_EQ(back.got, 256);
        EXPECT_EQ(back.header.status, 0);
        Bytes from = flatSlice(diskB(), 5, 3, 256);
        if (c.copies[static_cast<std::size_t>(c.from)]) {
            D88Builder built = setDiskBuilder(diskB(), "");
            c.copies[static_cast<std::size_t>(c.from)](built);
            from = record(built, 5, 3).data;
        }
        EXPECT_EQ(back.data, from);
        // Its neighbours are agreed.
        EXPECT_EQ(disk.sector(indexOf(5, 2)).outcome, merge::Outcome::agreed);
        EXPECT_EQ(disk.sector(indexOf(5, 4)).outcome, merge::Outcome::agreed);
    }
}

// Where no copy holds a sector whole, the best copy's record is kept as it
// has it: read in full beats cut short, a deleted mark alone beats an error
// status, a tie goes to the first; status 0x10 is a deleted mark.
TEST(MergePlan, ASectorNoCopyHoldsWholeIsKeptAsTheBestCopyHasIt) {
    const auto status = [](std::uint8_t value) {
        return [value](D88Builder& d) { record(d, 16, 3).status = value; };
    };
    const auto deleted = [](D88Builder& d) { record(d, 16, 3).deleted = 0x10; };
    const auto shorter = [](D88Builder& d) { record(d, 16, 3).data.resize(128); };
    const struct {
        const char* name;
        std::vector<Edit> copies;
        int from;
        std::uint8_t status;
        std::uint8_t deletedMark;
        std::int32_t bytes;
    } cases[] = {
        {"one damaged copy", {status(0xB0)}, 0, 0xB0, 0, 256},
        {"a deleted mark beats an error", {status(0xB0), deleted}, 1, 0, 0x10, 256},
        {"status 0x10 is a deleted mark", {status(0xA0), status(0x10)}, 1, 0x10, 0, 256},
        {"read in full beats cut short", {shorter, status(0xE0)}, 1, 0xE0, 0, 256},
        {"a tie goes to the first", {status(0xF0), status(0xB0)}, 0, 0xF0, 0, 256},
        {"cut short is kept cut short", {shorter, dropTrack(16)}, 0, 0, 0, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> copies;
        for (const Edit& edit : c.copies) {
            copies.push_back(copyOf(diskB(), edit));
        }
        const merge::MergePlan plan = planOfCopies(copies);
        const merge::MergedDisk& disk = plan.disks()[0];
        const merge::MergedSector& sector = disk.sector(indexOf(16, 3));
        EXPECT_EQ(sector.outcome, merge::Outcome::kept);
        EXPECT_EQ(sector.from, c.from);
        EXPECT_EQ(sector.whole, 0);
        EXPECT_FALSE(merge::fitsDump(disk));
        const ReadBack back = readBack(d88Of(disk), 16, 3);
        ASSERT_TRUE(back.found);
        EXPECT_EQ(back.header.status, c.status);
        EXPECT_EQ(back.header.deleted, c.deletedMark);
        EXPECT_EQ(back.header.dataSize, c.bytes);
        EXPECT_EQ(back.got, c.bytes);
        EXPECT_EQ(Bytes(back.data.begin(), back.data.begin() + c.bytes),
                  flatSlice(diskB(), 16, 3, static_cast<std::size_t>(c.bytes)));
        // TEMBRA2 starts there: d88cut gets it marked or cut short.
        const merge::MergedFile& tembra2 = disk.files()[1];
        ASSERT_STREQ(tembra2.entry->name, "TEMBRA2");
        if (c.bytes == 256) {
            EXPECT_EQ(tembra2.verdict, Verdict::marked);
            ASSERT_EQ(tembra2.marked.size(), 1u);
            EXPECT_EQ(tembra2.marked[0].status, c.status);
        } else {
            EXPECT_EQ(tembra2.verdict, Verdict::notWritten);
            EXPECT_EQ(tembra2.stop.reason, BreakReason::sectorShort);
            EXPECT_EQ(merge::fileAnswer(tembra2),
                      "nothing: sector short (128 of 256 bytes) at track 16 (C8 H0 R3)");
        }
        EXPECT_TRUE(disk.files()[0].whole());
        EXPECT_TRUE(disk.files()[2].whole());
    }
}

// What no copy holds is not in the merged image: a sector no record
// carries, a track with no record at all absent. d88cut's runs over it
// break there as d88info would say.
TEST(MergePlan, WhatNoCopyHoldsIsAbsentAndTheFilesSayWhere) {
    const auto lacksSector = [](D88Builder& d) {
        auto& records = d.track(7).records();
        records.erase(records.begin() + 4);  // R5
    };
    const merge::MergePlan plan = planOfCopies({copyOf(diskB(),
                                                       [&](D88Builder& d) {
                                                           lacksSector(d);
                                                           for (int t = 18; t < 80; ++t) {
                                                               d.dropTrack(t);
                                                           }
                                                       }),
                                                copyOf(diskB(), [&](D88Builder& d) {
                                                    lacksSector(d);
                                                    for (int t = 17; t < 80; ++t) {
                                                        d.dropTrack(t);
                                                    }
                                                })});
    const merge::MergedDisk& disk = plan.disks()[0];
    EXPECT_EQ(disk.sector(indexOf(7, 5)).outcome, merge::Outcome::absent);
    EXPECT_EQ(disk.sector(indexOf(17, 1)).outcome, merge::Outcome::agreed);
    EXPECT_EQ(disk.sector(indexOf(18, 1)).outcome, merge::Outcome::absent);
    EXPECT_TRUE(disk.trackAbsent(18));
    EXPECT_FALSE(disk.trackAbsent(7));
    EXPECT_EQ(disk.sectorsNotWhole(), 1 + 62 * 16);
    const Bytes image = d88Of(disk);
    EXPECT_EQ(image.size(), static_cast<std::size_t>(merge::imageBytes(disk)));
    EXPECT_EQ(image.size(), 688u + 18 * 16 * 272 - 272);
    EXPECT_FALSE(readBack(image, 7, 5).found);
    EXPECT_EQ(readBack(image, 7, 6).got, 256);
    EXPECT_EQ(readBack(image, 7, 6).header.sectorCount, 15);
    // TEMBRA1 lies on tracks 0..6, TEMBRA3 from track 6 R3 to 16 R2, TEMBRA2
    // from there to track 19 R2.
    EXPECT_EQ(disk.files()[0].verdict, Verdict::complete);
    EXPECT_EQ(merge::fileAnswer(disk.files()[1]),
              "7680 bytes; 4608 of 12288 bytes are zeros: track absent at track 18 (C9 H0 R1)");
    EXPECT_EQ(merge::fileAnswer(disk.files()[2]),
              "4608 bytes; 36352 of 40960 bytes are zeros: sector missing at track 7 (C3 H1 R5)");
    // Track 17 is in one copy only, whole: nothing to say of it.
    EXPECT_EQ(merge::sectorLines(disk, {"a.d88", "b.d88"}),
              (std::vector<std::string>{
                  "disk B: track 7 (C3 H1 R5): no copy holds it: sector missing in a.d88 image 1, "
                  "b.d88 image 1 (in TEMBRA3)",
                  "disk B: tracks 18-79 (C9 H0 - C39 H1): no copy holds them: track absent in "
                  "a.d88 image 1, b.d88 image 1 (in TEMBRA2)",
              }));
}

// Why no copy holds a sector is said as a broken run says it, its place
// left off: each reason of a track, and a sector missing or cut short where
// the file ends inside its track or its data.
TEST(MergePlan, WhatNoCopyHoldsWholeIsSaidInTheWordsOfABrokenRun) {
    constexpr std::size_t kTrackBytes = 16 * 272;
    Bytes cut = copyOf(diskB(), nullptr);
    // Inside track 79's third record, 100 bytes into its data.
    cut.resize(688 + 79 * kTrackBytes + 2 * 272 + 16 + 100);
    const struct {
        const char* name;
        std::vector<Bytes> copies;
        std::vector<std::string> lines;
    } cases[] = {
        {"each reason of a track",
         {copyOf(diskB(),
                 [](D88Builder& d) {
                     d.trackOffset(20, 0x7FFFFF00);
                     record(d, 21, 1).sectorCount = 0;
                 }),
          copyOf(diskB(), [](D88Builder& d) { d.dropTrack(20).dropTrack(21); })},
         {"disk B: track 20 (C10 H0): no copy holds them: track offset past the image's end in "
          "copy0.d88 image 1; track absent in copy1.d88 image 1 (in no file)",
          "disk B: track 21 (C10 H1): no copy holds them: track holds no sectors in copy0.d88 "
          "image 1; track absent in copy1.d88 image 1 (in no file)"}},
        {"the file ends inside a sector",
         {cut},
         {"disk B: track 79 (C39 H1 R3): no copy holds it whole; kept as copy0.d88 image 1 has "
          "it: sector short (100 of 256 bytes, the file ends inside it) (in no file)",
          "disk B: track 79 (C39 H1 R4-R16): no copy holds them: sector missing (the file ends "
          "inside the track) in copy0.d88 image 1 (in no file)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const merge::MergePlan plan = planOfCopies(c.copies);
        ASSERT_EQ(plan.disks().size(), 1u);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < c.copies.size(); ++k) {
            names.push_back("copy" + std::to_string(k) + ".d88");
        }
        EXPECT_EQ(merge::sectorLines(plan.disks()[0], names), c.lines);
    }
}

// Images that are no copy of disk A, B or C are noted, and so is a header
// the chain of disk sizes finds again; the disks come out in the order A,
// B, C whatever the order of their copies.
TEST(MergePlan, DisksComeInTheOrderABCAndTheRestIsNotMerged) {
    TempDir dir;
    const Bytes a = flatDisk(1, kSystemDiskSignature);
    const Bytes c = flatDisk(3, kDiskCSignature);
    const Bytes user = flatDisk(4, kUserDiskSignature);
    dir.write("c-and-user.d88", concat({copyOf(c, nullptr), copyOf(user, nullptr)}));
    dir.write("b.d88", copyOf(diskB(), nullptr));
    dir.write("a.2d", a);
    Bytes none = copyOf(a, [](D88Builder& d) { d.dropTrack(0); });
    dir.write("none.d88", none);
    dir.write("empty.d88", Bytes{});
    // A copy of disk B, then a header whose disk size leads back to it: the
    // chain of disk sizes goes round the two until 64 images are indexed.
    const Bytes b = copyOf(diskB(), nullptr);
    Bytes back(688, 0);
    putLe32(back, 0x1C, static_cast<std::uint32_t>(0x100000000u - b.size()));
    dir.write("loop.d88", concat({b, back}));
    const merge::MergePlan plan =
        planOf(dir, {"c-and-user.d88", "b.d88", "a.2d", "none.d88", "empty.d88", "loop.d88"});
    ASSERT_EQ(plan.disks().size(), 3u);
    EXPECT_EQ(plan.disks()[0].kind(), DiskKind::systemDisk);
    EXPECT_EQ(plan.disks()[1].kind(), DiskKind::diskB);
    EXPECT_EQ(plan.disks()[2].kind(), DiskKind::diskC);
    EXPECT_EQ(plan.disks()[1].copies().size(), 2u);  // b.d88 and loop.d88's image 1
    const merge::FileNames names = {"c-and-user.d88", "b.d88",     "a.2d",
                                    "none.d88",       "empty.d88", "loop.d88"};
    std::vector<std::string> lines;
    for (const merge::NotMerged& note : plan.notMerged()) {
        lines.push_back(merge::notMergedLine(note, names));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "c-and-user.d88 image 2: not merged: a user disk (only disks A, B and C are "
                  "merged)",
                  "none.d88 image 1: not merged: unrecognised: no signature sector, track absent "
                  "at track 0 (C0 H0 R2)",
                  "empty.d88: not merged: it holds no D88 image",
                  "loop.d88 image 2: not merged: unrecognised: no signature sector, track absent "
                  "at track 0 (C0 H0 R2)",
                  "loop.d88 images 3-64: not merged: each the same image as an earlier one (the "
                  "chain of disk sizes finds its header again)",
              }));
    // A raw dump is a copy like any other; with nothing damaged its disk is
    // the dump again.
    EXPECT_EQ(dumpOf(plan.disks()[0]), a);
    EXPECT_EQ(d88Of(plan.disks()[2]), setDiskBuilder(c, "").build());
}

// A copy is read a track at a time, each sector the first record of the
// track's walk with its ID; that is what the reader's lookup of each sector
// finds, on every damaged file of the hostile set, its walks long or cut.
TEST(MergePlan, ATrackListedGivesWhatEachLookupFinds) {
    TempDir dir;
    for (const NamedImage& hostile : hostileImages()) {
        SCOPED_TRACE(hostile.name);
        dir.write("hostile.d88", hostile.file);
        D88Image image;
        ASSERT_TRUE(image.open(dir.file("hostile.d88").c_str()));
        for (int i = 0; i < image.imageCount(); ++i) {
            if (!image.selectImage(i)) {
                continue;
            }
            image.setGeometry(1, 16);
            for (int track = 0; track < merge::kTracks; ++track) {
                merge::CopySector reads[16];
                std::uint8_t data[16 * 256] = {};
                merge::readTrack(image, track, reads, data);
                for (int r = 0; r < 16; ++r) {
                    std::uint8_t one[256] = {};
                    const merge::CopySector read =
                        merge::readSectorByLookup(image, track * 16 + r, one);
                    const merge::CopySector& listed = reads[r];
                    ASSERT_EQ(static_cast<int>(listed.holding), static_cast<int>(read.holding))
                        << i << " " << track << " R" << r + 1;
                    ASSERT_EQ(static_cast<int>(listed.reason), static_cast<int>(read.reason));
                    ASSERT_EQ(listed.cutByFileEnd, read.cutByFileEnd);
                    ASSERT_EQ(listed.status, read.status);
                    ASSERT_EQ(listed.deleted, read.deleted);
                    ASSERT_EQ(listed.density, read.density);
                    ASSERT_EQ(listed.got, read.got);
                    ASSERT_EQ(Bytes(data + r * 256, data + r * 256 + listed.got),
                              Bytes(one, one + read.got));
                }
            }
        }
    }
}
