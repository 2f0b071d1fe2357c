// d88info: the reader's header views it rests on, its output on whole and
// damaged disks (text and JSON, the JSON parsed back), its command line, and
// a cross-check against the files d88cut really writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"
#include "fixtures/long_walks.h"
#include "image/d88_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/shift_jis.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;

namespace {

// A text's lines, without their line feeds.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Flat disk contents without a single zero byte, so that every zero in a
// file d88cut writes is one it filled in.
Bytes solidFlat(std::uint32_t seed, const std::string& signature) {
    Bytes flat = flatDisk(seed, signature);
    std::replace(flat.begin(), flat.end(), std::uint8_t{0}, std::uint8_t{1});
    return flat;
}

constexpr std::size_t kTrackBytes = 16 * (16 + 256);  // one set track as laid out
std::size_t trackStart(int track) { return 688 + static_cast<std::size_t>(track) * kTrackBytes; }

Bytes completeSystemDisk() {
    return setDiskBuilder(solidFlat(31, kSystemDiskSignature), "SYSTEM").build();
}

Bytes diskBWithoutTrack16(std::uint32_t seed = 32) {
    D88Builder disk = setDiskBuilder(solidFlat(seed, kDiskBSignature), "DISK B");
    disk.dropTrack(16);
    return disk.build();
}

// Disk C with one fault under each of five files.
Bytes damagedDiskC() {
    D88Builder disk = setDiskBuilder(solidFlat(33, kDiskCSignature), "DISK C");
    // KALOVEN1: sector 7 of track index 12 holds only 128 bytes.
    SectorRecord& shortSector = disk.track(12).records()[6];
    shortSector.data.resize(128);
    // KALOVEN3: sector 5 of track index 38 is gone.
    auto& track38 = disk.track(38).records();
    track38.erase(track38.begin() + 4);
    // KALOVEN4: track index 50 points past the image's end.
    disk.trackOffset(50, 400000);
    // KALOVEN5: its first sector carries N 2, so N 1 does not find it.
    disk.track(51).records()[0].id.n = 2;
    Bytes file = disk.build();
    // KALOVEN15: the file ends 100 bytes into sector 6 of track index 72.
    // Track 12 is 128 bytes short and track 38 lost a record, so every later
    // track starts 400 bytes earlier.
    truncate(file, trackStart(72) - 400 + 5 * 272 + 16 + 100);
    return file;
}

SectorRecord record(const SectorId& id, const Bytes& data) {
    SectorRecord out;
    out.id = id;
    out.data = data;
    return out;
}

// One small image with every kind of odd sector; a system disk all the
// same, since the reader looks at none of the flags.
Bytes oddSectors() {
    Bytes signature = filled(256, 0x5A);
    std::memcpy(signature.data(), kSystemDiskSignature, 15);
    const SectorRecord r1 = record({0, 0, 1, 1}, filled(128, 0x11));  // 128 bytes under N 1
    SectorRecord r2 = record({0, 0, 2, 1}, signature);
    r2.deleted = 0x10;
    r2.status = 0xB0;
    const SectorRecord r3a = record({0, 0, 3, 1}, filled(256, 0x33));
    const SectorRecord r3b = record({0, 0, 3, 1}, filled(256, 0x44));  // duplicate: never read
    SectorRecord r17 = record({0, 0, 17, 1}, filled(256, 0x77));
    r17.density = 0x40;
    D88Builder disk;
    disk.nameBytes(Bytes{0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4E, 0x82, 0x50})  // ディスク１
        .writeProtect(0x10)
        .media(0x20);
    disk.track(0).sector(r1).sector(r2).sector(r3a).sector(r3b).sector(r17);
    return disk.build();
}

Bytes userDisk() { return setDiskBuilder(solidFlat(34, kUserDiskSignature), "USER").build(); }

Bytes unrecognisedDisk() {
    return setDiskBuilder(solidFlat(35, "XYZ:NOTHING :0.0"), "OTHER").build();
}

Bytes noTrackZero() {
    D88Builder disk = setDiskBuilder(solidFlat(36, kSystemDiskSignature), "NO TRACK 0");
    disk.dropTrack(0);
    return disk.build();
}

// User disk, an unknown image, one without track 0, a whole disk B and then
// a damaged one, whose files replace the first one's where it writes any.
std::vector<Bytes> severalImageParts() {
    return {userDisk(), unrecognisedDisk(), noTrackZero(),
            setDiskBuilder(solidFlat(37, kDiskBSignature), "B1").build(), diskBWithoutTrack16(38)};
}
Bytes severalImages() { return concat(severalImageParts()); }

// Runs a tool of this system (sha1sum, python3), never through the
// launcher that the tests of a Windows build put before the programs under
// test.
ToolRun runSystemTool(const std::string& program, const std::string& workingDir,
                      const std::vector<std::string>& arguments) {
    const char* launcher = std::getenv("D88CUT_LAUNCHER");
    const std::string saved = launcher != nullptr ? launcher : "";
    unsetenv("D88CUT_LAUNCHER");
    ToolRun run = runTool(program, workingDir, arguments);
    if (launcher != nullptr) {
        setenv("D88CUT_LAUNCHER", saved.c_str(), 1);
    }
    return run;
}

// Checks JSON reports against d88info's schema with python3-jsonschema;
// each file is one report. Without the validator (a build that does not
// require it) the check is left out.
void expectValidReports(const std::vector<std::string>& paths) {
#if defined(D88INFO_SCHEMA)
    TempDir dir;
    std::vector<std::string> arguments = {D88INFO_VALIDATOR_SCRIPT, D88INFO_SCHEMA};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const ToolRun run = runSystemTool(D88INFO_VALIDATOR_PYTHON, dir.path(), arguments);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
#else
    static_cast<void>(paths);
#endif
}

void expectValidReport(const std::string& text) {
    TempDir dir;
    expectValidReports({dir.write("report.json", Bytes(text.begin(), text.end()))});
}

class Info : public ::testing::Test {
protected:
    ToolRun info(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88info), work.path(), arguments);
    }
    std::string write(const Bytes& file, const std::string& name = "input.d88") {
        return input.write(name, file);
    }
    // The whole JSON document of one file.
    json infoDocument(const Bytes& file, bool sectors = false,
                      const std::string& name = "input.d88") {
        std::vector<std::string> arguments = {"--json"};
        if (sectors) arguments.push_back("--sectors");
        arguments.push_back(write(file, name));
        const ToolRun run = info(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectValidReport(run.out);
        json document = json::parse(run.out);
        EXPECT_EQ(document["schema_version"], 6);
        EXPECT_EQ(document["files"].size(), 1u);
        return document;
    }
    // Its one file's part.
    json infoJson(const Bytes& file, bool sectors = false) {
        return infoDocument(file, sectors)["files"][0];
    }
    json infoJson(const Bytes& file, const std::string& name) {
        return infoDocument(file, false, name)["files"][0];
    }

    TempDir input;
    TempDir work;
};

void expectBreak(const json& entry, const char* reason, int track, int c, int h, int r) {
    ASSERT_TRUE(entry["break"].is_object()) << entry["name"];
    EXPECT_EQ(entry["break"]["reason"], reason) << entry["name"];
    EXPECT_EQ(entry["break"]["track"], track) << entry["name"];
    EXPECT_EQ(entry["break"]["c"], c) << entry["name"];
    EXPECT_EQ(entry["break"]["h"], h) << entry["name"];
    EXPECT_EQ(entry["break"]["r"], r) << entry["name"];
    EXPECT_EQ(entry["break"]["n"], 1) << entry["name"];
}

}  // namespace

// --- the reader's views of the header bytes -------------------------------

