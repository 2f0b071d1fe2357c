/*
 * Tests how a disk is told by the start of its first sector, how a table row turns into a sector
 * address, and what a walk over the images of one D88 file hands out. The signature tests feed
 * hand-made sectors to recognise(), and the layout tests work on table rows alone. The road test
 * writes a file of four images, walks it with a shared reader, then goes back to each stop through
 * its kept header. Reads made during the walk depend on the image selected at that moment, so they
 * are stored and compared afterwards with reads by header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disks/disk_layouts.h"
#include "disks/road.h"
#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/temp_dir.h"

namespace {

// The rest of the sector stays zero after the given text, which must be no longer than 256 bytes
// because the copy is not bounded. A null signature is turned into the unrecognised kind, so
// callers can compare kinds alone.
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
    // Bytes after the fifteenth take no part in the comparison.
    EXPECT_EQ(kindOf("USR:VORNX1 :1.0 and more"), DiskKind::userDisk);
    // Only the fifteenth byte differs here, the last one compared.
    EXPECT_EQ(kindOf("USR:VORNX1 :1.1"), DiskKind::unrecognised);
    // Both halves occur in known signatures, but not together.
    EXPECT_EQ(kindOf("KLV:VORN88 :1.0"), DiskKind::unrecognised);
    EXPECT_EQ(kindOf("IPL:VORNX1  1.0"), DiskKind::unrecognised);
    EXPECT_EQ(kindOf(""), DiskKind::unrecognised);
    // A read that delivered less than the whole sector decides nothing.
    EXPECT_EQ(kindOf("IPL:VORNX1 :1.0", 0), DiskKind::unrecognised);
    // One byte short of 256 is refused even though all fifteen signature bytes are there.
    EXPECT_EQ(kindOf("IPL:VORNX1 :1.0", 255), DiskKind::unrecognised);
}

TEST(Recognise, EveryKindButTheUnrecognisedHasALineAndOnlyDisksABAndCATable) {
    std::uint8_t sector[256] = {};
    const auto layoutOf = [&sector](const char* tag) {
        // Copies exactly the tag without its terminator, so each call fully replaces the previous
        // tag in the shared sector.
        std::memcpy(sector, tag, 15);
        const DiskSignature* signature = recognise(256, sector);
        EXPECT_NE(signature, nullptr) << tag;
        EXPECT_NE(signature->message, nullptr) << tag;
        return signature->layout;
    };
    EXPECT_EQ(layoutOf("IPL:VORNX1 :1.0"), kSystemDiskLayout);
    EXPECT_EQ(layoutOf("TMB:VORN88 :1.0"), kDiskBLayout);
    EXPECT_EQ(layoutOf("KLV:VORNX1 :1.0"), kDiskCLayout);
    // A user disk is recognised and has a message, yet carries no layout, so callers must test the
    // layout for null before using it.
    EXPECT_EQ(layoutOf("USR:VORNX1 :1.0"), nullptr);
}

TEST(Layouts, EntryStartsAtCylinderAndHeadOfItsTrackIndex) {
    // Track index 21 gives cylinder 21 / 2 = 10 and head 21 % 2 = 1; the size code 1 means 128 <<
    // 1 = 256 bytes.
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
    // The table ends at a row of size 0, which is not counted.
    for (const LayoutEntry* entry = kUserDiskLayout; entry->size != 0; ++entry, ++rows) {
        int track = entry->track;
        int sector = entry->sector;
        // The size is rounded up to whole sectors: 4096 bytes take 16, and 4097 would take 17.
        for (int k = 0; k < (entry->size + 255) / 256; ++k) {
            EXPECT_TRUE(used.insert({track, sector}).second)
                << entry->name << " reuses track " << track << " sector " << sector;
            // After sector 26 the run goes on at sector 1 of the next track.
            if (++sector > 26) {
                sector = 1;
                ++track;
            }
        }
    }
    // Without this count, a table that ended too early would pass with few or no rows checked.
    EXPECT_EQ(rows, 22);
}

// The road reaches each image as d88cut does, and each stop carries the
// header it recognised: read through it after the road has gone on, a
// file's run gives what d88cut read while the image was selected, and the
// same recognition of that header by value leaves the reader's own image
// and geometry alone.
TEST(Road, EachStopCarriesTheHeaderItRecognised) {
    const Bytes diskB = flatDisk(2, kDiskBSignature);
    D88Builder noTrackZero = setDiskBuilder(flatDisk(4, kUserDiskSignature), "GONE");
    // The signature lies in track 0, so this image must come out unrecognised although it was
    // built as a user disk.
    noTrackZero.dropTrack(0);
    const Bytes file =
        concat({setDiskBuilder(diskB, "B").build(),
                setDiskBuilder(flatDisk(3, kUserDiskSignature), "U").build(), noTrackZero.build(),
                setDiskBuilder(flatDisk(1, kSystemDiskSignature), "A").build()});
    TempDir dir;
    D88Image reader;
    ASSERT_TRUE(reader.open(dir.write("road.d88", file).c_str()));
    ASSERT_EQ(reader.imageCount(), 4);

    struct Stop {
        RoadImage stop;
        Bytes cut;  // the table's first file, read as d88cut reads it
    };
    std::vector<Stop> stops;
    std::uint8_t sector[kSignatureSectorBytes];
    for (const RoadImage& stop : Road(reader, sector)) {
        // The stop is copied, so it outlasts the loop step. The reference is used only within this
        // step, since a later emplace_back may move the elements.
        Stop& kept = stops.emplace_back(Stop{stop, {}});
        EXPECT_EQ(reader.currentHeader().baseOffset, stop.header().baseOffset);
        if (stop.layout() != nullptr) {
            kept.cut.resize(static_cast<std::size_t>(stop.layout()->size));
            // This overload takes no header and reads from the selected image, so it has to run
            // before the road moves on.
            EXPECT_EQ(
                reader.readRun(layoutStart(*stop.layout()), kept.cut.data(), stop.layout()->size),
                stop.layout()->size);
        }
    }
    // Fatal on a mismatch, because the loop below indexes the four expected kinds by stop.
    ASSERT_EQ(stops.size(), 4u);
    const DiskKind kinds[] = {DiskKind::diskB, DiskKind::userDisk, DiskKind::unrecognised,
                              DiskKind::systemDisk};
    // Gives the reader a geometry of its own, so that a by-value call that replaced it would show
    // in the lastSector check below.
    reader.setGeometry(1, 26);
    for (std::size_t k = 0; k < stops.size(); ++k) {
        const RoadImage& stop = stops[k].stop;
        const std::string what = "image " + std::to_string(k);
        ASSERT_TRUE(stop.header().readable) << what;
        EXPECT_EQ(stop.header().index, static_cast<int>(k)) << what;
        EXPECT_EQ(stop.header().baseOffset, reader.imageOffset(static_cast<int>(k))) << what;
        const DiskSignature* signature = stop.recognition.signature;
        EXPECT_EQ(signature != nullptr ? signature->kind : DiskKind::unrecognised, kinds[k])
            << what;

        std::uint8_t again[kSignatureSectorBytes];
        const Recognition byValue = recogniseHeader(reader, stop.header(), again);
        EXPECT_EQ(byValue.delivered, stop.recognition.delivered) << what;
        // Compares pointers: both recognitions must lead to the same signature row, not just to
        // equal contents.
        EXPECT_EQ(byValue.signature, signature) << what;
        EXPECT_EQ(reader.currentHeader().index, 3) << what;  // the last image reached
        EXPECT_EQ(reader.geometry().lastSector, 26) << what;

        if (stop.layout() != nullptr) {
            Bytes run(stops[k].cut.size());
            // Header and geometry are passed in, so neither the selected last image nor the 26
            // sectors set above affects the read.
            EXPECT_EQ(reader.readRun(stop.header(), kSetGeometry, layoutStart(*stop.layout()),
                                     run.data(), static_cast<std::int32_t>(run.size())),
                      static_cast<std::int32_t>(run.size()))
                << what;
            EXPECT_EQ(run, stops[k].cut) << what;
        }
    }
    // Ties the result to the source bytes; the comparisons above only show that two reads agree.
    EXPECT_EQ(stops[0].cut, flatSlice(diskB, 0, 3, 24576));

    std::uint8_t none[kSignatureSectorBytes];
    // Index 4 is one past the last of the four images, so nothing is selected and no bytes are
    // delivered.
    const Recognition unreadable = recogniseHeader(reader, reader.imageHeader(4), none);
    EXPECT_FALSE(unreadable.selected);
    EXPECT_EQ(unreadable.delivered, 0);
    EXPECT_EQ(unreadable.signature, nullptr);
}
