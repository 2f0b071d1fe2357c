#include "image/raw_2d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"

namespace {

Bytes composed(const Bytes& dump) {
    Bytes image(raw2d::kImageBytes);
    raw2d::composeImage(dump.data(), image.data());
    return image;
}

}  // namespace

// The fixture builder writes every field itself, so the two agreeing pins
// the composed layout: header, track table, record headers and data order.
TEST(Raw2d, ComposedImageIsTheBuildersDiskOfTheSameSectors) {
    const Bytes dump = flatDisk(7, kSystemDiskSignature);
    ASSERT_EQ(dump.size(), static_cast<std::size_t>(raw2d::kFileBytes));
    EXPECT_EQ(composed(dump), setDiskBuilder(dump, "").build());
}

TEST(Raw2d, AnyRangeComposesTheSameBytesAsTheWholeImage) {
    const Bytes dump = flatDisk(3, kDiskBSignature);
    const Bytes whole = composed(dump);
    // Ranges of odd lengths starting everywhere near the boundaries of the
    // header, a record header and its data, and the image's end.
    const std::int64_t starts[] = {0,
                                   1,
                                   687,
                                   688,
                                   700,
                                   703,
                                   704,
                                   959,
                                   960,
                                   4352 + 688 - 1,
                                   raw2d::kImageBytes - 300,
                                   raw2d::kImageBytes - 1};
    for (const std::int64_t start : starts) {
        for (const std::int32_t count : {1, 15, 16, 17, 272, 273, 5000}) {
            Bytes part(static_cast<std::size_t>(count), 0xA5);
            const std::int32_t got = raw2d::composeBytes(start, part.data(), count, dump.data());
            const std::int64_t inside = raw2d::kImageBytes - start;
            ASSERT_EQ(got, inside < count ? inside : count) << start << "+" << count;
            for (std::int32_t i = 0; i < got; ++i) {
                ASSERT_EQ(part[static_cast<std::size_t>(i)],
                          whole[static_cast<std::size_t>(start + i)])
                    << start << "+" << i;
            }
            // Without the dump, every data byte is left as it stood.
            Bytes headersOnly(static_cast<std::size_t>(count), 0xA5);
            raw2d::composeBytes(start, headersOnly.data(), count, nullptr);
            for (std::int32_t i = 0; i < got; ++i) {
                const bool data = raw2d::rawOffsetOf(start + i) >= 0;
                ASSERT_EQ(headersOnly[static_cast<std::size_t>(i)],
                          data ? 0xA5 : whole[static_cast<std::size_t>(start + i)])
                    << start << "+" << i;
            }
        }
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(raw2d::composeBytes(raw2d::kImageBytes, &byte, 1, dump.data()), 0);
    EXPECT_EQ(raw2d::composeBytes(-1, &byte, 1, dump.data()), 0);
}

TEST(Raw2d, OffsetsMapEveryDumpByteToItsPlaceInTheImageAndBack) {
    const Bytes dump = flatDisk(11, kDiskCSignature);
    const Bytes whole = composed(dump);
    std::int64_t dataBytes = 0;
    for (std::int64_t at = 0; at < raw2d::kImageBytes; ++at) {
        const std::int64_t raw = raw2d::rawOffsetOf(at);
        if (raw < 0) {
            continue;
        }
        ++dataBytes;
        ASSERT_EQ(raw2d::imageOffsetOf(raw), at);
        ASSERT_EQ(whole[static_cast<std::size_t>(at)], dump[static_cast<std::size_t>(raw)]) << at;
    }
    EXPECT_EQ(dataBytes, raw2d::kFileBytes);
    for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{raw2d::kImageBytes}}) {
        EXPECT_EQ(raw2d::rawOffsetOf(outside), -1);
        EXPECT_EQ(raw2d::spanAt(outside).bytes, 0);
    }
    EXPECT_EQ(raw2d::imageOffsetOf(-1), -1);
    EXPECT_EQ(raw2d::imageOffsetOf(raw2d::kFileBytes), -1);
    // Sector R3 of track 5 (C2 H1) is the dump's 5 x 16 + 2nd sector.
    EXPECT_EQ(raw2d::rawOffsetOf(raw2d::trackOffset(5) + 2 * 272 + 16), (5 * 16 + 2) * 256);
}

// A dump cut short stands for the composed image cut where its bytes end:
// it holds every byte the dump has and no record beyond.
TEST(Raw2d, AShortDumpsImageEndsAfterItsLastByte) {
    const Bytes dump = flatDisk(12, kDiskBSignature);
    const Bytes whole = composed(dump);
    const struct {
        std::int64_t dumpBytes;
        std::int64_t imageBytes;
    } cases[] = {
        {-5, 688},
        {0, 688},                               // the header alone
        {1, 688 + 16 + 1},                      // sector 1's header and its first byte
        {256, 688 + 272},                       // sector 1 whole, nothing of sector 2
        {257, 688 + 272 + 17},                  //
        {4096, 688 + 4352},                     // track 0 whole: track 1 starts at the end
        {300000, 688 + 1171 * 272 + 16 + 224},  // 224 bytes into track 73's R4
        {327679, 348847},                       // one byte short
        {327680, 348848},                       // whole
        {400000, 348848},                       // never more than the whole image
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw2d::imageBytesOf(c.dumpBytes), c.imageBytes) << c.dumpBytes;
        if (c.dumpBytes > 0 && c.dumpBytes <= raw2d::kFileBytes) {
            // The dump's last byte is the image's last.
            EXPECT_EQ(whole[static_cast<std::size_t>(c.imageBytes - 1)],
                      dump[static_cast<std::size_t>(c.dumpBytes - 1)]);
            EXPECT_EQ(raw2d::rawOffsetOf(c.imageBytes - 1), c.dumpBytes - 1);
        }
    }
}

TEST(Raw2d, AddressesAndTrackTableFollowTrackIndexTwoCPlusH) {
    const SectorAddress a = raw2d::sectorAddress(79, 15);
    EXPECT_EQ(a.track, 79);
    EXPECT_EQ(a.c, 39);
    EXPECT_EQ(a.h, 1);
    EXPECT_EQ(a.r, 16);
    EXPECT_EQ(a.n, 1);
    EXPECT_EQ(raw2d::trackOffset(0), 688);
    EXPECT_EQ(raw2d::trackOffset(79), 688 + 79 * 4352);
    EXPECT_EQ(raw2d::trackOffset(80), 0);
    EXPECT_EQ(raw2d::trackOffset(-1), 0);
}

TEST(Raw2d, NameEndsInDotTwoDInAnyCase) {
    const struct {
        const char* name;
        bool raw;
    } cases[] = {
        {"disk.2d", true},   {"DISK.2D", true}, {"a/b/c.2D", true}, {".2d", true},
        {"x.2d.d88", false}, {"x.2dd", false},  {"x2d", false},     {"x.3d", false},
        {"x.2", false},      {"2d", false},     {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw2d::hasRawName(c.name), c.raw) << c.name;
    }
    EXPECT_FALSE(raw2d::hasRawName(nullptr));
}