TEST(ReaderHeaderViews, ShowWhatSelectImageLoadedAndNothingBefore) {
    TempDir dir;
    const Bytes first = oddSectors();
    D88Builder second;
    second.writeProtect(0x00).media(0x30).trackOffset(5, 0x7FFFFFFF);
    const std::string path = dir.write("two.d88", concat({first, second.build()}));
    D88Image image;
    EXPECT_EQ(image.writeProtect(), -1);
    EXPECT_EQ(image.diskSize(), 0);
    EXPECT_EQ(image.baseOffset(), -1);
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_EQ(image.imageCount(), 2);
    EXPECT_EQ(image.imageOffset(0), 0);
    EXPECT_EQ(image.imageOffset(1), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(image.imageOffset(2), -1);
    EXPECT_EQ(image.imageOffset(-1), -1);
    EXPECT_EQ(image.trackOffset(0), 0);  // nothing selected yet

    ASSERT_TRUE(image.selectImage(0));
    EXPECT_EQ(image.writeProtect(), 0x10);
    EXPECT_EQ(image.diskSize(), static_cast<std::int32_t>(first.size()));
    EXPECT_EQ(image.baseOffset(), 0);
    EXPECT_EQ(image.trackOffset(0), 688);
    EXPECT_EQ(image.trackOffset(1), 0);
    EXPECT_EQ(image.trackOffset(-1), 0);
    EXPECT_EQ(image.trackOffset(164), 0);

    ASSERT_TRUE(image.selectImage(1));
    EXPECT_EQ(image.writeProtect(), 0x00);
    EXPECT_EQ(image.mediaType(), 0x30);
    EXPECT_EQ(image.baseOffset(), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(image.trackOffset(5), 0x7FFFFFFF);

    EXPECT_FALSE(image.selectImage(2));
    EXPECT_EQ(image.writeProtect(), -1);
    EXPECT_EQ(image.diskSize(), 0);
    EXPECT_EQ(image.baseOffset(), -1);
}

TEST(ReaderHeaderViews, ListSectorsGivesWholeHeadersAndWalksLikeListSectorIds) {
    TempDir dir;
    // Ten records all counting 16, then a second track's records: the walk
    // runs on into them and ends after its 16th header.
    D88Builder disk;
    for (int t = 0; t < 2; ++t) {
        for (int r = 1; r <= 10; ++r) {
            SectorRecord sector =
                record({static_cast<std::uint8_t>(t), 0, static_cast<std::uint8_t>(r), 1},
                       filled(static_cast<std::size_t>(100 + r), 0xAA));
            sector.sectorCount = 16;
            sector.density = static_cast<std::uint8_t>(r == 2 ? 0x40 : 0);
            sector.deleted = static_cast<std::uint8_t>(r == 3 ? 0x10 : 0);
            sector.status = static_cast<std::uint8_t>(r == 4 ? 0xA0 : 0);
            disk.track(t).sector(sector);
        }
    }
    const std::string path = dir.write("walk.d88", disk.build());
    D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.selectImage(0));
    SectorHeader records[40];
    ASSERT_EQ(image.listSectors(0, records, 40), 16);
    std::uint8_t ids[160];
    ASSERT_EQ(image.listSectorIds(0, ids, sizeof ids), 64);
    std::int64_t expectedData = 688 + 16;
    for (int i = 0; i < 16; ++i) {
        const SectorHeader& s = records[i];
        EXPECT_EQ(Bytes({s.c, s.h, s.r, s.n}), Bytes(ids + 4 * i, ids + 4 * i + 4)) << i;
        EXPECT_EQ(s.sectorCount, 16);
        EXPECT_EQ(s.dataSize, 100 + i % 10 + 1) << i;
        EXPECT_EQ(s.dataOffset, expectedData) << i;
        expectedData += s.dataSize + 16;
    }
    EXPECT_EQ(records[1].density, 0x40);
    EXPECT_EQ(records[2].deleted, 0x10);
    EXPECT_EQ(records[3].status, 0xA0);
    EXPECT_EQ(records[0].density + records[0].deleted + records[0].status, 0);
    EXPECT_EQ(records[10].c, 1);  // the walk went on into the next track's records

    EXPECT_EQ(image.listSectors(0, records, 3), 3);
    EXPECT_EQ(image.listSectors(0, records, 0), 0);
    EXPECT_EQ(image.listSectors(2, records, 40), 0);    // absent
    EXPECT_EQ(image.listSectors(200, records, 40), 0);  // no such slot
}

// --- what d88info says ---------------------------------------------------

TEST_F(Info, CompleteSystemDiskHasEveryEntryComplete) {
    const json report = infoJson(completeSystemDisk());
    ASSERT_EQ(report["images"].size(), 1u);
    const json& image = report["images"][0];
    EXPECT_EQ(image["kind"], "disk_a");
    EXPECT_EQ(image["kind_text"], "disk A (system disk)");
    EXPECT_EQ(image["oddities"], json::array());
    EXPECT_EQ(image["oddity_counts"], json::array());
    const char* const names[] = {"PROG",    "PROG2",   "PSGDRV", "OPMDRV", "OP",
                                 "NORMAL1", "NORMAL2", "FENU1",  "FENU2",  "FENU3"};
    ASSERT_EQ(image["entries"].size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        const json& entry = image["entries"][i];
        EXPECT_EQ(entry["name"], names[i]);
        EXPECT_EQ(entry["written"], true) << names[i];
        EXPECT_EQ(entry["complete"], true) << names[i];
        EXPECT_EQ(entry["delivered"], entry["size"]) << names[i];
        EXPECT_EQ(entry["zero_bytes"], 0) << names[i];
        EXPECT_TRUE(entry["break"].is_null()) << names[i];
    }
}

// A file whose bytes are all there, but from a sector the drive could not
// read cleanly or one marked deleted, is not "complete": it has a verdict
// of its own that names those sectors, in the table, the JSON and the set.
// A status is named by its meaning, as the dumping tools record the
// controller's result; status 0x10 is their deleted mark, not an error.
TEST_F(Info, AFileFromMarkedSectorsHasAVerdictOfItsOwn) {
    const struct {
        const char* what;
        int track;
        std::size_t record;  // R - 1
        std::uint8_t status;
        std::uint8_t deleted;
        std::vector<std::string> marked;  // the files whose run reads it
        const char* words;
        const char* meaning;  // nullptr: none known
        const char* oddity;   // the oddity's code, and its line
        const char* oddityText;
    } cases[] = {
        {"data CRC error",
         1,
         4,
         0xB0,
         0x00,
         {"PROG"},
         "status 0xB0, data CRC error at track 1 (C0 H1 R5)",
         "data_crc_error",
         "sector_status",
         "track 1: C0 H1 R5 N1: status 0xB0, data CRC error"},
        // PROG's last sector is OP's first.
        {"deleted mark",
         3,
         2,
         0x00,
         0x10,
         {"PROG", "OP"},
         "deleted-data mark 0x10 at track 3 (C1 H1 R3)",
         "normal",
         "sector_deleted",
         "track 3: C1 H1 R3 N1: deleted-data mark 0x10"},
        {"deleted mark as the status",
         5,
         6,
         0x10,
         0x00,
         {"OP"},
         "status 0x10, deleted data at track 5 (C2 H1 R7)",
         "deleted_data",
         "sector_deleted",
         "track 5: C2 H1 R7 N1: status 0x10, deleted data"},
        {"deleted mark as both",
         40,
         1,
         0x10,
         0x10,
         {"NORMAL2"},
         "deleted-data mark 0x10 at track 40 (C20 H0 R2)",
         "deleted_data",
         "sector_deleted",
         "track 40: C20 H0 R2 N1: deleted-data mark 0x10"},
        {"ID CRC error and deleted mark",
         30,
         0,
         0xA0,
         0x10,
         {"NORMAL1"},
         "status 0xA0, ID CRC error and deleted-data mark 0x10 at track 30 (C15 H0 R1)",
         "id_crc_error",
         "sector_status",
         "track 30: C15 H0 R1 N1: status 0xA0, ID CRC error"},
        {"no data mark",
         60,
         9,
         0xF0,
         0x00,
         {"FENU3"},
         "status 0xF0, no data mark at track 60 (C30 H0 R10)",
         "no_data_mark",
         "sector_status",
         "track 60: C30 H0 R10 N1: status 0xF0, no data mark"},
        {"a status of no known meaning",
         22,
         0,
         0x37,
         0x00,
         {"PROG2"},
         "status 0x37 at track 22 (C11 H0 R1)",
         nullptr,
         "sector_status",
         "track 22: C11 H0 R1 N1: status 0x37"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D88Builder disk = setDiskBuilder(solidFlat(31, kSystemDiskSignature), "SYSTEM");
        SectorRecord& record = disk.track(c.track).records()[c.record];
        record.status = c.status;
        record.deleted = c.deleted;
        const Bytes file = disk.build();
        const json document = infoDocument(file);  // checked against the schema
        const json& entries = document["files"][0]["images"][0]["entries"];
        const json& left = document["set"]["disks"][0]["left_by"];
        const json meaning = c.meaning != nullptr ? json(c.meaning) : json(nullptr);
        const json& oddities = document["files"][0]["images"][0]["oddities"];
        EXPECT_NE(std::find(oddities.begin(), oddities.end(),
                            json({{"code", c.oddity},
                                  {"track", c.track},
                                  {"last_track", nullptr},
                                  {"position", static_cast<int>(c.record)},
                                  {"c", c.track >> 1},
                                  {"h", c.track & 1},
                                  {"r", static_cast<int>(c.record) + 1},
                                  {"n", 1},
                                  {"text", c.oddityText}})),
                  oddities.end())
            << oddities.dump(1);
        const ToolRun run = info({write(file)});
        std::string lastNames;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const std::string name = entries[e]["name"];
            const bool marked = std::find(c.marked.begin(), c.marked.end(), name) != c.marked.end();
            EXPECT_EQ(entries[e]["verdict"], marked ? "marked" : "complete") << name;
            EXPECT_EQ(entries[e]["complete"], !marked) << name;
            EXPECT_EQ(entries[e]["written"], true) << name;
            EXPECT_EQ(entries[e]["delivered"], entries[e]["size"]) << name;
            EXPECT_TRUE(entries[e]["break"].is_null()) << name;
            EXPECT_EQ(left[e]["verdict"], marked ? "marked" : "complete") << name;
            if (!marked) {
                EXPECT_EQ(entries[e]["marked_sectors"], json::array()) << name;
                continue;
            }
            const int r = static_cast<int>(c.record) + 1;
            EXPECT_EQ(entries[e]["marked_sectors"], json::array({{{"track", c.track},
                                                                  {"c", c.track >> 1},
                                                                  {"h", c.track & 1},
                                                                  {"r", r},
                                                                  {"n", 1},
                                                                  {"status", c.status},
                                                                  {"status_meaning", meaning},
                                                                  {"deleted", c.deleted},
                                                                  {"text", c.words}}}))
                << name;
            const std::string size = std::to_string(static_cast<int>(entries[e]["size"]));
            EXPECT_NE(
                run.out.find("  all " + size + " bytes, but 1 sector marked: " + c.words + "\n"),
                std::string::npos)
                << run.out;
            lastNames += (lastNames.empty() ? "" : ", ") + name;
        }
        EXPECT_NE(run.out.find("  disk A      file 1 image 1; sectors marked: " + lastNames + "\n"),
                  std::string::npos)
            << run.out;
    }

    // The lookup finds the first record of an ID: a marked copy after a
    // sound one marks nothing, a marked one before a sound copy does.
    D88Builder later = setDiskBuilder(solidFlat(31, kSystemDiskSignature), "SYSTEM");
    SectorRecord copy = later.track(1).records()[4];
    copy.status = 0xB0;
    later.track(1).sector(copy);
    EXPECT_EQ(infoJson(later.build())["images"][0]["entries"][0]["verdict"], "complete");
    D88Builder earlier = setDiskBuilder(solidFlat(31, kSystemDiskSignature), "SYSTEM");
    std::vector<SectorRecord>& records = earlier.track(1).records();
    records.insert(records.begin(), copy);
    EXPECT_EQ(infoJson(earlier.build())["images"][0]["entries"][0]["verdict"], "marked");
}

// A raw 2D dump is read as the D88 image of its sectors: its report is the
// one of that D88 file but for the line that names the container. A file
// named like a dump without a dump's size is read as D88, and says so.
TEST_F(Info, ARaw2dDumpReportsAsItsD88ButForTheContainer) {
    const Bytes dump = solidFlat(33, kDiskBSignature);
    ASSERT_EQ(dump.size(), 327680u);
    const Bytes d88 = setDiskBuilder(dump, "").build();  // what d88conv makes of it
    const std::string dumpPath = write(dump, "SET.2D");
    const std::string d88Path = write(d88, "SET.d88");
    const std::string containerLine =
        "  container raw 2D dump of 327680 bytes, read as the D88 image of its sectors\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--sectors", "--sums"}}) {
        std::vector<std::string> dumpRun = options;
        dumpRun.push_back(dumpPath);
        std::vector<std::string> d88Run = options;
        d88Run.push_back(d88Path);
        const ToolRun fromDump = info(dumpRun);
        const ToolRun fromD88 = info(d88Run);
        EXPECT_EQ(fromDump.status, 0);
        std::string expected = fromD88.out;
        // The same report under the dump's name, with its container line.
        for (std::size_t at = expected.find(d88Path); at != std::string::npos;
             at = expected.find(d88Path, at)) {
            expected.replace(at, d88Path.size(), dumpPath);
        }
        expected.insert(expected.find('\n') + 1, containerLine);
        EXPECT_EQ(fromDump.out, expected);
    }
    json fromDump = infoDocument(dump, true, "SET.2D");
    json fromD88 = infoDocument(d88, true, "SET.d88");
    EXPECT_EQ(fromDump["files"][0]["container"], "raw_2d");
    EXPECT_EQ(fromD88["files"][0]["container"], "d88");
    EXPECT_EQ(fromDump["files"][0]["file_bytes"], 348848);
    for (json* document : {&fromDump, &fromD88}) {
        (*document)["files"][0].erase("path");
        (*document)["files"][0].erase("container");
        (*document)["files"][0].erase("container_text");
        (*document)["files"][0].erase("dump");
        (*document)["set"]["disks"][1]["places"][0].erase("file");
    }
    EXPECT_EQ(fromDump, fromD88);

    // Named like a dump, but a D88 file of another size: read as D88.
    const std::string misnamed = write(d88, "other.2d");
    const ToolRun run = info({misnamed});
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\n") + 1),
              misnamed +
                  ": 1 image, 348848 bytes\n"
                  "  container D88 (by its size, longer than a raw 2D dump, though its name "
                  "ends in .2d)\n");
    const json report = infoDocument(d88, false, "other.2d")["files"][0];
    EXPECT_EQ(report["container"], "d88");
    EXPECT_EQ(report["raw_2d_name_other_size"], true);
    EXPECT_EQ(report["images"][0]["kind"], "disk_b");
}

