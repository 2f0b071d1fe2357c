// The reader against an independent plain walk (support/plain_walk.h) on
// files built to make walks as costly as possible (fixtures/walk_attacks.h)
// in small versions: every lookup, every run and where it stopped, every
// listing, with the walk memo in each of its modes, and with a memo too
// small for these files, where the reader must walk in full.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/long_walks.h"
#include "fixtures/walk_attacks.h"
#include "image/d88_image.h"
#include "image/walk_memo.h"
#include "tests/support/plain_walk.h"
#include "tests/support/temp_dir.h"

namespace {

std::string describe(std::int32_t delivered, const RunStop& s) {
    return "delivered " + std::to_string(delivered) + " reason " +
           std::to_string(static_cast<int>(s.reason)) + " at " + std::to_string(s.at.track) + "/" +
           std::to_string(s.at.c) + "/" + std::to_string(s.at.h) + "/" + std::to_string(s.at.r) +
           "/" + std::to_string(s.at.n) + " wanted " + std::to_string(s.wanted) + " got " +
           std::to_string(s.got) + " found " + std::to_string(s.sectorFound) + " record " +
           std::to_string(s.record) + " @" + std::to_string(s.recordOffset) + " count " +
           std::to_string(s.sectorCount) + " size " + std::to_string(s.dataSize);
}

// The IDs a case asks for: the long-walk set (whose N 1 ones the small
// disk at the end of each attack carries) and the IDs of records along the
// first tracks' walks, near and far, so that lookups also end on the way.
std::vector<SectorId> idsToAsk(const Bytes& file) {
    std::vector<SectorId> ids = longWalkIds();
    PlainWalk plain(file);
    if (plain.imageCount() == 0 || !plain.selectImage(0)) {
        return ids;
    }
    std::vector<std::uint8_t> listed(4 * 20000);
    for (int track = 0; track < 2; ++track) {
        const std::int32_t bytes =
            plain.listSectorIds(track, listed.data(), static_cast<std::int32_t>(listed.size()));
        for (const std::int32_t position : {1, 2, 3, 10, 100, 1000, 5000, 19999}) {
            if (4 * position + 4 <= bytes) {
                const std::uint8_t* id = listed.data() + 4 * position;
                ids.push_back({id[0], id[1], id[2], id[3]});
            }
        }
    }
    return ids;
}

struct AttackCase {
    std::string name;
    Bytes file;
    std::vector<int> images;  // empty: all
};

std::vector<AttackCase> attackCases() {
    return {
        {"every-offset", attackFile("every-offset", 256 << 10), {}},
        {"every-offset, 1 MiB", attackFile("every-offset", 1 << 20), {0, 5, 16}},
        {"far-apart", attackFile("far-apart", 66 * 32784 + 50000), {0, 1, 63}},
        {"eight-chains", attackFile("eight-chains", 256 << 10), {0, 1, 62, 63}},
        {"many-starts", attackFile("many-starts", 256 << 10), {0, 1, 63}},
        {"distinct-ids", attackFile("distinct-ids", 256 << 10), {0, 63}},
        {"four-chains", attackFile("four-chains", 256 << 10), {0, 63}},
        {"six-chains", attackFile("six-chains", 256 << 10), {0, 1, 63}},
        {"room-filling", attackFile("room-filling", 256 << 10), {0, 1, 15}},
        {"long walks", longWalkFile(61, 6000), {}},
    };
}

const int kTracks[] = {-1, 0, 1, 2, 3, 5, 17, 40, 79, 80, 120, 163, 164};

// Every lookup of every chosen image and track; counts the walks that
// passed 64 records, where the memo takes over.
void compareLookups(D88Image& reader, PlainWalk& plain, const AttackCase& c,
                    const std::vector<SectorId>& ids, const std::string& what, int& longWalks) {
    std::vector<int> images = c.images;
    if (images.empty()) {
        for (int index = 0; index < plain.imageCount(); ++index) {
            images.push_back(index);
        }
    }
    for (const int index : images) {
        EXPECT_TRUE(reader.selectImage(index)) << what;
        EXPECT_TRUE(plain.selectImage(index)) << what;
        for (const int track : kTracks) {
            for (const SectorId& id : ids) {
                const SectorAddress address = {track, id.c, id.h, id.r, id.n};
                const std::string where = what + " image " + std::to_string(index) + " track " +
                                          std::to_string(track) + " id " + std::to_string(id.c) +
                                          "/" + std::to_string(id.h) + "/" + std::to_string(id.r) +
                                          "/" + std::to_string(id.n);
                // Three sectors' worth: runs step on to R + 1 and R + 2.
                const std::int32_t total = 3 * (128 << std::min<int>(id.n, 2));
                Bytes mine(static_cast<std::size_t>(total), 0xA5);
                Bytes theirs(static_cast<std::size_t>(total), 0xA5);
                RunStop myStop;
                RunStop theirStop;
                const std::int32_t a = reader.readRun(address, mine.data(), total, &myStop);
                const std::int32_t b = plain.readRun(address, theirs.data(), total, theirStop);
                ASSERT_EQ(describe(a, myStop), describe(b, theirStop)) << where;
                ASSERT_TRUE(mine == theirs) << where;
                longWalks += theirStop.record > 64 ? 1 : 0;
                std::uint8_t one[300];
                std::uint8_t other[300];
                const std::int32_t got = reader.readSector(address, one, 300);
                ASSERT_EQ(got, plain.readSector(address, other, 300)) << where;
                ASSERT_TRUE(std::equal(one, one + got, other)) << where;
            }
            for (const std::int32_t bytes : {0, 6, 64, 4 * 4096}) {
                std::vector<std::uint8_t> mine(static_cast<std::size_t>(bytes) + 1, 0);
                std::vector<std::uint8_t> theirs(static_cast<std::size_t>(bytes) + 1, 0);
                ASSERT_EQ(reader.listSectorIds(track, mine.data(), bytes),
                          plain.listSectorIds(track, theirs.data(), bytes))
                    << what << " listing track " << track << " in " << bytes;
                ASSERT_TRUE(mine == theirs) << what << " listing track " << track;
            }
        }
    }
}

struct MemoSetting {
    WalkMemo::Trigger trigger;
    std::int64_t capacity;
};

class AttackTest : public ::testing::TestWithParam<MemoSetting> {};

TEST_P(AttackTest, EveryLookupIsThePlainWalks) {
    TempDir dir;
    for (const AttackCase& c : attackCases()) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        const std::string path = dir.write("attack.d88", c.file);
        D88Image reader;
        reader.setWalkMemo(GetParam().trigger, GetParam().capacity);
        ASSERT_TRUE(reader.open(path.c_str())) << c.name;
        PlainWalk plain(c.file);
        ASSERT_EQ(reader.imageCount(), plain.imageCount()) << c.name;
        const std::vector<SectorId> ids = idsToAsk(c.file);
        int longWalks = 0;
        compareLookups(reader, plain, c, ids, c.name, longWalks);
        EXPECT_GT(longWalks, 100) << c.name << ": the walks should run long";
        // Another geometry under whatever the lookups built.
        reader.setGeometry(2, 3);
        plain.setGeometry(2, 3);
        AttackCase some = c;
        some.images = {c.images.empty() ? 0 : c.images.back()};
        compareLookups(reader, plain, some, ids, c.name + " geometry 2..3", longWalks);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

std::string settingName(const ::testing::TestParamInfo<MemoSetting>& setting) {
    std::string name = "Off";
    switch (setting.param.trigger) {
        case WalkMemo::Trigger::automatic:
            name = "Automatic";
            break;
        case WalkMemo::Trigger::always:
            name = "Always";
            break;
        case WalkMemo::Trigger::off:
            break;
    }
    return setting.param.capacity == WalkMemo::kDefaultCapacity
               ? name
               : name + "Capacity" + std::to_string(setting.param.capacity);
}

INSTANTIATE_TEST_SUITE_P(
    WalkMemo, AttackTest,
    ::testing::Values(MemoSetting{WalkMemo::Trigger::automatic, WalkMemo::kDefaultCapacity},
                      MemoSetting{WalkMemo::Trigger::always, WalkMemo::kDefaultCapacity},
                      MemoSetting{WalkMemo::Trigger::off, WalkMemo::kDefaultCapacity},
                      // Too small for any memo: every walk in full.
                      MemoSetting{WalkMemo::Trigger::always, 1024},
                      // No room for a copy of the files past 512 KiB: the
                      // build reads them through its window.
                      MemoSetting{WalkMemo::Trigger::always, 9 << 20}),
    settingName);

// Walks whose records lie a block apart cost a read each: the memo takes
// over once those reads have cost about what reading the file does, long
// before the records passed alone would have.
TEST(WalkMemoTrigger, CountsTheBlockReadsOfFarApartRecords) {
    TempDir dir;
    const Bytes file = attackFile("far-apart", 66 * 32784 + 50000);
    const std::string path = dir.write("far.d88", file);
    D88Image reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    std::int64_t passed = 0;
    int lookups = 0;
    for (int index = 0; index < reader.imageCount() && !reader.walkMemo().built; ++index) {
        ASSERT_TRUE(reader.selectImage(index));
        for (int r = 1; r <= 16 && !reader.walkMemo().built; ++r) {
            std::uint8_t sector[256];
            RunStop stop;
            static_cast<void>(reader.readRun({0, 0, 0, r, 1}, sector, 256, &stop));
            passed += stop.record > 0 ? stop.record : 66;
            ++lookups;
        }
    }
    EXPECT_TRUE(reader.walkMemo().built);
    EXPECT_LT(passed, static_cast<std::int64_t>(file.size()) / 20) << lookups << " lookups";
}

namespace {

// Every track's lookups of sectors 2 and 3 of the first 16 tracks of an
// image, against the plain walk.
void compareFirstTracks(D88Image& reader, PlainWalk& plain, int image, const std::string& what) {
    ASSERT_TRUE(reader.selectImage(image) && plain.selectImage(image)) << what;
    for (int track = 0; track < 16; ++track) {
        std::uint8_t mine[512];
        std::uint8_t theirs[512];
        RunStop myStop;
        RunStop theirStop;
        const SectorAddress address = {track, track >> 1, track & 1, 2, 1};
        const std::int32_t a = reader.readRun(address, mine, 512, &myStop);
        ASSERT_EQ(describe(a, myStop),
                  describe(plain.readRun(address, theirs, 512, theirStop), theirStop))
            << what << " track " << track;
        ASSERT_TRUE(std::equal(mine, mine + a, theirs)) << what << " track " << track;
    }
}

}  // namespace

// A capacity the entries would pass leaves a memo over the records met
// before it was reached, and the walks past them go on plainly, with the
// plain walk's answers; one below the memo's own tables leaves the file to
// the plain walk, the memo's memory given back.
TEST(WalkMemoTrigger, ACapacityTheBuildWouldPassKeepsWhatFitsAndTheAnswers) {
    TempDir dir;
    // A record with an ID of its own at every 16 bytes: an entry each.
    const Bytes file = attackFile("distinct-ids", 1 << 20);
    const std::string path = dir.write("ids.d88", file);
    PlainWalk plain(file);
    for (const std::int64_t capacity : {std::int64_t{2} << 20, std::int64_t{1} << 19}) {
        SCOPED_TRACE(capacity);
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always, capacity);
        ASSERT_TRUE(reader.open(path.c_str()));
        compareFirstTracks(reader, plain, 3, "distinct-ids");
        const WalkMemoState memo = reader.walkMemo();
        EXPECT_LE(memo.peakBytes, capacity);
        if (capacity > (1 << 20)) {
            EXPECT_TRUE(memo.built);
            EXPECT_GT(memo.heldUpTo, 64 * 688);  // it held records, not all of them
            EXPECT_LT(memo.heldUpTo, static_cast<std::int64_t>(file.size()));
            EXPECT_GT(memo.peakBytes, 1 << 20);
        } else {
            EXPECT_TRUE(memo.failed);
            EXPECT_EQ(memo.bytesHeld, 0);
        }
    }
}

// Memory refused while the build holds its copy of the file sends the copy
// back and the build on through its window, instead of cutting the memo
// short (the capacity and the heap refuse alike): here a capacity with room
// for the copy of a 2 MiB file of the room-filling layout (at most half of
// what is left after 8 MiB) and for its memo of a million entries, but not
// for both. A little less and the memo holds the records up to where it
// was refused.
TEST(WalkMemoTrigger, MemoryRefusedWhileTheCopyIsHeldGivesTheCopyBackFirst) {
    TempDir dir;
    const Bytes file = attackFile("room-filling", 2 << 20);
    const std::string path = dir.write("filling.d88", file);
    PlainWalk plain(file);
    for (const std::int64_t capacity : {std::int64_t{15} << 20, std::int64_t{13} << 20}) {
        SCOPED_TRACE(capacity);
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always, capacity);
        ASSERT_TRUE(reader.open(path.c_str()));
        for (const int image : {0, 40, 63}) {
            compareFirstTracks(reader, plain, image, "room-filling image " + std::to_string(image));
        }
        const WalkMemoState memo = reader.walkMemo();
        EXPECT_TRUE(memo.built);
        EXPECT_FALSE(memo.holdsCopy);
        EXPECT_LE(memo.peakBytes, capacity);
        if (capacity == std::int64_t{15} << 20) {
            EXPECT_EQ(memo.heldUpTo, -1);
        } else {
            EXPECT_GT(memo.heldUpTo, static_cast<std::int64_t>(file.size()) / 2);
        }
    }
}

