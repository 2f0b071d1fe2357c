// The reader's block input against files many blocks long: whatever order
// the lookups come in, and whatever an earlier lookup left in the block, a
// sector's bytes are those of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

SectorAddress setAddress(int track, int r) { return {track, track >> 1, track & 1, r, 1}; }

Bytes sectorOf(const Bytes& flat, int track, int r) {
    return flatSlice(flat, track, r, kSetSectorBytes);
}

}  // namespace

TEST(ReaderBlocks, LookupsInAnyOrderOverManyImagesMatchTheirDisks) {
    TempDir dir;
    std::vector<Bytes> flats;
    std::vector<Bytes> images;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        flats.push_back(flatDisk(seed, kSystemDiskSignature));
        images.push_back(setDiskBuilder(flats.back(), "DISK").build());
    }
    D88Image image;
    ASSERT_TRUE(image.open(dir.write("set.d88", concat(images)).c_str()));
    ASSERT_EQ(image.imageCount(), 3);

    // Every sector of every disk, in a fixed shuffled order, with the
    // images taken in turn: forward, backward, near and far steps.
    std::vector<std::pair<int, int>> order;
    for (int t = 0; t < kSetTracks; ++t) {
        for (int r = 1; r <= kSetSectorsPerTrack; ++r) {
            order.emplace_back(t, r);
        }
    }
    std::mt19937 random(88);
    for (int pass = 0; pass < 2; ++pass) {
        for (int disk : {0, 2, 1}) {
            ASSERT_TRUE(image.selectImage(disk));
            std::shuffle(order.begin(), order.end(), random);
            for (const auto& [t, r] : order) {
                Bytes sector(kSetSectorBytes);
                ASSERT_EQ(image.readSector(setAddress(t, r), sector.data(), 256), 256)
                    << disk << " " << t << " " << r;
                ASSERT_EQ(sector, sectorOf(flats[disk], t, r)) << disk << " " << t << " " << r;
            }
            Bytes whole(kSetDiskBytes);
            ASSERT_EQ(image.readRun(setAddress(0, 1), whole.data(),
                                    static_cast<std::int32_t>(whole.size())),
                      static_cast<std::int32_t>(whole.size()));
            EXPECT_EQ(whole, flats[disk]) << disk;
        }
    }
}

TEST(ReaderBlocks, SectorsLargerThanABlockAndTracksPastTheEndOfTheFile) {
    // Track 0: a small sector, then one of 40,000 bytes and one of 65,535
    // (the largest a header can state), then a small one again.
    Bytes big(40000);
    Bytes largest(65535);
    for (std::size_t i = 0; i < largest.size(); ++i) {
        largest[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
        if (i < big.size()) {
            big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        }
    }
    D88Builder disk;
    disk.track(0)
        .sector({0, 0, 1, 1}, filled(256, 0x11))
        .sector({0, 0, 2, 9}, big)
        .sector({0, 0, 3, 9}, largest)
        .sector({0, 0, 4, 1}, filled(256, 0x44));
    disk.track(1).sector({0, 1, 1, 1}, filled(256, 0x55));
    const std::uint32_t pastTheEnd = 688 + 4 * 16 + 40000 + 65535 + 512 + 16 + 256 + 5000;
    disk.trackOffset(2, pastTheEnd).diskSize(pastTheEnd + 100000);
    TempDir dir;
    D88Image image;
    ASSERT_TRUE(image.open(dir.write("big.d88", disk.build()).c_str()));
    ASSERT_TRUE(image.selectImage(0));

    std::vector<std::uint8_t> buffer(65536);
    // Alternating with the track past the end, which finds nothing and must
    // leave no trace on the lookups after it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(image.readSector({2, 1, 0, 1, 1}, buffer.data(), 256), 0);
        ASSERT_EQ(image.readSector({0, 0, 0, 3, 9}, buffer.data(), 65536), 65535);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 65535), largest);
        EXPECT_EQ(image.readSector({2, 1, 0, 1, 1}, buffer.data(), 256), 0);
        ASSERT_EQ(image.readSector({0, 0, 0, 4, 1}, buffer.data(), 256), 256);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), filled(256, 0x44));
        ASSERT_EQ(image.readSector({0, 0, 0, 2, 9}, buffer.data(), 65536), 40000);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 40000), big);
        ASSERT_EQ(image.readSector({1, 0, 1, 1, 1}, buffer.data(), 256), 256);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), filled(256, 0x55));
        ASSERT_EQ(image.readSector({0, 0, 0, 1, 1}, buffer.data(), 256), 256);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), filled(256, 0x11));
    }
}