TEST_F(Info, DiskBWithoutTrack16ReadsAsATable) {
    const std::string path = write(diskBWithoutTrack16());
    const ToolRun run = info({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out,
        path +
            ": 1 image, 344496 bytes\n"
            "\n"
            "image 1 at offset 0: \"DISK B\"\n"
            "  protect   no\n"
            "  media     0x00 2D\n"
            "  size      344496 in header, 344496 in file\n"
            "  tracks    79: 0-15 17-79\n"
            "  per track 16 (79 tracks)\n"
            "  sizes     256 bytes (1264 sectors)\n"
            "  odd       none\n"
            "  disk      disk B, signature \"TMB:VORN88 :1.0\"\n"
            "  file     track  sector   size  d88cut gets\n"
            "  TEMBRA1      0       3  24576  complete\n"
            "  TEMBRA2     16       3  12288  nothing: track absent at track 16 (C8 H0 R3)\n"
            "  TEMBRA3      6       3  40960  40448 bytes; 512 of 40960 bytes are zeros: track "
            "absent at track 16 (C8 H0 R1)\n"
            "\n"
            "set of 1 file, 1 image:\n"
            "  disk A      missing\n"
            "  disk B      file 1 image 1; cut short: TEMBRA3; not written: TEMBRA2\n"
            "  disk C      missing\n"
            "  user disk   missing\n");
}

TEST_F(Info, JsonOfDiskBWithoutTrack16ReadsBackFieldByField) {
    const Bytes file = diskBWithoutTrack16();
    const json report = infoJson(file);
    EXPECT_EQ(report["path"], input.file("input.d88"));
    EXPECT_TRUE(report["path_hex"].is_null());
    EXPECT_EQ(report["file_bytes"], file.size());
    EXPECT_EQ(report["indexed_images"], 1);
    EXPECT_TRUE(report["past_limit"].is_null());
    EXPECT_EQ(report["unclaimed"], json::array());
    ASSERT_EQ(report["images"].size(), 1u);
    const json& image = report["images"][0];
    EXPECT_EQ(image["index"], 0);
    EXPECT_EQ(image["offset"], 0);
    EXPECT_EQ(image["name"],
              json({{"hex", "4449534B2042"}, {"text", "DISK B"}, {"decoded", true}}));
    EXPECT_EQ(image["write_protect"], json({{"byte", 0}, {"protected", false}}));
    EXPECT_EQ(image["media"], json({{"byte", 0}, {"type", "2D"}}));
    EXPECT_EQ(image["disk_size"], json({{"header", file.size()}, {"in_file", file.size()}}));
    EXPECT_EQ(image["repeats"], json::array());
    EXPECT_EQ(image["sectors_per_track"],
              json::parse(R"({"values": [{"value": 16, "count": 79}], "other_count": 0})"));
    EXPECT_EQ(image["sector_sizes"],
              json::parse(R"({"values": [{"value": 256, "count": 1264}], "other_count": 0})"));
    ASSERT_EQ(image["tracks"].size(), 79u);
    EXPECT_EQ(image["tracks"][15]["index"], 15);
    EXPECT_EQ(image["tracks"][16]["index"], 17);
    EXPECT_EQ(image["tracks"][0]["offset"], 688);
    EXPECT_EQ(image["tracks"][0]["state"], "usable");
    EXPECT_EQ(image["tracks"][0]["records"], 16);
    EXPECT_EQ(image["tracks"][0]["kept"], 16);
    EXPECT_EQ(image["tracks"][16]["cylinder"], 8);
    EXPECT_EQ(image["tracks"][16]["head"], 1);
    EXPECT_FALSE(image["tracks"][0].contains("sector_list"));  // only with --sectors
    EXPECT_EQ(image["kind"], "disk_b");
    EXPECT_EQ(image["recognised"], true);
    EXPECT_EQ(image["cut"], true);
    EXPECT_EQ(image["signature"]["delivered"], 256);
    EXPECT_EQ(image["signature"]["start"]["text"], "TMB:VORN88 :1.0");
    EXPECT_TRUE(image["signature"]["break"].is_null());

    const json& entries = image["entries"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["name"], "TEMBRA1");
    EXPECT_EQ(entries[0]["complete"], true);
    EXPECT_EQ(entries[1]["name"], "TEMBRA2");
    EXPECT_EQ(entries[1]["track"], 16);
    EXPECT_EQ(entries[1]["sector"], 3);
    EXPECT_EQ(entries[1]["size"], 12288);
    EXPECT_EQ(entries[1]["written"], false);
    EXPECT_EQ(entries[1]["delivered"], 0);
    EXPECT_EQ(entries[1]["zero_bytes"], 0);
    expectBreak(entries[1], "track_absent", 16, 8, 0, 3);
    EXPECT_TRUE(entries[1]["crc32"].is_null());
    EXPECT_TRUE(entries[1]["sha1"].is_null());
    EXPECT_EQ(entries[2]["name"], "TEMBRA3");
    EXPECT_EQ(entries[2]["written"], true);
    EXPECT_EQ(entries[2]["complete"], false);
    EXPECT_EQ(entries[2]["delivered"], 40448);
    EXPECT_EQ(entries[2]["zero_bytes"], 512);
    expectBreak(entries[2], "track_absent", 16, 8, 0, 1);
    EXPECT_EQ(entries[2]["break"]["wanted"], 256);
    EXPECT_EQ(entries[2]["break"]["got"], 0);
}

TEST_F(Info, DamagedDiskCNamesEachBreakAndItsCause) {
    const Bytes file = damagedDiskC();
    const json report = infoJson(file);
    const json& image = report["images"][0];
    EXPECT_EQ(image["kind"], "disk_c");
    EXPECT_EQ(image["disk_size"]["header"], 348848 - 400);
    EXPECT_EQ(image["disk_size"]["in_file"], file.size());

    const json& e = image["entries"];
    ASSERT_EQ(e.size(), 15u);
    // KALOVEN1: 15 + 16 + 6 sectors, then 128 of the 256 bytes.
    EXPECT_EQ(e[0]["delivered"], 21 * 256);
    EXPECT_EQ(e[0]["zero_bytes"], 16384 - 21 * 256 - 128);
    expectBreak(e[0], "sector_short", 12, 6, 0, 7);
    EXPECT_EQ(e[0]["break"]["got"], 128);
    EXPECT_EQ(e[0]["break"]["data_size"], 128);
    EXPECT_EQ(e[0]["break"]["file_ends"], false);
    EXPECT_EQ(e[1]["complete"], true);  // KALOVEN2
    // KALOVEN3: 15 + 16 + 4 sectors, then sector 5 of track 38 is missing.
    EXPECT_EQ(e[2]["delivered"], 35 * 256);
    EXPECT_EQ(e[2]["zero_bytes"], 49152 - 35 * 256);
    expectBreak(e[2], "sector_missing", 38, 19, 0, 5);
    // KALOVEN4: its second track lies outside the image.
    EXPECT_EQ(e[3]["delivered"], 4096);
    expectBreak(e[3], "track_outside_image", 50, 25, 0, 1);
    // KALOVEN5: nothing at all.
    EXPECT_EQ(e[4]["written"], false);
    EXPECT_EQ(e[4]["zero_bytes"], 0);
    expectBreak(e[4], "sector_missing", 51, 25, 1, 1);
    for (int k = 5; k <= 12; ++k) {
        EXPECT_EQ(e[k]["complete"], true) << e[k]["name"];
    }
    // KALOVEN14 (tracks 69, 70) is whole; KALOVEN15 ends inside sector 6 of
    // track 72, whose 100 bytes d88cut still writes.
    EXPECT_EQ(e[13]["complete"], true);
    EXPECT_EQ(e[14]["delivered"], 4096 + 5 * 256);
    EXPECT_EQ(e[14]["zero_bytes"], 8192 - 4096 - 5 * 256 - 100);
    expectBreak(e[14], "sector_short", 72, 36, 0, 6);
    EXPECT_EQ(e[14]["break"]["got"], 100);
    EXPECT_EQ(e[14]["break"]["data_size"], 256);
    EXPECT_EQ(e[14]["break"]["file_ends"], true);

    std::vector<std::string> odd;
    for (const json& o : image["oddities"]) {
        odd.push_back(o["text"]);
    }
    // Seven tracks lie past the end of the file, one after the other: one
    // line says them all.
    EXPECT_EQ(odd, (std::vector<std::string>{
                       "the file ends 33340 bytes before the image does",
                       "track 12: C6 H0 R7 N1: data size 128, not 256",
                       "track 50 (C25 H0): offset 400000 lies past the image's end (348448); "
                       "d88cut sees no track",
                       "track 51: C25 H1 R1 N2: data size 256, not 512",
                       "track 72 (C36 H0): 6 sector records, fewer than its headers count (the "
                       "file ends)",
                       "track 72: C36 H0 R6 N1: data cut by the end of the file",
                       "tracks 73-79 (C36 H1 - C39 H1): past the end of the file",
                   }));
    EXPECT_EQ(image["oddity_counts"], json::parse(R"([
        {"code": "image_cut_short", "count": 1, "shown": 1},
        {"code": "track_outside_image", "count": 1, "shown": 1},
        {"code": "track_past_file", "count": 7, "shown": 7},
        {"code": "track_ends_early", "count": 1, "shown": 1},
        {"code": "sector_size", "count": 2, "shown": 2},
        {"code": "sector_cut", "count": 1, "shown": 1}])"));
    const json& sizeOdd = image["oddities"][1];
    EXPECT_EQ(sizeOdd["code"], "sector_size");
    EXPECT_EQ(sizeOdd["track"], 12);
    EXPECT_EQ(sizeOdd["position"], 6);
    EXPECT_EQ(sizeOdd["r"], 7);
    EXPECT_EQ(image["oddities"][2]["position"], nullptr);
    EXPECT_EQ(image["oddities"][2]["last_track"], 50);  // a run of one track
    EXPECT_EQ(image["oddities"][0]["track"], nullptr);
    EXPECT_EQ(image["oddities"][0]["last_track"], nullptr);
    EXPECT_EQ(image["oddities"][1]["last_track"], nullptr);  // a sector's
    EXPECT_EQ(image["oddities"].back()["track"], 73);
    EXPECT_EQ(image["oddities"].back()["last_track"], 79);

    const ToolRun text = info({input.file("input.d88")});
    EXPECT_NE(text.out.find("            tracks 73-79 (C36 H1 - C39 H1): past the end of the file\n"
                            "  disk      disk C,"),
              std::string::npos)
        << text.out;
}

TEST_F(Info, SeveralImagesIncludingUnrecognisedOnes) {
    const json report = infoJson(severalImages());
    const json& images = report["images"];
    ASSERT_EQ(images.size(), 5u);
    std::size_t offset = 0;
    const std::vector<Bytes> parts = severalImageParts();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(images[i]["index"], i);
        EXPECT_EQ(images[i]["offset"], offset);
        offset += parts[i].size();
    }
    EXPECT_EQ(images[0]["kind"], "user_disk");
    EXPECT_EQ(images[0]["recognised"], true);
    EXPECT_EQ(images[0]["cut"], false);
    EXPECT_EQ(images[0]["entries"], json::array());

    EXPECT_EQ(images[1]["kind"], "unrecognised");
    EXPECT_EQ(images[1]["recognised"], false);
    EXPECT_EQ(images[1]["signature"]["delivered"], 256);
    EXPECT_EQ(images[1]["signature"]["start"]["text"], "XYZ:NOTHING :0.");
    EXPECT_EQ(images[1]["entries"], json::array());

    EXPECT_EQ(images[2]["kind"], "unrecognised");
    EXPECT_EQ(images[2]["signature"]["delivered"], 0);
    EXPECT_TRUE(images[2]["signature"]["start"].is_null());
    expectBreak(images[2]["signature"], "track_absent", 0, 0, 0, 2);

    EXPECT_EQ(images[3]["kind"], "disk_b");
    EXPECT_EQ(images[4]["kind"], "disk_b");
    EXPECT_EQ(images[4]["entries"][1]["written"], false);

    const ToolRun text = info({input.file("input.d88")});
    EXPECT_NE(text.out.find("  disk      user disk, signature \"USR:VORNX1 :1.0\"; only reported, "
                            "nothing is cut\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("  disk      unrecognised: sector 2 begins \"XYZ:NOTHING :0.\"\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("  disk      unrecognised: no signature sector, track absent at "
                            "track 0 (C0 H0 R2)\n"),
              std::string::npos);
}

