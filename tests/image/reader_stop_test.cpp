// What the reader says about a failure: where and why a run stopped, and
// why a file would not open. The results themselves stay those of the
// plain calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/long_walks.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds one sector record with C 0, H 0 and N 1. The count goes in as given, so a track can claim
// more or fewer sectors than it has, and it is this count that ends or prolongs a walk. The data
// is filled with 0x10 + r, 0x11 for R 1 and 0x12 for R 2, so a chunk taken from the wrong sector
// of a track differs.
SectorRecord record(std::uint8_t r, std::size_t dataBytes, std::uint16_t count) {
    SectorRecord sector;
    sector.id = {0, 0, r, 1};
    sector.data = filled(dataBytes, static_cast<std::uint8_t>(0x10 + r));
    sector.sectorCount = count;
    return sector;
}

// One small image with a track for every way a run can stop. Laid out
// after the 688-byte header in index order:
//   track 0 at  688: R1 @688, R2 @960, R3 (100 bytes) @1232, R4 @1348, count 4
//   track 3 at 1620: one record counting 0 sectors
//   track 4 at 1892: R1 counting 3 @1892, then a record counting 0 @2164
//   track 5 at 2436: R1, R2 counting 5 each @2436, @2708; the file ends at 2980
// Track 1 is absent, track 2 lies past the disk size, track 6 starts
// exactly at the end of the file (its offset equals the disk size).
Bytes stopFixture() {
    // A record takes 16 header bytes plus its data: 272 for 256 bytes and 116 for R3's 100, hence
    // R4 at 1232 + 116 = 1348. Adding or resizing a sector moves the offsets after it, which the
    // tables below spell out as numbers.
    D88Builder disk;
    disk.track(0)
        .sector(record(1, 256, 4))
        .sector(record(2, 256, 4))
        .sector(record(3, 100, 4))
        .sector(record(4, 256, 4));
    // The record has an ID and 256 bytes of data, yet a count of 0 in the first header leaves the
    // track's listing empty.
    disk.track(3).sector(record(1, 256, 0));
    // A walk ends normally at the header whose count is its position plus one. Position 0 would
    // need a 1 for that, so the 3 sends the walk on to the second header, whose 0 stops it. R1 can
    // still be found on the way.
    disk.track(4).sector(record(1, 256, 3)).sector(record(2, 256, 0));
    // Ending at these two headers would take counts of 1 and 2. With 5 in both, a walk that finds
    // no match goes on to offset 2980, where no header is left to read.
    disk.track(5).sector(record(1, 256, 5)).sector(record(2, 256, 5));
    // Tracks 2 and 7 fail the offset check at opposite ends: 0x7FFFFFF0 is far above the disk
    // size, while 0xFFFFFF00 is -256 as a signed 32-bit field. The 2980 has to stay equal to the
    // built file's size for track 6 to pass that check and fail at the read.
    disk.trackOffset(2, 0x7FFFFFF0u).trackOffset(6, 2980).trackOffset(7, 0xFFFFFF00u);
    return disk.build();
}

// Turns a reason into its word, so that a failed comparison prints names instead of a raw enum
// value. A value that matches no case falls through to "?".
std::string reasonName(RunStopReason reason) {
    switch (reason) {
        case RunStopReason::none:
            return "none";
        case RunStopReason::sizeCode:
            return "sizeCode";
        case RunStopReason::trackAbsent:
            return "trackAbsent";
        case RunStopReason::trackOutside:
            return "trackOutside";
        case RunStopReason::walkEnded:
            return "walkEnded";
        case RunStopReason::zeroCount:
            return "zeroCount";
        case RunStopReason::dataShort:
            return "dataShort";
        case RunStopReason::fileEnded:
            return "fileEnded";
    }
    return "?";
}

