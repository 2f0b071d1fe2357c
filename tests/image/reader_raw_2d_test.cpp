// Raw 2D dumps: a file named *.2d (any case) of exactly 327,680 bytes is
// read as the D88 image that stands for it, byte for byte, sector for
// sector; any other file, and a pipe, as D88.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int64_t kDumpBytes = 327680;
constexpr std::int64_t kImageBytes = 348848;

std::vector<SectorHeader> listing(D88Image& image, int track) {
    std::vector<SectorHeader> records(40);
    records.resize(static_cast<std::size_t>(image.listSectors(track, records.data(), 40)));
    return records;
}

bool sameHeaders(const std::vector<SectorHeader>& a, const std::vector<SectorHeader>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SectorHeader& x, const SectorHeader& y) {
                          return x.c == y.c && x.h == y.h && x.r == y.r && x.n == y.n &&
                                 x.sectorCount == y.sectorCount && x.density == y.density &&
                                 x.deleted == y.deleted && x.status == y.status &&
                                 x.dataSize == y.dataSize && x.dataOffset == y.dataOffset;
                      });
}

}  // namespace

TEST(ReaderRaw2d, ADumpReadsAsTheD88ImageThatStandsForIt) {
    TempDir dir;
    const Bytes dump = flatDisk(5, kSystemDiskSignature);
    const Bytes d88 = setDiskBuilder(dump, "").build();
    ASSERT_EQ(static_cast<std::int64_t>(dump.size()), kDumpBytes);
    ASSERT_EQ(static_cast<std::int64_t>(d88.size()), kImageBytes);
    D88Image raw;
    D88Image plain;
    ASSERT_TRUE(raw.open(dir.write("DISK.2D", dump).c_str()));
    ASSERT_TRUE(plain.open(dir.write("disk.d88", d88).c_str()));
    EXPECT_EQ(raw.container(), D88Image::Container::raw2d);
    EXPECT_EQ(plain.container(), D88Image::Container::d88);
    EXPECT_FALSE(raw.raw2dNameOtherSize());
    EXPECT_EQ(raw.fileSize(), kImageBytes);
    EXPECT_EQ(raw.fileBytes(), kDumpBytes);
    EXPECT_EQ(plain.fileBytes(), kImageBytes);
    EXPECT_TRUE(raw.namesOpenFile(dir.file("DISK.2D").c_str()));
    ASSERT_EQ(raw.imageCount(), 1);
    ASSERT_TRUE(raw.selectImage(0));
    ASSERT_TRUE(plain.selectImage(0));
    EXPECT_STREQ(raw.diskName(), "");
    EXPECT_EQ(raw.mediaType(), 0x00);
    EXPECT_EQ(raw.writeProtect(), 0);
    EXPECT_EQ(raw.diskSize(), kImageBytes);
    for (int t = 0; t < D88Image::kTrackSlots; ++t) {
        EXPECT_EQ(raw.trackOffset(t), plain.trackOffset(t)) << t;
        EXPECT_TRUE(sameHeaders(listing(raw, t), listing(plain, t))) << t;
    }

    // Every sector, in an order that jumps about, as the D88 gives it and
    // as the dump holds it; its data's place maps back to the dump.
    std::vector<std::pair<int, int>> order;
    for (int t = 0; t < kSetTracks; ++t) {
        for (int r = 1; r <= kSetSectorsPerTrack; ++r) {
            order.emplace_back(t, r);
        }
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(2));
    for (const auto& [t, r] : order) {
        const SectorAddress address = {t, t / 2, t % 2, r, 1};
        Bytes a(256);
        Bytes b(256);
        ASSERT_EQ(raw.readSector(address, a.data(), 256), 256) << t << " " << r;
        ASSERT_EQ(plain.readSector(address, b.data(), 256), 256);
        ASSERT_EQ(a, b) << t << " " << r;
        ASSERT_EQ(a, flatSlice(dump, t, r, 256)) << t << " " << r;
    }
    for (int t : {0, 37, 79}) {
        for (const SectorHeader& s : listing(raw, t)) {
            EXPECT_EQ(raw.fileOffsetOf(s.dataOffset), (t * 16 + s.r - 1) * 256);
            EXPECT_EQ(raw.fileOffsetOf(s.dataOffset + 255), (t * 16 + s.r - 1) * 256 + 255);
            EXPECT_EQ(raw.fileOffsetOf(s.dataOffset - 1), -1);  // the record's header
            EXPECT_EQ(plain.fileOffsetOf(s.dataOffset), s.dataOffset);
        }
    }
    EXPECT_EQ(raw.fileOffsetOf(0), -1);
    EXPECT_EQ(raw.fileOffsetOf(kImageBytes), -1);
    Bytes whole(static_cast<std::size_t>(kDumpBytes));
    const std::int32_t all = static_cast<std::int32_t>(kDumpBytes);
    ASSERT_EQ(raw.readRun({0, 0, 0, 1, 1}, whole.data(), all), all);
    EXPECT_EQ(whole, dump);

    // Any range of the composed image, across headers and blocks, is the
    // D88 file's.
    std::mt19937 random(7);
    for (int k = 0; k < 300; ++k) {
        const std::int64_t at = static_cast<std::int64_t>(random() % (kImageBytes + 100));
        const std::int32_t count = static_cast<std::int32_t>(1 + random() % 70000);
        Bytes a(static_cast<std::size_t>(count));
        Bytes b(static_cast<std::size_t>(count));
        const std::int32_t got = raw.readAt(at, a.data(), count);
        ASSERT_EQ(got, plain.readAt(at, b.data(), count)) << at << " " << count;
        a.resize(static_cast<std::size_t>(got));
        b.resize(static_cast<std::size_t>(got));
        ASSERT_EQ(a, b) << at << " " << count;
    }
}

