// d88put's planning and copy: where each file goes back, what is refused,
// and that the new image differs from the old one only inside the data of
// the entry's sectors. Images come from the fixture builder; the places
// expected are worked out from the builder's own layout (header, then 80
// tracks of 16 records of 16 + 256 bytes), not from the reader.
#include "put/put_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/recognition.h"
#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"
#include "fixtures/walk_attacks.h"
#include "image/d88_image.h"
#include "put/run_places.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kRecordBytes = 16 + kSetSectorBytes;
constexpr std::size_t kTrackBytes = kSetSectorsPerTrack * kRecordBytes;
constexpr std::size_t kImageBytes = D88Builder::kHeaderBytes + kSetTracks * kTrackBytes;

// Where the data of sector R of track t of a set disk built by
// setDiskBuilder starts, in an image that starts at `base`.
std::size_t dataOffset(std::size_t base, int track, int sector) {
    return base + D88Builder::kHeaderBytes + static_cast<std::size_t>(track) * kTrackBytes +
           static_cast<std::size_t>(sector - 1) * kRecordBytes + 16;
}

// The data bytes of an entry's sectors in such an image, as offsets.
std::set<std::size_t> entryBytes(std::size_t base, const LayoutEntry& entry) {
    std::set<std::size_t> bytes;
    int track = entry.track;
    int sector = entry.sector;
    for (std::int32_t done = 0; done < entry.size; done += 256) {
        const std::size_t start = dataOffset(base, track, sector);
        for (std::size_t k = 0; k < 256 && done + static_cast<std::int32_t>(k) < entry.size; ++k) {
            bytes.insert(start + k);
        }
        if (++sector > kSetSectorsPerTrack) {
            sector = 1;
            ++track;
        }
    }
    return bytes;
}

struct Disk {
    const char* signature;
    const LayoutEntry* layout;
    std::uint32_t seed;
};

const Disk kDisks[] = {
    {kSystemDiskSignature, kSystemDiskLayout, 1},
    {kDiskBSignature, kDiskBLayout, 2},
    {kDiskCSignature, kDiskCLayout, 3},
};

// A file's new contents: every byte changed, and PROG's first 15 bytes
// kept, since they are the disk's signature.
PutBytes edited(const Bytes& old, const std::string& name) {
    PutBytes bytes(old.begin(), old.end());
    for (std::size_t k = name == "PROG" ? 15 : 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ 0xA5);
    }
    return bytes;
}

PutFile fileOf(const std::string& name, const PutBytes& bytes) {
    PutFile file;
    file.shownPath = "edits/" + name;
    file.name = name;
    file.bytes = bytes;
    file.size = static_cast<std::int64_t>(bytes.size());
    return file;
}

class Put : public ::testing::Test {
protected:
    // Opens `bytes` as a file in the scratch folder.
    D88Image& open(const Bytes& bytes) {
        const std::string path = work.write("image-" + std::to_string(opened++) + ".d88", bytes);
        if (!image.open(path.c_str())) {
            ADD_FAILURE() << "cannot open " << path;
        }
        return image;
    }

    // The plan of the two passes, checked against the one pass (which must
    // make the same refusals, the same places and, with no refusal, the
    // same new file).
    PutPlan plan(const Bytes& bytes, const std::vector<PutFile>& files, bool pad = false) {
        PutOptions options;
        options.pad = pad;
        const PutPlan twoPasses = planPut(open(bytes), files, options);
        const OnePass one = onePass(bytes, files, options);
        EXPECT_EQ(refusals(one.result.plan), refusals(twoPasses));
        EXPECT_EQ(lines(one.result.plan), lines(twoPasses));
        if (twoPasses.refusals.empty()) {
            EXPECT_EQ(one.result.copy.outcome, PutCopy::written);
            EXPECT_TRUE(one.file == written(twoPasses)) << "the one pass wrote another file";
        }
        return twoPasses;
    }