// One run and the full report expected of it. The start address and total are the input; delivered
// is the return value, and the rest is compared with the RunStop field by field.
struct StopCase {
    const char* what;
    SectorAddress start;
    std::int32_t total;
    std::int32_t delivered;
    RunStopReason reason;
    // The address the run had reached: the sector that failed, or after a complete run the one
    // that would come next. 512 bytes from R 1 with N 1 therefore end at R 3.
    int atTrack;
    int atR;
    // Size of the chunk that failed, not what was left of the run. A run of 1024 that stops at R3
    // has 512 bytes to go but wants 256; a last chunk cut to 101 bytes wants 101.
    std::int32_t wanted;
    // Bytes of the failed chunk that were there. They are copied to the buffer but are not part of
    // delivered.
    std::int32_t got;
    bool sectorFound;
    // Taken from the last header the walk read, whether or not that header matched. It is 0 if the
    // walk stopped where no header could be read.
    std::int32_t dataSize;
    // Position of that header in its walk, counted from 0, or -1 when the track was turned down
    // before a walk began.
    std::int64_t record;
    std::int64_t recordOffset;
    std::int32_t sectorCount;
};

// Makes the same run twice, without and with a RunStop, and requires equal counts and equal
// buffers before it looks at the report. The image must be open with an image selected; otherwise
// the runs stop as on an absent track.
void expectStops(D88Image& image, const StopCase* cases, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const StopCase& c = cases[k];
        // A total of 0 still gets one byte of buffer, so data() points at real storage. The 0xEE
        // filling makes bytes that one call writes and the other leaves alone stand out in the
        // comparison.
        Bytes plain(static_cast<std::size_t>(c.total > 0 ? c.total : 1), 0xEE);
        Bytes told(plain.size(), 0xEE);
        // Poisoned, so that a field the reader forgets to set shows.
        RunStop stop;
        stop.reason = RunStopReason::dataShort;
        stop.got = stop.wanted = stop.dataSize = stop.sectorCount = 77;
        stop.record = stop.recordOffset = 77;
        stop.sectorFound = true;
        const std::int32_t withoutStop = image.readRun(c.start, plain.data(), c.total);
        const std::int32_t withStop = image.readRun(c.start, told.data(), c.total, &stop);
        EXPECT_EQ(withoutStop, c.delivered) << c.what;
        EXPECT_EQ(withStop, c.delivered) << c.what;
        EXPECT_EQ(told, plain) << c.what;  // the same bytes, the partial ones included
        EXPECT_EQ(reasonName(stop.reason), reasonName(c.reason)) << c.what;
        EXPECT_EQ(stop.at.track, c.atTrack) << c.what;
        EXPECT_EQ(stop.at.r, c.atR) << c.what;
        // N is carried along unchanged while track and R advance, so it is checked against the
        // start address and needs no column in the table.
        EXPECT_EQ(stop.at.n, c.start.n) << c.what;
        EXPECT_EQ(stop.wanted, c.wanted) << c.what;
        EXPECT_EQ(stop.got, c.got) << c.what;
        EXPECT_EQ(stop.sectorFound, c.sectorFound) << c.what;
        EXPECT_EQ(stop.dataSize, c.dataSize) << c.what;
        EXPECT_EQ(stop.record, c.record) << c.what;
        EXPECT_EQ(stop.recordOffset, c.recordOffset) << c.what;
        EXPECT_EQ(stop.sectorCount, c.sectorCount) << c.what;
    }
}

}  // namespace

