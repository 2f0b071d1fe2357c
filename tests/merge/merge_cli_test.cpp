// d88merge run as the built executable in a fresh folder, beside the real
// d88cut and d88info: damaged copies merged into a disk that d88cut cuts
// whole; the votes, the conflicts and the sectors no copy holds whole, as
// said on standard error; the line each disk gets; OUT's formats; the files
// it never replaces; the exit statuses and the exact bytes of every message.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using Edit = std::function<void(D88Builder&)>;
using FileSet = std::map<std::string, Bytes>;

const Bytes& diskA() {
    static const Bytes flat = flatDisk(21, kSystemDiskSignature);
    return flat;
}
const Bytes& diskB() {
    static const Bytes flat = flatDisk(22, kDiskBSignature);
    return flat;
}
const Bytes& diskC() {
    static const Bytes flat = flatDisk(23, kDiskCSignature);
    return flat;
}

SectorRecord& record(D88Builder& disk, int track, int r) {
    return disk.track(track).records()[static_cast<std::size_t>(r - 1)];
}

// A copy of a flat disk as the fixture builder makes it, with an edit.
Bytes copyOf(const Bytes& flat, const Edit& edit = nullptr) {
    D88Builder disk = setDiskBuilder(flat, "");
    if (edit) {
        edit(disk);
    }
    return disk.build();
}

Edit dropTrack(int track) {
    return [track](D88Builder& d) { d.dropTrack(track); };
}

// The D88 image of a whole disk as d88merge writes it: that of its dump.
Bytes soundImage(const Bytes& flat) { return copyOf(flat); }

FileSet filesIn(const std::string& folder) {
    FileSet set;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        set[entry.path().filename().string()] = readFile(entry.path().string());
    }
    return set;
}

// The files of disk B, from the disk's documented layout.
FileSet filesOfB(const Bytes& flat) {
    return {{"TEMBRA1", flatSlice(flat, 0, 3, 24576)},
            {"TEMBRA2", flatSlice(flat, 16, 3, 12288)},
            {"TEMBRA3", flatSlice(flat, 6, 3, 40960)}};
}

class MergeCommandLine : public ::testing::Test {
protected:
    ToolRun merge(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88merge), work.path(), arguments);
    }
    // What d88cut writes from a file of the working folder, in a folder of
    // its own.
    FileSet cut(const std::string& image) {
        const TempDir out;
        const ToolRun run = runTool(toolPath(), out.path(), {work.file(image)});
        EXPECT_EQ(run.status, 0) << run.err;
        return filesIn(out.path());
    }
    // The usage line, with the program's name as it shows it (under Wine a
    // DOS path).
    std::string usage() {
        const std::string tail = " [-f] [--format d88|2d] OUT FILE...\n";
        if (!isWindowsProgram(Program::d88merge)) {
            return "Usage: " + programPath(Program::d88merge) + tail;
        }
        const std::string err = merge({}).err;
        const std::size_t end = err.find(" [-f]");
        EXPECT_EQ(err.rfind("Usage: ", 0), 0u) << err;
        return err.substr(0, end) + tail;
    }
    Bytes read(const std::string& name) { return readFile(work.file(name)); }

    TempDir work;
};

}  // namespace

