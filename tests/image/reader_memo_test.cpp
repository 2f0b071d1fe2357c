// The walk memo changes no result: on files whose walks run on for
// thousands of records, every lookup, run and stop of a reader with the
// memo equals that of a reader walking in full. Each test runs with the
// memo's own capacity and with one of 1,024 records, where most of these
// files do not fit and the reader must fall back to walking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/long_walks.h"
#include "fixtures/walk_attacks.h"
#include "image/d88_image.h"
#include "image/walk_end.h"
#include "image/walk_memo.h"
#include "tests/support/plain_walk.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
    std::int32_t delivered = 0;
    Bytes bytes;
    RunStop stop;
};

Outcome run(D88Image& image, const SectorAddress& address, std::int32_t total) {
    Outcome outcome;
    outcome.bytes.assign(static_cast<std::size_t>(total), 0xEE);
    outcome.delivered = image.readRun(address, outcome.bytes.data(), total, &outcome.stop);
    return outcome;
}

std::string describe(const Outcome& o) {
    const RunStop& s = o.stop;
    return "delivered " + std::to_string(o.delivered) + " reason " +
           std::to_string(static_cast<int>(s.reason)) + " at " + std::to_string(s.at.track) + "/" +
           std::to_string(s.at.r) + " got " + std::to_string(s.got) + " found " +
           std::to_string(s.sectorFound) + " record " + std::to_string(s.record) + " @" +
           std::to_string(s.recordOffset) + " count " + std::to_string(s.sectorCount) + " size " +
           std::to_string(s.dataSize);
}

// Compares every lookup of every image and track slot between the two
// readers; returns how many of the plain walks passed 64 records, where
// the memo takes over.
int compareAll(D88Image& memo, D88Image& plain, const std::string& what) {
    int longWalks = 0;
    EXPECT_EQ(memo.imageCount(), plain.imageCount()) << what;
    const std::vector<SectorId> ids = longWalkIds();
    for (int index = 0; index < plain.imageCount(); ++index) {
        EXPECT_TRUE(memo.selectImage(index));
        EXPECT_TRUE(plain.selectImage(index));
        for (int track = -1; track <= D88Image::kTrackSlots; ++track) {
            for (const SectorId& id : ids) {
                const SectorAddress address = {track, id.c, id.h, id.r, id.n};
                // Three sectors' worth: a run that steps on to R + 1, R + 2.
                const std::int32_t total = 3 * (128 << id.n);
                const Outcome a = run(memo, address, total);
                const Outcome b = run(plain, address, total);
                const std::string where = what + " image " + std::to_string(index) + " track " +
                                          std::to_string(track) + " R " + std::to_string(id.r) +
                                          " N " + std::to_string(id.n);
                EXPECT_EQ(describe(a), describe(b)) << where;
                EXPECT_EQ(a.stop.wanted, b.stop.wanted) << where;
                EXPECT_TRUE(a.bytes == b.bytes) << where;
                if (b.stop.record > 64) {
                    ++longWalks;
                }
                std::uint8_t one[300];
                std::uint8_t other[300];
                EXPECT_EQ(memo.readSector(address, one, 300), plain.readSector(address, other, 300))
                    << where;
            }
        }
    }
    return longWalks;
}

// The memo's capacity for each run of the tests.
class WalkMemoTest : public ::testing::TestWithParam<std::int32_t> {
protected:
    std::int32_t capacity() const { return GetParam(); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Capacities, WalkMemoTest,
                         ::testing::Values(WalkMemo::kDefaultCapacity, 1024),
                         [](const ::testing::TestParamInfo<std::int32_t>& run) {
                             return "capacity" + std::to_string(run.param);
                         });

TEST_P(WalkMemoTest, AnswersEveryLookupAsThePlainWalkDoes) {
    TempDir dir;
    int longWalks = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::string path =
            dir.write("walks.d88", longWalkFile(seed, 1000 + 400 * static_cast<int>(seed)));
        D88Image memo;
        D88Image plain;
        // Half the files with the memo built at the first long walk, half
        // once the long walks have cost what it costs.
        memo.setWalkMemo(seed % 2 == 0 ? WalkMemo::Trigger::always : WalkMemo::Trigger::automatic,
                         capacity());
        plain.setWalkMemo(WalkMemo::Trigger::off);
        ASSERT_TRUE(memo.open(path.c_str()));
        ASSERT_TRUE(plain.open(path.c_str()));
        longWalks += compareAll(memo, plain, "seed " + std::to_string(seed));
        // The geometry and the image may change under a built memo.
        memo.setGeometry(2, 3);
        plain.setGeometry(2, 3);
        ASSERT_TRUE(memo.selectImage(0));
        ASSERT_TRUE(plain.selectImage(0));
        for (int track = 0; track < 8; ++track) {
            const Outcome a = run(memo, {track, 0, 1, 2, 1}, 4 * 256);
            const Outcome b = run(plain, {track, 0, 1, 2, 1}, 4 * 256);
            EXPECT_EQ(describe(a), describe(b)) << seed << " track " << track;
        }
    }
    // The files do make long walks, where the memo answers.
    EXPECT_GT(longWalks, 5000);
}