// Takes one run for each reason and checks the whole report, including the runs that end with
// reason none.
TEST(RunStops, EachWayARunStopsIsNamedWithWhereItsWalkEnded) {
    TempDir dir;
    D88Image image;
    const Bytes file = stopFixture();
    // The offsets in the table hold for this exact layout. If the builder's output changes size,
    // the test ends here rather than in a long list of mismatches.
    ASSERT_EQ(file.size(), 2980u);
    ASSERT_TRUE(image.open(dir.write("stops.d88", file).c_str()));
    EXPECT_EQ(image.fileSize(), 2980);
    // Opening a file selects no image, and without a selection the runs below would end with
    // trackAbsent.
    ASSERT_TRUE(image.selectImage(0));

    using R = RunStopReason;
    // In "short data" the run asks for four chunks of 256. R1 and R2 deliver 512, then R3 has 100
    // bytes, so the return value stays 512 while got is 100, and the record is number 2 at 1232.
    // With "short data, short chunk" 101 bytes are asked of the same sector, one more than it has,
    // and nothing is delivered.
    const StopCase cases[] = {
        // what, start, total, delivered, reason, at track/R, wanted, got,
        // found, data size, record, its offset, its count
        {"all delivered", {0, 0, 0, 1, 1}, 512, 512, R::none, 0, 3, 0, 0, false, 0, -1, -1, 0},
        {"nothing asked", {0, 0, 0, 1, 1}, 0, 0, R::none, 0, 1, 0, 0, false, 0, -1, -1, 0},
        {"size code 24", {0, 0, 0, 1, 24}, 256, 0, R::sizeCode, 0, 1, 0, 0, false, 0, -1, -1, 0},
        {"short data",
         {0, 0, 0, 1, 1},
         1024,
         512,
         R::dataShort,
         0,
         3,
         256,
         100,
         true,
         100,
         2,
         1232,
         4},
        {"short data, short chunk",
         {0, 0, 0, 3, 1},
         101,
         0,
         R::dataShort,
         0,
         3,
         101,
         100,
         true,
         100,
         2,
         1232,
         4},
        {"walk ended by a count",
         {0, 0, 0, 4, 1},
         512,
         256,
         R::walkEnded,
         0,
         5,
         256,
         0,
         false,
         256,
         3,
         1348,
         4},
        {"N differs", {0, 0, 0, 1, 2}, 512, 0, R::walkEnded, 0, 1, 512, 0, false, 256, 3, 1348, 4},
        {"track absent",
         {1, 0, 1, 1, 1},
         256,
         0,
         R::trackAbsent,
         1,
         1,
         256,
         0,
         false,
         0,
         -1,
         -1,
         0},
        {"index past 163",
         {164, 82, 0, 1, 1},
         256,
         0,
         R::trackAbsent,
         164,
         1,
         256,
         0,
         false,
         0,
         -1,
         -1,
         0},
        {"index below 0",
         {-1, 0, 0, 1, 1},
         256,
         0,
         R::trackAbsent,
         -1,
         1,
         256,
         0,
         false,
         0,
         -1,
         -1,
         0},
        {"past the disk size",
         {2, 1, 0, 1, 1},
         256,
         0,
         R::trackOutside,
         2,
         1,
         256,
         0,
         false,
         0,
         -1,
         -1,
         0},
        {"negative offset",
         {7, 3, 1, 1, 1},
         256,
         0,
         R::trackOutside,
         7,
         1,
         256,
         0,
         false,
         0,
         -1,
         -1,
         0},
        {"empty track",
         {3, 1, 1, 1, 1},
         256,
         0,
         R::zeroCount,
         3,
         1,
         256,
         0,
         false,
         256,
         0,
         1620,
         0},
        {"count 0 later",
         {4, 0, 0, 2, 1},
         256,
         0,
         R::zeroCount,
         4,
         2,
         256,
         0,
         false,
         256,
         1,
         2164,
         0},
        {"found before the count 0",
         {4, 0, 0, 1, 1},
         512,
         256,
         R::zeroCount,
         4,
         2,
         256,
         0,
         false,
         256,
         1,
         2164,
         0},
        {"walk runs off the file",
         {5, 0, 0, 2, 1},
         512,
         256,
         R::fileEnded,
         5,
         3,
         256,
         0,
         false,
         0,
         2,
         2980,
         0},
        {"track at the file's end",
         {6, 3, 0, 1, 1},
         256,
         0,
         R::fileEnded,
         6,
         1,
         256,
         0,
         false,
         0,
         0,
         2980,
         0},
    };
    // For "walk ended by a count" R4 delivers 256 and the run steps to R5. That lookup reads four
    // headers and ends at position 3, whose count is 4, so the report names the header at 1348
    // even though it belongs to R4.
    expectStops(image, cases, sizeof cases / sizeof cases[0]);
}

