// The reader's values: image headers that the caller holds and a geometry
// passed with each run, beside the current image that d88cut reads through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/long_walks.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Data that says which image and sector it came from.
Bytes marked(int image, int r) { return filled(256, static_cast<std::uint8_t>(image * 64 + r)); }

// Image `image` with sectors 1..lastR of C 0 H 0 on track 0, and 1..16 of
// C 0 H 1 on track 1.
D88Builder twoTracks(int image, int lastR) {
    D88Builder disk;
    for (int r = 1; r <= lastR; ++r) {
        disk.track(0).sector({0, 0, static_cast<std::uint8_t>(r), 1}, marked(image, r));
    }
    for (int r = 1; r <= 16; ++r) {
        // Adding 32 keeps side 1's fill bytes apart from side 0's, as long as lastR stays at 32 or
        // below. For image 1, R 1 is filled with 64 + 1 = 65 on track 0 and 64 + 33 = 97 on track
        // 1, so the byte alone tells which track a read landed on.
        disk.track(1).sector({0, 1, static_cast<std::uint8_t>(r), 1}, marked(image, 32 + r));
    }
    return disk;
}

// k counts from zero and the run must hold at least 256 * (k + 1) bytes: sectorAt(run, 1) on a
// 512-byte run takes bytes 256 to 511.
Bytes sectorAt(const Bytes& run, int k) {
    return Bytes(run.begin() + 256 * k, run.begin() + 256 * (k + 1));
}

// Fields for which zero is a real value, such as image 0's base offset or a write protect of 0x00,
// are expected at -1 here. Size and track offsets are expected at 0, since a zero offset already
// stands for an absent track.
void expectNothingHeld(const ImageHeader& header, const std::string& what) {
    EXPECT_FALSE(header.readable) << what;
    EXPECT_EQ(header.index, -1) << what;
    EXPECT_EQ(header.baseOffset, -1) << what;
    EXPECT_EQ(header.diskSize, 0) << what;
    EXPECT_EQ(header.media, -1) << what;
    EXPECT_EQ(header.writeProtect, -1) << what;
    EXPECT_STREQ(header.name, "") << what;
    for (int t = 0; t < ImageHeader::kTrackSlots; ++t) {
        // ASSERT leaves only this helper at the first bad slot, so one wrong table doesn't print a
        // failure per slot; the calling test goes on.
        ASSERT_EQ(header.trackOffsets[t], 0) << what << " track " << t;
    }
}

}  // namespace