TEST_P(WalkMemoTest, TwoReadersInTurnEachKeepTheirOwnMemo) {
    TempDir dir;
    const std::string first = dir.write("first.d88", longWalkFile(31, 2500));
    const std::string second = dir.write("second.d88", longWalkFile(32, 2500));
    D88Image a;
    D88Image b;
    a.setWalkMemo(WalkMemo::Trigger::automatic, capacity());
    b.setWalkMemo(WalkMemo::Trigger::automatic, capacity());
    D88Image plainA;
    D88Image plainB;
    plainA.setWalkMemo(WalkMemo::Trigger::off);
    plainB.setWalkMemo(WalkMemo::Trigger::off);
    ASSERT_TRUE(a.open(first.c_str()) && plainA.open(first.c_str()));
    ASSERT_TRUE(b.open(second.c_str()) && plainB.open(second.c_str()));
    ASSERT_TRUE(a.selectImage(0) && plainA.selectImage(0));
    ASSERT_TRUE(b.selectImage(0) && plainB.selectImage(0));
    // Each lookup of one reader follows one of the other: neither's memo
    // may answer for the other's file.
    for (int track = 0; track < 40; ++track) {
        for (const SectorId& id : longWalkIds()) {
            const SectorAddress address = {track, id.c, id.h, id.r, id.n};
            EXPECT_EQ(describe(run(a, address, 256)), describe(run(plainA, address, 256))) << track;
            EXPECT_EQ(describe(run(b, address, 256)), describe(run(plainB, address, 256))) << track;
        }
    }
}

TEST_P(WalkMemoTest, ReopeningForgetsTheOldFilesWalks) {
    TempDir dir;
    const std::string path = dir.write("walks.d88", longWalkFile(41, 3000));
    D88Image memo;
    memo.setWalkMemo(WalkMemo::Trigger::automatic, capacity());
    ASSERT_TRUE(memo.open(path.c_str()));
    ASSERT_TRUE(memo.selectImage(0));
    for (int track = 0; track < D88Image::kTrackSlots; ++track) {
        (void)run(memo, {track, 0, 0, 1, 1}, 256);
    }
    // Other walks at the same path: the memo of the first file must go.
    dir.write("walks.d88", longWalkFile(42, 3000));
    ASSERT_TRUE(memo.open(path.c_str()));
    D88Image plain;
    plain.setWalkMemo(WalkMemo::Trigger::off);
    ASSERT_TRUE(plain.open(path.c_str()));
    compareAll(memo, plain, "reopened");
}

TEST_P(WalkMemoTest, TurningItOffAndOnKeepsTheAnswers) {
    TempDir dir;
    const std::string path = dir.write("walks.d88", longWalkFile(51, 2000));
    D88Image memo;
    D88Image plain;
    plain.setWalkMemo(WalkMemo::Trigger::off);
    ASSERT_TRUE(memo.open(path.c_str()) && plain.open(path.c_str()));
    ASSERT_TRUE(memo.selectImage(0) && plain.selectImage(0));
    for (int round = 0; round < 6; ++round) {
        memo.setWalkMemo(round % 3 == 0   ? WalkMemo::Trigger::off
                         : round % 3 == 1 ? WalkMemo::Trigger::always
                                          : WalkMemo::Trigger::automatic,
                         capacity());
        for (int track = 0; track < 30; ++track) {
            const SectorAddress address = {track, 1, 0, 3, 1};
            EXPECT_EQ(describe(run(memo, address, 512)), describe(run(plain, address, 512)))
                << round << " " << track;
        }
    }
}

