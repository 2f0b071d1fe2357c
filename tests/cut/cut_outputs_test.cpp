// What d88cut says and writes on damaged disks, and on every file the
// fixtures make.
//
// A run that breaks off inside a file is said on standard error, one line
// after the file's "cutting ..." line; standard output, the files and the
// exit status are those of a run that says nothing of it. The outputs on
// every fixture are kept in tests/golden/d88cut/outputs.txt (standard
// output whole, each file as its length and an FNV-1a digest), captured
// before d88cut said anything of damage; a change that shows there is a
// fault or a deliberate change of the outputs, for which the file is
// written anew by running this test with D88CUT_WRITE_GOLDEN=1 in the
// environment and the diff reviewed like code. Standard output is d88cut's
// Shift-JIS; outputs-utf8.txt beside it is the same text as UTF-8, written
// with it, so that the diff can be read: the test holds it to the bytes by
// converting it back (the C library's converter, not d88cut's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp932.h"
#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"
#include "fixtures/long_walks.h"
#include "fixtures/walk_attacks.h"
#include "tests/support/run_tool.h"
#include "tests/support/shift_jis.h"
#include "tests/support/temp_dir.h"

namespace {

using FileSet = std::map<std::string, Bytes>;

const std::string kDiskBLine = shiftJis("Disk B (テンブラ) を認識しました.\n");

// Disk B's files lie back to back: TEMBRA1 from track 0 sector 3,
// TEMBRA3 from track 6 sector 3 to track 16 sector 2, TEMBRA2 from track
// 16 sector 3 to track 19 sector 2. Damage on track 16 breaks TEMBRA3 at
// its sector 1 and keeps TEMBRA2 from its first sector.
Bytes diskBFlat() { return flatDisk(12, kDiskBSignature); }

// Where sector R of track t starts in the file setDiskBuilder builds:
// after the header, 16 records of 16 + 256 bytes a track.
std::size_t recordOffset(int track, int sector) {
    return D88Builder::kHeaderBytes +
           static_cast<std::size_t>(track * kSetSectorsPerTrack + sector - 1) *
               (16 + kSetSectorBytes);
}

struct Break {
    const char* name;
    std::function<Bytes(D88Builder&)> damage;  // edits the disk, returns the file
    std::vector<const char*> written;          // the files in "cutting" order
    FileSet files;                             // what they hold
    std::string err;                           // standard error, exactly
};

// The bytes of a file of disk B, with the bytes from `from` (an offset in
// the file) on zero, as d88cut writes it when its run broke there.
Bytes zeroedFrom(const Bytes& flat, int track, int sector, std::size_t size, std::size_t from) {
    Bytes bytes = flatSlice(flat, track, sector, size);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0);
    return bytes;
}