// Only the name and the size make a dump; anything else is read as D88,
// and a ".2d" name of another size says so.
TEST(ReaderRaw2d, OnlyADotTwoDNameOfTheDumpsSizeIsADump) {
    TempDir dir;
    const Bytes dump = flatDisk(6, kSystemDiskSignature);
    struct Case {
        const char* name;
        std::int64_t bytes;
        D88Image::Container container;
        bool otherSize;
    };
    using C = D88Image::Container;
    const Case cases[] = {
        {"a.2d", kDumpBytes, C::raw2d, false},   {"b.2D", kDumpBytes, C::raw2d, false},
        {".2d", kDumpBytes, C::raw2d, false},    {"c.2d", kDumpBytes - 1, C::d88, true},
        {"d.2d", kDumpBytes + 1, C::d88, true},  {"e.2d", 0, C::d88, true},
        {"f.d88", kDumpBytes, C::d88, false},    {"g.2dd", kDumpBytes, C::d88, false},
        {"h.2d.d88", kDumpBytes, C::d88, false},
    };
    for (const Case& c : cases) {
        Bytes bytes = dump;
        bytes.resize(static_cast<std::size_t>(c.bytes), 0);
        D88Image image;
        ASSERT_TRUE(image.open(dir.write(c.name, bytes).c_str())) << c.name;
        EXPECT_EQ(image.container(), c.container) << c.name;
        EXPECT_EQ(image.raw2dNameOtherSize(), c.otherSize) << c.name;
        EXPECT_EQ(image.fileBytes(), c.bytes) << c.name;
        EXPECT_EQ(image.fileSize(), c.container == C::raw2d ? kImageBytes : c.bytes) << c.name;
    }
    // A folder named so is no dump either.
    ASSERT_EQ(mkdir(dir.file("folder.2d").c_str(), 0700), 0);
    D88Image image;
    EXPECT_FALSE(image.open(dir.file("folder.2d").c_str()));
    EXPECT_FALSE(image.raw2dNameOtherSize());
}

// A pipe has no name: a FIFO called *.2d carrying a dump is read as D88.
TEST(ReaderRaw2d, APipeIsReadAsD88WhateverItsName) {
    TempDir dir;
    const Bytes dump = flatDisk(8, kSystemDiskSignature);
    const std::string fifo = dir.file("pipe.2d");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
            std::size_t done = 0;
            while (done < dump.size()) {
                const ssize_t put = write(fd, dump.data() + done, dump.size() - done);
                if (put <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(put);
            }
            close(fd);
        }
    });
    D88Image image;
    const bool opened = image.open(fifo.c_str());
    writer.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(image.container(), D88Image::Container::d88);
    EXPECT_FALSE(image.raw2dNameOtherSize());
    EXPECT_EQ(image.fileSize(), kDumpBytes);
}