    // putInOnePass over the file open, the file's bytes read from `bytes`.
    struct OnePass {
        PutResult result;
        Bytes file;  // what the stream took since its last restart
        int restarts = 0;
    };
    OnePass onePass(const Bytes& bytes, const std::vector<PutFile>& files,
                    const PutOptions& options) {
        OnePass one;
        PutStream stream;
        stream.sink = [&one](const std::uint8_t* data, std::size_t size) {
            one.file.insert(one.file.end(), data, data + size);
            return true;
        };
        stream.source = [&bytes](std::int64_t offset, std::uint8_t* dest, std::size_t count) {
            const std::size_t from = std::min(static_cast<std::size_t>(offset), bytes.size());
            const std::size_t got = std::min(count, bytes.size() - from);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + got), dest);
            return static_cast<std::int64_t>(got);
        };
        stream.restart = [&one]() {
            one.file.clear();
            ++one.restarts;
            return true;
        };
        one.result = putInOnePass(image, files, options, stream);
        return one;
    }

    static std::vector<std::string> lines(const PutPlan& plan) {
        std::vector<std::string> out;
        for (const PutPlace& place : plan.places) {
            out.push_back(placeLine(place, false));
        }
        return out;
    }

    // The new file a plan without refusals makes of the open file.
    Bytes written(const PutPlan& plan) {
        Bytes out;
        const PutCopyResult copy =
            writePut(image, plan, [&out](const std::uint8_t* data, std::size_t size) {
                out.insert(out.end(), data, data + size);
                return true;
            });
        EXPECT_EQ(copy.outcome, PutCopy::written) << refusalText(copy.finding);
        return out;
    }

    // What d88cut's road gets from a file: for each image in order, each
    // entry's name and bytes (as much as its run delivers).
    std::vector<std::map<std::string, Bytes>> cut(const Bytes& bytes) {
        D88Image& reader = open(bytes);
        std::vector<std::map<std::string, Bytes>> images;
        for (int index = 0; index < reader.imageCount(); ++index) {
            std::uint8_t sector[256];
            const Recognition recognition = recogniseImage(reader, index, sector);
            std::map<std::string, Bytes>& files = images.emplace_back();
            if (recognition.signature == nullptr || recognition.signature->layout == nullptr) {
                continue;
            }
            for (const LayoutEntry* e = recognition.signature->layout; e->size != 0; ++e) {
                Bytes data(static_cast<std::size_t>(e->size));
                data.resize(static_cast<std::size_t>(reader.readRun(
                    layoutStart(*e), data.data(), static_cast<std::int32_t>(data.size()))));
                files[e->name] = data;
            }
        }
        return images;
    }

    std::vector<std::string> refusals(const PutPlan& plan) {
        std::vector<std::string> lines;
        for (const PutRefusal& refusal : plan.refusals) {
            lines.push_back(refusalText(refusal));
        }
        return lines;
    }

    TempDir work;
    D88Image image;
    int opened = 0;
};

TEST_F(Put, EveryEntryOfEveryDiskGoesBackIntoExactlyItsSectors) {
    std::vector<Bytes> flats;
    std::vector<Bytes> images;
    for (const Disk& disk : kDisks) {
        flats.push_back(flatDisk(disk.seed, disk.signature));
        images.push_back(setDiskBuilder(flats.back(), "DISK").build());
    }
    // And a user disk, which is never written.
    images.push_back(setDiskBuilder(flatDisk(4, kUserDiskSignature), "USER").build());
    const Bytes file = concat(images);
    for (std::size_t d = 0; d < 3; ++d) {
        const Disk& disk = kDisks[d];
        const std::size_t base = d * kImageBytes;
        for (const LayoutEntry* entry = disk.layout; entry->size != 0; ++entry) {
            SCOPED_TRACE(entry->name);
            const PutBytes bytes = edited(flatSlice(flats[d], entry->track, entry->sector,
                                                    static_cast<std::size_t>(entry->size)),
                                          entry->name);
            const PutPlan put = plan(file, {fileOf(entry->name, bytes)});
            ASSERT_EQ(refusals(put), std::vector<std::string>{});
            ASSERT_EQ(put.places.size(), 1u);
            EXPECT_EQ(put.places[0].image, static_cast<int>(d));
            EXPECT_EQ(put.places[0].zeros, 0);
            const Bytes out = written(put);
            ASSERT_EQ(out.size(), file.size());

            // Only bytes of the entry's sectors' data differ.
            const std::set<std::size_t> allowed = entryBytes(base, *entry);
            std::size_t differing = 0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                if (out[k] != file[k]) {
                    ++differing;
                    ASSERT_TRUE(allowed.count(k) == 1) << "byte " << k << " changed";
                }
            }
            EXPECT_EQ(differing, allowed.size() - (entry->name == std::string("PROG") ? 15 : 0));

            // d88cut gets the new bytes, and every other file as the flat
            // disk with the new bytes in it says (PROG and OP share a
            // sector).
            Bytes flat = flats[d];
            std::size_t at = flatOffset(entry->track, entry->sector);
            std::copy(bytes.begin(), bytes.end(), flat.begin() + static_cast<std::ptrdiff_t>(at));
            const auto files = cut(out);
            ASSERT_EQ(files.size(), 4u);
            EXPECT_EQ(files[d].at(entry->name), Bytes(bytes.begin(), bytes.end()));
            for (const LayoutEntry* other = disk.layout; other->size != 0; ++other) {
                EXPECT_EQ(files[d].at(other->name),
                          flatSlice(flat, other->track, other->sector,
                                    static_cast<std::size_t>(other->size)))
                    << other->name;
            }
        }
    }
}