// A listing says how its walk ended in the same words, and lists the same
// records with or without being asked.
TEST(RunStops, ListingsSayHowTheirWalkEnded) {
    TempDir dir;
    D88Image image;
    ASSERT_TRUE(image.open(dir.write("stops.d88", stopFixture()).c_str()));
    ASSERT_TRUE(image.selectImage(0));
    using R = RunStopReason;
    // The expected end of one listing. Room is counted in records here; listSectorIds measures its
    // buffer in bytes, four to a record.
    struct ListCase {
        const char* what;
        int track;
        std::int32_t room;  // records
        std::int32_t listed;
        RunStopReason reason;
        std::int64_t record;
        std::int64_t recordOffset;
        std::int32_t sectorCount;
        std::int32_t dataSize;
    };
    // A full buffer is not by itself a reason. With room for 4 the fourth header's count ends the
    // walk, so the answer is walkEnded; with room for 2 it is none, and the record named is the
    // next one, number 2 at 1232. That header was not read, which leaves its count and data size
    // at 0.
    const ListCase cases[] = {
        {"ended by a count", 0, 40, 4, R::walkEnded, 3, 1348, 4, 256},
        {"room for exactly the walk", 0, 4, 4, R::walkEnded, 3, 1348, 4, 256},
        {"room ran out", 0, 2, 2, R::none, 2, 1232, 0, 0},
        {"no room", 0, 0, 0, R::none, 0, 688, 0, 0},
        {"absent", 1, 40, 0, R::trackAbsent, -1, -1, 0, 0},
        {"past 163", 164, 40, 0, R::trackAbsent, -1, -1, 0, 0},
        {"past the disk size", 2, 40, 0, R::trackOutside, -1, -1, 0, 0},
        {"empty track", 3, 40, 0, R::zeroCount, 0, 1620, 0, 256},
        {"count 0 later", 4, 40, 1, R::zeroCount, 1, 2164, 0, 256},
        {"runs off the file", 5, 40, 2, R::fileEnded, 2, 2980, 0, 0},
        {"starts at the file's end", 6, 40, 0, R::fileEnded, 0, 2980, 0, 0},
    };
    for (const ListCase& c : cases) {
        // The arrays hold 40 entries, the largest room in the table. A case with more room needs
        // larger arrays.
        SectorHeader records[40];
        SectorHeader again[40];
        std::uint8_t ids[4 * 40];
        RunStop end;
        end.reason = R::dataShort;  // poisoned, so that a field left unset shows
        end.record = end.recordOffset = 77;
        end.sectorCount = end.dataSize = 77;
        end.sectorFound = true;
        EXPECT_EQ(image.listSectors(c.track, records, c.room, &end), c.listed) << c.what;
        EXPECT_EQ(image.listSectors(c.track, again, c.room), c.listed) << c.what;
        EXPECT_EQ(reasonName(end.reason), reasonName(c.reason)) << c.what;
        EXPECT_EQ(end.at.track, c.track) << c.what;
        EXPECT_EQ(end.record, c.record) << c.what;
        EXPECT_EQ(end.recordOffset, c.recordOffset) << c.what;
        EXPECT_EQ(end.sectorCount, c.sectorCount) << c.what;
        EXPECT_EQ(end.dataSize, c.dataSize) << c.what;
        // A listing looks for no particular sector, so the flag has to come back false even though
        // it was set to true beforehand.
        EXPECT_FALSE(end.sectorFound) << c.what;
        RunStop idsEnd;
        // The ID listing goes through the same tracks and must end for the same reason at the same
        // header, with room and result both multiplied by four.
        EXPECT_EQ(image.listSectorIds(c.track, ids, 4 * c.room, &idsEnd), 4 * c.listed) << c.what;
        EXPECT_EQ(reasonName(idsEnd.reason), reasonName(c.reason)) << c.what;
        EXPECT_EQ(idsEnd.recordOffset, c.recordOffset) << c.what;
    }
}

