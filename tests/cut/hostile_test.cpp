// Damaged, hand-edited and extreme files: whatever an image's damage, the
// tool finishes with status 0, says on standard error nothing but where
// files broke off, and leaves no temporary behind; walks over very long
// tracks keep their rules.
// Under the sanitizer build any read or write outside a buffer, and any
// undefined behaviour, fails these tests too.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/d88_builder.h"
#include "fixtures/hostile_images.h"
#include "image/d88_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

TEST(HostileInput, EveryDamagedImageIsCutSayingOnlyWhereFilesBrokeOff) {
    TempDir input;
    for (const NamedImage& image : hostileImages()) {
        TempDir work;
        const ToolRun run = runTool(work.path(), {input.write(image.name + ".d88", image.file)});
        EXPECT_EQ(run.status, 0) << image.name;
        // Each line names a file and where its run broke (the exact lines
        // are the break tests' business).
        std::size_t at = 0;
        while (at < run.err.size()) {
            const std::size_t end = run.err.find('\n', at);
            const std::string line = run.err.substr(at, end - at);
            EXPECT_EQ(line.rfind("d88cut: ", 0), 0u) << image.name << ": " << line;
            EXPECT_TRUE(line.find(" bytes are zeros: ") != std::string::npos ||
                        line.find(": not written: ") != std::string::npos)
                << image.name << ": " << line;
            EXPECT_NE(line.find(" at track "), std::string::npos) << image.name << ": " << line;
            at = end == std::string::npos ? run.err.size() : end + 1;
        }
        for (const std::string& name : work.entries()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << image.name << ": " << name;
        }
    }
}

namespace {

SectorRecord record(std::uint8_t r, std::size_t dataBytes, std::uint16_t count) {
    SectorRecord sector;
    sector.id = {0, 0, r, 1};
    sector.data = Bytes(dataBytes, r);
    sector.sectorCount = count;
    return sector;
}

}  // namespace

TEST(LongTrack, OnlyPositionsUpTo65534CanEndAWalk) {
    // 70,000 records that match nothing, each claiming 65,535 sectors, then
    // the sector looked for. A count is 16 bits, so a walk that is past
    // position 65,534 runs on until it finds its sector.
    TempDir dir;
    D88Image image;
    for (const bool endAt65534 : {false, true}) {
        D88Builder disk;
        TrackBuilder& track = disk.track(0);
        for (int i = 0; i < 70000; ++i) {
            const bool last = i == 65534;
            track.sector(record(0xEE, 0, last && !endAt65534 ? 1 : 0xFFFF));
        }
        track.sector(record(7, 256, 0xFFFF));
        ASSERT_TRUE(image.open(dir.write("long.d88", disk.build()).c_str()));
        ASSERT_TRUE(image.selectImage(0));
        std::uint8_t buffer[256] = {};
        EXPECT_EQ(image.readSector({0, 0, 0, 7, 1}, buffer, 256), endAt65534 ? 0 : 256);
    }
}

TEST(LongTrack, HeaderAcrossTheEndOfAReadBlockIsReadWhole) {
    // The reader takes the file in blocks of 32 KiB, from the start of the
    // file where it read the image header, or from where a walk starts.
    // The second header here begins `before` bytes short of either block
    // end, for every split of its 16 bytes.
    TempDir dir;
    D88Image image;
    constexpr std::size_t kBlock = 32 * 1024;
    constexpr std::size_t kFirstData = D88Builder::kHeaderBytes + 16;
    for (const std::size_t blockEnd : {kBlock, D88Builder::kHeaderBytes + kBlock}) {
        for (std::size_t before = 1; before < 16; ++before) {
            D88Builder disk;
            disk.track(0)
                .sector(record(1, blockEnd - before - kFirstData, 2))
                .sector(record(2, 256, 2));
            ASSERT_TRUE(image.open(dir.write("split.d88", disk.build()).c_str()));
            ASSERT_TRUE(image.selectImage(0));
            std::uint8_t buffer[256] = {};
            EXPECT_EQ(image.readSector({0, 0, 0, 2, 1}, buffer, 256), 256) << before;
            EXPECT_EQ(Bytes(buffer, buffer + 256), Bytes(256, 2)) << before;
        }
    }
}
