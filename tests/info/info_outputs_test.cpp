// d88info's outputs on every file the fixtures make, against the outputs
// kept in tests/golden/d88info/: one file a way of asking (the text, with
// --sums, with --sectors, the JSON with and without --sectors, the sector
// map), holding each fixture's output in full, or, where it is large, its
// length and an FNV-1a digest. A change that shows here is either a fault
// or a deliberate change of the outputs; for the latter the files are
// written anew by running this test with D88INFO_WRITE_GOLDEN=1 in the
// environment, and the diff is reviewed like code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/hostile_images.h"
#include "fixtures/long_walks.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

struct Mode {
    const char* name;
    std::vector<std::string> options;
    bool listsRecords;      // its output grows with every record walked
    std::size_t keptWhole;  // outputs up to this length are kept whole, others as a digest
};

// The text is kept whole for a person to read; the JSON and the picture,
// whose faults the text mostly shows too, only where they are short.
// gtest names a failing case by this.
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

const Mode kModes[] = {
    {"text", {}, false, 24 * 1024},
    {"sums", {"--sums"}, false, 24 * 1024},
    {"sectors", {"--sectors"}, true, 24 * 1024},
    {"json", {"--json"}, false, 4 * 1024},
    {"json-sectors", {"--json", "--sectors"}, true, 4 * 1024},
    {"svg", {"--svg"}, false, 4 * 1024},
};

struct Fixture {
    std::string name;
    std::vector<Bytes> files;  // one run over them all, named NAME.d88, NAME-2.d88, ...
    bool listRecords = true;   // false: too many records to list in a test
};

Bytes demoSet() {
    return concat({
        setDiskBuilder(flatDisk(1, kSystemDiskSignature), "DEMO DISK A").build(),
        setDiskBuilder(flatDisk(2, kDiskBSignature), "DEMO DISK B").build(),
        setDiskBuilder(flatDisk(3, kDiskCSignature), "DEMO DISK C").build(),
        setDiskBuilder(flatDisk(4, kUserDiskSignature), "DEMO USER").build(),
    });
}

// Disks of the set with the damage dumps show: a track gone, a sector the
// drive could not read, a deleted mark, a short sector, a sector missing.
std::vector<Fixture> damagedDisks() {
    std::vector<Fixture> out;
    D88Builder noTrack = setDiskBuilder(flatDisk(2, kDiskBSignature), "DISK B");
    noTrack.dropTrack(16);
    out.push_back({"damaged-disk-b-no-track-16", {noTrack.build()}});
    D88Builder status = setDiskBuilder(flatDisk(1, kSystemDiskSignature), "SYSTEM");
    status.track(1).records()[4].status = 0xB0;
    out.push_back({"damaged-system-status-b0", {status.build()}});
    D88Builder deleted = setDiskBuilder(flatDisk(1, kSystemDiskSignature), "SYSTEM");
    deleted.track(2).records()[6].deleted = 0x10;
    out.push_back({"damaged-system-deleted-mark", {deleted.build()}});
    D88Builder shortSector = setDiskBuilder(flatDisk(1, kSystemDiskSignature), "SYSTEM");
    shortSector.track(3).records()[0].data.resize(128);
    out.push_back({"damaged-system-short-sector", {shortSector.build()}});
    D88Builder missing = setDiskBuilder(flatDisk(3, kDiskCSignature), "DISK C");
    auto& records = missing.track(20).records();
    records.erase(records.begin() + 8);
    out.push_back({"damaged-disk-c-missing-sector", {missing.build()}});
    // Names whose bytes no terminal should get raw, and a backslash.
    D88Builder names = setDiskBuilder(flatDisk(4, kUserDiskSignature), "");
    names.nameBytes({'\\', 'x', '4', '1', '\\', 'x', '1', 'B', 0x1B, '[', '2', 'J', 0x7F});
    out.push_back({"names", {names.build()}});
    return out;
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    out.push_back({"demo", {demoSet()}});
    for (NamedImage& image : hostileImages()) {
        out.push_back({image.name, {std::move(image.file)}});
    }
    for (Fixture& damaged : damagedDisks()) {
        out.push_back(std::move(damaged));
    }
    out.push_back({"shared-chain-64x300", {sharedChainFile(64, 300)}});
    out.push_back({"empty-records-1", {emptyRecordsFile(1)}});
    out.push_back({"empty-records-64", {emptyRecordsFile(64)}, false});
    // One run over several files: the set summary across them.
    out.push_back({"several", {demoSet(), hostileImages()[1].file, damagedDisks()[0].files[0]}});
    return out;
}