// Memory refused part way, at whatever place: every lookup, run and
// listing is still the plain walk's, on a small file of the room-filling
// layout, whose every record is an entry of its own, under capacities that
// cut its memo short at places all through the file.
TEST(WalkMemoTrigger, AMemoCutShortAnywhereAnswersAsThePlainWalk) {
    TempDir dir;
    const AttackCase c = {"room-filling", attackFile("room-filling", 256 << 10), {0, 9, 15}};
    const std::string path = dir.write("filling.d88", c.file);
    PlainWalk plain(c.file);
    const std::vector<SectorId> ids = idsToAsk(c.file);
    std::int64_t full = 0;
    {
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always);
        ASSERT_TRUE(reader.open(path.c_str()) && reader.selectImage(0));
        std::uint8_t sector[256];
        static_cast<void>(reader.readRun({0, 0, 0, 1, 1}, sector, 256));
        ASSERT_TRUE(reader.walkMemo().built);
        ASSERT_EQ(reader.walkMemo().heldUpTo, -1);
        full = reader.walkMemo().peakBytes;
    }
    int cutShort = 0;
    std::int64_t lastHeld = -1;
    for (std::int64_t less = 1 << 20; less >= 16 << 10; less /= 2) {
        SCOPED_TRACE(less);
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always, full - less);
        ASSERT_TRUE(reader.open(path.c_str()));
        int longWalks = 0;
        compareLookups(reader, plain, c, ids, "room-filling", longWalks);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const WalkMemoState memo = reader.walkMemo();
        EXPECT_LE(memo.peakBytes, full - less);
        if (memo.built && memo.heldUpTo >= 0) {
            EXPECT_GT(memo.heldUpTo, lastHeld);  // more room, more records held
            lastHeld = memo.heldUpTo;
            ++cutShort;
        }
    }
    EXPECT_GE(cutShort, 3);
}