TEST(ImageHeaders, TwoHeldAtOnceEachAnswerForTheirOwnImage) {
    D88Builder first = twoTracks(1, 26);
    first.name("ALPHA").media(0x10).writeProtect(0x10);
    D88Builder second = twoTracks(2, 16);
    second.name("BETA").media(0x20);
    // Only the second image gets a track 2, so its offset and its sector tell the two headers
    // apart below.
    second.track(2).sector({1, 0, 1, 1}, marked(2, 60));
    // Kept apart from the file because its size is checked twice: as the first image's disk size
    // and as the base offset of the second.
    const Bytes a = first.build();
    TempDir dir;
    D88Image reader;
    ASSERT_TRUE(reader.open(dir.write("two.d88", concat({a, second.build()})).c_str()));

    const ImageHeader alpha = reader.imageHeader(0);
    const ImageHeader beta = reader.imageHeader(1);
    ASSERT_TRUE(alpha.readable && beta.readable);
    EXPECT_EQ(alpha.index, 0);
    EXPECT_EQ(beta.index, 1);
    EXPECT_STREQ(alpha.name, "ALPHA");
    EXPECT_STREQ(beta.name, "BETA");
    EXPECT_EQ(alpha.media, 0x10);
    EXPECT_EQ(beta.media, 0x20);
    EXPECT_EQ(alpha.writeProtect, 0x10);
    EXPECT_EQ(beta.writeProtect, 0x00);
    EXPECT_EQ(alpha.baseOffset, 0);
    EXPECT_EQ(beta.baseOffset, static_cast<std::int64_t>(a.size()));
    EXPECT_EQ(alpha.diskSize, static_cast<std::int32_t>(a.size()));
    EXPECT_EQ(alpha.trackOffset(2), 0);
    EXPECT_NE(beta.trackOffset(2), 0);

    // Reads through the two, in turn, each from its own image; the
    // reader's own current image stays as it was: none.
    std::uint8_t sector[256];
    // The second round reads through alpha right after beta has been used, so anything a read left
    // behind in the reader would show. R 5 holds 64 + 5 = 69 in the first image and 128 + 5 = 133
    // in the second.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(reader.readSector(alpha, {0, 0, 0, 5, 1}, sector, 256), 256);
        EXPECT_EQ(Bytes(sector, sector + 256), marked(1, 5));
        ASSERT_EQ(reader.readSector(beta, {0, 0, 0, 5, 1}, sector, 256), 256);
        EXPECT_EQ(Bytes(sector, sector + 256), marked(2, 5));
        EXPECT_EQ(reader.readSector(alpha, {2, 1, 0, 1, 1}, sector, 256), 0);
        EXPECT_EQ(reader.readSector(beta, {2, 1, 0, 1, 1}, sector, 256), 256);
        std::uint8_t ids[4 * 30];
        // Each sector takes four ID bytes. The buffer has room for 30, more than the 26 sectors of
        // the longer track, so neither count is cut by the buffer.
        EXPECT_EQ(reader.listSectorIds(alpha, 0, ids, sizeof ids), 4 * 26);
        EXPECT_EQ(reader.listSectorIds(beta, 0, ids, sizeof ids), 4 * 16);
    }
    EXPECT_EQ(reader.mediaType(), -1);
    EXPECT_STREQ(reader.diskName(), "");
    EXPECT_EQ(reader.readSector({0, 0, 0, 5, 1}, sector, 256), 0);

    // The geometry is the run's own: from sector 16, (1, 16) goes on to
    // track 1 and (1, 26) to sector 17 of the same track, with nothing set.
    Bytes run(512);
    // 512 bytes are two sectors, so the second half of the buffer shows where the run went after R
    // 16: fill 97 for track 1's R 1 here, 81 for R 17 of track 0 in the next run.
    ASSERT_EQ(reader.readRun(alpha, Geometry{1, 16}, {0, 0, 0, 16, 1}, run.data(), 512), 512);
    EXPECT_EQ(sectorAt(run, 1), marked(1, 32 + 1));
    ASSERT_EQ(reader.readRun(alpha, Geometry{1, 26}, {0, 0, 0, 16, 1}, run.data(), 512), 512);
    EXPECT_EQ(sectorAt(run, 1), marked(1, 17));
    ASSERT_EQ(reader.readRun(beta, Geometry{1, 16}, {0, 0, 0, 16, 1}, run.data(), 512), 512);
    EXPECT_EQ(sectorAt(run, 1), marked(2, 32 + 1));
    // The run with a last sector of 26 must not have been stored as the reader's own geometry.
    EXPECT_EQ(reader.geometry().lastSector, 16);

    // Selecting an image changes no header held.
    ASSERT_TRUE(reader.selectImage(1));
    // R 20 exists only in the first image, so this read can succeed only through alpha's header
    // while the second image is the current one.
    ASSERT_EQ(reader.readSector(alpha, {0, 0, 0, 20, 1}, sector, 256), 256);
    EXPECT_EQ(Bytes(sector, sector + 256), marked(1, 20));
    EXPECT_EQ(reader.readSector({0, 0, 0, 20, 1}, sector, 256), 0);  // beta has no R 20
    EXPECT_STREQ(alpha.name, "ALPHA");
}

