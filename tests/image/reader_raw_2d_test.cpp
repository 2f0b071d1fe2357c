// Raw 2D dumps: a dump is read as the D88 image that stands for it, byte
// for byte, sector for sector; which files are dumps is reader_format_test's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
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

// What the name says, and what the size: a name ending in ".2d" (any case)
// takes a file of up to a dump's size for a dump, whole or cut short, where
// the bytes do not tell (a dump of no disk of the set); a longer one is
// D88, and says so. A dump of a disk of the set is one under any name.
TEST(ReaderRaw2d, TheNameDecidesWhereTheBytesCannotTell) {
    TempDir dir;
    const Bytes signedDump = flatDisk(6, kSystemDiskSignature);
    const Bytes unsignedDump = flatDisk(6, "");
    struct Case {
        const char* name;
        std::int64_t bytes;
        D88Image::Container container;  // of the dump of no disk of the set
        bool otherSize;
        D88Image::Container signedContainer;  // of disk A's dump
    };
    using C = D88Image::Container;
    const Case cases[] = {
        {"a.2d", kDumpBytes, C::raw2d, false, C::raw2d},
        {"b.2D", kDumpBytes, C::raw2d, false, C::raw2d},
        {".2d", kDumpBytes, C::raw2d, false, C::raw2d},
        {"c.2d", kDumpBytes - 1, C::raw2d, false, C::raw2d},
        {"d.2d", kDumpBytes + 1, C::d88, true, C::d88},
        {"e.2d", 0, C::raw2d, false, C::raw2d},
        {"f.d88", kDumpBytes, C::d88, false, C::raw2d},
        {"g.2dd", kDumpBytes, C::d88, false, C::raw2d},
        {"h.2d.d88", kDumpBytes, C::d88, false, C::raw2d},
        {"i.img", kDumpBytes + 1, C::d88, false, C::d88},
    };
    for (const Case& c : cases) {
        for (const bool isSigned : {false, true}) {
            Bytes bytes = isSigned ? signedDump : unsignedDump;
            bytes.resize(static_cast<std::size_t>(c.bytes), 0);
            D88Image image;
            ASSERT_TRUE(image.open(dir.write(c.name, bytes).c_str())) << c.name;
            const C container = isSigned ? c.signedContainer : c.container;
            EXPECT_EQ(image.container(), container) << c.name << isSigned;
            EXPECT_EQ(image.raw2dNameOtherSize(), c.otherSize) << c.name << isSigned;
            EXPECT_EQ(image.fileBytes(), c.bytes) << c.name;
            const std::int64_t dumpBytes = c.bytes < kDumpBytes ? c.bytes : kDumpBytes;
            EXPECT_EQ(image.fileSize(),
                      container == C::raw2d ? raw2d::imageBytesOf(dumpBytes) : c.bytes)
                << c.name;
            if (container == C::raw2d) {
                EXPECT_EQ(image.imageCount(), 1) << c.name;
            }
        }
    }
    // A folder named so is no dump either.
    ASSERT_EQ(mkdir(dir.file("folder.2d").c_str(), 0700), 0);
    D88Image image;
    EXPECT_FALSE(image.open(dir.file("folder.2d").c_str()));
    EXPECT_FALSE(image.raw2dNameOtherSize());
    EXPECT_EQ(image.container(), D88Image::Container::d88);
}
