// Pins the fixture builder to the format once, by hand, so that every other
// test can trust the images it makes.
#include <gtest/gtest.h>

#include "fixtures/d88_builder.h"

TEST(D88Builder, LaysOutHeaderTrackTableAndSectorRecords) {
    D88Builder disk;
    disk.name("ABC").media(0x10).writeProtect(0x10);
    SectorRecord record;
    record.id = {1, 0, 3, 0};
    record.data = {0xAA, 0xBB};
    record.density = 0x40;
    record.deleted = 0x10;
    record.status = 0xA0;
    disk.track(2).sector(record);
    const Bytes image = disk.build();

    ASSERT_EQ(image.size(), 0x2B0u + 16 + 2);
    const Bytes name = {'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 16), name);
    EXPECT_EQ(image[0x1A], 0x10);  // write protect
    EXPECT_EQ(image[0x1B], 0x10);  // media
    // disk size 0x2C2, little-endian
    EXPECT_EQ(Bytes(image.begin() + 0x1C, image.begin() + 0x20), (Bytes{0xC2, 0x02, 0x00, 0x00}));
    // track 0 and 1 absent, track 2 at 0x2B0
    EXPECT_EQ(Bytes(image.begin() + 0x20, image.begin() + 0x2C),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x02, 0x00, 0x00}));
    const Bytes sector = {
        0x01, 0x00, 0x03, 0x00,     // C H R N
        0x01, 0x00,                 // one sector in the track
        0x40, 0x10, 0xA0,           // density, deleted mark, status
        0,    0,    0,    0,    0,  // reserved
        0x02, 0x00,                 // data size
        0xAA, 0xBB,                 // data
    };
    EXPECT_EQ(Bytes(image.begin() + 0x2B0, image.end()), sector);
}

TEST(D88Builder, OverridesAnyCountSizeOrOffset) {
    D88Builder disk;
    SectorRecord record;
    record.data = filled(4, 0x11);
    record.sectorCount = 0x1234;
    record.dataSize = 0xFFFF;
    disk.track(0).sector(record);
    disk.diskSize(0x80000001u).trackOffset(163, 0xDEADBEEFu);
    const Bytes image = disk.build();
    EXPECT_EQ(Bytes(image.begin() + 0x1C, image.begin() + 0x20), (Bytes{0x01, 0, 0, 0x80}));
    EXPECT_EQ(Bytes(image.begin() + 0x2AC, image.begin() + 0x2B0), (Bytes{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(image[0x2B0 + 4], 0x34);
    EXPECT_EQ(image[0x2B0 + 5], 0x12);
    EXPECT_EQ(image[0x2B0 + 0x0E], 0xFF);
    EXPECT_EQ(image[0x2B0 + 0x0F], 0xFF);
}