// Separates two shortages: a header that promises fewer bytes than the chunk needs gives
// dataShort, and a header that promises enough while the file stops early gives fileEnded.
TEST(RunStops, TheFileEndingInsideTheDataIsToldFromShortData) {
    TempDir dir;
    D88Image image;
    Bytes file = stopFixture();
    truncate(file, file.size() - 56);  // track 5's R2 keeps 200 of its 256 bytes
    ASSERT_TRUE(image.open(dir.write("cut.d88", file).c_str()));
    EXPECT_EQ(image.fileSize(), 2924);
    ASSERT_TRUE(image.selectImage(0));
    using R = RunStopReason;
    // R2's data starts at 2708 + 16 = 2724 and the file ends at 2924, which leaves 200 bytes. A
    // run of 200 is complete and does not notice the cut; a run of 201 delivers nothing, with got
    // 200 and a data size of 256 from the header.
    const StopCase cases[] = {
        {"cut in the data",
         {5, 0, 0, 1, 1},
         512,
         256,
         R::fileEnded,
         5,
         2,
         256,
         200,
         true,
         256,
         1,
         2708,
         5},
        {"cut past the chunk", {5, 0, 0, 2, 1}, 200, 200, R::none, 5, 3, 0, 0, false, 0, -1, -1, 0},
        {"cut inside a short chunk",
         {5, 0, 0, 2, 1},
         201,
         0,
         R::fileEnded,
         5,
         2,
         201,
         200,
         true,
         256,
         1,
         2708,
         5},
        // The disk size still says 2980, so track 6 passes the checks.
        {"track past the file's end",
         {6, 3, 0, 1, 1},
         256,
         0,
         R::fileEnded,
         6,
         1,
         256,
         0,
         false,
         0,
         0,
         2980,
         0},
    };
    expectStops(image, cases, sizeof cases / sizeof cases[0]);
}

// Covers the two states in which there is no track table to look in: no file opened, and a file
// opened without a selected image. Both are reported like a missing track.
TEST(RunStops, NoStreamOrNoImageSelectedIsAnAbsentTrack) {
    D88Image image;
    RunStop stop;
    std::uint8_t buffer[256];
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, buffer, 256, &stop), 0);
    EXPECT_EQ(reasonName(stop.reason), "trackAbsent");
    EXPECT_EQ(image.fileSize(), 0);

    TempDir dir;
    ASSERT_TRUE(image.open(dir.write("stops.d88", stopFixture()).c_str()));
    // The same stop is passed again without being reset, after an open but before any selectImage.
    EXPECT_EQ(image.readRun({0, 0, 0, 1, 1}, buffer, 256, &stop), 0);
    EXPECT_EQ(reasonName(stop.reason), "trackAbsent");
    // Opening a null path succeeds and closes the file held so far, so the size drops from 2980 to
    // 0.
    ASSERT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.fileSize(), 0);
}

namespace {

// The counterpart of reasonName for open failures, with "?" for a value outside the cases.
std::string errorName(OpenError reason) {
    switch (reason) {
        case OpenError::none:
            return "none";
        case OpenError::notFound:
            return "notFound";
        case OpenError::noPermission:
            return "noPermission";
        case OpenError::directory:
            return "directory";
        case OpenError::tooLarge:
            return "tooLarge";
        case OpenError::other:
            return "other";
    }
    return "?";
}

}  // namespace