TEST_F(Put, ADiskPresentTwiceGetsTheFileInBothCopies) {
    const Bytes first = flatDisk(11, kSystemDiskSignature);
    const Bytes second = flatDisk(12, kSystemDiskSignature);
    const Bytes file = concat({setDiskBuilder(first, "A1").build(),
                               setDiskBuilder(flatDisk(13, kDiskBSignature), "B").build(),
                               setDiskBuilder(second, "A2").build()});
    const PutBytes normal(16384, 0x3C);
    const PutBytes tembra = edited(flatSlice(flatDisk(13, kDiskBSignature), 16, 3, 12288), "");
    const PutPlan put = plan(file, {fileOf("NORMAL1", normal), fileOf("TEMBRA2", tembra)});
    ASSERT_EQ(refusals(put), std::vector<std::string>{});
    ASSERT_EQ(put.places.size(), 3u);
    EXPECT_EQ(
        placeLine(put.places[0], false),
        "put NORMAL1 into image 1, disk A (system disk), at track 28 (C14 H0 R5): 16384 bytes");
    EXPECT_EQ(
        placeLine(put.places[1], false),
        "put NORMAL1 into image 3, disk A (system disk), at track 28 (C14 H0 R5): 16384 bytes");
    EXPECT_EQ(placeLine(put.places[2], true),
              "would put TEMBRA2 into image 2, disk B, at track 16 (C8 H0 R3): 12288 bytes");
    const auto files = cut(written(put));
    EXPECT_EQ(files[0].at("NORMAL1"), Bytes(normal.begin(), normal.end()));
    EXPECT_EQ(files[2].at("NORMAL1"), Bytes(normal.begin(), normal.end()));
    EXPECT_EQ(files[1].at("TEMBRA2"), Bytes(tembra.begin(), tembra.end()));
    EXPECT_EQ(files[0].at("NORMAL2"), flatSlice(first, 32, 5, 49152));
    EXPECT_EQ(files[2].at("NORMAL2"), flatSlice(second, 32, 5, 49152));
}

TEST_F(Put, TwoImagesThatShareTheirSectorsGetTheSameWritesForBoth) {
    // Image 1 is a plain disk A. Image 0 is only a header, 688 bytes long,
    // whose every track starts at image 1's header: read as a record, its
    // name says "skip the rest of the header", and the walk then runs on
    // through all of image 1's records, whose counts never end it. Both
    // are disk A, with the same sectors.
    const Bytes flat = flatDisk(21, kSystemDiskSignature);
    D88Builder second = setDiskBuilder(flat, "");
    Bytes name(16, 0xFF);
    putLe16(name, 0x0E, static_cast<std::uint16_t>(D88Builder::kHeaderBytes - 16));
    second.nameBytes(name);
    for (int t = 0; t < kSetTracks; ++t) {
        for (SectorRecord& record : second.track(t).records()) {
            record.sectorCount = 0xFFFF;
        }
    }
    D88Builder first;
    first.diskSize(D88Builder::kHeaderBytes);
    for (int t = 0; t < kSetTracks; ++t) {
        first.trackOffset(t, D88Builder::kHeaderBytes);
    }
    const Bytes file = concat({first.build(), second.build()});
    const auto before = cut(file);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].at("FENU3"), flatSlice(flat, 58, 5, 32768));
    EXPECT_EQ(before[1].at("FENU3"), flatSlice(flat, 58, 5, 32768));

    const PutBytes drv(1536, 0x42);
    const PutPlan put = plan(file, {fileOf("PSGDRV", drv)});
    ASSERT_EQ(refusals(put), std::vector<std::string>{});
    // Each place writes its six sectors, to the same six places for both.
    EXPECT_EQ(put.places.size(), 2u);
    ASSERT_EQ(put.writes.size(), 12u);
    std::set<std::int64_t> offsets;
    for (const PutWrite& write : put.writes) {
        offsets.insert(write.offset);
    }
    EXPECT_EQ(offsets.size(), 6u);
    const auto after = cut(written(put));
    EXPECT_EQ(after[0].at("PSGDRV"), Bytes(drv.begin(), drv.end()));
    EXPECT_EQ(after[1].at("PSGDRV"), Bytes(drv.begin(), drv.end()));
    EXPECT_EQ(after[0].at("OPMDRV"), flatSlice(flat, 78, 7, 1536));
}