TEST_F(Info, OddSectorsAreFlaggedAndListedWithSectors) {
    const std::string path = write(oddSectors());
    const ToolRun run = info({"--sectors", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string size = std::to_string(oddSectors().size());
    EXPECT_EQ(
        run.out,
        path + ": 1 image, " + size +
            " bytes\n"
            "\n"
            "image 1 at offset 0: \"" +
            u8"ディスク１" +
            "\"\n"
            "  protect   yes (0x10)\n"
            "  media     0x20 2HD\n"
            "  size      " +
            size + " in header, " + size +
            " in file\n"
            "  tracks    1: 0\n"
            "  per track 5 (1 track)\n"
            "  sizes     256 bytes (4 sectors), 128 bytes (1 sector)\n"
            "  odd       track 0: C0 H0 R1 N1: data size 128, not 256\n"
            "            track 0: C0 H0 R2 N1: deleted-data mark 0x10\n"
            "            track 0: C0 H0 R2 N1: status 0xB0, data CRC error\n"
            "            track 0: C0 H0 R3 N1: duplicate ID (the reader finds the first)\n"
            "            track 0: C0 H0 R17 N1: R outside 1..16\n"
            "  disk      disk A (system disk), signature \"IPL:VORNX1 :1.0\"\n"
            "  file     track  sector   size  d88cut gets\n"
            "  PROG         0       2  12800  512 bytes; 12288 of 12800 bytes are zeros: sector "
            "missing at track 0 (C0 H0 R4); 1 sector marked: status 0xB0, data CRC error and "
            "deleted-data mark "
            "0x10"
            " at track 0"
            " (C0 H0 R2)\n"
            "  PROG2       21       5   4096  nothing: track absent at track 21 (C10 H1 R5)\n"
            "  PSGDRV      78       1   1536  nothing: track absent at track 78 (C39 H0 R1)\n"
            "  OPMDRV      78       7   1536  nothing: track absent at track 78 (C39 H0 R7)\n"
            "  OP           3       3  24576  nothing: track absent at track 3 (C1 H1 R3)\n"
            "  NORMAL1     28       5  16384  nothing: track absent at track 28 (C14 H0 R5)\n"
            "  NORMAL2     32       5  49152  nothing: track absent at track 32 (C16 H0 R5)\n"
            "  FENU1       44       5  24576  nothing: track absent at track 44 (C22 H0 R5)\n"
            "  FENU2       50       5  32768  nothing: track absent at track 50 (C25 H0 R5)\n"
            "  FENU3       58       5  32768  nothing: track absent at track 58 (C29 H0 R5)\n"
            "  track  cyl  head  offset      C    H    R    N   size  flags\n"
            "      0    0     0  0x0002B0    0    0    1    1    128  size\n"
            "      0    0     0              0    0    2    1    256  deleted,status\n"
            "      0    0     0              0    0    3    1    256\n"
            "      0    0     0              0    0    3    1    256  duplicate\n"
            "      0    0     0              0    0   17    1    256  r_range,single_density\n"
            "\n"
            "set of 1 file, 1 image:\n"
            "  disk A      file 1 image 1; cut short: PROG; not written: PROG2, PSGDRV, OPMDRV, "
            "OP, NORMAL1, NORMAL2, FENU1, FENU2, FENU3\n"
            "  disk B      missing\n"
            "  disk C      missing\n"
            "  user disk   missing\n");

    const json report = infoJson(oddSectors(), /*sectors=*/true);
    const json& image = report["images"][0];
    EXPECT_EQ(image["name"]["hex"], "836683428358834E8250");
    EXPECT_EQ(image["name"]["text"], u8"ディスク１");
    EXPECT_EQ(image["name"]["decoded"], true);
    EXPECT_EQ(image["write_protect"], json({{"byte", 16}, {"protected", true}}));
    EXPECT_EQ(image["media"], json({{"byte", 32}, {"type", "2HD"}}));
    const json& list = image["tracks"][0]["sector_list"];
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], json({{"position", 0},
                             {"c", 0},
                             {"h", 0},
                             {"r", 1},
                             {"n", 1},
                             {"sector_count", 5},
                             {"density", 0},
                             {"deleted", 0},
                             {"status", 0},
                             {"status_meaning", "normal"},
                             {"data_size", 128},
                             {"flags", json::array({"size"})}}));
    EXPECT_EQ(list[1]["deleted"], 0x10);
    EXPECT_EQ(list[1]["status"], 0xB0);
    EXPECT_EQ(list[1]["status_meaning"], "data_crc_error");
    EXPECT_EQ(list[1]["flags"], json::array({"deleted", "status"}));
    EXPECT_EQ(list[2]["flags"], json::array());
    EXPECT_EQ(list[3]["flags"], json::array({"duplicate"}));
    EXPECT_EQ(list[4]["density"], 0x40);
    EXPECT_EQ(list[4]["flags"], json::array({"r_range", "single_density"}));
    ASSERT_EQ(image["oddities"].size(), 5u);
    EXPECT_EQ(image["oddities"][0]["track"], 0);
    EXPECT_EQ(image["oddities"][0]["position"], 0);
    EXPECT_EQ(image["oddities"][1]["code"], "sector_deleted");
    EXPECT_EQ(image["oddities"][2]["code"], "sector_status");
    EXPECT_EQ(image["oddities"][2]["position"], 1);
    EXPECT_EQ(image["oddities"][4]["code"], "sector_r_range");
    EXPECT_EQ(image["oddities"][4]["position"], 4);
    EXPECT_EQ(image["oddities"][4]["r"], 17);
}