// Each kind of break a run of d88cut meets, on disk B.
std::vector<Break> breaks() {
    const Bytes flat = diskBFlat();
    const Bytes tembra1 = flatSlice(flat, 0, 3, 24576);
    const Bytes tembra2 = flatSlice(flat, 16, 3, 12288);
    // TEMBRA3's 158 sectors before track 16, then zeros.
    const Bytes tembra3Cut = zeroedFrom(flat, 6, 3, 40960, 40448);
    const std::string cut3 = "d88cut: TEMBRA3: 512 of 40960 bytes are zeros: ";
    const auto noTembra2 = [&](const std::string& why3, const std::string& why2) {
        // In table order: TEMBRA2 comes before TEMBRA3.
        return "d88cut: TEMBRA2: not written: " + why2 + "\n" + cut3 + why3 + "\n";
    };
    std::vector<Break> out;
    out.push_back(
        {"track-absent",
         [](D88Builder& disk) { return disk.dropTrack(16).build(); },
         {"TEMBRA1", "TEMBRA3"},
         {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Cut}},
         noTembra2("track absent at track 16 (C8 H0 R1)", "track absent at track 16 (C8 H0 R3)")});
    out.push_back({"track-offset-outside-the-image",
                   [](D88Builder& disk) { return disk.trackOffset(16, 0x7FFFFF00u).build(); },
                   {"TEMBRA1", "TEMBRA3"},
                   {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Cut}},
                   noTembra2("track offset past the image's end at track 16 (C8 H0 R1)",
                             "track offset past the image's end at track 16 (C8 H0 R3)")});
    out.push_back({"track-past-the-file",
                   [](D88Builder& disk) {
                       const std::uint32_t past = static_cast<std::uint32_t>(recordOffset(80, 1));
                       return disk.diskSize(past + 100000).trackOffset(16, past + 5000).build();
                   },
                   {"TEMBRA1", "TEMBRA3"},
                   {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Cut}},
                   noTembra2("track past the end of the file at track 16 (C8 H0 R1)",
                             "track past the end of the file at track 16 (C8 H0 R3)")});
    out.push_back({"empty-track",
                   [](D88Builder& disk) {
                       disk.track(16).records()[0].sectorCount = 0;
                       return disk.build();
                   },
                   {"TEMBRA1", "TEMBRA3"},
                   {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Cut}},
                   noTembra2("track holds no sectors at track 16 (C8 H0 R1)",
                             "track holds no sectors at track 16 (C8 H0 R3)")});
    out.push_back({"sector-missing",
                   [](D88Builder& disk) {
                       auto& records = disk.track(16).records();
                       records.erase(records.begin() + 2);  // R3
                       records.erase(records.begin());      // R1
                       return disk.build();
                   },
                   {"TEMBRA1", "TEMBRA3"},
                   {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Cut}},
                   noTembra2("sector missing at track 16 (C8 H0 R1)",
                             "sector missing at track 16 (C8 H0 R3)")});
    // A short sector's bytes stand in the file; only the rest is zeros.
    Bytes tembra3Short = tembra3Cut;
    std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>(flatOffset(16, 1)), 128,
                tembra3Short.begin() + 40448);
    out.push_back({"sector-short",
                   [](D88Builder& disk) {
                       disk.track(16).records()[0].data.resize(128);
                       disk.track(16).records()[2].data.resize(128);
                       return disk.build();
                   },
                   {"TEMBRA1", "TEMBRA3"},
                   {{"TEMBRA1", tembra1}, {"TEMBRA3", tembra3Short}},
                   "d88cut: TEMBRA2: not written: sector short (128 of 256 bytes) at track 16 "
                   "(C8 H0 R3)\nd88cut: TEMBRA3: 384 of 40960 bytes are zeros: sector short "
                   "(128 of 256 bytes) at track 16 (C8 H0 R1)\n"});
    // The file ends 100 bytes into the data of track 19's sector 1, inside
    // TEMBRA2: its 46 sectors before, those 100 bytes, then zeros.
    Bytes tembra2Cut = zeroedFrom(flat, 16, 3, 12288, 46 * 256 + 100);
    out.push_back(
        {"data-cut-by-the-files-end",
         [](D88Builder& disk) {
             Bytes file = disk.build();
             truncate(file, recordOffset(19, 1) + 16 + 100);
             return file;
         },
         {"TEMBRA1", "TEMBRA2", "TEMBRA3"},
         {{"TEMBRA1", tembra1}, {"TEMBRA2", tembra2Cut}, {"TEMBRA3", flatSlice(flat, 6, 3, 40960)}},
         "d88cut: TEMBRA2: 412 of 12288 bytes are zeros: sector short (100 of 256 "
         "bytes, the file ends inside it) at track 19 (C9 H1 R1)\n"});
    return out;
}

Bytes damagedFile(const Break& b) {
    D88Builder disk = setDiskBuilder(diskBFlat(), "DISK B");
    return b.damage(disk);
}

FileSet filesIn(const TempDir& dir) {
    FileSet set;
    for (const std::string& name : dir.entries()) {
        set[name] = readFile(dir.file(name));
    }
    return set;
}

}  // namespace

TEST(CommandLineBreaks, EachBreakIsSaidOnStandardErrorAndNothingElseChanges) {
    for (const Break& b : breaks()) {
        TempDir input, work;
        const ToolRun run = runTool(work.path(), {input.write("damaged.d88", damagedFile(b))});
        EXPECT_EQ(run.status, 0) << b.name;
        std::string out = kDiskBLine;
        for (const char* name : b.written) {
            out += std::string("cutting ... ") + name + "\n";
        }
        EXPECT_EQ(run.out, out) << b.name;
        EXPECT_EQ(run.err, b.err) << b.name;
        const FileSet files = filesIn(work);
        EXPECT_EQ(files.size(), b.files.size()) << b.name;
        for (const auto& [name, bytes] : b.files) {
            EXPECT_TRUE(files.count(name) == 1 && files.at(name) == bytes)
                << b.name << ": " << name;
        }
    }
}

TEST(CommandLineBreaks, TheLineFollowsTheFilesCuttingLine) {
    if (toolIsWindowsExe()) {
        GTEST_SKIP() << "the shell joins the streams of a native program only";
    }
    TempDir input, work;
    const std::string d88 = input.write("damaged.d88", damagedFile(breaks()[0]));
    const ToolRun run = runTool("/bin/sh", work.path(),
                                {"-c", "$D88CUT_LAUNCHER \"$0\" \"$1\" 2>&1", toolPath(), d88});
    EXPECT_EQ(run.out, kDiskBLine +
                           "cutting ... TEMBRA1\n"
                           "d88cut: TEMBRA2: not written: track absent at track 16 (C8 H0 R3)\n"
                           "cutting ... TEMBRA3\n"
                           "d88cut: TEMBRA3: 512 of 40960 bytes are zeros: track absent at track "
                           "16 (C8 H0 R1)\n");
}