// Checks the reason and the system's error number separately, since several error numbers can
// share one reason.
TEST(OpenFailures, EachFailureSaysWhyWithTheSystemsErrorNumber) {
    TempDir dir;
    const std::string good = dir.write("good.d88", stopFixture());
    const std::string locked = dir.write("locked.d88", stopFixture());
    // The file is written first and then loses its permissions; with mode 000 an ordinary user
    // gets EACCES on opening it.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // Root reads a file of mode 000 all the same.
    const bool lockedOpens = geteuid() == 0;

    // ENOENT and ENOTDIR both map to notFound, yet the error number stays the one the system gave.
    // The row for the locked file takes its expectations from lockedOpens, so the test holds for
    // root as well.
    const struct {
        const char* what;
        std::string path;
        bool opens;
        OpenError reason;
        int error;
    } cases[] = {
        {"a file", good, true, OpenError::none, 0},
        {"missing", dir.file("missing.d88"), false, OpenError::notFound, ENOENT},
        {"folder on the path missing", dir.file("no/disk.d88"), false, OpenError::notFound, ENOENT},
        {"file used as a folder", good + "/disk.d88", false, OpenError::notFound, ENOTDIR},
        {"a directory", dir.path(), false, OpenError::directory, EISDIR},
        {"empty path", "", false, OpenError::notFound, ENOENT},
        {"no permission", locked, lockedOpens,
         lockedOpens ? OpenError::none : OpenError::noPermission, lockedOpens ? 0 : EACCES},
    };
    for (const auto& c : cases) {
        D88Image image;
        // A reader that held a file before: the failure must also close it.
        ASSERT_TRUE(image.open(good.c_str())) << c.what;
        // Filled with values that no row expects, so a successful open has to reset them to none
        // and 0 as well.
        OpenFailure why;
        why.reason = OpenError::other;
        why.systemError = 12345;
        EXPECT_EQ(image.open(c.path.c_str(), &why), c.opens) << c.what;
        EXPECT_EQ(errorName(why.reason), errorName(c.reason)) << c.what;
        EXPECT_EQ(why.systemError, c.error) << c.what;
        EXPECT_EQ(image.imageCount(), c.opens ? 1 : 0) << c.what;
        // The good file opened just before has 2980 bytes, so a size left over from it would be
        // seen here after a failure.
        EXPECT_EQ(image.fileSize(), c.opens ? 2980 : 0) << c.what;
    }

    // A null path counts as success, and the reason must be overwritten with none.
    OpenFailure why;
    why.reason = OpenError::other;
    D88Image image;
    EXPECT_TRUE(image.open(nullptr, &why));
    EXPECT_EQ(errorName(why.reason), "none");
}

namespace {

// Compares locateRun with readRun for one run: the same stop, chunks whose
// bytes add up to the run's, and at each chunk's place in `file` the very
// bytes the run copied.
void expectPlacesOfRun(D88Image& image, const Bytes& file, const SectorAddress& start,
                       std::int32_t total, const std::string& what) {
    // One byte at least, for the runs of length 0.
    Bytes dest(static_cast<std::size_t>(total > 0 ? total : 1), 0xEE);
    RunStop readStop;
    const std::int32_t delivered = image.readRun(start, dest.data(), total, &readStop);
    // Room for the longest run passed in: 49152 bytes in chunks of 256 make 192. If the room ran
    // out, locateRun would stop with reason none and the comparison with readRun would fail.
    ChunkPlace chunks[200];
    RunStop placeStop;
    const std::int32_t count = image.locateRun(start, total, chunks, 200, &placeStop);
    // A failed ASSERT leaves this helper only; the calling test goes on with its next run.
    ASSERT_GE(count, 0) << what;
    std::int32_t at = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const ChunkPlace& c = chunks[k];
        // Both bounds are checked before std::equal, which would otherwise read outside the file's
        // bytes.
        ASSERT_GE(c.dataOffset, 0) << what << " chunk " << k;
        ASSERT_LE(c.dataOffset + c.bytes, static_cast<std::int64_t>(file.size())) << what;
        EXPECT_TRUE(
            std::equal(dest.begin() + at, dest.begin() + at + c.bytes, file.begin() + c.dataOffset))
            << what << " chunk " << k;
        // A sector may hold more than the chunk takes from it, for example when the run ends
        // inside the sector.
        EXPECT_GE(c.dataSize, c.bytes) << what;
        // The header offset counts in the image as the reader presents it, with the data 16 bytes
        // further on. fileOffsetOf turns that into a position in the file, which in a raw dump is
        // a different number.
        EXPECT_EQ(image.fileOffsetOf(c.headerOffset + 16), c.dataOffset) << what;
        at += c.bytes;
    }
    // Chunks that came up short are in neither sum, so the places listed cover exactly the bytes
    // readRun counted.
    EXPECT_EQ(at, delivered) << what;
    EXPECT_EQ(reasonName(placeStop.reason), reasonName(readStop.reason)) << what;
    EXPECT_EQ(placeStop.at.track, readStop.at.track) << what;
    EXPECT_EQ(placeStop.at.r, readStop.at.r) << what;
    EXPECT_EQ(placeStop.wanted, readStop.wanted) << what;
    EXPECT_EQ(placeStop.got, readStop.got) << what;
    EXPECT_EQ(placeStop.sectorFound, readStop.sectorFound) << what;
    EXPECT_EQ(placeStop.record, readStop.record) << what;
    EXPECT_EQ(placeStop.recordOffset, readStop.recordOffset) << what;
    EXPECT_EQ(placeStop.sectorCount, readStop.sectorCount) << what;
    EXPECT_EQ(placeStop.dataSize, readStop.dataSize) << what;
}

}  // namespace