// Entries repeat where the build's table of the keys met lately forgets
// one (20,000 IDs over and over in one stretch, more than its slots keep
// apart): the memo keeps the first record of each ID however often it was
// kept, so every lookup ends at the first match, as the plain walk does.
TEST(WalkMemoEntries, IdsMetOverAndOverEndEachLookupAtTheFirst) {
    constexpr int kIds = 20000;
    constexpr int kRecords = 3 * kIds + 500;
    Bytes file = sharedChainFile(1, kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const std::size_t at = D88Builder::kHeaderBytes + 16 * static_cast<std::size_t>(i);
        const int k = i % kIds;
        file[at] = static_cast<std::uint8_t>(k & 0xFF);
        file[at + 1] = static_cast<std::uint8_t>(k >> 8);
        file[at + 2] = static_cast<std::uint8_t>(1 + k % 7);
        file[at + 3] = 1;
    }
    TempDir dir;
    const std::string path = dir.write("ids.d88", file);
    D88Image reader;
    reader.setWalkMemo(WalkMemo::Trigger::always);
    ASSERT_TRUE(reader.open(path.c_str()));
    PlainWalk plain(file);
    ASSERT_TRUE(reader.selectImage(0) && plain.selectImage(0));
    for (int k = 0; k <= kIds; k += k < kIds - 40 ? 13 : 1) {
        const SectorAddress address = {k % 3, k & 0xFF, k >> 8, 1 + k % 7, 1};
        std::uint8_t mine[256];
        std::uint8_t theirs[256];
        RunStop myStop;
        RunStop theirStop;
        ASSERT_EQ(describe(reader.readRun(address, mine, 256, &myStop), myStop),
                  describe(plain.readRun(address, theirs, 256, theirStop), theirStop))
            << "ID " << k;
    }
    EXPECT_TRUE(reader.walkMemo().built);
}