namespace {

struct Fixture {
    std::string name;
    Bytes file;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    out.push_back({"demo", concat({
                               setDiskBuilder(flatDisk(1, kSystemDiskSignature), "A").build(),
                               setDiskBuilder(flatDisk(2, kDiskBSignature), "B").build(),
                               setDiskBuilder(flatDisk(3, kDiskCSignature), "C").build(),
                               setDiskBuilder(flatDisk(4, kUserDiskSignature), "U").build(),
                           })});
    for (NamedImage& image : hostileImages()) {
        out.push_back({image.name, std::move(image.file)});
    }
    for (const Break& b : breaks()) {
        out.push_back({"disk-b-" + std::string(b.name), damagedFile(b)});
    }
    for (int seed = 1; seed <= 3; ++seed) {
        out.push_back({"long-walks-" + std::to_string(seed), longWalkFile(seed, 3000)});
    }
    out.push_back({"shared-chain-64x300", sharedChainFile(64, 300)});
    out.push_back({"empty-records-1", emptyRecordsFile(1)});
    out.push_back({"empty-records-64", emptyRecordsFile(64)});
    for (const char* name : {"many-starts", "distinct-ids", "four-chains", "six-chains"}) {
        out.push_back({"attack-" + std::string(name), attackFile(name)});
    }
    return out;
}

std::uint64_t fnv1a64(const Bytes& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

// "=== NAME: status S, N bytes\n", standard output's N bytes, then a line
// "NAME SIZE fnv1a64 HEX\n" per file written, in name order.
std::string entry(const std::string& name, const ToolRun& run, const TempDir& work) {
    char line[300];
    std::snprintf(line, sizeof line, "=== %s: status %d, %zu bytes\n", name.c_str(), run.status,
                  run.out.size());
    std::string text = line + run.out;
    for (const auto& [file, bytes] : filesIn(work)) {
        std::snprintf(line, sizeof line, "%s %zu fnv1a64 %016llx\n", file.c_str(), bytes.size(),
                      static_cast<unsigned long long>(fnv1a64(bytes)));
        text += line;
    }
    return text;
}

// The golden file cut into its entries, each from its "=== " line on.
std::map<std::string, std::string> readEntries(const std::string& golden) {
    std::map<std::string, std::string> entries;
    std::size_t at = 0;
    while (at < golden.size()) {
        const std::size_t lineEnd = golden.find('\n', at);
        const std::string head = golden.substr(at, lineEnd - at);
        const std::string name = head.substr(4, head.find(": status ") - 4);
        const std::size_t bytesAt = head.find(", ") + 2;
        std::size_t end = lineEnd + 1 + std::strtoull(head.c_str() + bytesAt, nullptr, 10);
        // The file lines, up to the next entry.
        while (end < golden.size() && golden.compare(end, 4, "=== ") != 0) {
            end = golden.find('\n', end) + 1;
        }
        entries[name] = golden.substr(at, end - at);
        at = end;
    }
    return entries;
}

}  // namespace

namespace {

// The golden text as UTF-8, character by character: d88cut's lines hold
// only characters of the built-in table.
std::string readableForm(const std::string& shiftJisText) {
    std::string text;
    for (std::size_t at = 0; at < shiftJisText.size();) {
        int length = 0;
        const std::uint32_t point =
            decodeCp932(shiftJisText.data() + at, shiftJisText.size() - at, &length);
        char utf8[4];
        text.append(utf8, static_cast<std::size_t>(encodeUtf8(point, utf8)));
        at += static_cast<std::size_t>(length);
    }
    return text;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(CommandLineOutputs, AreTodaysOnEveryFixture) {
    const std::string goldenPath = std::string(D88CUT_GOLDEN_DIR) + "/outputs.txt";
    const std::string readablePath = std::string(D88CUT_GOLDEN_DIR) + "/outputs-utf8.txt";
    const bool writing = std::getenv("D88CUT_WRITE_GOLDEN") != nullptr;
    std::map<std::string, std::string> expected;
    if (!writing) {
        const std::string golden = fileText(goldenPath);
        expected = readEntries(golden);
        ASSERT_FALSE(expected.empty()) << "nothing kept in " << goldenPath;
        EXPECT_TRUE(shiftJis(fileText(readablePath)) == golden)
            << readablePath << " is not " << goldenPath
            << " as UTF-8: write both anew with D88CUT_WRITE_GOLDEN=1";
    }
    std::string written;
    std::size_t seen = 0;
    for (const Fixture& fixture : fixtures()) {
        TempDir input, work;
        const ToolRun run = runTool(work.path(), {input.write("input.d88", fixture.file)});
        const std::string got = entry(fixture.name, run, work);
        written += got;
        if (!writing) {
            const auto kept = expected.find(fixture.name);
            if (kept == expected.end()) {
                ADD_FAILURE() << fixture.name << ": no output kept for it in " << goldenPath;
                continue;
            }
            EXPECT_EQ(got, kept->second) << fixture.name;
            ++seen;
        }
    }
    if (writing) {
        std::ofstream(goldenPath, std::ios::binary) << written;
        std::ofstream(readablePath, std::ios::binary) << readableForm(written);
        std::printf("wrote %s and %s\n", goldenPath.c_str(), readablePath.c_str());
    } else {
        EXPECT_EQ(seen, expected.size()) << goldenPath << " keeps outputs of fixtures now gone";
    }
}
