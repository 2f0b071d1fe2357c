// The words of a broken run, as every program says them: what each of the
// reader's stop reasons becomes, and the text in a caller's buffer.
#include "disks/run_break.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The address is consistent in itself: track 16 is cylinder 8, head 0, and size code 1 asks for
// 256 bytes. Fields not set here keep their defaults, which the short-sector cases then override.
RunStop stopAt(RunStopReason reason, std::int64_t record) {
    RunStop stop;
    stop.reason = reason;
    stop.at = {16, 8, 0, 3, 1};
    stop.wanted = 256;
    stop.record = record;
    return stop;
}

TEST(RunBreak, EachStopBecomesItsReasonCodeAndWords) {
    // The sector was found but holds 128 of the 256 bytes wanted, which makes it short instead of
    // missing.
    RunStop shortSector = stopAt(RunStopReason::dataShort, 2);
    shortSector.got = 128;
    shortSector.dataSize = 128;
    shortSector.sectorFound = true;
    // Differs from the short sector in its reason alone. Both give the code sector_short, and only
    // the words tell that the file ended inside the data.
    RunStop cutSector = shortSector;
    cutSector.reason = RunStopReason::fileEnded;
    // The same stop reason can lead to different codes: zeroCount and fileEnded are each told
    // apart by the record number, 0 meaning the track's start.
    const struct {
        RunStop stop;
        const char* code;
        const char* text;
    } cases[] = {
        {stopAt(RunStopReason::none, -1), "none", "complete"},
        {stopAt(RunStopReason::sizeCode, -1), "size_code",
         "size code outside 0..23 at track 16 (C8 H0 R3)"},
        {stopAt(RunStopReason::trackAbsent, -1), "track_absent",
         "track absent at track 16 (C8 H0 R3)"},
        {stopAt(RunStopReason::trackOutside, -1), "track_outside_image",
         "track offset past the image's end at track 16 (C8 H0 R3)"},
        {stopAt(RunStopReason::walkEnded, 15), "sector_missing",
         "sector missing at track 16 (C8 H0 R3)"},
        // A record counting 0 at the track's start empties the track; later
        // it only ends the walk.
        {stopAt(RunStopReason::zeroCount, 0), "track_empty",
         "track holds no sectors at track 16 (C8 H0 R3)"},
        {stopAt(RunStopReason::zeroCount, 4), "sector_missing",
         "sector missing at track 16 (C8 H0 R3)"},
        {shortSector, "sector_short", "sector short (128 of 256 bytes) at track 16 (C8 H0 R3)"},
        {cutSector, "sector_short",
         "sector short (128 of 256 bytes, the file ends inside it) at track 16 (C8 H0 R3)"},
        // The file ends where the track's first header should be, or later
        // inside the track.
        {stopAt(RunStopReason::fileEnded, 0), "track_past_file",
         "track past the end of the file at track 16 (C8 H0 R3)"},
        {stopAt(RunStopReason::fileEnded, 5), "sector_missing",
         "sector missing (the file ends inside the track) at track 16 (C8 H0 R3)"},
    };
    for (const auto& c : cases) {
        const RunBreak b = runBreakOf(c.stop);
        char text[kRunBreakTextBytes];
        // The returned length leaves out the terminator, as strlen does.
        EXPECT_EQ(formatRunBreak(b, text, sizeof text), std::strlen(c.text)) << c.text;
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(breakReasonCode(b.reason), c.code) << c.text;
    }
    // The byte counts and the file-end flag travel in the break itself, so a caller need not parse
    // the text for them.
    const RunBreak cut = runBreakOf(cutSector);
    EXPECT_EQ(cut.got, 128);
    EXPECT_EQ(cut.dataSize, 128);
    EXPECT_TRUE(cut.cutByFileEnd);
}

TEST(RunBreak, TextIsCutToTheBufferAndAlwaysTerminated) {
    RunBreak b;
    b.reason = BreakReason::trackAbsent;
    // The smallest int prints longest, 11 characters with its sign. It is written as a subtraction
    // because 2147483648 does not fit an int literal.
    b.at = {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0};
    char text[kRunBreakTextBytes];
    const std::size_t length = formatRunBreak(b, text, sizeof text);
    EXPECT_LT(length, sizeof text) << "the largest numbers still fit";
    char small[10];
    // Filled with a non-zero byte, so the terminator found below must have been written by the
    // call.
    std::memset(small, 'x', sizeof small);
    // The result is the length of the full text, not of the part that fitted, so a result at or
    // above the buffer size tells the caller that the text was cut.
    EXPECT_EQ(formatRunBreak(b, small, sizeof small), length);
    // Ten bytes hold the first nine characters and the terminator.
    EXPECT_EQ(std::string(small), std::string(text, sizeof small - 1));
    char none = 'x';
    // With size 0 not even a terminator is written, yet the full length is still returned, so a
    // caller can measure first.
    EXPECT_EQ(formatRunBreak(b, &none, 0), length);
    EXPECT_EQ(none, 'x');
}

}  // namespace