// Three dumps of disk B, each missing another track: merged, the disk that
// d88cut cuts whole and that d88info finds sound.
TEST_F(MergeCommandLine, ThreeCopiesEachMissingATrackGiveADiskD88cutCutsWhole) {
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(16)));
    work.write("b3.d88", copyOf(diskB(), dropTrack(40)));
    // Each copy alone gives damaged files.
    EXPECT_NE(cut("b2.d88"), filesOfB(diskB()));
    const ToolRun run = merge({"out.d88", "b1.d88", "b2.d88", "b3.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "disk B from 3 copies (b1.d88 image 1, b2.d88 image 1, b3.d88 image 1) -> out.d88: "
              "all 3 files whole\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read("out.d88"), soundImage(diskB()));
    EXPECT_EQ(cut("out.d88"), filesOfB(diskB()));
#if defined(D88INFO_EXECUTABLE)
    const ToolRun info = runTool(programPath(Program::d88info), work.path(), {"out.d88"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\n  odd       none\n"), std::string::npos) << info.out;
    for (const char* name : {"TEMBRA1", "TEMBRA2", "TEMBRA3"}) {
        EXPECT_NE(info.out.find(std::string("  ") + name), std::string::npos);
    }
    EXPECT_EQ(info.out.find("bytes:"), std::string::npos) << info.out;
#endif
}

// Raw dumps and D88 files in one run: the copy that gives other bytes for a
// few sectors is outvoted and named, in one line for the run of them.
TEST_F(MergeCommandLine, AMajorityOverADissentNamesTheDissentingCopy) {
    work.write("b1.2d", diskB());
    work.write("b2.d88", copyOf(diskB(), [](D88Builder& d) {
                   for (int r = 3; r <= 5; ++r) {
                       record(d, 5, r).data = filled(256, 0x5A);
                   }
               }));
    work.write("b3.d88", copyOf(diskB(), dropTrack(16)));
    const ToolRun run = merge({"out.d88", "b1.2d", "b2.d88", "b3.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "d88merge: disk B: track 5 (C2 H1 R3-R5): b2.d88 image 1 gives other bytes, "
              "outvoted by 2 of the 3 whole copies (in TEMBRA1)\n");
    EXPECT_EQ(run.out,
              "disk B from 3 copies (b1.2d image 1, b2.d88 image 1, b3.d88 image 1) -> out.d88: "
              "all 3 files whole\n");
    EXPECT_EQ(read("out.d88"), soundImage(diskB()));
}

// Two whole copies that disagree: no majority decides, the first copy's
// bytes are kept, the conflict is named and the run fails.
TEST_F(MergeCommandLine, AConflictKeepsTheFirstCopysBytesAndFails) {
    const Edit other = [](D88Builder& d) { record(d, 17, 1).data = filled(256, 0x11); };
    work.write("b1.d88", copyOf(diskB(), other));
    work.write("b2.d88", copyOf(diskB()));
    const ToolRun run = merge({"out.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88merge: disk B: track 17 (C8 H1 R1): conflict: the 2 whole copies disagree and "
              "no bytes have more than half of them (b1.d88 image 1; b2.d88 image 1); those of "
              "the first, b1.d88 image 1, kept (in TEMBRA2)\n");
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> out.d88: all 3 files "
              "whole\n");
    EXPECT_EQ(read("out.d88"), copyOf(diskB(), other));
}

// Copies in one file, images that follow each other, are named as a range.
TEST_F(MergeCommandLine, CopiesOfOneFileAreNamedAsARange) {
    const Edit other = [](D88Builder& d) { record(d, 30, 7).data = filled(256, 0x77); };
    work.write("set.d88",
               concat({copyOf(diskB(), dropTrack(3)), copyOf(diskB(), dropTrack(16)),
                       copyOf(diskB()), copyOf(diskB(), other), copyOf(diskB(), other)}));
    const ToolRun run = merge({"out.d88", "set.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "d88merge: disk B: track 30 (C15 H0 R7): set.d88 images 4-5 give other bytes, "
              "outvoted by 3 of the 5 whole copies (in no file)\n");
    EXPECT_EQ(run.out, "disk B from 5 copies (set.d88 images 1-5) -> out.d88: all 3 files whole\n");
    EXPECT_EQ(read("out.d88"), soundImage(diskB()));
}

// A sector that no copy holds whole is kept as the best copy has it, its
// status named by its meaning, and the file it lies in is not whole.
TEST_F(MergeCommandLine, ASectorNoCopyHoldsWholeIsKeptWithItsStatusAndNamed) {
    const Edit crc = [](D88Builder& d) { record(d, 16, 3).status = 0xB0; };
    work.write("b1.d88", copyOf(diskB(), crc));
    work.write("b2.d88", copyOf(diskB(), dropTrack(16)));
    const ToolRun run = merge({"out.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88merge: disk B: track 16 (C8 H0 R3): no copy holds it whole; kept as b1.d88 "
              "image 1 has it: status 0xB0, data CRC error (in TEMBRA2)\n");
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> out.d88: whole: TEMBRA1, "
              "TEMBRA3; not whole: TEMBRA2 (all 12288 bytes, but 1 sector marked: status 0xB0, "
              "data CRC error at track 16 (C8 H0 R3))\n");
    EXPECT_EQ(read("out.d88"), copyOf(diskB(), crc));
    // d88cut reads the sector's bytes as they are.
    EXPECT_EQ(cut("out.d88"), filesOfB(diskB()));
}

// Tracks that no copy holds: one line for the run of them, a range, and
// the file's line in the very words d88info uses for it.
TEST_F(MergeCommandLine, TracksNoCopyHoldsAreSaidAsARangeInD88infosWords) {
    // Both cut short by the end of the file after track 17: the table
    // still names tracks 18..79, past the end.
    Bytes cut1 = copyOf(diskB());
    truncate(cut1, 688 + 18 * 16 * 272);
    work.write("b1.d88", cut1);
    work.write("b2.d88", copyOf(diskB(), [](D88Builder& d) {
                   for (int t = 18; t < 80; ++t) {
                       d.dropTrack(t);
                   }
               }));
    const ToolRun run = merge({"out.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88merge: disk B: tracks 18-79 (C9 H0 - C39 H1): no copy holds them: track past "
              "the end of the file in b1.d88 image 1; track absent in b2.d88 image 1 (in "
              "TEMBRA2)\n");
    const std::string answer =
        "7680 bytes; 4608 of 12288 bytes are zeros: track absent at track 18 (C9 H0 R1)";
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> out.d88: whole: TEMBRA1, "
              "TEMBRA3; not whole: TEMBRA2 (" +
                  answer + ")\n");
#if defined(D88INFO_EXECUTABLE)
    const ToolRun info = runTool(programPath(Program::d88info), work.path(), {"out.d88"});
    EXPECT_NE(info.out.find("  TEMBRA2     16       3  12288  " + answer + "\n"), std::string::npos)
        << info.out;
#endif
}

// Copies of disks A, B and C in one run, from files holding several
// images, a user disk among them: OUT holds A, B and C in that order, the
// user disk is named as not merged.
TEST_F(MergeCommandLine, CopiesOfABAndCInOneRunAndAUserDiskNotMerged) {
    work.write("set1.d88", concat({copyOf(diskB(), dropTrack(3)),
                                   copyOf(flatDisk(24, kUserDiskSignature)), copyOf(diskA())}));
    work.write("set2.d88", concat({copyOf(diskC()), copyOf(diskA(), dropTrack(40))}));
    work.write("b.2d", diskB());
    const ToolRun run = merge({"out.d88", "set1.d88", "set2.d88", "b.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "d88merge: set1.d88 image 2: not merged: a user disk (only disks A, B and C are "
              "merged)\n");
    EXPECT_EQ(run.out,
              "disk A from 2 copies (set1.d88 image 3, set2.d88 image 2) -> out.d88 image 1: all "
              "10 files whole\n"
              "disk B from 2 copies (set1.d88 image 1, b.2d image 1) -> out.d88 image 2: all 3 "
              "files whole\n"
              "disk C from 1 copy (set2.d88 image 1) -> out.d88 image 3: all 15 files whole\n");
    EXPECT_EQ(read("out.d88"),
              concat({soundImage(diskA()), soundImage(diskB()), soundImage(diskC())}));
    EXPECT_EQ(cut("out.d88").size(), 28u);
}

// OUT's ending names its format: a dump for one disk, NAME-A.2d and so on
// for several, the ending's case kept; a disk that is not whole is no dump.
TEST_F(MergeCommandLine, ARawDumpOutForOneDiskOrEachDisk) {
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    ToolRun run = merge({"out.2D", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> out.2D: all 3 files "
              "whole\n");
    EXPECT_EQ(read("out.2D"), diskB());

    work.write("ac.d88", concat({copyOf(diskC()), copyOf(diskA())}));
    run = merge({"set.2D", "ac.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "disk A from 1 copy (ac.d88 image 2) -> set-A.2D: all 10 files whole\n"
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> set-B.2D: all 3 files "
              "whole\n"
              "disk C from 1 copy (ac.d88 image 1) -> set-C.2D: all 15 files whole\n");
    EXPECT_EQ(read("set-A.2D"), diskA());
    EXPECT_EQ(read("set-B.2D"), diskB());
    EXPECT_EQ(read("set-C.2D"), diskC());

    // Missing in both: a dump would hide it as zeros.
    work.write("b3.d88", copyOf(diskB(), dropTrack(3)));
    const std::vector<std::string> before = work.entries();
    run = merge({"lost.2d", "b1.d88", "b3.d88"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "d88merge: disk B: track 3 (C1 H1): no copy holds them: track absent in b1.d88 "
              "image 1, b3.d88 image 1 (in TEMBRA1)\n"
              "d88merge: lost.2d: not written: a raw 2D dump cannot keep the sectors of the disk "
              "that are not whole (a .d88 OUT keeps them as the copies have them)\n");
    EXPECT_EQ(work.entries(), before);
}

// A dump cut short, known by its bytes: its sectors before the end are
// whole copies, the rest missing, so that another copy that lacks other
// sectors makes the disk whole with it.
TEST_F(MergeCommandLine, ADumpCutShortGivesTheSectorsItHolds) {
    Bytes shortB = diskB();
    truncate(shortB, 17 * 4096 + 1000);  // inside TEMBRA2, whose track 18 is gone
    work.write("b-short.img", shortB);
    work.write("b2.d88", copyOf(diskB(), dropTrack(3)));
    ToolRun run = merge({"out.d88", "b-short.img", "b2.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b-short.img image 1, b2.d88 image 1) -> out.d88: all 3 "
              "files whole\n");
    EXPECT_EQ(run.err,
              "d88merge: b-short.img: read as a raw 2D dump (by its bytes, not by its name)\n");
    EXPECT_EQ(read("out.d88"), soundImage(diskB()));
    EXPECT_EQ(cut("out.d88"), filesOfB(diskB()));

    // Alone, it leaves TEMBRA2 cut where the dump ends, and names the rest.
    run = merge({"alone.d88", "b-short.img"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("d88merge: disk B: tracks 18-79 (C9 H0 - C39 H1): no copy holds "
                           "them: track past the end of the file in b-short.img image 1 (in "
                           "TEMBRA2)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(cut("alone.d88").at("TEMBRA1"), filesOfB(diskB()).at("TEMBRA1"));
}

TEST_F(MergeCommandLine, AnExistingOutIsKeptWithoutForce) {
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    work.write("out.d88", text("old", 3));
    ToolRun run = merge({"out.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88merge: out.d88: not written: it exists (-f replaces it)\n");
    EXPECT_EQ(read("out.d88"), text("old", 3));
    run = merge({"-f", "out.d88", "b1.d88", "b2.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read("out.d88"), soundImage(diskB()));
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"b1.d88", "b2.d88", "out.d88"}));
}

// OUT is never one of the FILEs, by its name, a hard link or a symbolic
// link, not even with -f; nor a folder. Nothing is written.
TEST_F(MergeCommandLine, OutIsNeverAnInputNorAFolder) {
    const Bytes b1 = copyOf(diskB(), dropTrack(3));
    work.write("b1.d88", b1);
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    ASSERT_EQ(link(work.file("b1.d88").c_str(), work.file("hard.d88").c_str()), 0);
    ASSERT_EQ(symlink("b1.d88", work.file("soft.d88").c_str()), 0);
    ASSERT_EQ(mkdir(work.file("folder.d88").c_str(), 0777), 0);
    const std::vector<std::string> before = work.entries();
    const struct {
        const char* out;
        const char* why;
    } cases[] = {
        {"b1.d88", "it is one of the input files"},
        {"hard.d88", "it is one of the input files"},
        {"soft.d88", "it is one of the input files"},
        {"folder.d88",
         "it is neither a plain file nor a link to one (d88merge replaces only those)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const ToolRun run = merge({"-f", c.out, "b1.d88", "b2.d88"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("d88merge: ") + c.out + ": not written: " + c.why + "\n");
        EXPECT_EQ(work.entries(), before);
        EXPECT_EQ(read("b1.d88"), b1);
    }
}

// A FILE given twice (here by a hard link) is one copy, not two votes; a
// FILE that cannot be read leaves nothing written; a run of no disk of the
// set writes nothing.
TEST_F(MergeCommandLine, InputsThatGiveNoCopy) {
    work.write("b1.d88", copyOf(diskB(), [](D88Builder& d) { record(d, 9, 9).status = 0xA0; }));
    ASSERT_EQ(link(work.file("b1.d88").c_str(), work.file("again.d88").c_str()), 0);
    work.write("b2.d88",
               copyOf(diskB(), [](D88Builder& d) { record(d, 9, 9).data = filled(256, 0x99); }));
    ToolRun run = merge({"out.d88", "b1.d88", "again.d88", "b2.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88merge: again.d88: not merged: it is the same file as b1.d88\n");
    EXPECT_EQ(run.out,
              "disk B from 2 copies (b1.d88 image 1, b2.d88 image 1) -> out.d88: all 3 files "
              "whole\n");
    // b2's bytes, the one whole copy.
    EXPECT_EQ(read("out.d88"),
              copyOf(diskB(), [](D88Builder& d) { record(d, 9, 9).data = filled(256, 0x99); }));

    std::remove(work.file("out.d88").c_str());
    const std::vector<std::string> before = work.entries();
    run = merge({"out.d88", "b1.d88", "missing.d88", "b2.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "d88merge: cannot open missing.d88: No such file or directory\n"
              "d88merge: out.d88: not written: not every input could be read\n");
    EXPECT_EQ(work.entries(), before);

    work.write("empty.d88", Bytes{});
    work.write("user.d88", copyOf(flatDisk(24, kUserDiskSignature)));
    run = merge({"out.d88", "empty.d88", "user.d88"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "d88merge: empty.d88: not merged: it holds no D88 image\n"
              "d88merge: user.d88 image 1: not merged: a user disk (only disks A, B and C are "
              "merged)\n"
              "d88merge: out.d88: not written: no input holds disk A, B or C\n");
    EXPECT_FALSE(fileExists(work.file("out.d88")));
}

TEST_F(MergeCommandLine, UsageErrorsHelpAndVersion) {
    work.write("b.d88", copyOf(diskB()));
    const struct {
        std::vector<std::string> arguments;
        std::string why;
    } cases[] = {
        {{}, ""},
        {{"out.d88"}, "d88merge: no FILE to merge\n"},
        {{"-x", "out.d88", "b.d88"}, "d88merge: unknown option -x\n"},
        {{"out.img", "b.d88"}, "d88merge: out.img: the output's name must end in .d88 or .2d\n"},
        {{"--format", "img", "out.d88", "b.d88"},
         "d88merge: --format img: the format must be d88 or 2d\n"},
        {{"out.d88", "b.d88", "--format"}, "d88merge: --format needs a format (d88 or 2d)\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = merge(c.arguments);
        EXPECT_EQ(run.status, 1) << c.why;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.why + usage());
    }
    EXPECT_EQ(work.entries(), std::vector<std::string>{"b.d88"});
    for (const char* option : {"-h", "--help"}) {
        const ToolRun run = merge({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind(usage() + "Merges copies of one disk", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ToolRun version = merge({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("d88merge ") + D88CUT_PROJECT_VERSION + "\n");
    // After "--", a name that begins with '-' is a path.
    work.write("-b.d88", copyOf(diskB()));
    const ToolRun dashed = merge({"--", "-out.d88", "-b.d88"});
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(read("-out.d88"), soundImage(diskB()));
}

TEST_F(MergeCommandLine, LostStandardOutputIsAFailedRunButOutIsWritten) {
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    for (const StreamTarget target :
         {StreamTarget::full, StreamTarget::closed, StreamTarget::widowedPipe}) {
        std::remove(work.file("out.d88").c_str());
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88merge), work.path(),
                                  {"out.d88", "b1.d88", "b2.d88"}, target, StreamTarget::captured);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("d88merge: cannot write standard output: ", 0), 0u) << run.err;
        EXPECT_EQ(read("out.d88"), soundImage(diskB()));
    }
}

// A file-size limit below OUT's size lets the system take only part of it
// (EFBIG, SIGXFSZ ignored), as a full disk would: reported, and nothing is
// left behind, no temporary either.
TEST_F(MergeCommandLine, AnOutTheSystemTakesOnlyPartOfLeavesNothing) {
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1048576) {
        GTEST_SKIP() << "file size limit already below what the test needs";
    }
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ToolRun run = merge({"out.d88", "b1.d88", "b2.d88"});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string reason =
        isWindowsProgram(Program::d88merge) ? "Invalid argument" : "File too large";
    EXPECT_EQ(run.err, "d88merge: cannot write out.d88: " + reason + "\n");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"b1.d88", "b2.d88"}));
}

TEST_F(MergeCommandLine, AnInterruptedRunLeavesOutAsItWas) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (std::getenv("D88CUT_LAUNCHER") != nullptr || isWindowsProgram(Program::d88merge)) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    work.write("b1.d88", copyOf(diskB(), dropTrack(3)));
    work.write("b2.d88", copyOf(diskB(), dropTrack(4)));
    work.write("out.d88", text("old", 3));
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        const TempDir scratch;
        const std::string marker = scratch.file("held");
        StartedTool tool(
            programPath(Program::d88merge), work.path(), {"-f", "out.d88", "b1.d88", "b2.d88"},
            {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY, "HOLD_WRITE_OF=out.d88.d88merge-",
             "HOLD_WRITE_MARKER=" + marker, "ASAN_OPTIONS=verify_asan_link_order=0"});
        for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
            usleep(10000);
        }
        ASSERT_TRUE(fileExists(marker)) << "never wrote OUT";
        ASSERT_EQ(kill(tool.pid(), signalNumber), 0);
        const ToolRun run = tool.finish();
        EXPECT_EQ(run.signal, signalNumber);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(work.entries(), (std::vector<std::string>{"b1.d88", "b2.d88", "out.d88"}));
        EXPECT_EQ(read("out.d88"), text("old", 3));
    }
#endif
}
