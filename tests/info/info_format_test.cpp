// What d88info says a file is read as: a raw 2D dump known by its bytes
// under any name, a D88 file under a dump's name, the format --format names,
// and a dump cut short with the bytes it lacks and the tracks they were on.
// Run as the built executable in a fresh folder, every output exact.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

constexpr std::int64_t kDumpBytes = 327680;
constexpr std::int64_t kTrackBytes = 16 * 256;
constexpr std::int64_t kImageTrackBytes = 16 * (16 + 256);

// The length of the D88 image a dump of `bytes` stands for, worked out
// here from the composed layout (a 688-byte header, then 16 records of 16 +
// 256 bytes a track), not asked of the reader.
std::int64_t composedBytes(std::int64_t bytes) {
    const std::int64_t tracks = bytes / kTrackBytes;
    const std::int64_t inTrack = bytes % kTrackBytes;
    const std::int64_t partial = inTrack % 256;
    return 688 + tracks * kImageTrackBytes + inTrack / 256 * 272 + (partial > 0 ? 16 + partial : 0);
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A text report's part before the first image, and the rest.
std::string headPart(const std::string& out) { return out.substr(0, out.find("\n\n") + 1); }
std::string restPart(const std::string& out) { return out.substr(out.find("\n\n")); }

const std::string kComposed = ", read as the D88 image of its sectors";

class InfoFormat : public ::testing::Test {
protected:
    ToolRun info(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88info), work.path(), arguments);
    }
    std::string write(const std::string& name, const Bytes& file) {
        return input.write(name, file);
    }
    // The one file of a JSON report of these arguments.
    json fileJson(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--json");
        const ToolRun run = info(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const json document = json::parse(run.out);
        EXPECT_EQ(document["schema_version"], 6);
        return document["files"][0];
    }

    TempDir input;
    TempDir work;
};

}  // namespace

// A dump of any disk of the set is read as a dump whatever its name ends
// in, and the container line says it was its bytes that told; the report
// is that of the same dump under a dump's name.
TEST_F(InfoFormat, ADumpOfEachDiskIsKnownByItsBytesUnderAnyName) {
    const struct {
        const char* signature;
        const char* kindLine;
    } disks[] = {
        {kSystemDiskSignature, "  disk      disk A (system disk), signature \"IPL:VORNX1 :1.0\"\n"},
        {kDiskBSignature, "  disk      disk B, signature \"TMB:VORN88 :1.0\"\n"},
        {kDiskCSignature, "  disk      disk C, signature \"KLV:VORNX1 :1.0\"\n"},
    };
    std::uint32_t seed = 60;
    for (const auto& disk : disks) {
        const Bytes dump = flatDisk(++seed, disk.signature);
        const std::string named = write("DISK.2d", dump);
        const ToolRun byName = info({named});
        ASSERT_EQ(byName.status, 0);
        EXPECT_EQ(headPart(byName.out),
                  named + ": 1 image, 348848 bytes\n  container raw 2D dump of 327680 bytes" +
                      kComposed + "\n");
        EXPECT_NE(byName.out.find(disk.kindLine), std::string::npos) << byName.out;
        for (const char* name : {"DISK.img", "DISK.dsk", "DISK"}) {
            SCOPED_TRACE(std::string(disk.signature) + " as " + name);
            const std::string path = write(name, dump);
            const ToolRun run = info({path});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(headPart(run.out), path +
                                             ": 1 image, 348848 bytes\n"
                                             "  container raw 2D dump of 327680 bytes" +
                                             kComposed + " (by its bytes, not by its name)\n");
            EXPECT_EQ(restPart(run.out), restPart(byName.out));

            const json file = fileJson({path});
            EXPECT_EQ(file["container"], "raw_2d");
            EXPECT_EQ(file["container_reason"], "dump_bytes");
            EXPECT_EQ(file["container_text"], "raw 2D dump of 327680 bytes" + kComposed +
                                                  " (by its bytes, not by its name)");
            EXPECT_EQ(file["dump"], json::parse(R"({"bytes": 327680, "missing_bytes": 0,
                "first_missing_track": null, "unread_bytes": 0, "text": null})"));
            EXPECT_EQ(file["raw_2d_name_other_size"], false);
        }
    }
}

