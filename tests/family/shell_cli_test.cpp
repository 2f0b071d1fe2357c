// The shell that d88info, d88conv and d88put share, driven through the
// built programs: the usage line and the options part of the help that
// each program's option table makes, and what every program answers alike
// (-h, --help, --version, a usage error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
         {" [--json | --svg] [--sectors] [--sums] FILE..."},
         "  --json      one JSON document instead of the table\n"
         "  --svg       a sector map of every image as one SVG picture instead\n"
         "              (of one file)\n"
         "  --sectors   also list every track's sectors: C H R N, data size, flags\n"
         "  --sums      add the CRC-32 and SHA-1 of every file d88cut would write\n"
         "              (the JSON always carries them)\n"
         "  -h, --help  show this text\n"
         "  --version   show the version\n"
         "  --          end of the options: every later argument is a file\n"},
        {Program::d88conv,
         "d88conv",
         {" [-f] [--lossy] IN OUT", " [-f] [--lossy] -o DIR FILE..."},
         "  -o DIR       write the conversions of every FILE into DIR\n"
         "  -f, --force  replace an output file that exists\n"
         "  --lossy      convert a D88 image that does not fit all the same: each sector\n"
         "               as the reader finds it, zeros for what it finds nowhere, a line\n"
         "               on standard error for each place lost\n"
         "  -h, --help   show this text\n"
         "  --version    show the version\n"
         "  --           end of the options: every later argument is a file\n"},
        {Program::d88put,
         "d88put",
         {" [-f] [--pad] [--dry-run] IMAGE OUT FILE..."},
         "  -f, --force  replace an existing OUT (IMAGE itself needs no -f)\n"
         "  --pad        take a shorter FILE and fill the rest of its place with zeros\n"
         "  --dry-run    say what would be put where, and write nothing\n"
         "  -h, --help   show this text\n"
         "  --version    show the version\n"
         "  --           end of the options: every later argument is a path\n"},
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