// The memo takes memory as its build needs it, so that a limit on the
// address space that the file's memo fits under leaves it working: here
// 64 MiB above what the process holds, for a file of 4 MiB whose walks
// reach three million records.
TEST(WalkMemoMemory, AnAddressSpaceLimitTheMemoFitsUnderKeepsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is past any such limit";
#endif
#endif
    TempDir dir;
    const std::string path = dir.write("every.d88", attackFile("every-offset", 4 << 20));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
            _exit(3);
        }
        std::fclose(statm);
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
            (rlim_t{64} << 20);
        const struct rlimit bound = {limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) {
            _exit(4);
        }
        D88Image reader;
        reader.setWalkMemo(WalkMemo::Trigger::always);
        if (!reader.open(path.c_str()) || !reader.selectImage(0)) {
            _exit(5);
        }
        std::uint8_t sector[256];
        static_cast<void>(reader.readRun({0, 0, 0, 1, 1}, sector, 256));
        _exit(reader.walkMemo().built ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the memo was not built under the limit";
}

}  // namespace

// A run whose next sector is the record right after the one it found last
// (as on a sound disk), or the first record of the next track, takes it
// without walking the track again; wherever the plain walk would answer
// otherwise, the run walks. Every start and length of run on tracks laid
// out to tell the two apart, against the plain walk.
TEST(RunsInOrder, FindEachNextSectorAsThePlainWalkDoes) {
    // Every record's data a value of its own, so that a run that takes
    // another record than the plain walk's shows.
    std::uint8_t serial = 0;
    const auto record = [&serial](std::uint8_t r, std::size_t bytes = 256, int count = -1,
                                  std::uint8_t n = 1) {
        SectorRecord sector;
        sector.id = {0, 0, r, n};
        sector.data = Bytes(bytes, ++serial);
        if (count >= 0) {
            sector.sectorCount = static_cast<std::uint16_t>(count);
        }
        return sector;
    };
    const auto onTrack = [](D88Builder& disk, int track, const std::vector<SectorRecord>& records) {
        for (SectorRecord sector : records) {
            sector.id.c = static_cast<std::uint8_t>(track >> 1);
            sector.id.h = static_cast<std::uint8_t>(track & 1);
            disk.track(track).sector(sector);
        }
    };
    const auto inOrder = [&](int sectors) {
        std::vector<SectorRecord> records;
        for (int r = 1; r <= sectors; ++r) {
            records.push_back(record(static_cast<std::uint8_t>(r)));
        }
        return records;
    };
    struct Case {
        const char* what;
        std::function<void(D88Builder&)> lay;
    };
    const Case cases[] = {
        {"in order", [&](D88Builder& d) { onTrack(d, 0, inOrder(4)), onTrack(d, 1, inOrder(4)); }},
        {"an ID passed before the first found",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(4), record(2), record(3), record(4)});
             onTrack(d, 1, inOrder(4));
         }},
        {"a found record's count ends the walk",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2, 256, 2), record(3), record(4)});
             onTrack(d, 1, inOrder(4));
         }},
        {"the next record counts 0",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2), record(3, 256, 0), record(3), record(4)});
         }},
        {"the next record is short",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2, 128), record(3), record(4)});
         }},
        {"the next record has another N",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2, 512, -1, 2), record(2), record(3), record(4)});
         }},
        {"an ID again after the next",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2), record(3), record(2), record(3), record(4)});
         }},
        {"the next track starts with another sector",
         [&](D88Builder& d) {
             onTrack(d, 0, inOrder(4));
             onTrack(d, 1, {record(2), record(1), record(3), record(4)});
         }},
        {"the next track lies before",
         [&](D88Builder& d) {
             onTrack(d, 0, inOrder(4));
             onTrack(d, 1, inOrder(4));
             d.trackOffset(2, 0x2B0);  // track 2 is track 0's records again
         }},
        {"the next track is absent", [&](D88Builder& d) { onTrack(d, 0, inOrder(4)); }},
        {"the first found past the IDs a run notes",
         [&](D88Builder& d) {
             std::vector<SectorRecord> records(40, record(9));
             for (int r = 1; r <= 4; ++r) {
                 records.push_back(record(static_cast<std::uint8_t>(r)));
             }
             records.push_back(record(1));
             onTrack(d, 0, records);
             onTrack(d, 1, inOrder(4));
         }},
        {"the next record is cut off by the end of the file",
         [&](D88Builder& d) {
             onTrack(d, 0, {record(1), record(2), record(3, 0, -1)});
         }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        D88Builder disk;
        c.lay(disk);
        Bytes file = disk.build();
        if (std::string(c.what) == "the next record is cut off by the end of the file") {
            truncate(file, file.size() - 8);
        }
        const std::string path = dir.write("runs.d88", file);
        for (const WalkMemoTrigger trigger : {WalkMemoTrigger::automatic, WalkMemoTrigger::off}) {
            D88Image reader;
            reader.setWalkMemo(trigger);
            ASSERT_TRUE(reader.open(path.c_str()));
            PlainWalk plain(file);
            ASSERT_TRUE(reader.selectImage(0) && plain.selectImage(0));
            for (const int last : {4, 16}) {
                reader.setGeometry(1, last);
                plain.setGeometry(1, last);
                for (int r = 1; r <= 5; ++r) {
                    for (std::int32_t bytes = 1; bytes <= 12 * 256; bytes += 128) {
                        const SectorAddress address = {0, 0, 0, r, 1};
                        Bytes mine(static_cast<std::size_t>(bytes), 0xA5);
                        Bytes theirs(static_cast<std::size_t>(bytes), 0xA5);
                        RunStop myStop;
                        RunStop theirStop;
                        const std::int32_t a = reader.readRun(address, mine.data(), bytes, &myStop);
                        const std::int32_t b =
                            plain.readRun(address, theirs.data(), bytes, theirStop);
                        ASSERT_EQ(describe(a, myStop), describe(b, theirStop))
                            << c.what << ": R " << r << ", " << bytes << " bytes, last " << last;
                        ASSERT_TRUE(mine == theirs) << c.what << ": R " << r << ", " << bytes;
                        // The same without a stop asked for.
                        ASSERT_EQ(reader.readRun(address, mine.data(), bytes), b) << c.what;
                    }
                }
            }
        }
    }
}