TEST(ImageHeaders, AHeaderTheFileNoLongerHoldsIsNotReadable) {
    D88Image reader;
    expectNothingHeld(reader.imageHeader(0), "no file open");

    // Image 0 is larger than the reader's block, so that image 1's header
    // is read from the file again once the block holds image 0's.
    TempDir dir;
    D88Builder big;
    for (int t = 0; t < 9; ++t) {
        for (int r = 1; r <= 16; ++r) {
            // The sectors carry C 0 H 0 on all nine tracks, which the read through the hand-made
            // header relies on. The data alone is 9 * 16 * 256 = 36864 bytes, over the 32768
            // asserted below.
            big.track(t).sector({0, 0, static_cast<std::uint8_t>(r), 1}, marked(0, r));
        }
    }
    D88Builder last = twoTracks(1, 16);
    last.name("LAST");
    const Bytes first = big.build();
    ASSERT_GT(first.size(), 32u * 1024);
    const std::string path = dir.write("shrinks.d88", concat({first, last.build()}));
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_EQ(reader.imageCount(), 2);
    // The nearest indexes outside the file's two images, one on each side.
    for (const int index : {-1, 2}) {
        const ImageHeader none = reader.imageHeader(index);
        expectNothingHeld(none, "index " + std::to_string(index));
        std::uint8_t bytes[256];
        RunStop stop;
        EXPECT_EQ(reader.readRun(none, Geometry{}, {0, 0, 0, 1, 1}, bytes, 256, &stop), 0);
        // With a table of zero offsets the run stops at the missing track, before the file's
        // length comes into it.
        EXPECT_EQ(stop.reason, RunStopReason::trackAbsent);
        EXPECT_EQ(reader.listSectorIds(none, 0, bytes, sizeof bytes), 0);
    }

    const ImageHeader held = reader.imageHeader(1);
    ASSERT_TRUE(held.readable);
    // A header made by hand is read as it says, but none starts past what a
    // D88 file can hold.
    ImageHeader made = held;
    // Adding a positive track offset to this base would overflow a signed 64-bit value; the read
    // is expected to give zero bytes.
    made.baseOffset = INT64_MAX;
    std::uint8_t data[256];
    EXPECT_EQ(reader.readSector(made, {0, 0, 0, 1, 1}, data, 256), 0);
    made.baseOffset = 0;  // image 1's table over image 0: its track 1 is image 0's
    // Track 0 has sixteen 256-byte sectors in both images, so track 1 starts at the same offset in
    // each. The address asks for H 0, which image 1's own track 1 lacks, and the fill of 1 instead
    // of 97 confirms whose data came back.
    ASSERT_EQ(reader.readSector(made, {1, 0, 0, 1, 1}, data, 256), 256);
    EXPECT_EQ(Bytes(data, data + 256), marked(0, 1));
    // This has to come right before the file shrinks: it brings image 0 back into the block, so
    // image 1's header can't be answered from memory afterwards.
    ASSERT_TRUE(reader.imageHeader(0).readable);
    // Image 0 stays whole and 100 bytes of image 1's header remain. That still includes the name,
    // so the check below also shows that no part of a cut header is passed on.
    std::filesystem::resize_file(path, first.size() + 100);

    expectNothingHeld(reader.imageHeader(1), "a header cut off");
    EXPECT_FALSE(reader.selectImage(1));
    EXPECT_STREQ(reader.diskName(), "");
    // The header held from before is as it was; its tracks now lie past the
    // end of the file.
    EXPECT_STREQ(held.name, "LAST");
    std::uint8_t bytes[256];
    RunStop stop;
    EXPECT_EQ(reader.readRun(held, Geometry{}, {0, 0, 0, 1, 1}, bytes, 256, &stop), 0);
    // The held table still gives an offset for track 0, so the reason is the file's end and not an
    // absent track.
    EXPECT_EQ(stop.reason, RunStopReason::fileEnded);
}

// Each operation on the current image is its value operation on the
// current header and geometry: the same bytes, stops, places and listings,
// on every image and slot of a file of a set disk and of long walks (which
// the memo answers, when it is on), and on an index outside the file.
class CursorAndValues : public ::testing::TestWithParam<WalkMemoTrigger> {};

INSTANTIATE_TEST_SUITE_P(Memo, CursorAndValues,
                         ::testing::Values(WalkMemoTrigger::always, WalkMemoTrigger::off));

