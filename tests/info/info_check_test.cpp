// d88info --check: a status for scripts. Run as the built executable in a
// fresh folder over a drawer of D88 files and dumps, whole and damaged:
// its three statuses, its one line a file not whole (in the words of the
// text report's table), -q, and what becomes of a lost standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes wholeSystemDisk() { return setDiskBuilder(flatDisk(1, kSystemDiskSignature), "A").build(); }

// A user disk, then a disk A whose PROG2 has a sector the drive could not
// read (its bytes all there) and whose FENU3 lost its last track.
Bytes markedSet() {
    D88Builder disk = setDiskBuilder(flatDisk(2, kSystemDiskSignature), "A");
    disk.track(22).records()[0].status = 0xB0;
    disk.dropTrack(65);
    return concat({setDiskBuilder(flatDisk(3, kUserDiskSignature), "USER").build(), disk.build()});
}

// A dump of disk B cut 1,000 bytes into track 17, inside TEMBRA2.
Bytes shortDiskB() { return cut(flatDisk(4, kDiskBSignature), 17 * 4096 + 1000); }

class InfoCheck : public ::testing::Test {
protected:
    ToolRun info(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88info), work.path(), arguments);
    }
    std::string write(const std::string& name, const Bytes& file) {
        return input.write(name, file);
    }
    // The line of the text report's table for `name`, after its columns.
    std::string tableAnswer(const std::string& path, const std::string& name) {
        const std::string out = info({path}).out;
        const std::size_t row = out.find("\n  " + name + " ");
        const std::size_t end = out.find('\n', row + 1);
        const std::string line = out.substr(row + 1, end - row - 1);
        // "  NAME  track  sector  size  ANSWER": the answer after the size.
        std::size_t at = line.find_first_not_of(' ', 2 + name.size());
        for (int column = 0; column < 3; ++column) {
            at = line.find_first_not_of(' ', line.find(' ', at));
        }
        return line.substr(at);
    }

    TempDir input;
    TempDir work;
};

}  // namespace

// Whole files and those d88cut has nothing to cut of: status 0, nothing
// said. A dump cut short whose files all lie before its end is whole as far
// as d88cut goes.
TEST_F(InfoCheck, WholeFilesExitZeroAndSayNothing) {
    const std::vector<std::string> files = {
        write("a.d88", wholeSystemDisk()),
        write("B.img", flatDisk(5, kDiskBSignature)),  // a dump known by its bytes
        write("C.2D", flatDisk(6, kDiskCSignature)),
        write("user.d88", setDiskBuilder(flatDisk(7, kUserDiskSignature), "U").build()),
        write("other.d88", setDiskBuilder(flatDisk(8, "XYZ:NOTHING :0.0"), "X").build()),
        write("B-73.2d", cut(flatDisk(9, kDiskBSignature), 73 * 4096)),
        write("tiny.d88", filled(100, 0)),  // no image at all
    };
    for (const bool quiet : {false, true}) {
        std::vector<std::string> arguments = {"--check"};
        if (quiet) arguments.push_back("-q");
        arguments.insert(arguments.end(), files.begin(), files.end());
        const ToolRun run = info(arguments);
        EXPECT_EQ(run.status, 0) << quiet;
        EXPECT_EQ(run.out, "") << quiet;
        EXPECT_EQ(run.err, "") << quiet;
    }
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

// Each file of a disk of the set that d88cut does not get whole is one
// line, in the order met, said as the text report's table says it; any such
// file makes the status 1, and -q keeps the status and says nothing.
TEST_F(InfoCheck, FilesNotWholeAreALineEachAndStatusOne) {
    const std::string whole = write("a.d88", wholeSystemDisk());
    const std::string set = write("set.d88", markedSet());
    const std::string dump = write("short.img", shortDiskB());
    const std::string empty = write("empty.2d", {});
    const std::string lines =
        set +
        ": image 2, disk A: PROG2: all 4096 bytes, but 1 sector marked: status 0xB0, data CRC "
        "error at track 22 (C11 H0 R1)\n" +
        set +
        ": image 2, disk A: FENU3: 27648 bytes; 5120 of 32768 bytes are zeros: track absent at "
        "track 65 (C32 H1 R1)\n" +
        dump +
        ": image 1, disk B: TEMBRA2: 4584 bytes; 7704 of 12288 bytes are zeros: sector short "
        "(232 of 256 bytes, the file ends inside it) at track 17 (C8 H1 R4)\n" +
        // A dump that holds no disk of the set at all is damaged all the same.
        empty +
        ": raw 2D dump, 327680 bytes short: tracks 0-79 (C0 H0 - C39 H1) missing; no disk of the "
        "set recognised in it\n";
    const ToolRun run = info({"--check", whole, set, dump, empty});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, lines);

    // The words are the table's, and the numbers add up to the file's size.
    EXPECT_EQ(tableAnswer(dump, "TEMBRA2"),
              "4584 bytes; 7704 of 12288 bytes are zeros: sector short (232 of 256 bytes, the "
              "file ends inside it) at track 17 (C8 H1 R4)");
    EXPECT_EQ(tableAnswer(set, "FENU3"),
              "27648 bytes; 5120 of 32768 bytes are zeros: track absent at track 65 (C32 H1 R1)");

    const ToolRun quiet = info({"--check", "-q", whole, set, dump, empty});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(info({"--quiet", "--check", empty}).status, 1);
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

// A FILE that cannot be opened gives status 3, which neither a damaged
// file (1) nor a lost output (2) gives; it is named on standard error, the
// others are still checked, and -q does not hide it.
TEST_F(InfoCheck, AFileThatCannotBeOpenedHasAStatusOfItsOwn) {
    const std::string whole = write("a.d88", wholeSystemDisk());
    const std::string dump = write("short.img", shortDiskB());
    const std::string missing = input.file("missing.d88");
    const std::string folder = input.file("folder.d88");
    std::filesystem::create_directory(folder);
    const std::string missingLine =
        "d88info: cannot open " + missing + ": No such file or directory\n";
    const std::string folderLine = "d88info: cannot open " + folder + ": Is a directory\n";
    const std::string dumpLine =
        dump +
        ": image 1, disk B: TEMBRA2: 4584 bytes; 7704 of 12288 bytes are zeros: sector short "
        "(232 of 256 bytes, the file ends inside it) at track 17 (C8 H1 R4)\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--check", missing}, "", missingLine},
        {{"--check", whole, missing}, "", missingLine},
        {{"--check", folder, whole}, "", folderLine},
        // Unreadable and damaged: the file not looked at decides.
        {{"--check", dump, missing, whole}, dumpLine, missingLine},
        {{"--check", "-q", missing, dump}, "", missingLine},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ToolRun run = info(c.arguments);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // Without --check, a file that cannot be opened is 1, as ever.
    EXPECT_EQ(info({missing}).status, 1);
}

// The check's lines are its output: where standard output takes none the
// run says so and fails with 2; with -q there is nothing to lose.
TEST_F(InfoCheck, LostLinesFailTheRunButQuietHasNoneToLose) {
    const std::string dump = write("short.img", shortDiskB());
    const std::string whole = write("a.d88", wholeSystemDisk());
    const std::string full = "d88info: cannot write standard output: No space left on device\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--check", dump}, 2, full},
        {{"--check", "-q", dump}, 1, ""},
        {{"--check", whole}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88info), work.path(), c.arguments,
                                  StreamTarget::full, StreamTarget::captured);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}