TEST(ReaderBlocks, ReopeningAFileThatChangedReadsItsNewBytes) {
    TempDir dir;
    const Bytes first = flatDisk(1, kSystemDiskSignature);
    const Bytes second = flatDisk(2, kSystemDiskSignature);
    const std::string path = dir.write("disk.d88", setDiskBuilder(first, "ONE").build());
    D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.selectImage(0));
    Bytes sector(kSetSectorBytes);
    ASSERT_EQ(image.readSector(setAddress(0, 5), sector.data(), 256), 256);
    ASSERT_EQ(sector, sectorOf(first, 0, 5));

    // Same path, same layout, other bytes.
    dir.write("disk.d88", setDiskBuilder(second, "TWO").build());
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.selectImage(0));
    EXPECT_STREQ(image.diskName(), "TWO");
    ASSERT_EQ(image.readSector(setAddress(0, 5), sector.data(), 256), 256);
    EXPECT_EQ(sector, sectorOf(second, 0, 5));
}

TEST(ReaderBlocks, ASpanHeldIsReadFromItsBytesAndTheRestFromTheFile) {
    TempDir dir;
    std::vector<Bytes> flats;
    std::vector<Bytes> images;
    for (std::uint32_t seed = 11; seed <= 13; ++seed) {
        flats.push_back(flatDisk(seed, kSystemDiskSignature));
        images.push_back(setDiskBuilder(flats.back(), "DISK").build());
    }
    const Bytes file = concat(images);
    D88Image image;
    ASSERT_TRUE(image.open(dir.write("set.d88", file).c_str()));
    ASSERT_EQ(image.imageCount(), 3);
    // The middle image's bytes as the caller read them, but for one
    // sector's, which the span holds otherwise: what the reader answers
    // inside the span comes from it.
    const std::int64_t start = image.imageOffset(1);
    const std::int64_t length = image.imageOffset(2) - start;
    Bytes span(file.begin() + start, file.begin() + start + length);
    const std::size_t changed = D88Builder::kHeaderBytes + (5 * kSetSectorsPerTrack + 2) * 272 + 16;
    span[changed] ^= 0xFF;
    Bytes expected = flats[1];
    expected[(5 * kSetSectorsPerTrack + 2) * kSetSectorBytes] ^= 0xFF;
    image.holdSpan(span.data(), start, length);
    std::vector<std::pair<int, int>> order;
    for (int t = 0; t < kSetTracks; ++t) {
        for (int r = 1; r <= kSetSectorsPerTrack; ++r) {
            order.emplace_back(t, r);
        }
    }
    std::mt19937 random(89);
    std::shuffle(order.begin(), order.end(), random);
    for (int disk : {1, 0, 2, 1}) {
        const ImageHeader header = image.imageHeader(disk);
        for (const auto& [t, r] : order) {
            Bytes sector(kSetSectorBytes);
            ASSERT_EQ(image.readSector(header, setAddress(t, r), sector.data(), 256), 256);
            ASSERT_EQ(sector, sectorOf(disk == 1 ? expected : flats[disk], t, r))
                << disk << " " << t << " " << r;
        }
    }
    // Across the span's ends: its bytes, then the file's.
    for (const std::int64_t edge : {start, start + length}) {
        Bytes across(64);
        ASSERT_EQ(image.readAt(edge - 32, across.data(), 64), 64);
        EXPECT_TRUE(std::equal(across.begin(), across.end(), file.begin() + edge - 32)) << edge;
    }
    // Let go, the file's own bytes again; and an open lets go of it too.
    image.releaseSpan();
    const ImageHeader middle = image.imageHeader(1);
    Bytes sector(kSetSectorBytes);
    ASSERT_EQ(image.readSector(middle, setAddress(5, 3), sector.data(), 256), 256);
    EXPECT_EQ(sector, sectorOf(flats[1], 5, 3));
    image.holdSpan(span.data(), start, length);
    ASSERT_TRUE(image.open(dir.file("set.d88").c_str()));
    ASSERT_EQ(image.readSector(image.imageHeader(1), setAddress(5, 3), sector.data(), 256), 256);
    EXPECT_EQ(sector, sectorOf(flats[1], 5, 3));
}
