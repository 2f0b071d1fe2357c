#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "disks/disk_layouts.h"

namespace {

DiskKind kindOf(const std::string& sectorStart, std::int32_t delivered = 256) {
    std::uint8_t sector[256] = {};
    std::memcpy(sector, sectorStart.data(), sectorStart.size());
    const DiskSignature* signature = recognise(delivered, sector);
    return signature != nullptr ? signature->kind : DiskKind::unrecognised;
}

}  // namespace

TEST(Recognise, ComparesTheFirstFifteenBytesExactly) {
    EXPECT_EQ(kindOf("IPL:VORNX1 :1.0"), DiskKind::systemDisk);
    EXPECT_EQ(kindOf("TMB:VORN88 :1.0"), DiskKind::diskB);
    EXPECT_EQ(kindOf("KLV:VORNX1 :1.0"), DiskKind::diskC);
    EXPECT_EQ(kindOf("USR:VORNX1 :1.0"), DiskKind::userDisk);
    EXPECT_EQ(kindOf("USR:VORNX1 :1.0 and more"), DiskKind::userDisk);
    EXPECT_EQ(kindOf("USR:VORNX1 :1.1"), DiskKind::unrecognised);
    EXPECT_EQ(kindOf("KLV:VORN88 :1.0"), DiskKind::unrecognised);
    EXPECT_EQ(kindOf("IPL:VORNX1  1.0"), DiskKind::unrecognised);
    EXPECT_EQ(kindOf(""), DiskKind::unrecognised);
    // A read that delivered less than the whole sector decides nothing.
    EXPECT_EQ(kindOf("IPL:VORNX1 :1.0", 0), DiskKind::unrecognised);
    EXPECT_EQ(kindOf("IPL:VORNX1 :1.0", 255), DiskKind::unrecognised);
}

TEST(Recognise, EveryKindButTheUnrecognisedHasALineAndOnlyDisksABAndCATable) {
    std::uint8_t sector[256] = {};
    const auto layoutOf = [&sector](const char* tag) {
        std::memcpy(sector, tag, 15);
        const DiskSignature* signature = recognise(256, sector);
        EXPECT_NE(signature, nullptr) << tag;
        EXPECT_NE(signature->message, nullptr) << tag;
        return signature->layout;
    };
    EXPECT_EQ(layoutOf("IPL:VORNX1 :1.0"), kSystemDiskLayout);
    EXPECT_EQ(layoutOf("TMB:VORN88 :1.0"), kDiskBLayout);
    EXPECT_EQ(layoutOf("KLV:VORNX1 :1.0"), kDiskCLayout);
    EXPECT_EQ(layoutOf("USR:VORNX1 :1.0"), nullptr);
}

TEST(Layouts, EntryStartsAtCylinderAndHeadOfItsTrackIndex) {
    const LayoutEntry entry = {"X", 21, 5, 4096};
    const SectorAddress start = layoutStart(entry);
    EXPECT_EQ(start.track, 21);
    EXPECT_EQ(start.c, 10);
    EXPECT_EQ(start.h, 1);
    EXPECT_EQ(start.r, 5);
    EXPECT_EQ(start.n, 1);
}

// The user-disk table is data no path cuts; its rows were laid out for
// tracks of 26 sectors, on which none of them overlaps another.
TEST(Layouts, UserDiskRowsShareNoSectorOnTracksOfTwentySixSectors) {
    std::set<std::pair<int, int>> used;
    int rows = 0;
    for (const LayoutEntry* entry = kUserDiskLayout; entry->size != 0; ++entry, ++rows) {
        int track = entry->track;
        int sector = entry->sector;
        for (int k = 0; k < (entry->size + 255) / 256; ++k) {
            EXPECT_TRUE(used.insert({track, sector}).second)
                << entry->name << " reuses track " << track << " sector " << sector;
            if (++sector > 26) {
                sector = 1;
                ++track;
            }
        }
    }
    EXPECT_EQ(rows, 22);
}