TEST_F(Put, APaddedFileIsFilledWithZerosAsD88cutWouldReadThemBack) {
    const Bytes flat = flatDisk(31, kSystemDiskSignature);
    const Bytes file = setDiskBuilder(flat, "A").build();
    const PutBytes shorter(1000, 0x99);
    const PutPlan refused = plan(file, {fileOf("OPMDRV", shorter)});
    EXPECT_EQ(
        refusals(refused),
        std::vector<std::string>{
            "edits/OPMDRV: 1000 bytes, but OPMDRV holds 1536 (--pad fills it up with zeros)"});
    EXPECT_EQ(refused.refusals[0].code(), PutRefusalCode::tooSmall);

    const PutPlan padded = plan(file, {fileOf("OPMDRV", shorter)}, true);
    ASSERT_EQ(refusals(padded), std::vector<std::string>{});
    EXPECT_EQ(placeLine(padded.places[0], false),
              "put OPMDRV into image 1, disk A (system disk), at track 78 (C39 H0 R7): 1536 bytes "
              "(the last "
              "536 of them zeros)");
    Bytes expected(shorter.begin(), shorter.end());
    expected.resize(1536, 0);
    EXPECT_EQ(cut(written(padded))[0].at("OPMDRV"), expected);
}

TEST_F(Put, RefusesWhatCannotGoBackExactly) {
    const Bytes flatA = flatDisk(41, kSystemDiskSignature);
    const Bytes flatB = flatDisk(42, kDiskBSignature);
    const Bytes diskA = setDiskBuilder(flatA, "A").build();
    // Disk B without track 16: TEMBRA2's first sector is not there.
    D88Builder brokenB = setDiskBuilder(flatB, "B");
    brokenB.dropTrack(16);
    const Bytes file = concat({diskA, brokenB.build()});

    const Bytes oldProg = flatSlice(flatA, 0, 2, 12800);
    PutBytes prog(oldProg.begin(), oldProg.end());
    PutBytes progRenamed = prog;
    progRenamed[0] = 'i';
    PutBytes progLast = prog;
    progLast.back() ^= 1;  // OP's first sector is PROG's last
    const PutBytes op = edited(flatSlice(flatA, 3, 3, 24576), "OP");
    PutFile piped = fileOf("FENU1", PutBytes(24577, 0));
    piped.size = -1;  // a pipe that gave more than FENU1 holds

    const struct {
        std::vector<PutFile> files;
        std::vector<PutRefusalCode> codes;
        std::vector<std::string> lines;
    } cases[] = {
        {{fileOf("FOO", PutBytes(10))},
         {PutRefusalCode::notAnEntry},
         {"edits/FOO: \"FOO\" is no file of disk A, B or C"}},
        // A name in any case is the set's: the same file twice, and said by
        // the set's name.
        {{fileOf("prog2", PutBytes(4096)), fileOf("Prog2", PutBytes(4096))},
         {PutRefusalCode::givenTwice},
         {"edits/Prog2: PROG2 is given twice (first as edits/prog2)"}},
        {{fileOf("prog2", PutBytes(4000))},
         {PutRefusalCode::tooSmall},
         {"edits/prog2: 4000 bytes, but PROG2 holds 4096 (--pad fills it up with zeros)"}},
        // A name of the set but for an ending: how to give it as that file.
        {{fileOf("PROG2.bin", PutBytes(4096))},
         {PutRefusalCode::notAnEntry},
         {"edits/PROG2.bin: \"PROG2.bin\" is no file of disk A, B or C (to put it as PROG2, "
          "say PROG2=edits/PROG2.bin)"}},
        {{fileOf("fenu1.edited.txt", PutBytes(24576)), fileOf(".PROG", PutBytes(12800))},
         {PutRefusalCode::notAnEntry, PutRefusalCode::notAnEntry},
         {"edits/fenu1.edited.txt: \"fenu1.edited.txt\" is no file of disk A, B or C (to put it "
          "as FENU1, say FENU1=edits/fenu1.edited.txt)",
          "edits/.PROG: \".PROG\" is no file of disk A, B or C"}},
        {{fileOf("KALOVEN3", PutBytes(49152))},
         {PutRefusalCode::noSuchDisk},
         {"edits/KALOVEN3: no image is disk C, which holds KALOVEN3"}},
        {{fileOf("PROG2", PutBytes(4096)), fileOf("PROG2", PutBytes(4096))},
         {PutRefusalCode::givenTwice},
         {"edits/PROG2: PROG2 is given twice (first as edits/PROG2)"}},
        {{fileOf("PROG2", PutBytes(4097))},
         {PutRefusalCode::tooLarge},
         {"edits/PROG2: 4097 bytes, but PROG2 holds 4096"}},
        {{piped},
         {PutRefusalCode::tooLarge},
         {"edits/FENU1: more than 24576 bytes, but FENU1 holds 24576"}},
        {{fileOf("TEMBRA2", PutBytes(12288))},
         {PutRefusalCode::runBreaks},
         {"edits/TEMBRA2: TEMBRA2 is damaged in image 2: track absent at track 16 (C8 H0 R3)"}},
        // TEMBRA3's last two sectors lie on track 16.
        {{fileOf("TEMBRA3", PutBytes(40960))},
         {PutRefusalCode::runBreaks},
         {"edits/TEMBRA3: TEMBRA3 is damaged in image 2: track absent at track 16 (C8 H0 R1)"}},
        {{fileOf("PROG", progRenamed)},
         {PutRefusalCode::changesSignature},
         {"edits/PROG: PROG would change the signature \"IPL:VORNX1 :1.0\" by which d88cut "
          "recognises image 1 as disk A (system disk)"}},
        {{fileOf("PROG", progLast), fileOf("OP", op)},
         {PutRefusalCode::differs, PutRefusalCode::differs},
         {"edits/PROG: PROG and OP would write different bytes to track 3 (C1 H1 R3) of image 1 "
          "(from offset " +
              std::to_string(dataOffset(0, 3, 3)) + ")",
          "edits/OP: PROG and OP would write different bytes to track 3 (C1 H1 R3) of image 1 "
          "(from offset " +
              std::to_string(dataOffset(0, 3, 3)) + ")"}},
    };
    for (const auto& c : cases) {
        const PutPlan put = plan(file, c.files);
        EXPECT_EQ(refusals(put), c.lines);
        std::vector<PutRefusalCode> codes;
        for (const PutRefusal& refusal : put.refusals) {
            codes.push_back(refusal.code());
        }
        EXPECT_EQ(codes, c.codes) << c.lines.front();
    }
    // PROG and OP agree on the sector they share: both go back.
    PutBytes progWithOp = prog;
    std::copy(op.begin(), op.begin() + 256, progWithOp.end() - 256);
    const PutPlan both = plan(file, {fileOf("PROG", progWithOp), fileOf("OP", op)});
    EXPECT_EQ(refusals(both), std::vector<std::string>{});
    EXPECT_EQ(both.places.size(), 2u);
}

