// The shell and the voice that d88info, d88conv and d88put share, driven
// through the built programs: the usage line and the options part of the
// help that each program's option table makes, and what every program
// answers alike (-h, --help, --version, a usage error); the same failure in
// the same words in each; each mistake answered about what is wrong; images
// counted from 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

struct ShellCase {
    Program program;
    const char* name;
    std::vector<std::string> forms;  // after the program's name, one a usage line
    std::string options;             // the options part of the help
};

std::vector<ShellCase> shellCases() {
    return {
        {Program::d88info,
         "d88info",
         {" [--json | --svg | --check] [--format d88|2d] [--sectors] [--sums] [-q] FILE..."},
         "  --json           one JSON document instead of the table\n"
         "  --svg            a sector map of every image as one SVG picture instead\n"
         "                   (of one file)\n"
         "  --check          only a line for each file of a disk of the set that d88cut\n"
         "                   would not get whole; the status says whether there is one\n"
         "  --format d88|2d  read every FILE as a D88 file or as a raw 2D dump, where\n"
         "                   its bytes cannot tell (else they decide, the name a hint)\n"
         "  --sectors        also list every track's sectors: C H R N, data size, flags\n"
         "  --sums           add the CRC-32 and SHA-1 of every file d88cut would write\n"
         "                   (the JSON always carries them)\n"
         "  -q, --quiet      with --check, no line: the status alone\n"
         "  -h, --help       show this text\n"
         "  --version        show the version\n"
         "  --               end of the options: every later argument is a file\n"},
        {Program::d88conv,
         "d88conv",
         {" [-f] [--lossy] [--format d88|2d] IN OUT",
          " [-f] [--lossy] [--format d88|2d] [--to d88|2d] -o DIR FILE..."},
         "  -o DIR           write the conversions of every FILE into DIR\n"
         "  --to d88|2d      with -o: every FILE into DIR in this format, converted, or\n"
         "                   copied as it is where it is in this format already\n"
         "  -f, --force      replace an output file that exists\n"
         "  --lossy          convert all the same what does not convert whole, a line\n"
         "                   on standard error for each place lost (a run of tracks in\n"
         "                   one): a D88 image that does not fit, each sector as the\n"
         "                   reader finds it and zeros for what it finds nowhere; a raw\n"
         "                   2D dump cut short, what it holds and no record for the rest\n"
         "  --format d88|2d  read every image file as this format: d88 (a D88 file) or\n"
         "                   2d (a raw 2D dump), for files whose bytes cannot tell;\n"
         "                   without it the bytes decide, the name a hint\n"
         "  -h, --help       show this text\n"
         "  --version        show the version\n"
         "  --               end of the options: every later argument is a file\n"},
        {Program::d88put,
         "d88put",
         {" [-f] [--pad] [--dry-run] [--format d88|2d] IMAGE OUT FILE..."},
         "  -f, --force      replace an existing OUT (IMAGE itself needs no -f)\n"
         "  --pad            take a shorter FILE and fill the rest of its place with zeros\n"
         "  --dry-run        say what would be put where, and write nothing\n"
         "  --format d88|2d  read every image file as this format: d88 (a D88 file) or\n"
         "                   2d (a raw 2D dump), for files whose bytes cannot tell;\n"
         "                   without it the bytes decide, the name a hint\n"
         "  -h, --help       show this text\n"
         "  --version        show the version\n"
         "  --               end of the options: every later argument is a path\n"},
        {Program::d88merge,
         "d88merge",
         {" [-f] [--format d88|2d] OUT FILE..."},
         "  -f, --force      replace an existing OUT (never one of the FILEs)\n"
         "  --format d88|2d  read every image file as this format: d88 (a D88 file) or\n"
         "                   2d (a raw 2D dump), for files whose bytes cannot tell;\n"
         "                   without it the bytes decide, the name a hint\n"
         "  -h, --help       show this text\n"
         "  --version        show the version\n"
         "  --               end of the options: every later argument is a path\n"},
    };
}

}  // namespace