TEST_F(Info, NamesAndHeaderBytesThatDecodeToNothingAreEscaped) {
    D88Builder disk;
    disk.nameBytes(Bytes{0x81, 0x20, 'A', 0x01, '\\'}).writeProtect(0x01).media(0x55);
    disk.trackOffset(3, 0x80000000u);  // negative as the signed field it is
    const json report = infoJson(disk.build());
    const json& image = report["images"][0];
    EXPECT_EQ(image["name"],
              json({{"hex", "812041015C"}, {"text", "\\x81 A\\x01\\x5C"}, {"decoded", false}}));
    // A name written as the characters of escaped bytes does not look like
    // a name of those bytes.
    D88Builder written;
    written.nameBytes(Bytes{'\\', 'x', '4', '1', '\\', 'x', '1', 'B'});
    D88Builder bytes;
    bytes.nameBytes(Bytes{'A', 0x1B});
    const std::string shown = info({write(written.build(), "written.d88")}).out;
    EXPECT_NE(shown.find("image 1 at offset 0: \"\\\\x41\\\\x1B\"\n"), std::string::npos) << shown;
    const std::string escaped = info({write(bytes.build(), "bytes.d88")}).out;
    EXPECT_NE(escaped.find("image 1 at offset 0: \"A\\x1B\"\n"), std::string::npos) << escaped;
    EXPECT_EQ(image["write_protect"]["protected"], true);
    EXPECT_EQ(image["media"]["type"], "unknown");
    std::vector<std::string> odd;
    for (const json& o : image["oddities"]) {
        odd.push_back(o["text"]);
    }
    EXPECT_EQ(odd, (std::vector<std::string>{
                       "write-protect byte 0x01 is neither 0x00 nor 0x10",
                       "media byte 0x55 has no usual meaning",
                       "track 3 (C1 H1): offset -2147483648 lies past the image's end (688); "
                       "d88cut sees no track",
                   }));
    EXPECT_EQ(image["signature"]["break"]["reason"], "track_absent");
}

TEST_F(Info, FileWithoutAnImageSaysSo) {
    const std::string path = write(filled(687, 0));
    const ToolRun run = info({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, path +
                           ": no D88 image (687 bytes)\n"
                           "\n"
                           "set of 1 file, 0 images:\n"
                           "  disk A      missing\n"
                           "  disk B      missing\n"
                           "  disk C      missing\n"
                           "  user disk   missing\n");
    const json report = infoJson(Bytes{});
    EXPECT_EQ(report, json::parse(R"({"path": ")" + input.file("input.d88") +
                                  R"(", "path_hex": null, "file_bytes": 0, "container": "d88",
                                  "raw_2d_name_other_size": false, "container_reason": "name",
                                  "container_text": null, "dump": null, "indexed_images": 0,
                                  "past_limit": null, "unclaimed": [], "images": []})"));
    const json short687 = infoJson(filled(687, 0));
    EXPECT_EQ(short687["unclaimed"],
              json::parse(R"([{"kind": "trailing", "offset": 0, "length": 687}])"));
}

TEST_F(Info, CommandLineErrorsHelpAndVersion) {
    const std::string usage =
        "Usage: " + programPath(Program::d88info) +
        " [--json | --svg | --check] [--format d88|2d] [--sectors] [--sums] [-q] FILE...\n";
    const std::string path = write(completeSystemDisk());
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } errors[] = {
        {{}, usage},
        {{"--json"}, usage},
        {{"--bogus", path}, "d88info: unknown option --bogus\n" + usage},
        {{input.file("missing.d88")},
         "d88info: cannot open " + input.file("missing.d88") + ": No such file or directory\n"},
        {{input.path()}, "d88info: cannot open " + input.path() + ": Is a directory\n"},
    };
    for (const auto& c : errors) {
        const ToolRun run = info(c.arguments);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    const ToolRun help = info({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    EXPECT_NE(help.out.find("--sectors"), std::string::npos);

    const ToolRun version = info({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("d88info ") + D88CUT_PROJECT_VERSION + "\n");

    // Options and the file may come in any order; "--" ends the options.
    const ToolRun late = info({path, "--sectors", "--json"});
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(
        json::parse(late.out)["files"][0]["images"][0]["tracks"][0].contains("sector_list"));
    write(completeSystemDisk(), "-dash.d88");
    const ToolRun afterDashes =
        runTool(programPath(Program::d88info), input.path(), {"--json", "--", "-dash.d88"});
    EXPECT_EQ(afterDashes.status, 0);
    EXPECT_EQ(json::parse(afterDashes.out)["files"][0]["images"].size(), 1u);
}

// --- agreement with d88cut -----------------------------------------------

// The checksums d88info gives are those of the files d88cut really wrote,
// as the system's sha1sum and zlib's CRC-32 (through python3) see them.
void expectSumsOfWrittenFiles(const std::map<std::string, json>& expected, const TempDir& cutDir) {
    if (expected.empty()) {
        return;
    }
    std::vector<std::string> names;
    for (const auto& [name, entry] : expected) names.push_back(name);
    const ToolRun sha1 = runSystemTool("/usr/bin/sha1sum", cutDir.path(), names);
    std::vector<std::string> crcArguments = {
        "-c",
        "import sys, zlib\n"
        "for n in sys.argv[1:]:\n"
        "    print('%08x  %s' % (zlib.crc32(open(n, 'rb').read()), n))\n"};
    crcArguments.insert(crcArguments.end(), names.begin(), names.end());
    const ToolRun crc = runSystemTool("/usr/bin/python3", cutDir.path(), crcArguments);
    ASSERT_EQ(sha1.status, 0) << sha1.err;
    ASSERT_EQ(crc.status, 0) << crc.err;
    std::string wantSha1;
    std::string wantCrc;
    for (const auto& [name, entry] : expected) {
        wantSha1 += entry["sha1"].get<std::string>() + "  " + name + "\n";
        wantCrc += entry["crc32"].get<std::string>() + "  " + name + "\n";
    }
    EXPECT_EQ(sha1.out, wantSha1);
    EXPECT_EQ(crc.out, wantCrc);
}

// The files d88cut leaves by what d88info says: the last image to write a
// name decides its file.
std::map<std::string, json> filesLeft(const json& report) {
    std::map<std::string, json> left;
    for (const json& image : report["images"]) {
        for (const json& entry : image["entries"]) {
            if (entry["written"].get<bool>()) {
                left[entry["name"].get<std::string>()] = entry;
            }
        }
    }
    return left;
}

// For every test image: d88cut's files and lines are what d88info said it
// would write, file by file: written or not, size, and which bytes are zero
// (the disks carry no zero byte of their own).
TEST_F(Info, AnswersAgreeWithWhatD88cutWrites) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"complete system disk", completeSystemDisk()},
        {"disk B without track 16", diskBWithoutTrack16()},
        {"damaged disk C", damagedDiskC()},
        {"several images", severalImages()},
        {"odd sectors", oddSectors()},
        {"user disk", userDisk()},
        {"demo-like set", concat({completeSystemDisk(), diskBWithoutTrack16(), damagedDiskC()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cutDir;
        const std::string path = write(c.file);
        const ToolRun cut = runTool(cutDir.path(), {path});
        ASSERT_EQ(cut.status, 0);
        const json report = infoJson(c.file);

        // The last image to write a name decides its file.
        std::map<std::string, json> expected;
        std::string expectedLines;
        for (const json& image : report["images"]) {
            for (const json& entry : image["entries"]) {
                if (entry["written"].get<bool>()) {
                    expected[entry["name"].get<std::string>()] = entry;
                    expectedLines += "cutting ... " + entry["name"].get<std::string>() + "\n";
                }
            }
        }
        std::string cutLines;
        for (std::size_t at = 0; at < cut.out.size();) {
            const std::size_t end = cut.out.find('\n', at);
            const std::string line = cut.out.substr(at, end - at + 1);
            if (line.rfind("cutting ... ", 0) == 0) {
                cutLines += line;
            }
            at = end + 1;
        }
        EXPECT_EQ(cutLines, expectedLines);

        std::vector<std::string> expectedNames;
        for (const auto& [name, entry] : expected) expectedNames.push_back(name);
        ASSERT_EQ(cutDir.entries(), expectedNames);
        for (const auto& [name, entry] : expected) {
            const Bytes bytes = readFile(cutDir.file(name));
            ASSERT_EQ(bytes.size(), entry["size"].get<std::size_t>()) << name;
            const std::size_t zeros = entry["zero_bytes"];
            EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 0)), zeros)
                << name;
            EXPECT_TRUE(std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(zeros), bytes.end(),
                                    [](std::uint8_t b) { return b == 0; }))
                << name << ": the zeros are not the file's tail";
            EXPECT_EQ(entry["complete"], zeros == 0 && entry["delivered"] == entry["size"]) << name;
        }

        expectSumsOfWrittenFiles(expected, cutDir);

        // A file cut short: d88info's line says the bytes d88cut gets and
        // the zeros, adding up to the size, in d88cut's own words for the
        // zeros, file by file in the order d88cut cuts them.
        std::vector<std::string> saidByCut;
        for (const std::string& line : linesOf(cut.err)) {
            const std::size_t zeros = line.find(" bytes are zeros: ");
            if (zeros != std::string::npos) {
                saidByCut.push_back(line.substr(line.find(": ", 8) + 2));
            }
        }
        std::vector<std::string> saidByInfo;
        const std::vector<std::string> table = linesOf(info({path}).out);
        for (const std::string& line : table) {
            const std::size_t gets = line.find(" bytes; ");
            const std::size_t of = line.find(" of ", gets);
            if (line.rfind("  ", 0) != 0 || gets == std::string::npos || of == std::string::npos) {
                continue;
            }
            const std::size_t number = line.rfind(' ', gets - 1) + 1;
            const long got = std::stol(line.substr(number, gets - number));
            const long zeros = std::stol(line.substr(gets + 8, of - gets - 8));
            const long size = std::stol(line.substr(of + 4));
            EXPECT_EQ(got + zeros, size) << line;
            const std::string words = line.substr(gets + 8);
            saidByInfo.push_back(words.substr(0, words.find("; ")));
        }
        EXPECT_EQ(saidByInfo, saidByCut);
    }
}