Bytes diskCWithTrackInsideASector(const Bytes& flat, int outer, int inner) {
    D88Builder disk = setDiskBuilder(flat, "C");
    putTrackInsideASector(disk, flat, outer, inner);
    return disk.build();
}

TEST_F(Put, RefusesToWriteOverARecordHeaderThatD88cutReads) {
    const Bytes flat = flatDisk(51, kDiskCSignature);
    const Bytes file = diskCWithTrackInsideASector(flat, 50, 51);
    // d88cut still reads both files whole from it.
    const auto before = cut(file);
    EXPECT_EQ(before[0].at("KALOVEN5"), flatSlice(flat, 51, 1, 8192));
    EXPECT_EQ(before[0].at("KALOVEN4").size(), 8192u);

    const PutPlan put = plan(file, {fileOf("KALOVEN4", PutBytes(8192, 0x11))});
    EXPECT_EQ(refusals(put),
              (std::vector<std::string>{
                  "edits/KALOVEN4: KALOVEN4's sector track 50 (C25 H0 R16) of image 1 lies over "
                  "the header of record C25 H1 R1 N1 on track 51 of image 1 (offset " +
                      std::to_string(dataOffset(0, 50, 16) + 128) + ")",
                  "edits/KALOVEN4: KALOVEN4 would also change KALOVEN5 of image 1, disk C"}));
    EXPECT_EQ(put.refusals[0].code(), PutRefusalCode::overHeader);
    EXPECT_EQ(put.refusals[1].code(), PutRefusalCode::alsoChanges);
    // KALOVEN5's data lies inside that sector too: it writes over no header
    // that d88cut reads, but it would change KALOVEN4 as d88cut cuts it.
    const PutPlan changed = plan(file, {fileOf("KALOVEN5", PutBytes(8192, 0x22))});
    EXPECT_EQ(refusals(changed),
              std::vector<std::string>{
                  "edits/KALOVEN5: KALOVEN5 would also change KALOVEN4 of image 1, disk C"});
    // Its own bytes again change nothing of KALOVEN4, and go back.
    const Bytes five = before[0].at("KALOVEN5");
    const PutPlan again = plan(file, {fileOf("KALOVEN5", PutBytes(five.begin(), five.end()))});
    ASSERT_EQ(refusals(again), std::vector<std::string>{});
    EXPECT_EQ(written(again), file);
}