TEST_P(CursorAndValues, GiveTheSameAnswers) {
    D88Builder disk = setDiskBuilder(flatDisk(3, kSystemDiskSignature), "SET");
    disk.dropTrack(5);
    // The offset is still positive as a signed 32-bit value, but 16 bytes further on is
    // 0x80000000, which no longer fits one. It also lies far past the end of this file.
    disk.trackOffset(9, 0x7FFFFFF0u);
    const Bytes file = concat({disk.build(), longWalkFile(11, 2000)});
    TempDir dir;
    D88Image reader;
    reader.setWalkMemo(GetParam());
    ASSERT_TRUE(reader.open(dir.write("both.d88", file).c_str()));
    ASSERT_GE(reader.imageCount(), 2);

    // Compares field by field, so a field added to RunStop goes unchecked until it is added here.
    const auto sameStop = [](const RunStop& a, const RunStop& b) {
        return a.reason == b.reason && a.at.track == b.at.track && a.at.c == b.at.c &&
               a.at.h == b.at.h && a.at.r == b.at.r && a.at.n == b.at.n && a.wanted == b.wanted &&
               a.got == b.got && a.sectorFound == b.sectorFound && a.record == b.record &&
               a.recordOffset == b.recordOffset && a.sectorCount == b.sectorCount &&
               a.dataSize == b.dataSize;
    };
    for (const Geometry geometry : {Geometry{1, 16}, Geometry{1, 26}}) {
        // Runs from one before the first image to one past the last, so both sides are also
        // compared with no image held.
        for (int index = -1; index <= reader.imageCount(); ++index) {
            const std::string what = "image " + std::to_string(index);
            const ImageHeader header = reader.imageHeader(index);
            EXPECT_EQ(reader.selectImage(index), header.readable) << what;
            // The current-image calls take their geometry from the reader and the value calls take
            // it as an argument, so the two must be made equal before any run is compared.
            reader.setGeometry(geometry.firstSector, geometry.lastSector);
            const ImageHeader& current = reader.currentHeader();
            ASSERT_EQ(current.readable, header.readable) << what;
            EXPECT_EQ(current.index, header.index) << what;
            EXPECT_EQ(current.baseOffset, header.baseOffset) << what;
            EXPECT_EQ(current.diskSize, header.diskSize) << what;
            EXPECT_EQ(current.media, header.media) << what;
            EXPECT_EQ(current.writeProtect, header.writeProtect) << what;
            EXPECT_STREQ(current.name, header.name) << what;
            EXPECT_TRUE(
                std::equal(current.trackOffsets, current.trackOffsets + 164, header.trackOffsets))
                << what;
            for (int track = -1; track <= ImageHeader::kTrackSlots; ++track) {
                const std::string where = what + " track " + std::to_string(track);
                // Room for eight sectors only: longer tracks fill the buffer, and both forms must
                // then agree on the cut listing and its stop.
                std::uint8_t ids[4 * 8];
                std::uint8_t valueIds[sizeof ids];
                RunStop end;
                RunStop valueEnd;
                const std::int32_t listed = reader.listSectorIds(track, ids, sizeof ids, &end);
                // An ASSERT, because the count sets how many bytes are compared next and how many
                // IDs are turned into addresses; the rest of both buffers is uninitialised.
                ASSERT_EQ(reader.listSectorIds(header, track, valueIds, sizeof ids, &valueEnd),
                          listed)
                    << where;
                EXPECT_EQ(std::memcmp(ids, valueIds, static_cast<std::size_t>(listed)), 0) << where;
                EXPECT_TRUE(sameStop(end, valueEnd)) << where;
                SectorHeader records[8];
                SectorHeader valueRecords[8];
                const std::int32_t count = reader.listSectors(track, records, 8, &end);
                ASSERT_EQ(reader.listSectors(header, track, valueRecords, 8, &valueEnd), count)
                    << where;
                for (std::int32_t k = 0; k < count; ++k) {
                    EXPECT_EQ(records[k].dataOffset, valueRecords[k].dataOffset) << where;
                }
                EXPECT_TRUE(sameStop(end, valueEnd)) << where;

                // C and H follow the usual two-sided layout, so track 5 gives C 2 H 1. From R 15,
                // 768 bytes need three sectors: after R 16 the run moves to the next track with a
                // last sector of 16, but looks for R 17 with 26.
                std::vector<SectorAddress> addresses = {{track, track >> 1, track & 1, 1, 1},
                                                        {track, track >> 1, track & 1, 15, 1}};
                for (std::int32_t k = 0; 4 * k < listed; ++k) {
                    // Addresses taken from the listing reach sectors whose IDs don't match their
                    // track. The mask keeps N within 0 to 3, so an N of 5 is asked for as 1.
                    addresses.push_back(
                        {track, ids[4 * k], ids[4 * k + 1], ids[4 * k + 2], ids[4 * k + 3] & 3});
                }
                for (const SectorAddress& address : addresses) {
                    // Both buffers start with the same fill and are compared whole, so a byte
                    // written past the returned count by just one of the two forms shows up as
                    // well.
                    Bytes run(768, 0xEE);
                    Bytes valueRun(768, 0xEE);
                    RunStop stop;
                    RunStop valueStop;
                    const std::int32_t got = reader.readRun(address, run.data(), 768, &stop);
                    EXPECT_EQ(
                        reader.readRun(header, geometry, address, valueRun.data(), 768, &valueStop),
                        got)
                        << where;
                    EXPECT_EQ(run, valueRun) << where;
                    EXPECT_TRUE(sameStop(stop, valueStop)) << where;
                    // 300 is not a whole number of 256-byte sectors. The buffers still hold the
                    // equal bytes of the run above, so comparing all 768 stays valid.
                    EXPECT_EQ(reader.readSector(address, run.data(), 300),
                              reader.readSector(header, address, valueRun.data(), 300))
                        << where;
                    EXPECT_EQ(run, valueRun) << where;
                    ChunkPlace places[3];
                    ChunkPlace valuePlaces[3];
                    const std::int32_t chunks = reader.locateRun(address, 768, places, 3, &stop);
                    ASSERT_EQ(reader.locateRun(header, geometry, address, 768, valuePlaces, 3,
                                               &valueStop),
                              chunks)
                        << where;
                    for (std::int32_t k = 0; k < chunks; ++k) {
                        EXPECT_EQ(places[k].dataOffset, valuePlaces[k].dataOffset) << where;
                        EXPECT_EQ(places[k].at.r, valuePlaces[k].at.r) << where;
                    }
                    EXPECT_TRUE(sameStop(stop, valueStop)) << where;
                }
            }
        }
    }
    if (GetParam() == WalkMemoTrigger::always) {
        // Without this, the case with the memo on could pass without the memo ever having been
        // built.
        EXPECT_TRUE(reader.walkMemo().built);
    }
}