TEST(CommandLineShell, EachProgramsUsageAndHelpAreWhatItsOptionTableMakes) {
    const TempDir work;
    for (const ShellCase& c : shellCases()) {
        SCOPED_TRACE(c.name);
        const std::string program = programPath(c.program);
        if (program.empty()) {
            continue;  // not built here (d88info without its libraries)
        }
        std::string usage;
        for (const std::string& form : c.forms) {
            usage += (usage.empty() ? "Usage: " : "       ") + usageName(c.program) + form + "\n";
        }
        const ToolRun bare = runTool(program, work.path(), {});
        EXPECT_EQ(bare.status, 1);
        EXPECT_EQ(bare.out, "");
        EXPECT_EQ(bare.err, usage);

        const ToolRun help = runTool(program, work.path(), {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        // The options part stands whole between two blank lines.
        EXPECT_NE(help.out.find("\n\n" + c.options + "\n"), std::string::npos) << help.out;
        EXPECT_EQ(runTool(program, work.path(), {"-h"}).out, help.out);
        // Help comes before anything else the arguments hold, wherever it is.
        EXPECT_EQ(runTool(program, work.path(), {"missing", "--help", "--bogus"}).out, help.out);

        const ToolRun version = runTool(program, work.path(), {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(c.name) + " " D88CUT_PROJECT_VERSION "\n");

        const ToolRun unknown = runTool(program, work.path(), {"--bogus", "x"});
        EXPECT_EQ(unknown.status, 1);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err, std::string(c.name) + ": unknown option --bogus\n" + usage);
    }
}

namespace {

// A folder of inputs for the voice's cases: a D88 file of disk A, its dump,
// files of it as d88cut cuts them, an existing output, a folder.
class CommandLineVoice : public ::testing::Test {
protected:
    CommandLineVoice() {
        const Bytes flat = flatDisk(90, kSystemDiskSignature);
        work.write("a.d88", setDiskBuilder(flat, "A").build());
        work.write("a.2d", flat);
        work.write("PROG2", flatSlice(flat, 21, 5, 4096));
        work.write("NORMAL1", flatSlice(flat, 28, 5, 16384));
        work.write("taken.d88", filled(5, 1));
        work.write("taken.2d", filled(5, 2));
        std::filesystem::create_directories(work.file("folder"));
        std::filesystem::create_directories(work.file("folder.2d"));
    }
    ToolRun run(Program program, const std::vector<std::string>& arguments) {
        return runTool(programPath(program), work.path(), arguments);
    }
    // What every file of the folder holds, to show that nothing changed.
    std::map<std::string, Bytes> files() {
        std::map<std::string, Bytes> held;
        for (const std::string& name : work.entries()) {
            held[name] = std::filesystem::is_directory(work.file(name)) ? Bytes{}
                                                                        : readFile(work.file(name));
        }
        return held;
    }

    TempDir work;
};

}  // namespace

// The same failure reads the same in every program but for its name, and
// writes nothing.
TEST_F(CommandLineVoice, TheSameFailureReadsTheSameInEveryProgram) {
    const std::string missing = ": No such file or directory\n";
    const std::string nothing = "d88put: nothing written\n";
    const std::string unread = ": not written: not every input could be read\n";
    const struct {
        Program program;
        std::vector<std::string> arguments;
        std::string err;
        int status;
    } cases[] = {
        // An input that cannot be opened.
        {Program::d88info, {"missing.d88"}, "d88info: cannot open missing.d88" + missing, 1},
        {Program::d88conv,
         {"missing.d88", "x.2d"},
         "d88conv: cannot open missing.d88" + missing,
         1},
        {Program::d88conv, {"missing.2d", "x.d88"}, "d88conv: cannot open missing.2d" + missing, 1},
        {Program::d88put,
         {"missing.d88", "x.d88", "PROG2"},
         "d88put: cannot open missing.d88" + missing,
         1},
        {Program::d88put,
         {"a.d88", "x.d88", "gone/PROG2"},
         "d88put: cannot open gone/PROG2" + missing + nothing,
         1},
        {Program::d88merge,
         {"x.d88", "missing.d88"},
         "d88merge: cannot open missing.d88" + missing + "d88merge: x.d88" + unread,
         1},
        // A folder where a file is to be read.
        {Program::d88info, {"folder"}, "d88info: cannot open folder: Is a directory\n", 1},
        {Program::d88conv,
         {"folder.2d", "x.d88"},
         "d88conv: cannot open folder.2d: Is a directory\n",
         1},
        {Program::d88put,
         {"folder", "x.d88", "PROG2"},
         "d88put: cannot open folder: Is a directory\n",
         1},
        {Program::d88merge,
         {"x.d88", "folder"},
         "d88merge: cannot open folder: Is a directory\nd88merge: x.d88" + unread,
         1},
        // An output that exists, without -f.
        {Program::d88conv,
         {"a.2d", "taken.d88"},
         "d88conv: taken.d88: not written: it exists (-f replaces it)\n",
         2},
        {Program::d88put,
         {"a.d88", "taken.d88", "PROG2"},
         "d88put: taken.d88: not written: it exists (-f replaces it)\n" + nothing,
         2},
        {Program::d88merge,
         {"taken.d88", "a.d88"},
         "d88merge: taken.d88: not written: it exists (-f replaces it)\n",
         2},
        // An output that is an input, -f or not.
        {Program::d88conv,
         {"-f", "-o", ".", "a.d88", "a.2d"},
         "d88conv: ./a.2d: not written: it is one of the input files\n"
         "d88conv: ./a.d88: not written: it is one of the input files\n",
         2},
        {Program::d88put,
         {"-f", "a.d88", "PROG2", "PROG2"},
         "d88put: PROG2: not written: it is one of the input files\n" + nothing,
         2},
        {Program::d88merge,
         {"-f", "a.d88", "a.d88"},
         "d88merge: a.d88: not written: it is one of the input files\n",
         2},
        // An output the system does not take.
        {Program::d88conv, {"a.2d", "gone/x.d88"}, "d88conv: cannot write gone/x.d88" + missing, 2},
        {Program::d88put,
         {"a.d88", "gone/x.d88", "PROG2"},
         "d88put: cannot write gone/x.d88" + missing,
         2},
        {Program::d88merge,
         {"gone/x.d88", "a.d88"},
         "d88merge: cannot write gone/x.d88" + missing,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto before = files();
        const ToolRun ran = run(c.program, c.arguments);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(files(), before);
    }
}

// Each mistake is answered about what is wrong: a missing input before any
// word on formats, a folder that cannot be written into once, a file that
// holds no image given as IMAGE (a cut file, IMAGE forgotten) said so.
TEST_F(CommandLineVoice, EachMistakeIsAnsweredAboutWhatIsWrong) {
    const auto before = files();
    // Swapped, or mistyped: the input that is missing is named, not the
    // formats of the two names.
    ToolRun ran = run(Program::d88conv, {"missing.2d", "taken.2d"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "d88conv: cannot open missing.2d: No such file or directory\n");
    ran = run(Program::d88conv, {"missing.d88", "taken.d88"});
    EXPECT_EQ(ran.err, "d88conv: cannot open missing.d88: No such file or directory\n");
    // Once for the folder, whatever the count of outputs.
    ran = run(Program::d88conv, {"-o", "nowhere", "a.d88", "a.2d", "missing.2d"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "d88conv: cannot write into nowhere: No such file or directory\n");
    // A cut file as IMAGE.
    ran = run(Program::d88put, {"PROG2", "out.d88", "NORMAL1"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "d88put: PROG2: it holds no D88 image\nd88put: nothing written\n");
    EXPECT_EQ(files(), before);
    // A D88 file of another disk does hold an image: the FILE is told why.
    work.write("user.d88", setDiskBuilder(flatDisk(91, kUserDiskSignature), "U").build());
    ran = run(Program::d88put, {"user.d88", "out.d88", "NORMAL1"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err,
              "d88put: NORMAL1: no image is disk A (system disk), which holds NORMAL1\n"
              "d88put: nothing written\n");
}

// Images count from 1 in everything d88conv says, as its files' names do.
TEST_F(CommandLineVoice, ImagesAreCountedFromOne) {
    D88Builder odd = setDiskBuilder(flatDisk(92, kDiskBSignature), "B");
    odd.dropTrack(5);
    work.write("two.d88", concat({setDiskBuilder(flatDisk(90, kSystemDiskSignature), "").build(),
                                  odd.build()}));
    const ToolRun ran = run(Program::d88conv, {"two.d88", "two.2d"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "two.d88 image 1 -> two-1.2d\n");
    EXPECT_EQ(ran.err,
              "d88conv: two.d88: image 2: not converted: 1 place does not fit a 2D disk (--lossy "
              "converts it all the same):\n"
              "d88conv: two.d88: image 2: track 5 (C2 H1): track absent\n");
    EXPECT_TRUE(fileExists(work.file("two-1.2d")));
    EXPECT_FALSE(fileExists(work.file("two-2.2d")));
}