TEST_F(Put, RefusesARunThatWouldWriteAByteOfTheFileTwice) {
    // KALOVEN4 fills tracks 49 and 50; here track 50 lies inside track
    // 49's last sector, so that those two sectors of KALOVEN4 share bytes.
    const Bytes flat = flatDisk(52, kDiskCSignature);
    const Bytes file = diskCWithTrackInsideASector(flat, 49, 50);
    const auto before = cut(file);
    EXPECT_EQ(before[0].at("KALOVEN4").size(), 8192u);

    const PutPlan put = plan(file, {fileOf("KALOVEN4", PutBytes(8192, 0x33))});
    EXPECT_EQ(refusals(put),
              std::vector<std::string>{
                  "edits/KALOVEN4: in image 1, KALOVEN4's sectors track 49 (C24 H1 R16) and "
                  "track 50 (C25 H0 R1) share bytes (from offset " +
                  std::to_string(dataOffset(0, 49, 16) + 128 + 16) +
                  "): a byte of the file would be written twice"});
    EXPECT_EQ(put.refusals[0].code(), PutRefusalCode::writtenTwice);
}

}  // namespace

TEST_F(Put, AWalkTooLongToCheckPutsNothing) {
    // Track 21 begins with 5,000 empty records before its sectors, whose
    // counts never end the walk: d88cut finds PROG2 there all the same,
    // but the headers on the way are more than d88put lists.
    const Bytes flat = flatDisk(61, kSystemDiskSignature);
    D88Builder disk = setDiskBuilder(flat, "A");
    std::vector<SectorRecord>& records = disk.track(21).records();
    for (SectorRecord& record : records) {
        record.sectorCount = 0xFFFF;
    }
    SectorRecord empty;
    empty.id = {99, 0, 1, 1};
    empty.sectorCount = 0xFFFF;
    records.insert(records.begin(), 5000, empty);
    const Bytes file = disk.build();
    EXPECT_EQ(cut(file)[0].at("PROG2"), flatSlice(flat, 21, 5, 4096));

    const PutPlan put = plan(file, {fileOf("PROG2", PutBytes(4096, 1))});
    EXPECT_EQ(refusals(put),
              std::vector<std::string>{"image 1: the walk through track 21 passes more than 4096 "
                                       "records, too many to check"});
    EXPECT_EQ(put.refusals[0].file, kEveryFile);
    // A file elsewhere on the disk is refused as well: no header on that
    // walk could be checked against its writes.
    EXPECT_EQ(plan(file, {fileOf("FENU1", PutBytes(24576, 1))}).refusals.size(), 1u);
}

