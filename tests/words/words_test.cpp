// The words every program of the family says a misfit in: one line per
// kind, from the numbers alone.
#include "words/words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string said(const Oddity& odd) {
    char text[kOddityTextBytes];
    const std::size_t length = formatOddity(odd, text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

TEST(Words, SectorMisfitsNameTheirPlaceAndTheField) {
    const struct {
        Oddity odd;
        const char* text;
    } cases[] = {
        {sectorOddity(OddityCode::sectorDeleted, 3, 4, 1, 1, 5, 1, 0x10),
         "track 3: C1 H1 R5 N1: deleted-data mark 0x10"},
        {sectorOddity(OddityCode::sectorStatus, 3, -1, 1, 1, 5, 1, 0xB0),
         "track 3: C1 H1 R5 N1: status 0xB0"},
        {sectorOddity(OddityCode::sectorSize, 0, 0, 0, 0, 1, 1, 128),
         "track 0: C0 H0 R1 N1: data size 128, not 256"},
        // No 16-bit data size reaches 128 << 9, yet N 9 still says how much
        // it wants; past N 23 it names no byte count at all.
        {sectorOddity(OddityCode::sectorSize, 0, 0, 0, 0, 1, 9, 65535),
         "track 0: C0 H0 R1 N9: data size 65535, not 65536"},
        {sectorOddity(OddityCode::sectorSize, 0, 0, 0, 0, 1, 24, 512),
         "track 0: C0 H0 R1 N24: data size 512"},
        {sectorOddity(OddityCode::sectorDuplicate, 7, 16, 3, 1, 2, 1, 0),
         "track 7: C3 H1 R2 N1: duplicate ID (the reader finds the first)"},
        {sectorOddity(OddityCode::sectorOutsideRange, 7, 16, 3, 1, 21, 1, 0),
         "track 7: C3 H1 R21 N1: R outside 1..16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(said(c.odd), c.text);
    }
    EXPECT_STREQ(oddityCode(OddityCode::sectorStatus), "sector_status");
    EXPECT_STREQ(oddityLabel(OddityCode::sectorDeleted), "sectors with a deleted-data mark");
}

TEST(Words, ALineCutToTheBufferIsStillTerminated) {
    const Oddity odd = sectorOddity(OddityCode::sectorStatus, 163, 0, 255, 255, 255, 255, 0xFF);
    const std::string whole = said(odd);
    for (const std::size_t size : {1u, 5u, 16u, 30u}) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(formatOddity(odd, text, size), whole.size());
        EXPECT_EQ(std::string(text), whole.substr(0, size - 1)) << size;
    }
}

// The one rule every program shows a name by, into a buffer of any size:
// cut anywhere, even inside an escape, the text is the whole one's start,
// terminated, and the length is the whole one's.
TEST(Words, ANameIsShownByOneRuleInABufferOfAnySize) {
    const std::string path = "a\\x41\\\x1B\xC2\x85\xFF\xE2\x80\xAEz\\dir";
    const std::string shown = "a\\\\x41\\\\\\x1B\\xC2\\x85\\xFF\\xE2\\x80\\xAEz\\dir";
    char text[64];
    ASSERT_EQ(formatReadablePath(path.data(), path.size(), text, sizeof text), shown.size());
    EXPECT_EQ(std::string(text), shown);
    for (std::size_t size = 1; size <= shown.size(); ++size) {
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(formatReadablePath(path.data(), path.size(), text, size), shown.size());
        EXPECT_EQ(std::string(text), shown.substr(0, size - 1)) << size;
    }
    EXPECT_EQ(formatReadablePath(path.data(), path.size(), nullptr, 0), shown.size());
    EXPECT_FALSE(isShownWhole(path.data(), path.size()));
    EXPECT_TRUE(isShownWhole("d\\x.d88", 7));

    // Header bytes: their decoded text where it shows whole, else the bytes.
    const char name[] = "DISK\\1\x01";
    formatHeaderText(name, 5, "DISK\\", 5, text, sizeof text);
    EXPECT_STREQ(text, "DISK\\");
    formatHeaderText(name, 6, nullptr, 0, text, sizeof text);
    EXPECT_STREQ(text, "DISK\\x5C1");
    formatHeaderText(name, 7, name, 7, text, sizeof text);
    EXPECT_STREQ(text, "DISK\\x5C1\\x01");
}

}  // namespace
