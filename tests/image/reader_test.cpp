/*
 * Builds small disk images in memory, writes them to a temporary file, opens them with D88Image
 * and checks what the reader counts, finds and copies. The order of calls matters throughout: open
 * builds the list of images, selectImage makes one current, and the sector, run and list calls
 * then work on that one. Sector data is derived from R and the track index, so a test can tell
 * from the bytes which sector was read. Many buffers are prefilled with 0xEE to show where the
 * reader stopped writing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/d88_builder.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Narrows the four numbers to the bytes an ID holds, so values outside 0..255 wrap. N defaults to
// 1, the code for 256 bytes.
SectorId id(int c, int h, int r, int n = 1) {
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)};
}

// Data that says where it came from: every byte is the sector's R plus its
// position, so a misplaced sector or offset shows in the comparison.
Bytes marked(int r, std::size_t size = 256) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The value is r * 7 + i modulo 256: R 2 starts with 14 and R 3 with 21. Since 7 is odd,
        // two marks differ in each position unless they are equal modulo 256.
        data[i] = static_cast<std::uint8_t>(r * 7 + i);
    }
    return data;
}

// A track of sectors firstR..lastR with the given C and H.
void addTrack(D88Builder& disk, int trackIndex, int c, int h, int firstR = 1, int lastR = 16) {
    // The mark is r + trackIndex * 32, so R 1 is marked 1 on track 0 and 33 on track 1. With R up
    // to 26, as used here, neighbouring tracks share no mark; they repeat after eight tracks.
    TrackBuilder& track = disk.track(trackIndex);
    for (int r = firstR; r <= lastR; ++r) {
        track.sector(id(c, h, r), marked(r + trackIndex * 32));
    }
}

// Joins the data of the given track and R pairs in order. The factor 32 has to match the one in
// addTrack, or the expected bytes belong to other sectors.
Bytes expectedRun(std::initializer_list<std::pair<int, int>> trackAndR) {
    Bytes out;
    for (const auto& [t, r] : trackAndR) {
        const Bytes data = marked(r + t * 32);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Gives each test its own directory and its own reader, so no selection or geometry carries over
// from one test to the next.
class ReaderTest : public ::testing::Test {
protected:
    // Writes the bytes as a file, opens it and selects image 0 if any.
    void load(const Bytes& file) {
        // An ASSERT that fails in here returns from load, not from the test that called it.
        // Repeated loads write to the same file name.
        ASSERT_TRUE(image.open(dir.write("disk.d88", file).c_str()));
        if (image.imageCount() > 0) {
            ASSERT_TRUE(image.selectImage(0));
        }
    }

    // Members are destroyed in reverse order, so the reader is gone before the directory is.
    TempDir dir;
    D88Image image;
};

}  // namespace

// --- image index ----------------------------------------------------------

TEST_F(ReaderTest, IndexCountsImagesByTheirHeaders) {
    // The reader finds images by starting at offset 0 and adding each header's disk size to reach
    // the next. An image counts as soon as its 688-byte header is complete, whatever is missing
    // behind it.
    D88Builder exact;
    const Bytes header = exact.build();  // 688 bytes, disk size 688
    ASSERT_EQ(header.size(), 688u);

    Bytes shortOfHeader = header;
    truncate(shortOfHeader, 687);

    D88Builder big;
    addTrack(big, 0, 0, 0);
    Bytes cutShort = concat({header, big.build()});
    // Leaves the second image its full header and 100 bytes of its track, which is enough to be
    // counted.
    truncate(cutShort, 688 + 688 + 100);  // second image's data mostly missing

    Bytes sixtyFive;
    // One image more than the index takes, to show that it stops at 64.
    for (int i = 0; i < 65; ++i) {
        sixtyFive = concat({sixtyFive, header});
    }

    Bytes zeroSize = header;
    // The disk size lies at 0x1C in the header. With 0 the next image starts where this one does,
    // so the index finds the same header until it is full.
    putLe32(zeroSize, 0x1C, 0);

    // 687 bytes are one short of a header, so they add no image.
    Bytes trailingBytes = concat({header, filled(687, 0xFF)});

    const struct {
        const char* what;
        Bytes file;
        int count;
    } cases[] = {
        {"empty file", {}, 0},
        {"shorter than a header", shortOfHeader, 0},
        {"exactly one header", header, 1},
        {"last image cut short", cutShort, 2},
        {"65 images", sixtyFive, 64},
        {"disk size 0", zeroSize, 64},
        {"trailing bytes shorter than a header", trailingBytes, 1},
    };
    for (const auto& c : cases) {
        D88Image reader;
        ASSERT_TRUE(reader.open(dir.write("index.d88", c.file).c_str())) << c.what;
        EXPECT_EQ(reader.imageCount(), c.count) << c.what;
    }
}

// Both images have a track 0 with the same IDs, but the first goes up to R 16 and the second ends
// at R 2.
TEST_F(ReaderTest, BackToBackImagesAreFoundAtTheirOffsets) {
    D88Builder first;
    first.name("FIRST").media(0x10);
    addTrack(first, 0, 0, 0);
    D88Builder second;
    second.name("SECOND").media(0x20);
    addTrack(second, 0, 0, 0, 1, 2);
    const Bytes a = first.build();
    load(concat({a, second.build()}));
    ASSERT_EQ(image.imageCount(), 2);

    EXPECT_STREQ(image.diskName(), "FIRST");
    ASSERT_TRUE(image.selectImage(1));
    EXPECT_STREQ(image.diskName(), "SECOND");
    EXPECT_EQ(image.mediaType(), 0x20);
    // Track offsets of the second image count from its own start.
    std::uint8_t sector[256];
    EXPECT_EQ(image.readSector({0, 0, 0, 2, 1}, sector, 256), 256);
    EXPECT_EQ(Bytes(sector, sector + 256), marked(2));
    // This is the read that tells the images apart: R 1 and R 2 hold the same bytes in both, while
    // R 3 exists in the first image alone.
    EXPECT_EQ(image.readSector({0, 0, 0, 3, 1}, sector, 256), 0);
}

TEST_F(ReaderTest, ZeroDiskSizeFindsTheSameHeaderAgain) {
    D88Builder disk;
    disk.name("SAME").diskSize(0);
    addTrack(disk, 0, 0, 0);
    load(disk.build());
    // The offset does not advance, so the index ends at its limit and not at the end of the file.
    ASSERT_EQ(image.imageCount(), 64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(image.selectImage(i));
        EXPECT_STREQ(image.diskName(), "SAME");
    }
    // A disk size of 0 also leaves every track outside 1..disk size.
    std::uint8_t sector[256];
    EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, sector, 256), 0);
}

TEST_F(ReaderTest, NegativeDiskSizeEndsTheIndex) {
    D88Builder disk;
    disk.diskSize(0x80000000u);  // -2^31 as the signed field it is
    const Bytes header = disk.build();
    // The first header is counted, then 0 - 2^31 gives a negative offset and the search ends,
    // although two more headers follow in the file.
    load(concat({header, header, header}));
    EXPECT_EQ(image.imageCount(), 1);

    // A negative size that still lands on a header is followed: BACK at
    // 688 leads back to offset 0, and so on up to the 64th image.
    D88Builder plain;
    plain.name("PLAIN");
    D88Builder back;
    back.name("BACK").diskSize(static_cast<std::uint32_t>(-688));
    load(concat({plain.build(), back.build()}));
    ASSERT_EQ(image.imageCount(), 64);
    // PLAIN at 0 leads to 688 and BACK at 688 leads to 0, so even indexes are PLAIN and odd ones
    // BACK.
    ASSERT_TRUE(image.selectImage(62));
    EXPECT_STREQ(image.diskName(), "PLAIN");
    ASSERT_TRUE(image.selectImage(63));
    EXPECT_STREQ(image.diskName(), "BACK");

    // A sum past 2^31 - 1 is no offset the format can hold.
    D88Builder last;
    last.name("LAST").diskSize(0x7FFFFFFF);
    // LAST starts at 688, and 688 + 0x7FFFFFFF exceeds the signed 32-bit range. The index ends
    // with two images and does not reach the third.
    load(concat({plain.build(), last.build(), plain.build()}));
    EXPECT_EQ(image.imageCount(), 2);
}

// A failed open and a deliberate close must both drop what the earlier file left behind: the
// count, the selection, the name and the media type.
TEST_F(ReaderTest, OpenFailureAndCloseLeaveNoImages) {
    D88Builder disk;
    disk.media(0x30);
    load(disk.build());
    ASSERT_EQ(image.imageCount(), 1);
    ASSERT_EQ(image.mediaType(), 0x30);

    // The file opened before is not kept when the new one fails to open.
    EXPECT_FALSE(image.open(dir.file("missing.d88").c_str()));
    EXPECT_EQ(image.imageCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_FALSE(image.selectImage(0));
    EXPECT_FALSE(image.open(dir.path().c_str()));  // a directory is no image file
    EXPECT_EQ(image.imageCount(), 0);

    // Loads the image again so that the close below has something to clear.
    load(disk.build());
    ASSERT_EQ(image.mediaType(), 0x30);
    // A null path closes the file and reports success, unlike the two failures above.
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.imageCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "");
    EXPECT_FALSE(image.selectImage(0));
}

// --- current image --------------------------------------------------------

TEST_F(ReaderTest, SelectImageOutOfRangeClearsTheCurrentImage) {
    D88Builder disk;
    disk.name("NAMED").media(0xFF);
    addTrack(disk, 0, 0, 0);
    load(disk.build());
    EXPECT_EQ(image.mediaType(), 255);  // a byte, not a signed char

    // Index 1 is one past the single image. Image 0 is selected again in each round, so a failed
    // selection has something to clear and cannot fall back on the earlier choice.
    for (int index : {1, -1}) {
        ASSERT_TRUE(image.selectImage(0));
        EXPECT_FALSE(image.selectImage(index)) << index;
        EXPECT_STREQ(image.diskName(), "") << index;
        EXPECT_EQ(image.mediaType(), -1) << index;
        std::uint8_t sector[256];
        EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, sector, 256), 0) << index;
    }
}

TEST(Reader, NothingIsReadableBeforeAnImageIsSelected) {
    D88Image image;
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "");
    EXPECT_FALSE(image.selectImage(0));
    // The geometry belongs to the reader and not to an image: 1 to 16 is in force before a file is
    // opened.
    EXPECT_EQ(image.geometry().firstSector, 1);
    EXPECT_EQ(image.geometry().lastSector, 16);

    TempDir dir;
    D88Builder disk;
    addTrack(disk, 0, 0, 0);
    ASSERT_TRUE(image.open(dir.write("disk.d88", disk.build()).c_str()));
    std::uint8_t buffer[256] = {};
    // The image does contain this sector; what is missing is the selectImage call.
    EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, buffer, 256), 0);
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, buffer, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer, 256), 0);
    EXPECT_EQ(image.mediaType(), -1);
}

TEST_F(ReaderTest, NameStopsAtTheFirstZeroOrAfterSixteenBytes) {
    D88Builder full;
    // Sixteen characters with no zero among them, so the reader has to end the string itself.
    full.nameBytes(text("0123456789ABCDEF", 16));
    load(full.build());
    EXPECT_EQ(std::string(image.diskName()), "0123456789ABCDEF");

    D88Builder early;
    // What follows the zero stays in the file's name field but does not become part of the name.
    early.nameBytes({'S', 'H', 'O', 'R', 'T', 0, 'X', 'Y', 0x82, 0xA0});
    load(early.build());
    EXPECT_EQ(std::string(image.diskName()), "SHORT");

    D88Builder shiftJis;
    shiftJis.nameBytes({0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4E});  // raw bytes kept
    load(shiftJis.build());
    EXPECT_EQ(std::string(image.diskName()), "\x83\x66\x83\x42\x83\x58\x83\x4E");
}

// --- track checks ---------------------------------------------------------

TEST_F(ReaderTest, TrackOffsetMayEqualTheDiskSizeButNotExceedIt) {
    // The only track starts right after the header, at 688.
    for (const auto& [diskSize, found] :
         {std::pair<std::uint32_t, int>{688, 256}, {687, 0}, {0x7FFFFFFF, 256}, {0xFFFFFFFF, 0}}) {
        // The check is 1 <= offset <= disk size, with the disk size as a signed field. 688 is just
        // enough for a track at 688 and 687 is one short. 0x7FFFFFFF passes although the file is
        // far smaller, and 0xFFFFFFFF is -1, so the track is turned down.
        D88Builder disk;
        disk.diskSize(diskSize);
        disk.track(0).sector(id(0, 0, 1), marked(1));
        Bytes file = disk.build();
        ASSERT_TRUE(image.open(dir.write("disk.d88", file).c_str()));
        ASSERT_TRUE(image.selectImage(0));
        std::uint8_t sector[256];
        EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, sector, 256), found) << diskSize;
    }
}

TEST_F(ReaderTest, TrackOutsideTheTableOrItsFileIsAbsent) {
    D88Builder disk;
    addTrack(disk, 0, 0, 0);
    disk.trackOffset(5, 0xFFFFFFF0u);  // negative
    disk.trackOffset(6, 0x7FFFFFF0u);  // past the end of the file
    // With the largest disk size, track 6's offset of 0x7FFFFFF0 passes the disk size check, so it
    // is the end of the file that stops it.
    disk.diskSize(0x7FFFFFFF);
    load(disk.build());
    std::uint8_t buffer[256];
    // The table covers indexes 0 to 163, so -1 and 164 lie just outside it. Track 7 was given no
    // offset.
    for (int track : {-1, 164, 5, 6, 7}) {
        EXPECT_EQ(image.readSector({track, 0, 0, 1, 1}, buffer, 256), 0) << track;
        EXPECT_EQ(image.listSectorIds(track, buffer, 256), 0) << track;
    }
}

// --- the walk through a track ---------------------------------------------

TEST_F(ReaderTest, SectorCountZeroInTheFirstHeaderMeansAnEmptyTrack) {
    D88Builder disk;
    SectorRecord empty;
    empty.id = id(0, 0, 1);
    empty.data = marked(1);
    empty.sectorCount = 0;
    disk.track(0).sector(empty).sector(id(0, 0, 2), marked(2));
    load(disk.build());
    std::uint8_t buffer[256];
    EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, buffer, 256), 0);
    // R 2 is present with a usable record, but the 0 in the first header ends the walk before it
    // is reached.
    EXPECT_EQ(image.readSector({0, 0, 0, 2, 1}, buffer, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer, 256), 0);
}

TEST_F(ReaderTest, WalkEndsAfterTheHeaderWhoseOwnCountIsItsPositionPlusOne) {
    // Two tracks of ten records each, every header claiming 16 sectors: a
    // lookup on track 0 runs on into track 1's records and ends after the
    // 16th header it reads.
    D88Builder disk;
    // The tracks lie back to back, so positions 0 to 9 are R 1 to 10 and positions 10 to 15 are R
    // 11 to 16 on track 1. The header at position 15 counts 16, which is 15 + 1, and there the
    // walk ends.
    for (int t = 0; t < 2; ++t) {
        for (int k = 1; k <= 10; ++k) {
            SectorRecord record;
            record.id = id(0, 0, t * 10 + k);
            record.data = marked(t * 10 + k);
            record.sectorCount = 16;
            disk.track(t).sector(record);
        }
    }
    load(disk.build());
    std::uint8_t buffer[256];
    EXPECT_EQ(image.readSector({0, 0, 0, 10, 1}, buffer, 256), 256);
    EXPECT_EQ(image.readSector({0, 0, 0, 16, 1}, buffer, 256), 256);  // 16th header matches
    EXPECT_EQ(Bytes(buffer, buffer + 256), marked(16));
    // R 17 is the next record in the file, but the walk has already ended at the one before it.
    EXPECT_EQ(image.readSector({0, 0, 0, 17, 1}, buffer, 256), 0);
    // Sixteen IDs of four bytes, six of them from track 1.
    EXPECT_EQ(image.listSectorIds(0, buffer, 256), 64);

    // Counts in the other headers do not end the walk: only the header at
    // position i whose count is i + 1 does.
    D88Builder mixed;
    const int counts[] = {1 + 8, 5, 3, 9, 9};  // position 2 carries 3
    // Position 0 would end the walk with a 1 but has 9, position 1 would need a 2 but has 5, and
    // position 2 has the 3 it needs. R 4 and R 5 are therefore out of reach.
    for (int k = 0; k < 5; ++k) {
        SectorRecord record;
        record.id = id(0, 0, k + 1);
        record.data = marked(k + 1);
        record.sectorCount = static_cast<std::uint16_t>(counts[k]);
        mixed.track(0).sector(record);
    }
    load(mixed.build());
    EXPECT_EQ(image.readSector({0, 0, 0, 3, 1}, buffer, 256), 256);
    EXPECT_EQ(image.readSector({0, 0, 0, 4, 1}, buffer, 256), 0);
    // Three records of four bytes each: the header that ends the walk is itself listed.
    EXPECT_EQ(image.listSectorIds(0, buffer, 256), 12);
}

TEST_F(ReaderTest, LookupMatchesAllFourIdBytesAndSkipsByDataSize) {
    D88Builder disk;
    SectorRecord odd;  // 100 data bytes under N 1: the walk still lands right
    odd.id = id(0, 0, 1);
    odd.data = marked(1, 100);
    disk.track(0)
        .sector(odd)
        .sector(id(0, 0, 2, 2), marked(2, 512))
        .sector(id(3, 1, 4), marked(4))
        .sector(id(0, 0, 5), marked(5));
    load(disk.build());
    std::uint8_t buffer[512];
    // The result is the data size in the header, not the 256 that N 1 stands for.
    EXPECT_EQ(image.readSector({0, 0, 0, 1, 1}, buffer, 256), 100);
    EXPECT_EQ(image.readSector({0, 0, 0, 2, 1}, buffer, 512), 0);  // N differs
    EXPECT_EQ(image.readSector({0, 0, 0, 2, 2}, buffer, 512), 512);
    EXPECT_EQ(image.readSector({0, 3, 1, 4, 1}, buffer, 256), 256);  // C, H need not fit the track
    EXPECT_EQ(image.readSector({0, 0, 0, 4, 1}, buffer, 256), 0);
    EXPECT_EQ(image.readSector({0, 0, 0, 5, 1}, buffer, 100), 100);  // at most maxBytes
    EXPECT_EQ(Bytes(buffer, buffer + 100), marked(5, 100));
    EXPECT_EQ(image.readSector({0, 0, 0, 5, 1}, buffer, 0), 0);
    // As a byte 256 would become 0 and match this sector's C, so the address must be compared
    // without narrowing it. The same goes for 5 - 256 below, which would narrow to 5.
    EXPECT_EQ(image.readSector({0, 256, 0, 5, 1}, buffer, 256), 0);  // no byte holds 256
    EXPECT_EQ(image.readSector({0, 0, 0, 5 - 256, 1}, buffer, 256), 0);
}

TEST_F(ReaderTest, SectorCutOffByTheEndOfTheFileYieldsWhatIsThere) {
    D88Builder disk;
    addTrack(disk, 0, 0, 0, 1, 4);
    Bytes file = disk.build();
    truncate(file, file.size() - 56);  // sector 4 keeps 200 of its 256 bytes
    load(file);
    std::uint8_t buffer[1024];
    EXPECT_EQ(image.readSector({0, 0, 0, 4, 1}, buffer, 256), 200);
    // The two calls count a cut sector differently: readSector returns the 200 bytes it got, while
    // readRun counts whole chunks, 3 * 256 = 768. The 200 bytes are still copied behind them, as
    // the next comparison checks.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, buffer, 1024), 768);
    const Bytes fourth = marked(4);
    EXPECT_EQ(Bytes(buffer + 768, buffer + 968), Bytes(fourth.begin(), fourth.begin() + 200));

    // The first record takes 16 + 256 = 272 bytes, and 8 more are half of the second header. A
    // partial header is not used, so the list holds one ID.
    truncate(file, 688 + 272 + 8);  // sector 2's header cut in half
    load(file);
    EXPECT_EQ(image.readSector({0, 0, 0, 2, 1}, buffer, 256), 0);
    EXPECT_EQ(image.listSectorIds(0, buffer, 1024), 4);
}

// --- runs -----------------------------------------------------------------

TEST_F(ReaderTest, RunCrossesFromHeadZeroToHeadOneAndOnToTheNextCylinder) {
    D88Builder disk;
    addTrack(disk, 3, 1, 1);
    addTrack(disk, 4, 2, 0);
    addTrack(disk, 5, 2, 1);
    load(disk.build());
    Bytes buffer(20 * 256);
    // R 13 to 16 are the last four sectors of track 3, and the other sixteen fill track 4. Leaving
    // head 1 raises C to 2 and resets H to 0; as all four ID bytes must match, a wrong step would
    // end the run after four sectors.
    ASSERT_EQ(image.readRun({3, 1, 1, 13, 1}, buffer.data(), 20 * 256), 20 * 256);
    EXPECT_EQ(buffer, expectedRun({{3, 13}, {3, 14}, {3, 15}, {3, 16}, {4, 1},  {4, 2}, {4, 3},
                                   {4, 4},  {4, 5},  {4, 6},  {4, 7},  {4, 8},  {4, 9}, {4, 10},
                                   {4, 11}, {4, 12}, {4, 13}, {4, 14}, {4, 15}, {4, 16}}));

    // From head 0 the step goes to head 1 with C unchanged, so the second half has to come from
    // track 5.
    Bytes across(32 * 256);
    ASSERT_EQ(image.readRun({4, 2, 0, 1, 1}, across.data(), 32 * 256), 32 * 256);  // H 0 -> 1
    Bytes tail(across.begin() + 16 * 256, across.end());
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 256), marked(1 + 5 * 32));
}

TEST_F(ReaderTest, RunLeavingAHeadOtherThanZeroGoesToHeadZeroOfTheNextCylinder) {
    // H is 3 here. The step raises H just from 0 to 1; from another head it goes to 0 and C goes
    // up by one.
    D88Builder disk;
    addTrack(disk, 0, 0, 3);
    addTrack(disk, 1, 1, 0);
    load(disk.build());
    std::uint8_t buffer[512];
    // The run starts at R 16, the last sector of the geometry, so its second chunk already lies on
    // the next track.
    ASSERT_EQ(image.readRun({0, 0, 3, 16, 1}, buffer, 512), 512);
    EXPECT_EQ(Bytes(buffer + 256, buffer + 512), marked(1 + 32));
}

TEST_F(ReaderTest, RunEndsWhereItsSectorsEnd) {
    D88Builder disk;
    addTrack(disk, 0, 0, 0, 1, 26);  // sectors 1..26
    addTrack(disk, 1, 0, 1);
    addTrack(disk, 163, 81, 1);
    load(disk.build());

    Bytes buffer(40 * 256, 0xEE);
    // Starting above the last sector number: 21..26, then no sector 27.
    EXPECT_EQ(image.readRun({0, 0, 0, 21, 1}, buffer.data(), 40 * 256), 6 * 256);
    EXPECT_EQ(buffer[6 * 256], 0xEE);  // nothing of track 1 was copied
    // From sector 16 a run goes on to track 1, passing over 17..26.
    EXPECT_EQ(image.readRun({0, 0, 0, 16, 1}, buffer.data(), 2 * 256), 2 * 256);
    EXPECT_EQ(Bytes(buffer.begin() + 256, buffer.begin() + 512), marked(1 + 32));
    // Past track index 163 there is no track.
    EXPECT_EQ(image.readRun({163, 81, 1, 1, 1}, buffer.data(), 17 * 256), 16 * 256);

    // A geometry of (1, 26) makes all 26 one track.
    image.setGeometry(1, 26);
    EXPECT_EQ(image.readRun({0, 0, 0, 16, 1}, buffer.data(), 12 * 256), 12 * 256);
    EXPECT_EQ(Bytes(buffer.begin() + 11 * 256, buffer.begin() + 12 * 256), marked(1 + 32));
}

TEST_F(ReaderTest, RunChunksBySizeCodeAndAShortSectorEndsItUncounted) {
    D88Builder disk;
    disk.track(0)
        .sector(id(0, 0, 1), marked(1, 512))  // more than 256: gives its first 256
        .sector(id(0, 0, 2), marked(2))
        .sector(id(0, 0, 3), marked(3, 128))  // less than 256: ends the run
        .sector(id(0, 0, 4), marked(4));
    load(disk.build());
    Bytes buffer(1024, 0xEE);
    // With N 1 a chunk is 256 bytes whatever the sectors hold. The first gives 256 of its 512 and
    // the second all it has; the third has 128, which are copied but not counted, and R 4 is not
    // read.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, buffer.data(), 1024), 512);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), marked(1));
    EXPECT_EQ(Bytes(buffer.begin() + 256, buffer.begin() + 512), marked(2));
    EXPECT_EQ(Bytes(buffer.begin() + 512, buffer.begin() + 640), marked(3, 128));
    // Position 640 is 512 + 128, the first byte after the short sector's data.
    EXPECT_EQ(buffer[640], 0xEE);

    // A length that is not a multiple of 256 takes the start of the last one.
    Bytes part(400, 0xEE);
    // 300 is one chunk of 256 and 44 bytes of the second.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, part.data(), 300), 300);
    const Bytes second = marked(2);
    EXPECT_EQ(Bytes(part.begin() + 256, part.begin() + 300),
              Bytes(second.begin(), second.begin() + 44));
    EXPECT_EQ(part[300], 0xEE);

    // Asked for with N 2, the 512-byte sector is not found: its ID says N 1.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 2}, buffer.data(), 512), 0);
}

TEST_F(ReaderTest, RunOfNothingOrWithAnImpossibleSizeCodeReadsNothing) {
    D88Builder disk;
    disk.track(0).sector(id(0, 0, 1, 0), marked(1, 128)).sector(id(0, 0, 2, 0), marked(2, 128));
    load(disk.build());
    Bytes buffer(256, 0xEE);
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 0}, buffer.data(), 0), 0);
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 0}, buffer.data(), -5), 0);
    // The chunk size is 128 shifted left by N. At 24 that is 2^31, one more than a signed 32-bit
    // length can hold, and -1 is no shift at all.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 24}, buffer.data(), 256), 0);
    EXPECT_EQ(image.readRun({0, 0, 0, 1, -1}, buffer.data(), 256), 0);
    // Checked once for the four calls above: none of them may touch the buffer.
    EXPECT_EQ(buffer, Bytes(256, 0xEE));
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 0}, buffer.data(), 256), 256);  // N 0: 128-byte units
    EXPECT_EQ(Bytes(buffer.begin() + 128, buffer.end()), marked(2, 128));
}

// Tests the stepping rule by itself, with no file involved. Runs use it to find their next sector.
TEST(SectorStepping, FollowsTheGeometryExactly) {
    const Geometry usual;
    const struct {
        SectorAddress from;
        Geometry geometry;
        SectorAddress to;
    } cases[] = {
        {{0, 0, 0, 1, 1}, usual, {0, 0, 0, 2, 1}},    {{0, 0, 0, 16, 1}, usual, {1, 0, 1, 1, 1}},
        {{1, 0, 1, 16, 1}, usual, {2, 1, 0, 1, 1}},   {{7, 9, 3, 16, 2}, usual, {8, 10, 0, 1, 2}},
        {{0, 0, 0, 17, 1}, usual, {0, 0, 0, 18, 1}},  // above the last: never wraps
        {{4, 2, 0, 26, 1}, {0, 26}, {5, 2, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        // A step from {7, 9, 3, 16, 2} goes to track 8, C 10, H 0 and R 1 and keeps N. Under a
        // geometry of 0 to 26 the new track begins with R 0.
        const SectorAddress next = nextSectorAddress(c.from, c.geometry);
        EXPECT_EQ(next.track, c.to.track);
        EXPECT_EQ(next.c, c.to.c);
        EXPECT_EQ(next.h, c.to.h);
        EXPECT_EQ(next.r, c.to.r);
        EXPECT_EQ(next.n, c.to.n);
    }
}

// --- sector lists ---------------------------------------------------------

TEST_F(ReaderTest, ListSectorIdsFillsWholeEntriesOnly) {
    D88Builder disk;
    addTrack(disk, 0, 0, 0);
    // The fourth record gets an ID that fits neither its track nor its data size; the list must
    // give the bytes as recorded.
    disk.track(0).records()[3].id = id(9, 8, 7, 6);
    load(disk.build());
    std::uint8_t ids[80];
    std::memset(ids, 0xEE, sizeof ids);
    ASSERT_EQ(image.listSectorIds(0, ids, 80), 64);
    EXPECT_EQ(Bytes(ids, ids + 16), (Bytes{0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 9, 8, 7, 6}));
    EXPECT_EQ(Bytes(ids + 60, ids + 64), (Bytes{0, 0, 16, 1}));
    // Sixteen records fill 64 of the 80 bytes, and the rest stays untouched.
    EXPECT_EQ(ids[64], 0xEE);
    EXPECT_EQ(image.listSectorIds(0, ids, 64), 64);
    EXPECT_EQ(image.listSectorIds(0, ids, 40), 40);
    std::memset(ids, 0xEE, sizeof ids);
    // Six bytes have room for one entry and a half. The half is neither written nor counted, and
    // with three bytes nothing fits.
    EXPECT_EQ(image.listSectorIds(0, ids, 6), 4);
    EXPECT_EQ(ids[4], 0xEE);
    EXPECT_EQ(image.listSectorIds(0, ids, 3), 0);
}