TEST_F(Put, AFileThatWouldChangeAFileOfAnotherDiskIsRefusedWithThatFileNamed) {
    // Image 0 is a disk B whose walks run on over image 1's disk A records:
    // d88cut cuts TEMBRA1 from the sectors of PROG and OP.
    const Bytes flatA = flatDisk(91, kSystemDiskSignature);
    const Bytes flatB = flatDisk(92, kDiskBSignature);
    const Bytes file = diskBOverDiskA(flatA, flatB);
    const auto before = cut(file);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0].at("TEMBRA1"), flatSlice(flatA, 0, 3, 24576));
    ASSERT_EQ(before[1].at("PROG"), flatSlice(flatA, 0, 2, 12800));

    const PutBytes prog = edited(before[1].at("PROG"), "PROG");
    const PutBytes tembra = edited(before[0].at("TEMBRA1"), "TEMBRA1");
    PutBytes other = tembra;
    for (std::uint8_t& byte : other) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    // What TEMBRA1 reads once PROG is put: PROG's new bytes from its second
    // sector on, then OP as it was but for the sector it shares with PROG.
    Bytes newFlat = flatA;
    std::copy(prog.begin(), prog.end(), newFlat.begin() + flatOffset(0, 2));
    const Bytes tembraWithProg = flatSlice(newFlat, 0, 3, 24576);
    const struct {
        std::vector<PutFile> files;
        std::vector<std::string> lines;
    } cases[] = {
        {{fileOf("PROG", prog)}, {"edits/PROG: PROG would also change TEMBRA1 of image 1, disk B"}},
        {{fileOf("TEMBRA1", tembra)},
         {"edits/TEMBRA1: TEMBRA1 would also change PROG of image 2, disk A (system disk)"}},
        // Both, but TEMBRA1 with other bytes where PROG lies.
        {{fileOf("PROG", prog), fileOf("TEMBRA1", other)},
         {"edits/PROG: TEMBRA1 and PROG would write different bytes to track 0 (C0 H0 R3) of "
          "image 2 (from offset " +
              std::to_string(dataOffset(1232, 0, 3)) + ")",
          "edits/TEMBRA1: TEMBRA1 and PROG would write different bytes to track 0 (C0 H0 R3) of "
          "image 2 (from offset " +
              std::to_string(dataOffset(1232, 0, 3)) + ")",
          "edits/TEMBRA1: TEMBRA1 would also change OP of image 2, disk A (system disk)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusals(plan(file, c.files)), c.lines);
    }
    // Both with the same bytes where they meet go back, and change nothing
    // else but OP's first sector, which is PROG's last.
    const PutPlan both =
        plan(file, {fileOf("PROG", prog),
                    fileOf("TEMBRA1", PutBytes(tembraWithProg.begin(), tembraWithProg.end()))});
    ASSERT_EQ(refusals(both), std::vector<std::string>{});
    const auto after = cut(written(both));
    EXPECT_EQ(after[1].at("PROG"), Bytes(prog.begin(), prog.end()));
    EXPECT_EQ(after[0].at("TEMBRA1"), tembraWithProg);
    EXPECT_EQ(after[1].at("OP"), flatSlice(newFlat, 3, 3, 24576));
    EXPECT_EQ(after[0].at("TEMBRA3"), before[0].at("TEMBRA3"));
    // PROG as it was changes nothing, and goes back.
    const Bytes same = before[1].at("PROG");
    const PutPlan unchanged = plan(file, {fileOf("PROG", PutBytes(same.begin(), same.end()))});
    ASSERT_EQ(refusals(unchanged), std::vector<std::string>{});
    EXPECT_EQ(written(unchanged), file);
}

TEST_F(Put, ACopyThatDoesNotReadBackAsPlannedSaysWhatDiffers) {
    // A plan changed after it was made stands for a planner that erred: the
    // copy, reading the new file back, finds what the road reads changed.
    const Bytes flat = flatDisk(93, kSystemDiskSignature);
    const Bytes file = setDiskBuilder(flat, "A").build();
    PutBytes drv(1536);
    for (std::size_t k = 0; k < drv.size(); ++k) {
        drv[k] = static_cast<std::uint8_t>(k * 7 + k / 256);
    }
    const PutPlan good = plan(file, {fileOf("PSGDRV", drv)});
    ASSERT_EQ(refusals(good), std::vector<std::string>{});
    const auto copyOf = [this](const PutPlan& tampered) {
        return writePut(image, tampered, [](const std::uint8_t*, std::size_t) { return true; });
    };
    const struct {
        const char* what;
        std::int64_t shift;  // moves the first write by this many bytes
        std::string line;
    } cases[] = {
        {"onto its record's header", -16,
         "OUT: the new file read back differs from the plan: the header of record C39 H0 R1 N1 "
         "on track 78 of image 1 changes"},
        {"onto the image's track table", -static_cast<std::int64_t>(dataOffset(0, 78, 1)) + 0x40,
         "OUT: the new file read back differs from the plan: the header of image 1 changes"},
        {"onto the signature",
         -static_cast<std::int64_t>(dataOffset(0, 78, 1) - dataOffset(0, 0, 2)),
         "OUT: the new file read back differs from the plan: the signature of image 1 changes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutPlan tampered = good;
        tampered.writes[0].offset += c.shift;
        std::sort(tampered.writes.begin(), tampered.writes.end(),
                  [](const PutWrite& a, const PutWrite& b) { return a.offset < b.offset; });
        PutCopyResult copy = copyOf(tampered);
        EXPECT_EQ(copy.outcome, PutCopy::readsBackOtherwise);
        copy.finding.path = "OUT";
        EXPECT_EQ(refusalText(copy.finding), c.line);
    }
    // Two writes to one place with different bytes: the first no longer
    // reads back.
    PutPlan twice = good;
    twice.writes.insert(twice.writes.begin() + 1, twice.writes[1]);
    twice.writes[1].offset = twice.writes[0].offset;
    twice.writes[1].from = 256;
    PutCopyResult copy = copyOf(twice);
    EXPECT_EQ(copy.outcome, PutCopy::readsBackOtherwise);
    copy.finding.path = "OUT";
    EXPECT_EQ(refusalText(copy.finding),
              "OUT: the new file read back differs from the plan: PSGDRV of image 1, disk A "
              "(system disk) is not what was put there");
    EXPECT_EQ(copyOf(good).outcome, PutCopy::written);
}

TEST_F(Put, PlacesReadOffEachTracksListAreTheReadersOwn) {
    // Every run of every entry (and every signature), on every damaged file
    // of the hostile-input tests and on small versions of the walk attacks:
    // the chunks and the stop that placeRun reads off the lists are those
    // of the reader's locateRun.
    std::vector<NamedImage> files = hostileImages();
    files.push_back({"shared", diskBOverDiskA(flatDisk(94, kSystemDiskSignature),
                                              flatDisk(95, kDiskBSignature))});
    for (const std::string& name : attackNames()) {
        files.push_back({name, attackFile(name, std::size_t{512} << 10)});
    }
    for (const NamedImage& named : files) {
        SCOPED_TRACE(named.name);
        D88Image& reader = open(named.file);
        std::uint8_t sector[kSignatureSectorBytes];
        for (int index = 0; index < reader.imageCount(); ++index) {
            const Recognition recognition = recogniseImage(reader, index, sector);
            if (!recognition.selected) {
                continue;
            }
            TrackWalks walks;
            std::vector<std::pair<SectorAddress, std::int32_t>> runs = {
                {kSignatureSector, kSignatureSectorBytes}};
            for (const DiskSignature& signature : kDiskSignatures) {
                for (const LayoutEntry* e = signature.layout; e != nullptr && e->size != 0; ++e) {
                    runs.push_back({layoutStart(*e), e->size});
                }
            }
            for (const auto& [start, bytes] : runs) {
                const RunPlaces places = placeRun(reader, recognition.header, walks, start, bytes);
                std::vector<ChunkPlace> chunks(static_cast<std::size_t>(bytes / 256 + 1));
                RunStop stop;
                chunks.resize(static_cast<std::size_t>(
                    reader.locateRun(recognition.header, kSetGeometry, start, bytes, chunks.data(),
                                     static_cast<std::int32_t>(chunks.size()), &stop)));
                ASSERT_EQ(places.chunks.size(), chunks.size()) << index;
                for (std::size_t k = 0; k < chunks.size(); ++k) {
                    EXPECT_EQ(places.chunks[k].headerOffset, chunks[k].headerOffset);
                    EXPECT_EQ(places.chunks[k].dataOffset, chunks[k].dataOffset);
                    EXPECT_EQ(places.chunks[k].bytes, chunks[k].bytes);
                }
                const RunStop& a = places.stop;
                EXPECT_EQ(
                    std::make_tuple(a.reason, a.at.track, a.at.r, a.wanted, a.got, a.sectorFound,
                                    a.record, a.recordOffset, a.sectorCount, a.dataSize),
                    std::make_tuple(stop.reason, stop.at.track, stop.at.r, stop.wanted, stop.got,
                                    stop.sectorFound, stop.record, stop.recordOffset,
                                    stop.sectorCount, stop.dataSize))
                    << index;
            }
        }
    }
}

TEST_F(Put, OnePassMakesWhatTwoPassesMakeOnEveryFile) {
    // Every file that d88cut cuts, changed, put back into every damaged file
    // of the hostile-input tests, small versions of the walk attacks, two
    // disks that read the same records and a sound set: the one pass says
    // the same refusals and places and writes the same new file as the two
    // passes (plan() compares them), going back to two passes (its stream
    // restarted) where the images reach into each other's bytes.
    const Bytes sound = concat({setDiskBuilder(flatDisk(112, kSystemDiskSignature), "A").build(),
                                setDiskBuilder(flatDisk(113, kDiskBSignature), "B").build(),
                                setDiskBuilder(flatDisk(114, kDiskCSignature), "C").build()});
    const Bytes shared =
        diskBOverDiskA(flatDisk(115, kSystemDiskSignature), flatDisk(116, kDiskBSignature));
    std::vector<NamedImage> files = hostileImages();
    files.push_back({"sound", sound});
    files.push_back({"shared", shared});
    // A last image larger than the piece the one pass reads at once (a
    // header of 0xE5 bytes, its size negative: the file's last image), and
    // images that a size of 0 makes start at one offset.
    const Bytes tail = concat({sound, Bytes((std::size_t{3} << 19), 0xE5)});
    files.push_back({"a long last image", tail});
    files.push_back({"images at one offset", concat({sound, Bytes(4096, 0)})});
    for (const std::string& name : attackNames()) {
        files.push_back({name, attackFile(name, std::size_t{512} << 10)});
    }
    const auto everyFile = [this](const Bytes& bytes) {
        std::vector<PutFile> put;
        std::set<std::string> named;
        for (const auto& disk : cut(bytes)) {
            for (const auto& [name, data] : disk) {
                if (named.insert(name).second) {
                    put.push_back(fileOf(name, edited(data, name)));
                }
            }
        }
        return put;
    };
    for (const NamedImage& named : files) {
        SCOPED_TRACE(named.name);
        const std::vector<PutFile> put = everyFile(named.file);
        static_cast<void>(plan(named.file, put, true));
        // The files one by one, for the plans that refuse nothing.
        for (const PutFile& file : put) {
            SCOPED_TRACE(file.name);
            static_cast<void>(plan(named.file, {file}, true));
        }
    }
    // A sound set in one pass; the shared records in two.
    const auto restarts = [this](const Bytes& bytes, const std::vector<PutFile>& put) {
        open(bytes);
        return onePass(bytes, put, PutOptions()).restarts;
    };
    EXPECT_EQ(restarts(sound, everyFile(sound)), 0);
    EXPECT_EQ(restarts(tail, everyFile(sound)), 0);
    EXPECT_EQ(restarts(shared, {fileOf("PROG2", PutBytes(4096, 1))}), 1);
}