// For every file of the demo set, as make_demo_image writes it (its made-up
// contents hold zero bytes of their own), the checksums are those of the
// file d88cut writes.
TEST_F(Info, DemoSetChecksumsAreThoseOfTheFilesD88cutWrites) {
    const Bytes demo =
        concat({setDiskBuilder(flatDisk(1, kSystemDiskSignature), "DEMO DISK A").build(),
                setDiskBuilder(flatDisk(2, kDiskBSignature), "DEMO DISK B").build(),
                setDiskBuilder(flatDisk(3, kDiskCSignature), "DEMO DISK C").build(),
                setDiskBuilder(flatDisk(4, kUserDiskSignature), "DEMO USER").build()});
    TempDir cutDir;
    const ToolRun cut = runTool(cutDir.path(), {write(demo)});
    ASSERT_EQ(cut.status, 0);
    const std::map<std::string, json> left = filesLeft(infoJson(demo));
    ASSERT_EQ(left.size(), 10u + 3u + 15u);
    expectSumsOfWrittenFiles(left, cutDir);
}

// --- no false alarms, bounded reports ---------------------------------------

namespace {

// A disk of 80 tracks of 26 sectors numbered 1..26, as the set's user disk
// is laid out, with a signature in sector 2 of track index 0.
Bytes twentySixSectorDisk(const std::string& signature) {
    D88Builder disk;
    disk.name("26 SECTORS");
    for (int t = 0; t < 80; ++t) {
        for (int r = 1; r <= 26; ++r) {
            Bytes data = filled(256, static_cast<std::uint8_t>(t + r));
            if (t == 0 && r == 2) {
                std::memcpy(data.data(), signature.data(), signature.size());
            }
            disk.track(t).sector(
                {static_cast<std::uint8_t>(t >> 1), static_cast<std::uint8_t>(t & 1),
                 static_cast<std::uint8_t>(r), 1},
                data);
        }
    }
    return disk.build();
}

// One track whose walk runs into `records` empty records that match
// nothing and whose counts never end it before the file does.
Bytes longWalk(int records) {
    D88Builder disk;
    for (int i = 0; i < records; ++i) {
        SectorRecord r = record({0xFF, 0xFF, 0xFF, 0xFF}, Bytes{});
        r.sectorCount = 0xFFFF;
        disk.track(0).sector(r);
    }
    return disk.build();
}

std::vector<std::string> oddTexts(const json& image) {
    std::vector<std::string> texts;
    for (const json& o : image["oddities"]) {
        texts.push_back(o["text"]);
    }
    return texts;
}

}  // namespace

TEST_F(Info, RNumbersAboveSixteenAreOddOnlyOnADiskThatD88cutCuts) {
    // A user disk numbered 1..26 is what the set uses: nothing odd.
    const std::string path = write(twentySixSectorDisk(kUserDiskSignature));
    const ToolRun run = info({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  per track 26 (80 tracks)\n"
                           "  sizes     256 bytes (2080 sectors)\n"
                           "  odd       none\n"
                           "  disk      user disk,"),
              std::string::npos)
        << run.out;
    const json user = infoJson(twentySixSectorDisk(kUserDiskSignature), /*sectors=*/true);
    EXPECT_EQ(user["images"][0]["oddities"], json::array());
    EXPECT_EQ(user["images"][0]["tracks"][0]["sector_list"][25]["flags"], json::array());

    // The same layout with disk A's signature: d88cut's runs step from R16
    // to the next track and never read R17..26. That matters, and is said
    // in a few lines, not in 800.
    const json a = infoJson(twentySixSectorDisk(kSystemDiskSignature), /*sectors=*/true);
    const json& image = a["images"][0];
    EXPECT_EQ(oddTexts(image), (std::vector<std::string>{
                                   "track 0: C0 H0 R17 N1: R outside 1..16",
                                   "track 0: C0 H0 R18 N1: R outside 1..16",
                                   "track 0: C0 H0 R19 N1: R outside 1..16",
                               }));
    EXPECT_EQ(image["oddity_counts"],
              json::parse(R"([{"code": "sector_r_range", "count": 800, "shown": 3}])"));
    EXPECT_EQ(image["tracks"][0]["sector_list"][16]["flags"], json::array({"r_range"}));
    const ToolRun text = info({write(twentySixSectorDisk(kSystemDiskSignature))});
    EXPECT_NE(text.out.find("            track 0: C0 H0 R19 N1: R outside 1..16\n"
                            "            and 797 more sectors with R outside 1..16\n"
                            "  disk      disk A"),
              std::string::npos)
        << text.out;
}