// A D88 file stays D88 under a dump's name: by its size where it is longer
// than a dump, by its bytes where it is not (its header holds together);
// under any other name nothing is said of its container.
TEST_F(InfoFormat, AD88FileUnderADumpsNameIsReadAsD88AndSaysWhy) {
    const Bytes whole = setDiskBuilder(flatDisk(70, kDiskBSignature), "B").build();
    D88Builder fewer = setDiskBuilder(flatDisk(71, kDiskBSignature), "B");
    for (int t = 75; t < 80; ++t) {
        fewer.dropTrack(t);
    }
    const Bytes shorter = fewer.build();
    ASSERT_LE(shorter.size(), static_cast<std::size_t>(kDumpBytes));
    const struct {
        const Bytes* file;
        const char* name;
        const char* reason;
        std::string container;  // its line's words, "" for none
    } cases[] = {
        {&whole, "B.2d", "longer_than_dump",
         "D88 (by its size, longer than a raw 2D dump, though its name ends in .2d)"},
        {&shorter, "B.2D", "d88_bytes", "D88 (by its bytes, though its name ends in .2d)"},
        {&whole, "B.img", "name", ""},
        {&shorter, "B", "name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, *c.file);
        const std::string plain = write("plain.d88", *c.file);
        const ToolRun run = info({path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(headPart(run.out),
                  path + ": 1 image, " + std::to_string(c.file->size()) + " bytes\n" +
                      (c.container.empty() ? "" : "  container " + c.container + "\n"));
        // Read as the same file under a D88 name is.
        EXPECT_EQ(restPart(run.out), restPart(info({plain}).out));

        const json file = fileJson({path});
        EXPECT_EQ(file["container"], "d88");
        EXPECT_EQ(file["container_reason"], c.reason);
        EXPECT_EQ(file["container_text"], c.container.empty() ? json(nullptr) : json(c.container));
        EXPECT_EQ(file["dump"], nullptr);
        EXPECT_EQ(file["raw_2d_name_other_size"], std::string(c.reason) != "name");
        EXPECT_EQ(file["images"][0]["kind"], "disk_b");
    }
}

// A dump cut short says how many bytes it lacks and from which track,
// the tracks the end cuts off are one range, and the tracks past the end
// are one oddity; the files before the end are read whole.
TEST_F(InfoFormat, ADumpCutShortSaysTheBytesMissingAndFromWhichTrack) {
    const Bytes dump = flatDisk(80, kDiskBSignature);
    const struct {
        std::size_t bytes;
        const char* name;
        const char* reason;  // "" where the name says dump
        const char* dumpLine;
        const char* oddity;  // a line the image's oddities hold
        int firstMissingTrack;
    } cases[] = {
        {300000, "B.2d", "",
         "27680 bytes short: tracks 73-79 (C36 H1 - C39 H1) missing, track 73 from R4 on",
         "tracks 74-79 (C37 H0 - C39 H1): past the end of the file", 73},
        {73 * 4096, "B.img", " (by its bytes, not by its name)",
         "28672 bytes short: tracks 73-79 (C36 H1 - C39 H1) missing",
         "tracks 73-79 (C36 H1 - C39 H1): past the end of the file", 73},
        {327680 - 100, "B", " (by its bytes, not by its name)",
         "100 bytes short: track 79 (C39 H1) missing from R16 on",
         "track 79: C39 H1 R16 N1: data cut by the end of the file", 79},
        {79 * 4096, "B.dsk", " (by its bytes, not by its name)",
         "4096 bytes short: track 79 (C39 H1) missing",
         "track 79 (C39 H1): offset 344496 lies past the end of the file", 79},
        {1000, "B.img", " (by its bytes, not by its name)",
         "326680 bytes short: tracks 0-79 (C0 H0 - C39 H1) missing, track 0 from R4 on",
         "tracks 1-79 (C0 H1 - C39 H1): past the end of the file", 0},
        // Too short for a signature: only the name tells.
        {300, "E.2D", "",
         "327380 bytes short: tracks 0-79 (C0 H0 - C39 H1) missing, track 0 from R2 on",
         "tracks 1-79 (C0 H1 - C39 H1): past the end of the file", 0},
        {0, "E.2d", "", "327680 bytes short: tracks 0-79 (C0 H0 - C39 H1) missing",
         "tracks 0-79 (C0 H0 - C39 H1): past the end of the file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes as " + c.name);
        const std::string path = write(c.name, cut(dump, c.bytes));
        const ToolRun run = info({path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(headPart(run.out), path + ": 1 image, " + std::to_string(composedBytes(c.bytes)) +
                                         " bytes\n"
                                         "  container raw 2D dump of " +
                                         std::to_string(c.bytes) + " bytes" + kComposed + c.reason +
                                         "\n  dump      " + c.dumpLine + "\n");
        EXPECT_NE(run.out.find("            " + std::string(c.oddity) + "\n"), std::string::npos)
            << run.out;

        const json file = fileJson({path});
        EXPECT_EQ(file["container"], "raw_2d");
        EXPECT_EQ(file["file_bytes"], composedBytes(c.bytes));
        EXPECT_EQ(file["dump"]["bytes"], c.bytes);
        EXPECT_EQ(file["dump"]["missing_bytes"], kDumpBytes - static_cast<std::int64_t>(c.bytes));
        EXPECT_EQ(file["dump"]["first_missing_track"], c.firstMissingTrack);
        EXPECT_EQ(file["dump"]["unread_bytes"], 0);
        EXPECT_EQ(file["dump"]["text"], c.dumpLine);
    }

    // Cut after track 72, the dump still gives every file of disk B whole:
    // they all lie on tracks 0 to 19.
    const ToolRun run = info({write("B.2d", cut(dump, 300000))});
    EXPECT_NE(run.out.find("  TEMBRA1      0       3  24576  complete\n"
                           "  TEMBRA2     16       3  12288  complete\n"
                           "  TEMBRA3      6       3  40960  complete\n"),
              std::string::npos)
        << run.out;
}

// --format names the format for every FILE of the run, in any case, over
// what the bytes and the name say; where it names what the name says, the
// report is the one without it.
TEST_F(InfoFormat, FormatNamesTheFormatOfEveryFile) {
    const Bytes d88 = setDiskBuilder(flatDisk(90, kSystemDiskSignature), "A").build();
    const Bytes dump = flatDisk(91, kDiskCSignature);
    const std::string d88Path = write("A.d88", d88);
    const std::string dumpPath = write("C.img", dump);
    const std::string namedDump = write("C.2d", dump);

    // A D88 file read as a dump: the 327,680 bytes from its start, the
    // rest not read.
    const ToolRun asDump = info({"--format", "2d", d88Path});
    EXPECT_EQ(asDump.status, 0);
    EXPECT_EQ(headPart(asDump.out), d88Path +
                                        ": 1 image, 348848 bytes\n"
                                        "  container raw 2D dump of 327680 bytes" +
                                        kComposed +
                                        " (as --format says)\n"
                                        "  dump      21168 bytes past a whole dump's 327680, not "
                                        "read\n");
    const json asDumpJson = fileJson({"--format", "2D", d88Path});
    EXPECT_EQ(asDumpJson["container"], "raw_2d");
    EXPECT_EQ(asDumpJson["container_reason"], "given");
    EXPECT_EQ(asDumpJson["dump"]["unread_bytes"], 348848 - kDumpBytes);
    EXPECT_EQ(asDumpJson["dump"]["missing_bytes"], 0);
    EXPECT_EQ(asDumpJson["dump"]["text"], "21168 bytes past a whole dump's 327680, not read");

    // A dump read as D88: its bytes make no disk of the set then.
    const ToolRun asD88 = info({"--format", "D88", namedDump});
    EXPECT_EQ(asD88.status, 0);
    EXPECT_NE(asD88.out.find("\n  container D88 (as --format says)\n"), std::string::npos)
        << asD88.out;
    EXPECT_EQ(asD88.out.find("  disk      disk C"), std::string::npos) << asD88.out;
    EXPECT_EQ(fileJson({"--format", "d88", namedDump})["container_reason"], "given");

    // For every FILE of the run.
    const ToolRun both = info({"--format", "2d", dumpPath, d88Path});
    EXPECT_EQ(both.status, 0);
    EXPECT_NE(both.out.find(dumpPath +
                            ": 1 image, 348848 bytes\n  container raw 2D dump of "
                            "327680 bytes" +
                            kComposed + " (as --format says)\n"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find(d88Path +
                            ": 1 image, 348848 bytes\n  container raw 2D dump of "
                            "327680 bytes" +
                            kComposed + " (as --format says)\n"),
              std::string::npos)
        << both.out;

    // Naming what the name says changes nothing a person reads.
    EXPECT_EQ(info({"--format", "2d", namedDump}).out, info({namedDump}).out);
    EXPECT_EQ(info({"--format", "d88", d88Path}).out, info({d88Path}).out);
}