std::uint64_t fnv1a64(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char ch : bytes) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3u;
    }
    return hash;
}

// One fixture's entry in a golden file: "=== NAME: status S, N bytes\n"
// and the N bytes with a line feed after them, or "=== NAME: status S, N
// bytes, fnv1a64 HEX\n" alone.
std::string entry(const std::string& name, const ToolRun& run, std::size_t keptWhole) {
    char head[200];
    if (run.out.size() <= keptWhole) {
        std::snprintf(head, sizeof head, "=== %s: status %d, %zu bytes\n", name.c_str(), run.status,
                      run.out.size());
        return head + run.out + "\n";
    }
    std::snprintf(head, sizeof head, "=== %s: status %d, %zu bytes, fnv1a64 %016llx\n",
                  name.c_str(), run.status, run.out.size(),
                  static_cast<unsigned long long>(fnv1a64(run.out)));
    return head;
}

// The entries of a golden file, in order, as their text.
std::vector<std::pair<std::string, std::string>> readEntries(const std::string& golden) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t at = 0;
    while (at < golden.size()) {
        const std::size_t lineEnd = golden.find('\n', at);
        if (golden.compare(at, 4, "=== ") != 0 || lineEnd == std::string::npos) {
            ADD_FAILURE() << "golden file damaged at byte " << at;
            break;
        }
        const std::string head = golden.substr(at, lineEnd + 1 - at);
        const std::string name = head.substr(4, head.find(": status ") - 4);
        std::size_t length = 0;
        const std::size_t bytesAt = head.find(", ") + 2;
        length = std::strtoull(head.c_str() + bytesAt, nullptr, 10);
        at = lineEnd + 1;
        if (head.find("fnv1a64") != std::string::npos) {
            entries.emplace_back(name, head);
            continue;
        }
        entries.emplace_back(name, head + golden.substr(at, length + 1));
        at += length + 1;
    }
    return entries;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class InfoOutputs : public ::testing::TestWithParam<Mode> {};

TEST_P(InfoOutputs, AreTodaysOnEveryFixture) {
    const Mode& mode = GetParam();
    const std::string goldenPath = std::string(D88INFO_GOLDEN_DIR) + "/" + mode.name + ".txt";
    const bool writing = std::getenv("D88INFO_WRITE_GOLDEN") != nullptr;
    std::vector<std::pair<std::string, std::string>> expected;
    if (!writing) {
        expected = readEntries(slurp(goldenPath));
    }
    TempDir input;
    std::string written;
    std::size_t index = 0;
    for (const Fixture& fixture : fixtures()) {
        const bool svg = mode.name == std::string("svg");
        if ((mode.listsRecords && !fixture.listRecords) || (svg && fixture.files.size() > 1)) {
            continue;  // too large to list, or no picture of several files
        }
        std::vector<std::string> arguments = mode.options;
        for (std::size_t i = 0; i < fixture.files.size(); ++i) {
            const std::string name =
                fixture.name + (i == 0 ? "" : "-" + std::to_string(i + 1)) + ".d88";
            input.write(name, fixture.files[i]);
            arguments.push_back(name);
        }
        const ToolRun run = runTool(programPath(Program::d88info), input.path(), arguments);
        EXPECT_EQ(run.err, "") << fixture.name;
        const std::string got = entry(fixture.name, run, mode.keptWhole);
        written += got;
        if (writing) {
            continue;
        }
        if (index >= expected.size()) {
            ADD_FAILURE() << fixture.name << ": no output kept for it in " << goldenPath;
            continue;
        }
        EXPECT_EQ(expected[index].first, fixture.name) << "the fixtures changed order";
        EXPECT_EQ(got, expected[index].second) << mode.name << " output of " << fixture.name;
        ++index;
    }
    if (writing) {
        std::ofstream(goldenPath, std::ios::binary) << written;
        std::printf("wrote %s\n", goldenPath.c_str());
    } else {
        EXPECT_EQ(index, expected.size()) << goldenPath << " keeps outputs of fixtures now gone";
    }
}

INSTANTIATE_TEST_SUITE_P(, InfoOutputs, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

}  // namespace