namespace {

// Writes bytes at an offset of a file, leaving a hole before them.
bool writeAt(const std::string& path, std::uint64_t offset, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        file = std::fopen(path.c_str(), "w+b");
    }
    if (file == nullptr) {
        return false;
    }
    const bool ok = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                    std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

TEST_P(WalkMemoTest, WalksPastFourGibibytesAreWalkedInFullWithTheSameAnswers) {
    // A sparse file: image 0 at 0, image 1 at 0x7FFFF000 whose track 0
    // starts 0x7FFF0000 further on, 69,632 bytes short of 4 GiB, and runs
    // 300 records of 496 data bytes past it; the memo keeps 32-bit offsets
    // and must leave such a file to the plain walk.
    TempDir dir;
    const std::string path = dir.file("sparse.d88");
    Bytes first(688, 0);
    putLe32(first, 0x1C, 0x7FFFF000u);
    Bytes second(688, 0);
    putLe32(second, 0x1C, 0x7FFFFFFFu);
    putLe32(second, 0x20, 0x7FFF0000u);
    Bytes records;
    for (int k = 0; k < 300; ++k) {
        Bytes record(16 + 496, static_cast<std::uint8_t>(k));
        record[0] = 0;
        record[1] = 0;
        // R 1..4 after record 64, R 5 and 6 past 4 GiB (record 136 on).
        std::uint8_t r = 0xEE;
        if (k >= 64 && k < 100 && k % 7 == 0) {
            r = static_cast<std::uint8_t>(1 + k / 7 % 4);
        } else if (k >= 150 && k % 50 == 0) {
            r = static_cast<std::uint8_t>(5 + k / 50 % 2);
        }
        record[2] = r;
        record[3] = 1;
        putLe16(record, 4, 0xFFFF);
        putLe16(record, 14, 496);
        records.insert(records.end(), record.begin(), record.end());
    }
    ASSERT_TRUE(writeAt(path, 0, first));
    ASSERT_TRUE(writeAt(path, 0x7FFFF000u, second));
    ASSERT_TRUE(writeAt(path, 0x7FFFF000ull + 0x7FFF0000ull, records));

    D88Image memo;
    D88Image plain;
    memo.setWalkMemo(WalkMemo::Trigger::always, capacity());
    plain.setWalkMemo(WalkMemo::Trigger::off);
    ASSERT_TRUE(memo.open(path.c_str()) && plain.open(path.c_str()));
    ASSERT_EQ(plain.imageCount(), 2);
    ASSERT_TRUE(memo.selectImage(1) && plain.selectImage(1));
    int found = 0;
    for (int r = 1; r <= 7; ++r) {
        const SectorAddress address = {0, 0, 0, r, 1};
        const Outcome a = run(memo, address, 256);
        const Outcome b = run(plain, address, 256);
        EXPECT_EQ(describe(a), describe(b)) << r;
        EXPECT_TRUE(a.bytes == b.bytes) << r;
        found += b.delivered == 256 ? 1 : 0;
        if (b.delivered == 256) {
            EXPECT_GT(b.stop.at.r, r);  // the run went on to the next R
        }
    }
    EXPECT_EQ(found, 6);  // R 1..6 are there, past record 64, two past 4 GiB
}

namespace {

// The walk by its rule, written out again over bytes in memory.
WalkResult walkBytes(const Bytes& file, std::int64_t start, const SectorId& id) {
    WalkResult result;
    std::int64_t at = start;
    for (std::int64_t i = 0;; ++i) {
        result.record = i;
        result.recordOffset = at;
        if (at + 16 > static_cast<std::int64_t>(file.size())) {
            result.end = WalkEnd::fileEnded;
            result.sectorCount = result.dataSize = 0;
            return result;
        }
        const std::uint8_t* h = file.data() + at;
        result.sectorCount = h[4] | h[5] << 8;
        result.dataSize = h[14] | h[15] << 8;
        if (result.sectorCount == 0) {
            result.end = WalkEnd::zeroCount;
            return result;
        }
        if (h[0] == id.c && h[1] == id.h && h[2] == id.r && h[3] == id.n) {
            result.end = WalkEnd::matched;
            return result;
        }
        at += 16 + result.dataSize;
        if (i == result.sectorCount - 1) {
            result.end = WalkEnd::byCount;
            return result;
        }
    }
}

std::int32_t readBytes(void* context, std::int64_t offset, std::uint8_t* dest, std::int32_t count) {
    const Bytes& file = *static_cast<const Bytes*>(context);
    std::int32_t copied = 0;
    while (copied < count && offset + copied < static_cast<std::int64_t>(file.size())) {
        dest[copied] = file[static_cast<std::size_t>(offset + copied)];
        ++copied;
    }
    return copied;
}

}  // namespace

// The memo by itself, over bytes in memory: from starts on and off record
// boundaries, every lookup ends where the walk's rule ends it; a start it
// was not built from is no answer; past its capacity it fails.
TEST_P(WalkMemoTest, AloneAnswersAsTheWalkRuleOverTheSameBytes) {
    Bytes file = longWalkFile(61, 3000);
    RecordSource source;
    source.context = &file;
    source.read = readBytes;
    WalkMemo memo;
    memo.configure(WalkMemo::Trigger::always, capacity());
    ASSERT_TRUE(memo.beginBuild());
    std::vector<std::int64_t> starts;
    for (std::int64_t at = 688; at < static_cast<std::int64_t>(file.size()); at += 997) {
        starts.push_back(at);
        memo.addStart(at);
        memo.addStart(at);  // repeats are fine
    }
    const bool built = memo.finishBuild(static_cast<std::int64_t>(file.size()), source);
    ASSERT_EQ(built, memo.built());
    if (!built) {
        EXPECT_TRUE(memo.failed());
        EXPECT_EQ(memo.plainRecords(), INT64_MAX);  // every walk in full from now on
        WalkResult none;
        EXPECT_FALSE(memo.lookup(starts[0], 0, 0, 1, 1, none));
        EXPECT_LT(capacity(), 10000);  // only a small memo may fail here
        return;
    }
    int matched = 0;
    for (const std::int64_t start : starts) {
        for (const SectorId& id : longWalkIds()) {
            WalkResult got;
            ASSERT_TRUE(memo.lookup(start, id.c, id.h, id.r, id.n, got));
            const WalkResult want = walkBytes(file, start, id);
            const std::string where = std::to_string(start) + " R " + std::to_string(id.r);
            EXPECT_EQ(static_cast<int>(got.end), static_cast<int>(want.end)) << where;
            EXPECT_EQ(got.record, want.record) << where;
            EXPECT_EQ(got.recordOffset, want.recordOffset) << where;
            EXPECT_EQ(got.sectorCount, want.sectorCount) << where;
            EXPECT_EQ(got.dataSize, want.dataSize) << where;
            matched += want.end == WalkEnd::matched ? 1 : 0;
        }
        WalkResult outside;
        EXPECT_FALSE(memo.lookup(start, 256, 0, 1, 1, outside) && outside.end == WalkEnd::matched);
    }
    EXPECT_GT(matched, 0);
    WalkResult unknown;
    EXPECT_FALSE(memo.lookup(starts[0] + 1, 0, 0, 1, 1, unknown));
    memo.reset();
    EXPECT_FALSE(memo.built());
    EXPECT_FALSE(memo.lookup(starts[0], 0, 0, 1, 1, unknown));
}

// The layout whose every record is an entry of its own, at the sizes where
// the memo once outgrew its room and gave up (4.4 to 5.0 MB, 2.0 to 2.3
// million entries) and at 16 MiB: the memo holds every record, within its
// capacity of 12 times the file plus 8 MiB and so within 16 times the file
// plus 16 MiB, and its lookups are the plain walk's.
TEST(WalkMemoBound, HoldsEveryRecordOfTheRoomFillingLayoutWithinItsCapacityAtEverySize) {
    TempDir dir;
    for (const std::size_t bytes : {std::size_t{4400000}, std::size_t{4900000},
                                    std::size_t{5000000}, std::size_t{16} << 20}) {
        SCOPED_TRACE(bytes);
        const Bytes file = attackFile("room-filling", bytes);
        ASSERT_FALSE(file.empty());
        const std::string path = dir.write("filling.d88", file);
        const std::int64_t size = static_cast<std::int64_t>(file.size());
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always);
        ASSERT_TRUE(reader.open(path.c_str()));
        PlainWalk plain(file);
        for (const int image : {0, 31, 63}) {
            ASSERT_TRUE(reader.selectImage(image) && plain.selectImage(image));
            for (const int track : {0, 1, 40, 79, 161}) {
                const SectorAddress address = {track, track >> 1, track & 1, 2, 1};
                std::uint8_t mine[512];
                std::uint8_t theirs[512];
                RunStop myStop;
                RunStop theirStop;
                const std::int32_t got = reader.readRun(address, mine, 512, &myStop);
                EXPECT_EQ(got, plain.readRun(address, theirs, 512, theirStop));
                EXPECT_EQ(myStop.record, theirStop.record) << image << " " << track;
                EXPECT_TRUE(std::equal(mine, mine + got, theirs)) << image << " " << track;
            }
        }
        const WalkMemoState memo = reader.walkMemo();
        EXPECT_TRUE(memo.built);
        EXPECT_EQ(memo.heldUpTo, -1);
        EXPECT_GT(memo.recordsPassed, size / 3);  // about one record every two bytes
        EXPECT_LE(memo.peakBytes, 12 * size + (std::int64_t{8} << 20));
        EXPECT_LE(memo.peakBytes, 16 * size + (std::int64_t{16} << 20));
    }
}