// A run's places, as a writer of the run back into the file takes them:
// on every way a run stops, on walks that run on for thousands of records
// (the memo answering), and in a raw 2D dump, where they lie in the dump.
TEST(RunPlaces, EachChunkLiesWhereReadRunTookItsBytes) {
    TempDir dir;
    const Bytes stops = stopFixture();
    D88Image image;
    ASSERT_TRUE(image.open(dir.write("stops.d88", stops).c_str()));
    ASSERT_TRUE(image.selectImage(0));
    // Goes from below the track table to track 8, which has no offset, and from R 0, which no
    // record carries, to R 5, one past track 0's last. The total 100 just fits R3, while 700
    // splits into 256, 256 and 188 and so fails there.
    for (int track = -1; track <= 8; ++track) {
        for (int r = 0; r <= 5; ++r) {
            for (const std::int32_t total : {0, 100, 256, 700, 1024, 2000}) {
                expectPlacesOfRun(image, stops, {track, 0, track == 3 ? 1 : 0, r, 1}, total,
                                  "stops " + std::to_string(track) + "/" + std::to_string(r) + " " +
                                      std::to_string(total));
            }
        }
    }
    expectPlacesOfRun(image, stops, {0, 0, 0, 1, 24}, 256, "size code");

    // The same walks are checked with the memo in use and switched off, so places and bytes have
    // to agree either way.
    for (const WalkMemoTrigger trigger : {WalkMemoTrigger::always, WalkMemoTrigger::off}) {
        const Bytes walks = longWalkFile(71, 2500);
        D88Image memo;
        memo.setWalkMemo(trigger);
        ASSERT_TRUE(memo.open(dir.write("walks.d88", walks).c_str()));
        for (int index = 0; index < memo.imageCount(); ++index) {
            ASSERT_TRUE(memo.selectImage(index));
            for (int track = 0; track < 12; ++track) {
                for (const SectorId& id : longWalkIds()) {
                    // Three sectors' worth for the ID's own size code: with N 1 that is 3 * 256 =
                    // 768 bytes. The run thus steps beyond the sector it starts at.
                    expectPlacesOfRun(memo, walks, {track, id.c, id.h, id.r, id.n},
                                      3 * (128 << id.n), "walks " + std::to_string(track));
                }
            }
        }
    }

    const Bytes dump = flatDisk(9, kSystemDiskSignature);
    D88Image raw;
    ASSERT_TRUE(raw.open(dir.write("disk.2d", dump).c_str()));
    ASSERT_TRUE(raw.selectImage(0));
    expectPlacesOfRun(raw, dump, {0, 0, 0, 2, 1}, 12800, "dump PROG");
    expectPlacesOfRun(raw, dump, {32, 16, 0, 5, 1}, 49152, "dump NORMAL2");
    // R 10 to R 16 are seven chunks; the remaining nine of the 16 asked for would come from track
    // 80.
    expectPlacesOfRun(raw, dump, {79, 39, 1, 10, 1}, 4096, "dump past track 79");
    ChunkPlace chunks[3];
    RunStop stop;
    // The run needs 16 chunks but gets room for 3. That is not a failure: the reason is none and
    // the address names R 4, where a further call can go on.
    EXPECT_EQ(raw.locateRun({0, 0, 0, 1, 1}, 4096, chunks, 3, &stop), 3);  // no more room
    EXPECT_EQ(reasonName(stop.reason), "none");
    EXPECT_EQ(stop.at.r, 4);
    // R 3 is the third sector of the dump, which stores data without headers, so it starts at 2 *
    // 256.
    EXPECT_EQ(chunks[2].dataOffset, 512);
    EXPECT_EQ(raw.fileOffsetOf(chunks[2].headerOffset), -1);  // a composed header
}
