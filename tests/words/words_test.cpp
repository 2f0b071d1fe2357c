// The words every program of the family says a misfit in: one line per
// kind, from the numbers alone.
#include "words/words.h"

#include <gtest/gtest.h>

#include <cstdint>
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
         "track 3: C1 H1 R5 N1: status 0xB0, data CRC error"},
        {sectorOddity(OddityCode::sectorStatus, 3, -1, 1, 1, 5, 1, 0x37),
         "track 3: C1 H1 R5 N1: status 0x37"},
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

// A record's status byte is the controller's result as the dumping tool
// recorded it: named by its meaning where it has a known one, shown as it
// is where not; 0x10 is the deleted-data mark those tools also record
// there, a marked sector and not an error.
TEST(Words, ASectorStatusIsNamedByItsMeaning) {
    const struct {
        int status;
        const char* text;
        const char* code;  // nullptr: no meaning known
        bool error;
        bool deleted;
    } cases[] = {
        {0x00, "status 0x00, normal", "normal", false, false},
        {0x10, "status 0x10, deleted data", "deleted_data", false, true},
        {0xA0, "status 0xA0, ID CRC error", "id_crc_error", true, false},
        {0xB0, "status 0xB0, data CRC error", "data_crc_error", true, false},
        {0xE0, "status 0xE0, no address mark", "no_address_mark", true, false},
        {0xF0, "status 0xF0, no data mark", "no_data_mark", true, false},
        {0x37, "status 0x37", nullptr, true, false},
        {0xFF, "status 0xFF", nullptr, true, false},
    };
    for (const auto& c : cases) {
        char text[64];
        EXPECT_EQ(formatSectorStatus(c.status, text, sizeof text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
        const char* code = sectorStatusCode(sectorStatusOf(c.status));
        EXPECT_EQ(code == nullptr, c.code == nullptr) << c.text;
        if (code != nullptr && c.code != nullptr) {
            EXPECT_STREQ(code, c.code);
        }
        EXPECT_EQ(isErrorStatus(c.status), c.error) << c.text;
        EXPECT_EQ(isDeletedMark(0, c.status), c.deleted) << c.text;
        EXPECT_TRUE(isDeletedMark(0x10, c.status)) << c.text;
        EXPECT_EQ(isSoundSector(0, c.status), c.status == 0) << c.text;
    }
    // A sector marked both ways says the mark once; an error beside it is
    // said by its meaning.
    const SectorAddress at = {2, 1, 0, 5, 1};
    char text[kSectorAddressTextBytes + 64];
    formatMarkedSector(at, 0x10, 0x10, text, sizeof text);
    EXPECT_STREQ(text, "deleted-data mark 0x10 at track 2 (C1 H0 R5)");
    formatMarkedSector(at, 0x10, 0x00, text, sizeof text);
    EXPECT_STREQ(text, "status 0x10, deleted data at track 2 (C1 H0 R5)");
    formatMarkedSector(at, 0xB0, 0x10, text, sizeof text);
    EXPECT_STREQ(text,
                 "status 0xB0, data CRC error and deleted-data mark 0x10 at track 2 (C1 H0 R5)");
    // The deleted kind of oddity says the mark the record carries.
    Oddity byStatus = sectorOddity(OddityCode::sectorDeleted, 2, 4, 1, 0, 5, 1, 0x00);
    byStatus.second = 0x10;
    EXPECT_EQ(said(byStatus), "track 2: C1 H0 R5 N1: status 0x10, deleted data");
}

// A run of tracks odd alike is one line with the tracks as a range; a run
// of one track, and what is no whole track's, keep the line of one.
TEST(Words, ARunOfTracksOddAlikeIsOneLine) {
    const auto track = [](OddityCode code, int index, std::int64_t value, std::int64_t second,
                          bool flag = false) {
        Oddity odd;
        odd.code = code;
        odd.track = index;
        odd.value = value;
        odd.second = second;
        odd.flag = flag;
        return odd;
    };
    const auto run = [](const Oddity& first, int last) {
        char text[kOddityTextBytes];
        const std::size_t length = formatTrackRun(first, last, text, sizeof text);
        EXPECT_EQ(length, std::strlen(text));
        return std::string(text);
    };
    const Oddity pastFile = track(OddityCode::trackPastFile, 18, 78000, 0);
    EXPECT_EQ(run(pastFile, 79), "tracks 18-79 (C9 H0 - C39 H1): past the end of the file");
    EXPECT_EQ(run(pastFile, 18), said(pastFile));
    EXPECT_EQ(run(track(OddityCode::trackOutsideImage, 40, 0x7FFFFFFF, 348848), 41),
              "tracks 40-41 (C20 H0 - C20 H1): past the image's end (348848); d88cut sees none "
              "of them");
    EXPECT_EQ(run(track(OddityCode::trackEmpty, 3, 0, 0), 5),
              "tracks 3-5 (C1 H1 - C2 H1): hold no sector records");
    EXPECT_EQ(run(track(OddityCode::trackLongWalk, 0, 64, 64, true), 163),
              "tracks 0-163 (C0 H0 - C81 H1): each walk goes on past 64 records; 64 kept");
    // A sector's oddity is no track's: it stays the line of its record.
    const Oddity sector = sectorOddity(OddityCode::sectorStatus, 3, 0, 1, 1, 5, 1, 0xB0);
    EXPECT_EQ(run(sector, 9), said(sector));

    // Alike: the same code, and the numbers that are not the tracks' own.
    EXPECT_TRUE(sameTrackOddity(pastFile, track(OddityCode::trackPastFile, 19, 82352, 0)));
    EXPECT_FALSE(sameTrackOddity(pastFile, track(OddityCode::trackEmpty, 19, 0, 0)));
    EXPECT_FALSE(sameTrackOddity(track(OddityCode::trackOutsideImage, 1, 9000000, 348848),
                                 track(OddityCode::trackOutsideImage, 2, 9000000, 300000)));
    EXPECT_FALSE(sameTrackOddity(track(OddityCode::trackEndsEarly, 1, 5, 0, true),
                                 track(OddityCode::trackEndsEarly, 2, 6, 0, true)));
    EXPECT_FALSE(sameTrackOddity(sector, sector));
    EXPECT_FALSE(sameTrackOddity(track(OddityCode::trackShared, 1, 688, 0),
                                 track(OddityCode::trackShared, 2, 688, 0)));

    char place[kOddityTextBytes];
    formatTrackRunPlace(7, 7, place, sizeof place);
    EXPECT_STREQ(place, "track 7 (C3 H1): ");
    formatTrackRunPlace(7, 9, place, sizeof place);
    EXPECT_STREQ(place, "tracks 7-9 (C3 H1 - C4 H1): ");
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