TEST_F(Info, ALongWalkKeepsItsFirstRecordsAndCountsTheRest) {
    const Bytes file = longWalk(5000);
    const json report = infoJson(file, /*sectors=*/true);
    const json& track = report["images"][0]["tracks"][0];
    EXPECT_EQ(track["records"], 4096);
    EXPECT_EQ(track["kept"], 64);
    EXPECT_EQ(track["past_walk_limit"], true);
    EXPECT_EQ(track["ends_early"], false);
    EXPECT_EQ(track["sector_list"].size(), 64u);
    const json& image = report["images"][0];
    EXPECT_EQ(image["sectors_per_track"]["values"],
              json::parse(R"([{"value": 4096, "count": 1}])"));
    EXPECT_EQ(image["sector_sizes"]["values"], json::parse(R"([{"value": 0, "count": 4096}])"));
    EXPECT_EQ(image["oddity_counts"], json::parse(R"([
        {"code": "track_long_walk", "count": 1, "shown": 1},
        {"code": "sector_size", "count": 4096, "shown": 3},
        {"code": "sector_duplicate", "count": 4095, "shown": 3}])"));

    const std::string path = write(file);
    const ToolRun run = info({"--sectors", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  odd       track 0 (C0 H0): its walk goes on past 4096 records; 64 "
                           "kept\n"),
              std::string::npos)
        << run.out.substr(0, 4000);
    EXPECT_NE(run.out.find("            and 4093 more sectors whose data size is not 128 << N\n"
                           "            and 4092 more sectors with a duplicate ID\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("      0    0     0  (at least 4032 more records not listed)\n"),
              std::string::npos);
    // A header, the image's lines, 64 records, the set: about a hundred lines.
    EXPECT_LT(std::count(run.out.begin(), run.out.end(), '\n'), 110);
}

// --- the whole file accounted for ---------------------------------------------

TEST_F(Info, AHeaderWithDiskSizeZeroIsShownOnceWithItsRepeats) {
    D88Builder disk = setDiskBuilder(solidFlat(40, kSystemDiskSignature), "ZERO");
    disk.diskSize(0);
    const Bytes file = disk.build();
    const json report = infoJson(file);
    EXPECT_EQ(report["indexed_images"], 64);
    ASSERT_EQ(report["images"].size(), 1u);
    const json& image = report["images"][0];
    std::vector<int> repeats;
    for (int i = 1; i < 64; ++i) repeats.push_back(i);
    EXPECT_EQ(image["repeats"], json(repeats));
    // Every track offset is past a disk size of 0: nothing reads the
    // tracks, which lie after the one header the index found.
    EXPECT_EQ(report["unclaimed"],
              json({{{"kind", "trailing"}, {"offset", 688}, {"length", file.size() - 688}}}));

    const std::string path = write(file);
    const ToolRun run = info({path});
    EXPECT_EQ(run.out.substr(0, run.out.find("  protect")),
              path + ": 64 images, " + std::to_string(file.size()) +
                  " bytes\n"
                  "  (1 distinct header)\n"
                  "\n"
                  "image 1 at offset 0: \"ZERO\"\n"
                  "  again     as images 2-64: the chain of disk sizes finds this header again, "
                  "and d88cut goes through it each time\n");
    EXPECT_NE(run.out.find("  unrecognised file 1 image 1 (and 63 more times, the same header)\n"),
              std::string::npos)
        << run.out;
    EXPECT_LT(std::count(run.out.begin(), run.out.end(), '\n'), 40);
}

TEST_F(Info, HeadersPastTheSixtyFourthAndTrailingBytesAreNamed) {
    std::vector<Bytes> parts(66, D88Builder().build());  // 688 bytes each, disk size 688
    parts.push_back(filled(10, 0xEE));
    const json report = infoJson(concat(parts));
    EXPECT_EQ(report["indexed_images"], 64);
    EXPECT_EQ(report["images"].size(), 64u);
    EXPECT_EQ(report["past_limit"],
              json({{"count", 2}, {"offset", 64 * 688}, {"count_capped", false}}));
    EXPECT_EQ(report["unclaimed"],
              json({{{"kind", "trailing"}, {"offset", 66 * 688}, {"length", 10}}}));

    const ToolRun run = info({input.file("input.d88")});
    EXPECT_NE(run.out.find("\npast the 64th image: 2 more image headers from offset 44032, which "
                           "d88cut does not examine\n"
                           "trailing 10 bytes at offset 45408, after the last image; d88cut "
                           "reads none of them\n"),
              std::string::npos)
        << run.out.substr(run.out.size() - 600);

    // A 64th image of disk size 0 leads back to itself: no header past it,
    // only its trailing bytes.
    std::vector<Bytes> back(63, D88Builder().build());
    back.push_back(D88Builder().diskSize(0).build());
    back.push_back(filled(700, 0));
    const json led = infoJson(concat(back));
    EXPECT_TRUE(led["past_limit"].is_null()) << led["past_limit"];
    EXPECT_EQ(led["unclaimed"],
              json({{{"kind", "trailing"}, {"offset", 64 * 688}, {"length", 700}}}));
}

// --- the set -----------------------------------------------------------------

TEST_F(Info, SetSummaryNamesMissingAndRepeatedDisksAndWhoseFilesStay) {
    const Bytes diskB = setDiskBuilder(solidFlat(41, kDiskBSignature), "B").build();
    const Bytes firstA = setDiskBuilder(solidFlat(42, kSystemDiskSignature), "A1").build();
    D88Builder secondA = setDiskBuilder(solidFlat(43, kSystemDiskSignature), "A2");
    const Bytes user = userDisk();
    const Bytes junk = filled(40, 0x55);
    const std::size_t trailingAt = diskB.size() + 2 * firstA.size() + user.size();

    // Disk B, A, A, a user disk and 40 bytes of junk.
    const std::string path = write(concat({diskB, firstA, secondA.build(), user, junk}));
    const ToolRun run = info({path});
    const std::string tail =
        "\ntrailing 40 bytes at offset " + std::to_string(trailingAt) +
        ", after the last image; d88cut reads none of them\n"
        "\n"
        "set of 1 file, 4 images:\n"
        "  disk A      file 1 images 2-3: 2 copies; d88cut leaves the files of file 1 image "
        "3\n"
        "  disk B      file 1 image 1\n"
        "  disk C      missing\n"
        "  user disk   file 1 image 4\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);

    const json document = infoDocument(concat({diskB, firstA, secondA.build(), user, junk}));
    EXPECT_EQ(document["files"][0]["unclaimed"],
              json({{{"kind", "trailing"}, {"offset", trailingAt}, {"length", 40}}}));
    const json& set = document["set"];
    EXPECT_EQ(set["files"], 1);
    EXPECT_EQ(set["images"], 4);
    EXPECT_EQ(set["missing"], json::array({"disk_c"}));
    EXPECT_EQ(set["repeated"], json::array({"disk_a"}));
    const json& a = set["disks"][0];
    EXPECT_EQ(a["kind"], "disk_a");
    EXPECT_EQ(a["copies"], 2);
    EXPECT_EQ(a["places"],
              json::parse(R"([{"file": 0, "image": 1, "offset": )" + std::to_string(diskB.size()) +
                          R"(, "repeats": 0}, {"file": 0, "image": 2, "offset": )" +
                          std::to_string(diskB.size() + firstA.size()) + R"(, "repeats": 0}])"));
    ASSERT_EQ(a["left_by"].size(), 10u);
    for (const json& left : a["left_by"]) {
        EXPECT_EQ(left["place"], 1) << left["name"];
    }
    EXPECT_EQ(set["disks"][2]["places"], json::array());
    EXPECT_EQ(set["disks"][2]["copies"], 0);

    // When the later copy cannot give a file, the earlier copy's stays.
    secondA.dropTrack(21);  // PROG2 starts there
    const ToolRun damaged = info({write(concat({diskB, firstA, secondA.build(), user}))});
    EXPECT_NE(damaged.out.find("  disk A      file 1 images 2-3: 2 copies; d88cut leaves the "
                               "files of file 1 image 3, but PROG2 of file 1 image 2\n"),
              std::string::npos)
        << damaged.out.substr(damaged.out.size() - 400);
    const json again = infoDocument(concat({diskB, firstA, secondA.build(), user}));
    EXPECT_EQ(again["set"]["disks"][0]["left_by"][1],
              json({{"name", "PROG2"}, {"place", 0}, {"verdict", "complete"}}));

    // Files that neither copy gives, and files of the earlier copy, each
    // named once by the copy that gives them.
    D88Builder thirdA = setDiskBuilder(solidFlat(44, kSystemDiskSignature), "A3");
    thirdA.dropTrack(21).dropTrack(78);  // PROG2; PSGDRV and OPMDRV
    D88Builder fourthA = setDiskBuilder(solidFlat(45, kSystemDiskSignature), "A4");
    fourthA.dropTrack(21).dropTrack(78).dropTrack(28);  // and NORMAL1
    const ToolRun gaps = info({write(concat({firstA, thirdA.build(), fourthA.build()}))});
    EXPECT_NE(gaps.out.find("  disk A      file 1 images 1-3: 3 copies; d88cut leaves the files "
                            "of file 1 image 3, but PROG2, PSGDRV, OPMDRV of file 1 image 1, but "
                            "NORMAL1 of file 1 image 2\n"),
              std::string::npos)
        << gaps.out.substr(gaps.out.size() - 400);
}

// --- the JSON schema -------------------------------------------------------

// Every report the test images give, plain and with --sectors, follows the
// schema: the images above and every damaged image of the fixture set.
TEST_F(Info, EveryReportFollowsTheSchema) {
    std::vector<std::pair<std::string, Bytes>> images = {
        {"complete", completeSystemDisk()},
        {"diskb16", diskBWithoutTrack16()},
        {"damagedc", damagedDiskC()},
        {"several", severalImages()},
        {"odd", oddSectors()},
        {"user26", twentySixSectorDisk(kUserDiskSignature)},
        {"a26", twentySixSectorDisk(kSystemDiskSignature)},
        {"longwalk", longWalk(5000)},
        {"chains", sharedChainFile(2, 64)},
        {"empty", Bytes{}},
        {"short", filled(687, 0)},
    };
    for (const NamedImage& hostile : hostileImages()) {
        images.emplace_back("hostile-" + hostile.name, hostile.file);
    }
    TempDir reports;
    std::vector<std::string> paths;
    for (const auto& [name, file] : images) {
        const std::string path = write(file, name + ".d88");
        for (const bool sectors : {false, true}) {
            std::vector<std::string> arguments = {"--json"};
            if (sectors) arguments.push_back("--sectors");
            arguments.push_back(path);
            const ToolRun run = info(arguments);
            ASSERT_EQ(run.status, 0) << name << ": " << run.rawErr;
            paths.push_back(reports.write(name + (sectors ? "-sectors" : "") + ".json",
                                          Bytes(run.out.begin(), run.out.end())));
        }
    }
    // Several files in one document, one of them twice.
    const ToolRun several = info(
        {"--json", input.file("complete.d88"), input.file("odd.d88"), input.file("complete.d88")});
    ASSERT_EQ(several.status, 0);
    paths.push_back(
        reports.write("several-files.json", Bytes(several.out.begin(), several.out.end())));
    expectValidReports(paths);
}

// --- paths ---------------------------------------------------------------------

// A path reaches the terminal like a disk name: control bytes and bytes of
// no UTF-8 sequence as \xHH, never raw; the JSON gives it as given and, when
// it is not UTF-8, its bytes in hex. No line has a length limit.
TEST_F(Info, PathsAreShownEscapedAndInFull) {
    if (programPath(Program::d88info).size() > 4 &&
        programPath(Program::d88info).substr(programPath(Program::d88info).size() - 4) == ".exe") {
        GTEST_SKIP() << "a Windows path holds UTF-16, not arbitrary bytes";
    }
    // Every character that would change how what follows it is shown (the
    // C0 and C1 controls, DEL, the bidirectional controls) as \xHH in the
    // text and the map and as \uXXXX in the JSON, never raw; a backslash
    // that could be read as an escape doubled.
    const struct {
        std::string name;
        std::string shown;
        bool utf8;
        std::string inJson;  // how the JSON text writes the path's odd character
    } cases[] = {
        {"bad\xFF\xFE\x1B[31m.d88", "bad\\xFF\\xFE\\x1B[31m.d88", false, "\\\\xFF"},
        {"tab\there\x7F.d88", "tab\\x09here\\x7F.d88", true, "tab\\there\\u007f.d88"},
        {"c1\xC2\x9B"
         "31m.d88",
         "c1\\xC2\\x9B31m.d88", true, "c1\\u009b31m.d88"},
        {"nel\xC2\x85.d88", "nel\\xC2\\x85.d88", true, "nel\\u0085.d88"},
        {"rtl\xE2\x80\xAE"
         "dm.exe.d88",
         "rtl\\xE2\\x80\\xAEdm.exe.d88", true, "rtl\\u202edm.exe.d88"},
        {"isolate\xE2\x81\xA6.d88", "isolate\\xE2\\x81\\xA6.d88", true, "isolate\\u2066.d88"},
        // Written as these characters, not as escaped bytes.
        {"lit\\x41\\x1B.d88", "lit\\\\x41\\\\x1B.d88", true, "lit\\\\x41\\\\x1B.d88"},
        {"end\\\\\x1B.d88", "end\\\\\\\\\\x1B.d88", true, "end\\\\\\\\\\u001b.d88"},
        {"dos\\dir\\a.d88", "dos\\dir\\a.d88", true, "dos\\\\dir\\\\a.d88"},
        {"\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88",
         "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88", true,
         "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88"},
    };
    // Bytes that no output may carry raw: C0 but the line feed, DEL, the
    // UTF-8 of U+0080..U+009F and of the bidirectional controls.
    const auto rawControl = [](const std::string& out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto b = static_cast<unsigned char>(out[i]);
            const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
            const auto third = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
            if ((b < 0x20 && b != '\n') || b == 0x7F ||
                (b == 0xC2 && next >= 0x80 && next <= 0x9F) ||
                (b == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                (b == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                return true;
            }
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string path = write(Bytes{}, c.name);
        const ToolRun run = info({path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
                  input.path() + "/" + c.shown + ": no D88 image (0 bytes)\n");
        EXPECT_FALSE(rawControl(run.out)) << run.out;
        const ToolRun jsonRun = info({"--json", path});
        EXPECT_FALSE(rawControl(jsonRun.out)) << jsonRun.out;
        EXPECT_NE(jsonRun.out.find(c.inJson), std::string::npos) << jsonRun.out;
        const ToolRun svg = info({"--svg", path});
        EXPECT_FALSE(rawControl(svg.out)) << svg.out;
        EXPECT_NE(svg.out.find("<title>" + input.path() + "/" + c.shown + " sector map</title>"),
                  std::string::npos)
            << svg.out;
        const json report = infoJson(Bytes{}, c.name);
        if (c.utf8) {
            EXPECT_EQ(report["path"], path);
            EXPECT_TRUE(report["path_hex"].is_null());
        } else {
            EXPECT_EQ(report["path"], input.path() + "/" + c.shown);
            std::string hex;
            for (const unsigned char ch : path) {
                const char digits[] = "0123456789ABCDEF";
                hex += digits[ch >> 4];
                hex += digits[ch & 15];
            }
            EXPECT_EQ(report["path_hex"], hex);
        }
        const ToolRun missing = info({input.file("no-" + c.name)});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "d88info: cannot open " + input.path() + "/no-" + c.shown +
                                   ": No such file or directory\n");
    }

    // Some 3,000 bytes of path, named in full on the report's first line.
    std::string deep = input.path();
    for (int i = 0; i < 20; ++i) {
        deep += "/" + std::string(150, static_cast<char>('a' + i));
        std::filesystem::create_directory(deep);
    }
    const std::string name = deep.substr(input.path().size() + 1) + "/set.d88";
    const std::string path = write(completeSystemDisk(), name);
    const ToolRun run = info({path});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), path + ": 1 image, 348848 bytes\n");
}

// A tally keeps 64 values and the text shows 8; the rest are summed up.
TEST_F(Info, ManyDataSizesAreTalliedInAFewWords) {
    D88Builder disk;
    for (int size = 1; size <= 70; ++size) {
        disk.track(0).sector({0, 0, static_cast<std::uint8_t>(size), 0},
                             filled(static_cast<std::size_t>(size), 0x11));
    }
    const json image = infoJson(disk.build())["images"][0];
    EXPECT_EQ(image["sector_sizes"]["values"].size(), 64u);
    EXPECT_EQ(image["sector_sizes"]["values"][0], json({{"value", 1}, {"count", 1}}));
    EXPECT_EQ(image["sector_sizes"]["other_count"], 6);
    const ToolRun run = info({input.file("input.d88")});
    EXPECT_NE(
        run.out.find("  sizes     1 bytes (1 sector), 2 bytes (1 sector), 3 bytes (1 sector), "
                     "4 bytes (1 sector), 5 bytes (1 sector), 6 bytes (1 sector), 7 bytes "
                     "(1 sector), 8 bytes (1 sector), other values (62 sectors)\n"),
        std::string::npos)
        << run.out;
}

// Track slots that point at one place are one track read several times:
// said once per slot, with the first slot that starts there.
TEST_F(Info, TracksThatStartWhereAnEarlierOneDoesAreNamed) {
    D88Builder disk = setDiskBuilder(solidFlat(46, kUserDiskSignature), "SHARED");
    disk.trackOffset(5, 688).trackOffset(9, 688);
    const json image = infoJson(disk.build())["images"][0];
    EXPECT_EQ(oddTexts(image),
              (std::vector<std::string>{
                  "track 5 (C2 H1): starts where track 0 (C0 H0) does, at offset 688",
                  "track 9 (C4 H1): starts where track 0 (C0 H0) does, at offset 688",
              }));
    EXPECT_EQ(image["oddities"][0]["code"], "track_shared");
    EXPECT_EQ(image["oddities"][0]["track"], 5);
}

// With --sectors, a track that starts at the same byte as a track listed
// before it names that track instead of listing the records again.
TEST_F(Info, TracksThatShareAWalkListItsRecordsOnce) {
    D88Builder disk = setDiskBuilder(solidFlat(46, kUserDiskSignature), "SHARED");
    disk.trackOffset(5, 688).trackOffset(9, 688);
    const Bytes file = disk.build();
    const json image = infoJson(file, /*sectors=*/true)["images"][0];
    const json& first = image["tracks"][0];
    ASSERT_EQ(first["index"], 0);
    EXPECT_EQ(first["sector_list"].size(), 16u);
    EXPECT_FALSE(first.contains("same_records_as"));
    for (const int t : {5, 9}) {
        const json& track = image["tracks"][static_cast<std::size_t>(t)];
        ASSERT_EQ(track["index"], t);
        EXPECT_EQ(track["same_records_as"], json::parse(R"({"image": 0, "track": 0})")) << t;
        EXPECT_FALSE(track.contains("sector_list")) << t;
        // What is said of the walk itself stays the track's own.
        EXPECT_EQ(track["records"], 16) << t;
        EXPECT_EQ(track["kept"], 16) << t;
    }
    // A track of its own start still lists its records.
    EXPECT_EQ(image["tracks"][6]["sector_list"].size(), 16u);

    const ToolRun run = info({"--sectors", write(file)});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("      4    2     0              2    0   16    1    256\n"
                           "      5    2     1  0x0002B0  (the records of image 1 track 0)\n"
                           "      6    3     0  0x0068B0    3    0    1    1    256\n"),
              std::string::npos)
        << run.out.substr(0, 6000);
    EXPECT_NE(run.out.find("      9    4     1  0x0002B0  (the records of image 1 track 0)\n"),
              std::string::npos);
    // Track 0's records once: 16 rows of C0 H0.
    std::size_t rows = 0;
    for (std::size_t at = run.out.find("\n      0    0     0  "); at != std::string::npos;
         at = run.out.find("\n      0    0     0  ", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 16u);
}

// Every output that lists records stays within a small multiple of the
// file's size plus a little for each track, however many tracks lead into
// one long chain of records: here two images whose 164 tracks each start
// at their image's one chain of 64 records. Listing each track's records
// in full made 1.5 MB of text and 9.8 MB of JSON of this 3,424-byte file.
TEST_F(Info, OutputThatListsRecordsIsBoundedByTheFilesOwnWalks) {
    const Bytes file = sharedChainFile(2, 64);
    const std::string path = write(file);
    const std::size_t tracks = 2 * 164;
    struct Case {
        std::vector<std::string> arguments;
        std::size_t perTrack;  // bytes a track's own lines take at most
    };
    const Case cases[] = {
        {{"--sectors", path}, 128},
        {{"--json", "--sectors", path}, 1024},
        {{"--svg", path}, 1024},
    };
    for (const Case& c : cases) {
        const ToolRun run = info(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments[0];
        EXPECT_LE(run.out.size(), 32 * file.size() + c.perTrack * tracks) << c.arguments[0];
    }
    // Each image's tracks name that image's track 0, whose walk is not
    // the other image's.
    const json images = infoJson(file, /*sectors=*/true)["images"];
    for (int i = 0; i < 2; ++i) {
        const json& list = images[static_cast<std::size_t>(i)]["tracks"];
        EXPECT_EQ(list[0]["sector_list"].size(), 64u) << i;
        for (std::size_t t = 1; t < list.size(); ++t) {
            EXPECT_EQ(list[t]["same_records_as"], json({{"image", i}, {"track", 0}})) << i << t;
        }
    }
}
